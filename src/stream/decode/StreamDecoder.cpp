#include "stream/decode/StreamDecoder.h"

#include <pthread.h>

#include "foundation/VynDeskLogger.h"
#include "stream/decode/StreamCodecs.h"

StreamDecoder::StreamDecoder(std::unique_ptr<StreamByteSource> source, Options options, Delegate* delegate)
    : source_(std::move(source)), options_(std::move(options)), delegate_(delegate) {
    static Delegate nobody;
    if (!delegate_) {
        delegate_ = &nobody;
    }
}

StreamDecoder::~StreamDecoder() {
    stop();
}

void StreamDecoder::start() {
    if (thread_.joinable()) {
        return;
    }
    running_ = true;
    ended_ = false;
    thread_ = std::thread([this] { threadBody(); });
}

void StreamDecoder::stop() {
    running_ = false;
    if (source_) {
        source_->cancel();
    }
    if (thread_.joinable()) {
        thread_.join();
    }
}

PicturePtr StreamDecoder::latestPicture() const {
    std::lock_guard lock(latestMutex_);
    return latest_;
}

void StreamDecoder::threadBody() {
    const bool ts = options_.kind == Kind::TransportStream;
    pthread_setname_np(pthread_self(), ts ? "PTL_THREAD" : "DecodeNewPTL");
    VYN_LOG("==> decode thread %s", ts ? "PTL_THREAD" : "com.torvane.DecodeNewPTLThread");
    End end = End::Failed;
    // The first stream of the run loads the decoders, here on its own thread, so that the
    // program maps none of them until a phone's screen is shown. Without them the stream ends
    // as a failed set-up would.
    if (StreamCodecs* codecs = StreamCodecs::get()) {
        end = codecs->runStreamDecoder(*this);
    } else {
        VYN_LOG("decode thread cannot start: no decoders");
    }
    ended_ = true;
    VYN_LOG("<== decode thread ended (%d)", int(end));
    delegate_->decoderDidEnd(end);
}
