#pragma once

#include <QList>
#include <QString>

namespace platform {

/// The entry offered after the real queues: printing to it asks for a PDF file name.
inline const QString kPdfPrinterName = QStringLiteral("PDFファイル");

struct PrinterEntry {
    QString name; ///< queue name
    QString port; ///< device URI without user name or password, or the queue name
};

/// The installed printers (CUPS queues) in the system's order and the default one.
class PrinterCatalogue {
public:
    virtual ~PrinterCatalogue() = default;
    virtual QList<PrinterEntry> printers() const = 0;
    /// Empty when no printer is installed.
    virtual QString defaultPrinter() const = 0;
};

/// CUPS queues through QPrinterInfo.
class CupsPrinterCatalogue final : public PrinterCatalogue {
public:
    QList<PrinterEntry> printers() const override;
    QString defaultPrinter() const override;
};

/// A fixed list, for tests of what depends on the printers present.
class FixedPrinterCatalogue final : public PrinterCatalogue {
public:
    QList<PrinterEntry> printers() const override { return entries; }
    QString defaultPrinter() const override { return defaultName; }

    QList<PrinterEntry> entries;
    QString defaultName;
};

/// A URI with any "user:password@" part removed.
QString uriWithoutCredentials(const QString &uri);

} // namespace platform
