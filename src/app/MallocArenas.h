// How many malloc arenas the application's threads share.
//
// glibc gives each new thread an arena of its own while there are fewer than eight per core, and
// memory freed into an arena stays with the process unless it lies at the arena's top. A
// connection starts and ends a few dozen threads (channels, decoders, audio, the USB worker), so
// over hours of plugging and unplugging each session's buffers land in a different arena and the
// freed space of every one of them is kept: resident memory climbs while the live objects do not.
// Two arenas keep the freed space where the next session reuses it; the threads that allocate in
// a hot loop (decoding, the RTP receiver) reuse their own buffers and gain little from more.
#pragma once

namespace MallocArenas {

constexpr int kLimit = 2;

// Main thread, first in main(), before any other thread starts (an arena already made stays).
// Limits the arenas to kLimit unless the environment's MALLOC_ARENA_MAX already chose a number
// (someone tuning or measuring the allocator). Returns the limit it set, 0 when it set none
// (the environment decides, or the allocator takes no such setting, as under a sanitizer).
int limitArenas();

}  // namespace MallocArenas
