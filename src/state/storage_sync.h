#pragma once

namespace olvaro {

// Brings what was written through fd (a file, or a folder's entries) onto the drive itself, so
// that it outlasts a power loss once the call returns; 0, or the errno. Costly on the Mac: once per
// step that must last.
int sync_durable(int fd) noexcept;

// Brings what was written through fd onto the drive before anything written after the call; 0, or
// the errno. Cheaper than sync_durable on the Mac, where it may still sit in the drive's cache.
int sync_ordered(int fd) noexcept;

}  // namespace olvaro
