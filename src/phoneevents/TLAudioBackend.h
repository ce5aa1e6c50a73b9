// The audio layer's decoding and output, in the media module (foundation/MediaModule.h): one
// entry per call of TLAudioLayer.h, with the same meaning. TLAudioLayer.cpp loads the module on
// the first call that needs it and forwards to these.
#pragma once

#include "phoneevents/TLAudioLayer.h"

struct TLAudioBackend {
    // The symbol the media module exports: const TLAudioBackend* (*)().
    static constexpr const char* kSymbol = "tv_media_audio_backend";

    bool (*init)(int device, int frequency);
    void (*shutdown)();
    TLAudio::Handle (*streamCreateFile)(const QString& path, std::uint64_t offset, std::uint64_t length,
                                        std::uint32_t flags);
    TLAudio::Handle (*streamCreateURL)(const QString& url, std::uint64_t offset, std::uint32_t flags,
                                       TLAudio::DownloadProc download);
    bool (*streamFree)(TLAudio::Handle handle);
    std::uint64_t (*streamGetFilePosition)(TLAudio::Handle handle, int mode);
    bool (*channelPlay)(TLAudio::Handle handle, bool restart);
    bool (*channelPause)(TLAudio::Handle handle);
    bool (*channelStop)(TLAudio::Handle handle);
    std::uint64_t (*channelGetLength)(TLAudio::Handle handle, int mode);
    std::uint64_t (*channelGetPosition)(TLAudio::Handle handle, int mode);
    bool (*channelSetPosition)(TLAudio::Handle handle, std::uint64_t position, int mode);
    double (*channelBytes2Seconds)(TLAudio::Handle handle, std::uint64_t bytes);
    std::uint64_t (*channelSeconds2Bytes)(TLAudio::Handle handle, double seconds);
    bool (*channelGetAttribute)(TLAudio::Handle handle, int attribute, float* value);
    bool (*channelSetAttribute)(TLAudio::Handle handle, int attribute, float value);
    TLAudio::Handle (*channelSetSync)(TLAudio::Handle handle, int type, std::uint64_t parameter,
                                      TLAudio::SyncProc proc);
    int (*errorGetCode)();
    int (*channelGetData)(TLAudio::Handle handle, void* buffer, std::uint32_t length);
};
