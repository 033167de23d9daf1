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

/// The queue ("queue" or "queue/instance") with the user's defaults (lpoptions) among its
/// options, or nullptr.
inline Dest namedDest(const QString &queue)
{
    const qsizetype slash = queue.indexOf(QLatin1Char('/'));
    const QByteArray name = (slash < 0 ? queue : queue.left(slash)).toUtf8();
    const QByteArray instance = slash < 0 ? QByteArray() : queue.mid(slash + 1).toUtf8();
    return Dest(cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.constData(),
                                 instance.isEmpty() ? nullptr : instance.constData()));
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
