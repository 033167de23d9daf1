#include "systemio.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace platform {

namespace {

// strerror_r comes in two forms: the GNU one returns the text, which may lie in the
// buffer or in the C library's own storage; the XSI one fills the buffer and returns 0.
[[maybe_unused]] const char *errorText(const char *gnuResult, const char *)
{
    return gnuResult;
}

[[maybe_unused]] const char *errorText(int xsiResult, const char *buffer)
{
    // On failure (an unknown number, a buffer too small) the buffer may still hold a text.
    return xsiResult == 0 || buffer[0] != '\0' ? buffer : nullptr;
}

// Calls `move(done)` until `size` bytes have gone; the bytes moved, fewer when a call
// moved none (the end of a file, or a disk that takes no more), or -1 with errno.
template <typename Move> ssize_t moveAll(size_t size, Move move)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = move(done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += size_t(n);
    }
    return ssize_t(done);
}

bool wroteAll(ssize_t written, size_t size)
{
    if (written >= 0 && size_t(written) < size)
        errno = ENOSPC;
    return written >= 0 && size_t(written) == size;
}

} // namespace

QString systemError(int errnum)
{
    char buffer[1024] = {};
    const char *text = errorText(strerror_r(errnum, buffer, sizeof buffer), buffer);
    return text ? QString::fromLocal8Bit(text) : QStringLiteral("Unknown error %1").arg(errnum);
}

bool writeAll(int fd, const void *data, size_t size)
{
    const auto *bytes = static_cast<const char *>(data);
    const auto write = [&](size_t done) { return ::write(fd, bytes + done, size - done); };
    return wroteAll(moveAll(size, write), size);
}

bool pwriteAll(int fd, const void *data, size_t size, off_t offset)
{
    const auto *bytes = static_cast<const char *>(data);
    const auto write = [&](size_t done) {
        return ::pwrite(fd, bytes + done, size - done, offset + off_t(done));
    };
    return wroteAll(moveAll(size, write), size);
}

ssize_t preadAll(int fd, void *data, size_t size, off_t offset)
{
    auto *bytes = static_cast<char *>(data);
    const auto read = [&](size_t done) {
        return ::pread(fd, bytes + done, size - done, offset + off_t(done));
    };
    return moveAll(size, read);
}

} // namespace platform
