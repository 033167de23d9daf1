#include "systemio.h"

#include <cerrno>
#include <cstring>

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

} // namespace

QString systemError(int errnum)
{
    char buffer[1024] = {};
    const char *text = errorText(strerror_r(errnum, buffer, sizeof buffer), buffer);
    return text ? QString::fromLocal8Bit(text) : QStringLiteral("Unknown error %1").arg(errnum);
}

} // namespace platform
