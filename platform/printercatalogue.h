#pragma once

#include <QFuture>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace platform {

/// The entry offered after the real queues: printing to it asks for a PDF file name.
inline const QString kPdfPrinterName = QStringLiteral("PDFファイル");

struct PrinterEntry {
    QString name; ///< queue name
    QString port; ///< device URI without user name or password, or the queue name
};

/// A chosen printer as the print settings keep it: "<device> on <port>". For the PDF
/// entry the port is the output file.
struct PrinterChoice {
    QString name;
    QString port;

    /// Splits "<device> on <port>" at the first " on " (queue names hold no spaces, a
    /// file name may); nullopt when there is no device name before it.
    static std::optional<PrinterChoice> parse(const QString &spec);
    static PrinterChoice of(const PrinterEntry &entry) { return {entry.name, entry.port}; }
    static PrinterChoice pdfFile(const QString &file) { return {kPdfPrinterName, file}; }

    /// "<device> on <port>".
    QString spec() const { return name + QStringLiteral(" on ") + port; }
    bool isPdfFile() const { return name == kPdfPrinterName; }
};

/// One settable option of a queue ("media", "sides", "print-color-mode", ...).
struct QueueOption {
    QString name;
    QStringList values; ///< the values the queue supports, in its order
    QString current;    ///< the user's default, else the queue's own (may be empty)
};

/// The installed printers (CUPS queues) in the system's order, the default one, and the
/// options of each queue with the user's defaults for them.
class PrinterCatalogue {
public:
    virtual ~PrinterCatalogue() = default;
    virtual QList<PrinterEntry> printers() const = 0;
    /// Empty when no printer is installed.
    virtual QString defaultPrinter() const = 0;

    /// Those of `names` that the queue supports; empty when the queue cannot be opened.
    virtual QList<QueueOption> queueOptions(const QString &queue, const QStringList &names) const = 0;
    /// The user's default value of a queue's option ("" when none).
    virtual QString userDefault(const QString &queue, const QString &option) const = 0;
    /// Makes the values the user's defaults for the queue, which later jobs on it get.
    virtual bool setUserDefaults(const QString &queue, const QList<std::pair<QString, QString>> &values,
                                 QString *error = nullptr) = 0;
    /// Whether the print server can be reached: without it there are no queues at all.
    virtual bool printServerAnswers() const { return true; }
};

/// Why printing to `printer` cannot be done while the print server is not running.
QString printServerDownMessage(const QString &printer = QString());

/// CUPS queues through libcups, named as Qt's print dialogs name them ("queue", or
/// "queue/instance" for an instance); user defaults as lpoptions keeps them.
class CupsPrinterCatalogue final : public PrinterCatalogue {
public:
    QList<PrinterEntry> printers() const override;
    QString defaultPrinter() const override;
    /// Starts asking the print server for the default printer on a thread of the pool;
    /// the next defaultPrinter() takes that answer instead of asking again. The program
    /// asks at start, while it connects to the display, for the window title.
    void prefetchDefaultPrinter();
    QList<QueueOption> queueOptions(const QString &queue, const QStringList &names) const override;
    QString userDefault(const QString &queue, const QString &option) const override;
    bool setUserDefaults(const QString &queue, const QList<std::pair<QString, QString>> &values,
                         QString *error = nullptr) override;
    bool printServerAnswers() const override;

private:
    mutable QFuture<QString> m_prefetchedDefault;
};

/// A device address with every "user:password@" part removed, nested addresses included,
/// and password-like query values ("?password=…") dropped.
QString uriWithoutCredentials(const QString &uri);

} // namespace platform
