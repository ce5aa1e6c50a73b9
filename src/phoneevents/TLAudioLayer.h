// Our small audio layer under the player wrapper: streams opened from a file or an http address,
// decoded with FFmpeg into 16-bit stereo at the output rate, played through an output (Qt's
// audio sink on the default device, or the silent output), and the calls the wrapper makes:
// create and free a stream, play, pause, stop, length, position and seek in decoded bytes,
// bytes to seconds and back, attributes (volume, pan), file positions (downloaded, total), an
// end-of-stream sync and the last error. The decoding and the output live in the media module
// (TLAudioBackend.h), loaded by the first call; without it every call fails with
// kErrorNotAvailable.
//
// Every call returns at once: a decoder thread per stream keeps a small buffer of decoded sound
// filled ahead of the output; the silent output runs a thread of its own at the pace of the
// sound. Calls are safe from any thread; callbacks come on the layer's threads.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>

namespace TLAudio {

using Handle = std::uint32_t;

// Output devices.
inline constexpr int kDefaultDevice = -1;
inline constexpr int kNoSoundDevice = 0;  // the silent output, at the pace of the sound

// Errors (TLAudio::errorGetCode).
enum ErrorCode : int {
    kOk = 0,
    kErrorInit = 8,      // init has not run
    kErrorHandle = 5,    // no such stream
    kErrorFileOpen = 2,  // the file or address cannot be opened or holds no sound
    kErrorFormat = 6,    // no decoder for the sound
    kErrorNotPlaying = 24,
    kErrorPosition = 7,  // a position that cannot be reached
    kErrorNotAvailable = 37,
    kErrorDevice = 23,  // the output device cannot be opened
};

// Stream flags of the wrapper (kept for their meaning; every stream decodes the same way).
inline constexpr std::uint32_t kStreamFlags = 0x140000;
// Position modes.
inline constexpr int kPosByte = 0;
// File-position modes: 2 downloaded bytes, 5 total size.
inline constexpr int kFilePosDownload = 2;
inline constexpr int kFilePosSize = 5;
// Attributes: 2 volume (0..1), 3 pan (-1..1).
inline constexpr int kAttribVolume = 2;
inline constexpr int kAttribPan = 3;
// Sync types: 2 end of stream.
inline constexpr int kSyncEnd = 2;

// The output's format: 44.1 kHz, two 16-bit channels.
inline constexpr int kOutputRate = 44100;
inline constexpr int kBytesPerFrame = 4;

// Called with each block that an address's download brings, and once with no data at its end.
using DownloadProc = std::function<void(const void* data, std::uint32_t length)>;
using SyncProc = std::function<void(Handle sync, Handle channel)>;

bool init(int device, int frequency);
// Closes every stream and the output (tests and the end of the process).
void shutdown();

Handle streamCreateFile(const QString& path, std::uint64_t offset, std::uint64_t length, std::uint32_t flags);
Handle streamCreateURL(const QString& url, std::uint64_t offset, std::uint32_t flags, DownloadProc download);
bool streamFree(Handle handle);
// -1 when the mode is unknown or the handle is not a stream.
std::uint64_t streamGetFilePosition(Handle handle, int mode);

bool channelPlay(Handle handle, bool restart);
bool channelPause(Handle handle);
bool channelStop(Handle handle);
// -1 (all bits) when the length is not known.
std::uint64_t channelGetLength(Handle handle, int mode);
std::uint64_t channelGetPosition(Handle handle, int mode);
bool channelSetPosition(Handle handle, std::uint64_t position, int mode);
double channelBytes2Seconds(Handle handle, std::uint64_t bytes);
std::uint64_t channelSeconds2Bytes(Handle handle, double seconds);
bool channelGetAttribute(Handle handle, int attribute, float* value);
bool channelSetAttribute(Handle handle, int attribute, float value);
// One sync per call; 0 when it cannot be set.
Handle channelSetSync(Handle handle, int type, std::uint64_t parameter, SyncProc proc);
int errorGetCode();

// Decodes up to `length` bytes of a stream that is not playing (the benchmark's decoder run);
// -1 at its end.
int channelGetData(Handle handle, void* buffer, std::uint32_t length);

}  // namespace TLAudio
