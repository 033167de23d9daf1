#include "printercatalogue.h"

#include <QPrinterInfo>
#include <QUrl>

namespace platform {

QString uriWithoutCredentials(const QString &uri)
{
    QUrl url(uri);
    if (!url.isValid() || url.userInfo().isEmpty())
        return uri;
    url.setUserInfo(QString());
    return url.toString();
}

QList<PrinterEntry> CupsPrinterCatalogue::printers() const
{
    QList<PrinterEntry> entries;
    for (const QString &name : QPrinterInfo::availablePrinterNames())
        entries.append({name, name});
    return entries;
}

QString CupsPrinterCatalogue::defaultPrinter() const
{
    return QPrinterInfo::defaultPrinterName();
}

} // namespace platform
