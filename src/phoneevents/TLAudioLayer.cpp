// The audio layer's calls, forwarded to its implementation in the media module. The module (and
// FFmpeg and Qt's audio output with it) is loaded by the first call, on the caller's thread;
// without it every call fails with kErrorNotAvailable.
#include "phoneevents/TLAudioLayer.h"

#include "foundation/MediaModule.h"
#include "phoneevents/TLAudioBackend.h"

namespace TLAudio {
namespace {

constexpr std::uint64_t kUnknown = ~std::uint64_t{0};

// The failure of the last call made without the module, on this thread (as the module keeps its
// own error per thread).
thread_local bool missing = false;

const TLAudioBackend* backend() {
    using Entry = const TLAudioBackend* (*)();
    static const TLAudioBackend* const loaded = [] {
        auto entry = reinterpret_cast<Entry>(MediaModule::module().entry(TLAudioBackend::kSymbol));
        return entry ? entry() : nullptr;
    }();
    missing = loaded == nullptr;
    return loaded;
}

}  // namespace

bool init(int device, int frequency) {
    const TLAudioBackend* b = backend();
    return b ? b->init(device, frequency) : false;
}

void shutdown() {
    // Nothing to close when the module was never needed: shutting down does not load it.
    if (MediaModule::module().isLoaded()) {
        if (const TLAudioBackend* b = backend()) {
            b->shutdown();
        }
    }
}

Handle streamCreateFile(const QString& path, std::uint64_t offset, std::uint64_t length,
                        std::uint32_t flags) {
    const TLAudioBackend* b = backend();
    return b ? b->streamCreateFile(path, offset, length, flags) : 0;
}

Handle streamCreateURL(const QString& url, std::uint64_t offset, std::uint32_t flags, DownloadProc download) {
    const TLAudioBackend* b = backend();
    return b ? b->streamCreateURL(url, offset, flags, std::move(download)) : 0;
}

bool streamFree(Handle handle) {
    const TLAudioBackend* b = backend();
    return b ? b->streamFree(handle) : false;
}

std::uint64_t streamGetFilePosition(Handle handle, int mode) {
    const TLAudioBackend* b = backend();
    return b ? b->streamGetFilePosition(handle, mode) : kUnknown;
}

bool channelPlay(Handle handle, bool restart) {
    const TLAudioBackend* b = backend();
    return b ? b->channelPlay(handle, restart) : false;
}

bool channelPause(Handle handle) {
    const TLAudioBackend* b = backend();
    return b ? b->channelPause(handle) : false;
}

bool channelStop(Handle handle) {
    const TLAudioBackend* b = backend();
    return b ? b->channelStop(handle) : false;
}

std::uint64_t channelGetLength(Handle handle, int mode) {
    const TLAudioBackend* b = backend();
    return b ? b->channelGetLength(handle, mode) : kUnknown;
}

std::uint64_t channelGetPosition(Handle handle, int mode) {
    const TLAudioBackend* b = backend();
    return b ? b->channelGetPosition(handle, mode) : kUnknown;
}

bool channelSetPosition(Handle handle, std::uint64_t position, int mode) {
    const TLAudioBackend* b = backend();
    return b ? b->channelSetPosition(handle, position, mode) : false;
}

double channelBytes2Seconds(Handle handle, std::uint64_t bytes) {
    const TLAudioBackend* b = backend();
    return b ? b->channelBytes2Seconds(handle, bytes) : -1;
}

std::uint64_t channelSeconds2Bytes(Handle handle, double seconds) {
    const TLAudioBackend* b = backend();
    return b ? b->channelSeconds2Bytes(handle, seconds) : kUnknown;
}

bool channelGetAttribute(Handle handle, int attribute, float* value) {
    const TLAudioBackend* b = backend();
    return b ? b->channelGetAttribute(handle, attribute, value) : false;
}

bool channelSetAttribute(Handle handle, int attribute, float value) {
    const TLAudioBackend* b = backend();
    return b ? b->channelSetAttribute(handle, attribute, value) : false;
}

Handle channelSetSync(Handle handle, int type, std::uint64_t parameter, SyncProc proc) {
    const TLAudioBackend* b = backend();
    return b ? b->channelSetSync(handle, type, parameter, std::move(proc)) : 0;
}

int channelGetData(Handle handle, void* buffer, std::uint32_t length) {
    const TLAudioBackend* b = backend();
    return b ? b->channelGetData(handle, buffer, length) : -1;
}

int errorGetCode() {
    if (missing) {
        return kErrorNotAvailable;
    }
    const TLAudioBackend* b = backend();
    return b ? b->errorGetCode() : kErrorNotAvailable;
}

}  // namespace TLAudio
