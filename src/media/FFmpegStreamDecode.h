// One run of a StreamDecoder's decode thread with FFmpeg: from the set-up of the demuxer or the
// decoder to the end of the stream. It works on the decoder's members (its source, options,
// delegate, running flag and figures) and frees everything it made before it returns.
//
// Threads: the decode thread only.
#pragma once

#include <cstdio>

#include "media/FFmpegHandles.h"
#include "media/PictureSelector.h"
#include "stream/decode/StreamDecoder.h"

class FFmpegStreamDecode {
public:
    using End = StreamDecoder::End;
    using Kind = StreamDecoder::Kind;

    explicit FFmpegStreamDecode(StreamDecoder& decoder);
    FFmpegStreamDecode(const FFmpegStreamDecode&) = delete;
    FFmpegStreamDecode& operator=(const FFmpegStreamDecode&) = delete;

    End run();

private:
    struct Run;
    End runDecoding(Run& run);
    End runFramed(Run& run);
    bool analyse(Run& run, End& end);
    bool videoStep(Run& run, AVPacket* packet);
    bool audioStep(Run& run, AVPacket* packet);
    // Decodes the pictures the feeder queued, once the decoder is open.
    void decodeQueuedPictures();
    static int readThunk(void* opaque, uint8_t* buf, int size);

    StreamDecoder& d_;
    FILE* dump_ = nullptr;
    Run* run_ = nullptr;  // the run whose read callback is running
};
