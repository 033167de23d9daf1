#pragma once

// libcups handles owned by std::unique_ptr, for the CUPS parts of platform/ only.

#include <QString>

#include <cups/cups.h>

#include <memory>

namespace platform::cups {

struct DestDeleter {
    void operator()(cups_dest_t *dest) const { cupsFreeDests(1, dest); }
};
struct InfoDeleter {
    void operator()(cups_dinfo_t *info) const { cupsFreeDestInfo(info); }
};
using Dest = std::unique_ptr<cups_dest_t, DestDeleter>;
using DestInfo = std::unique_ptr<cups_dinfo_t, InfoDeleter>;

/// The queue with the user's defaults (lpoptions) among its options, or nullptr.
inline Dest namedDest(const QString &queue)
{
    return Dest(cupsGetNamedDest(CUPS_HTTP_DEFAULT, queue.toUtf8().constData(), nullptr));
}

/// A value of the queue's options as text, or an empty text.
inline QString destOption(const cups_dest_t &dest, const char *name)
{
    return QString::fromUtf8(cupsGetOption(name, dest.num_options, dest.options));
}

/// Why the last request failed, as the print system says it.
inline QString lastError()
{
    return QString::fromUtf8(cupsLastErrorString());
}

} // namespace platform::cups
