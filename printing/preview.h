#pragma once

#include "printing/printrun.h"

#include <QImage>
#include <QSizeF>
#include <QWidget>

class BoardModel;
namespace platform {
class SettingsStore;
}

namespace printing {

/// Page 1 of a print run, drawn instead of printed.
struct PagePreview {
    QImage page;        ///< the paper at the preview's resolution; null when the run failed
    QSizeF paper;       ///< points, as the page setup left it
    RunOutcome outcome; ///< `printed` when the page was drawn; otherwise why not
};

/// The resolution of `verdalo --print N --preview FILE`.
inline constexpr double kPreviewDpi = 150;

/// Runs the print run of `settings` on the board (the same steps, the same sheet and the
/// same render function as a print), but draws page 1 at `dpi` instead of printing it.
/// The printer of the settings is not used. The settings are not changed. The pictures
/// are read by `loader` (`imaging::loadPictures` when it is empty).
PagePreview previewPage(PrintSettings settings, const BoardModel &board, const platform::SettingsStore &store,
                        double dpi, const sheet::PictureLoader &loader = {});

} // namespace printing

/// Where the preview window goes on a screen whose free area is `available` (screen
/// coordinates), beside the print dialog's frame `dialog`: the window's client area,
/// with the proportions of a portrait or landscape page on the desk, as large as the
/// free area allows on the side of the dialog with more room; `frame` is what the window
/// system puts around it. Only when neither side has room does it cover the dialog.
QRect previewWindowPlace(const QRect &available, const QRect &dialog, bool landscape, const QMargins &frame);

/// The window that shows page 1 as it will print: the paper at its size and orientation
/// on a grey desk, scaled to the window, or why the page cannot be made.
class PrintPreview : public QWidget {
    Q_OBJECT

public:
    explicit PrintPreview(QWidget *parent = nullptr);

    /// Resolution at which the window's page is drawn (then scaled to the window).
    static constexpr double kScreenDpi = 100;

    /// Sizes the window to the screen's free area and places it beside `dialog` (the
    /// print dialog's frame); it stays beside it when it turns with the paper.
    void placeBeside(const QRect &dialog, const QMargins &frame);

    void showPage(const printing::PagePreview &preview);
    /// Shows a text in place of the page (an entry of the dialog that cannot be used).
    void showProblem(const QString &text);

    const QImage &page() const { return m_page; }
    QSizeF paper() const { return m_paper; }
    QString problem() const { return m_problem; }
    /// Where the paper is drawn in the window.
    QRectF paperRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void place(bool landscape);

    QImage m_page;
    QSizeF m_paper;
    QString m_problem;
    QRect m_dialog; ///< the frame that the window stands beside; empty when not placed
    QMargins m_frame;
};
