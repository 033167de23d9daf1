#pragma once

#include "printing/printrun.h"
#include "printing/preview.h"

#include <QDialog>
#include <QPointer>
#include <QTimer>

#include <array>

class BoardModel;
class QComboBox;
class QFrame;
class QLineEdit;
class QPushButton;
namespace platform {
struct Services;
}

/// What printing keeps between prints: the print settings, the program's current
/// printer and the dialog's `cancelled`, which outlives each dialog.
struct PrintState {
    printing::PrintSettings settings;
    QString currentPrinter; ///< empty: the system's default printer
    bool cancelled = false;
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

    /// "OK": checks the printer and the zoom, asks for the PDF file where the PDF entry
    /// is chosen, stores the choices into the print settings and closes the dialog.
    void storeChoices();
    /// "ｷｬﾝｾﾙ": the print is cancelled and the dialog closes.
    void cancelPrint();
    /// "設定": opens the chosen queue's properties.
    void showPrinterSettings();
    /// "プレビュー": opens (or raises) the window that shows page 1 of the board as it
    /// will print with the dialog's current zoom, orientation and paper.
    void showPreview();

    /// The board that the preview shows; without one the preview button is disabled.
    void setPreviewBoard(const BoardModel &board);
    /// The preview window while it exists.
    PrintPreview *preview() const { return m_preview; }

    /// The zoom as the sheet's page setup takes it: a whole number from 10 to 400, fractions
    /// rounded half to even; nullopt for anything else.
    static std::optional<int> zoomOf(const QString &text);
    /// The file that the PDF save dialog proposes: the last PDF while its folder exists,
    /// otherwise "ヴェルダロ.pdf" in the documents folder, or in the home folder when
    /// there is no documents folder.
    static QString proposedPdfFile(const QString &printerSpec, const QString &documents, const QString &home);

protected:
    void reject() override; ///< Esc and the title-bar box count as Cancel

private:
    /// Fills the entries from the print settings and paints the slots that the layout prints red.
    void fillEntries();
    void paintSlotShape(int slot, const QColor &colour, int widthTwips, int heightTwips);
    /// The port of a printer name, or nullopt when it names no printer; for the PDF
    /// entry the port is the file chosen now (empty when the user cancelled).
    std::optional<QString> portOf(const QString &name);
    /// The print settings that OK would store now, for the preview.
    printing::PrintSettings previewSettings(QString &problem) const;
    void refreshPreview();
    /// "設定" opens a printer's properties; the PDF entry has none, so there it is off
    /// and its tool tip says why.
    void updateSettingsButton(const QString &printer);

    PrintState &m_state;
    platform::Services &m_services;
    QComboBox *m_printerBox = nullptr;
    QComboBox *m_orientationBox = nullptr;
    QComboBox *m_paperBox = nullptr;
    QLineEdit *m_layoutNumberEdit = nullptr;
    QLineEdit *m_zoomEdit = nullptr;
    std::array<QFrame *, 8> m_slotShapes{};
    QPushButton *m_settingsButton = nullptr; ///< "設定"
    QPushButton *m_previewButton = nullptr;
    const BoardModel *m_board = nullptr;
    QPointer<PrintPreview> m_preview;
    QTimer m_previewTimer; ///< gathers quick changes of the entries into one redraw
};
