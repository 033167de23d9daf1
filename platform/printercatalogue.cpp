#include "printercatalogue.h"

#include <QPrinterInfo>
#include <QUrl>

#include <cups/cups.h>

namespace platform {

QString uriWithoutCredentials(const QString &uri)
{
    QUrl url(uri);
    if (!url.isValid() || url.userInfo().isEmpty())
        return uri;
    url.setUserInfo(QString());
    return url.toString();
}

namespace {

// The queue's device URI as CUPS reports it, or an empty text.
QString deviceUri(const QString &queue)
{
    cups_dest_t *dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, queue.toUtf8().constData(), nullptr);
    if (!dest)
        return {};
    const char *uri = cupsGetOption("device-uri", dest->num_options, dest->options);
    const QString result = uri ? QString::fromUtf8(uri) : QString();
    cupsFreeDests(1, dest);
    return result;
}

} // namespace

QList<PrinterEntry> CupsPrinterCatalogue::printers() const
{
    QList<PrinterEntry> entries;
    for (const QString &name : QPrinterInfo::availablePrinterNames()) {
        // A URI may carry a user name and password: they are never shown.
        const QString uri = deviceUri(name);
        entries.append({name, uri.isEmpty() ? name : uriWithoutCredentials(uri)});
    }
    return entries;
}

QString CupsPrinterCatalogue::defaultPrinter() const
{
    return QPrinterInfo::defaultPrinterName();
}

} // namespace platform
