#pragma once

#include <QDialog>
#include <QString>

#include <vector>

class QComboBox;
namespace platform {
class PrinterCatalogue;
class UserDialogs;
} // namespace platform

/// The properties of one printer queue: the options that the queue supports (paper,
/// sides, colour, quality), preset to the user's current defaults. OK makes the chosen
/// values the user's defaults for that queue (as lpoptions -p does), so later prints on
/// that queue use them.
class PrinterProperties : public QDialog {
    Q_OBJECT

public:
    PrinterProperties(const QString &queue, platform::PrinterCatalogue &printers,
                      platform::UserDialogs &dialogs, QWidget *parent = nullptr);

    /// False when the queue could not be opened (nothing to show).
    bool isOpen() const { return !m_options.empty(); }
    /// The option's box ("media", "sides", "print-color-mode", "print-quality"), or nullptr.
    QComboBox *optionBox(const QString &option) const;
    /// Stores the chosen values as the user's defaults for the queue.
    bool saveDefaults(QString *error = nullptr);

private:
    struct Option {
        QString name;
        QComboBox *box;
    };
    QString m_queue;
    platform::PrinterCatalogue &m_printers;
    std::vector<Option> m_options;
};

/// Shows the queue's properties modally; does nothing when the queue cannot be opened.
void showPrinterProperties(const QString &queue, platform::PrinterCatalogue &printers,
                           platform::UserDialogs &dialogs, QWidget *parent);
