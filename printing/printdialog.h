#pragma once

#include "printing/excelprint.h"

#include <QDialog>

#include <array>

class QComboBox;
class QFrame;
class QLineEdit;
namespace platform {
struct Services;
}

/// What printing keeps between prints: the print settings, the program's current
/// printer and the dialog's `CancelPrint`, which outlives each dialog.
struct PrintState {
    ExcelPrint::PrintSettings settings;
    QString currentPrinter; ///< empty: the system's default printer
    bool CancelPrint = false;
};

/// The modal print dialog: printer, layout number, zoom, orientation and paper, with a
/// miniature of the board whose printed slots are red. OK stores the choices into the
/// print settings; Cancel, and closing with the title-bar box, cancel the print.
class PrintDialog : public QDialog {
    Q_OBJECT

public:
    PrintDialog(PrintState &state, platform::Services &services, QWidget *parent = nullptr);

    static inline const QColor kRed{255, 0, 0};
    static inline const QColor kWhite{255, 255, 255};

    /// The printer names offered: the CUPS queues in the system's order, then the PDF entry.
    QStringList printerNames() const;

    void OKButton_Click();
    void CancelButton_Click();
    void Command1_Click();

protected:
    void reject() override; ///< Esc and the title-bar box count as Cancel

private:
    void Form_Load();
    void setShape(int n, const QColor &colour, int widthTwips, int heightTwips);
    /// The port of a printer name, or nullopt when it names no printer; for the PDF
    /// entry the port is the file chosen now (empty when the user cancelled).
    std::optional<QString> portOf(const QString &name);

    PrintState &m_state;
    platform::Services &m_services;
    QComboBox *m_combo1 = nullptr;
    QComboBox *m_combo2 = nullptr;
    QComboBox *m_combo3 = nullptr;
    QLineEdit *m_text1 = nullptr;
    QLineEdit *m_text2 = nullptr;
    std::array<QFrame *, 8> m_shapes{};
};
