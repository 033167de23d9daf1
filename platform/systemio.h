#pragma once

#include <QString>

#include <cstddef>
#include <sys/types.h>

/// The system's calls as the program makes them: the reason for an error number as the
/// system words it, and reads and writes that go on until all is moved.
namespace platform {

/// The system's text for the error number (strerror's, in the locale's language), safe
/// to ask for on any thread.
QString systemError(int errnum);

/// Writes all `size` bytes, going on after a signal (EINTR) and after a write that took
/// fewer bytes. False, with the reason in errno, when the system refused the rest; a
/// write that takes nothing without a reason counts as a full disk (ENOSPC).
bool writeAll(int fd, const void *data, size_t size);
/// The same at `offset` of the file (pwrite), which leaves the file's position alone.
bool pwriteAll(int fd, const void *data, size_t size, off_t offset);

/// Reads `size` bytes at `offset` of the file (pread), going on after a signal and after a
/// read that gave fewer bytes. The bytes read: fewer than `size` only where the file ends
/// first; -1, with the reason in errno, when the system refused.
ssize_t preadAll(int fd, void *data, size_t size, off_t offset);

} // namespace platform
