// How the application's allocator keeps the memory its sessions free.
//
// Arenas: glibc gives each new thread an arena of its own while there are fewer than eight per
// core, and memory freed into an arena stays with the process unless it lies at the arena's top.
// A connection starts and ends a few dozen threads (channels, decoders, audio, the USB worker), so
// over hours of plugging and unplugging each session's buffers land in a different arena and the
// freed space of every one of them is kept: resident memory climbs while the live objects do not.
// Two arenas keep the freed space where the next session reuses it.
//
// Large blocks: glibc serves a block of 128 KiB or more with a mapping of its own, returned to the
// system when freed, but each such free raises that threshold to the block's size (up to 32 MiB),
// after which the session's picture and file buffers come out of the arenas and their freed space
// stays there, 10 MB or more at a time. The threshold is held where it starts.
#pragma once

#include <cstddef>

namespace MallocTuning {

constexpr int kArenaLimit = 2;
constexpr std::size_t kMmapThreshold = 128 * 1024;

// Main thread, first in main(), before any other thread starts (an arena already made stays).
// Each setting is left alone where the environment already chose it (MALLOC_ARENA_MAX,
// MALLOC_MMAP_THRESHOLD_: someone tuning or measuring the allocator).
void apply();

// The two settings apply() makes. Each returns whether it made it (not when the environment
// chose, nor under an allocator without such a setting, as a sanitizer's).
bool limitArenas();
bool fixMmapThreshold();

}  // namespace MallocTuning
