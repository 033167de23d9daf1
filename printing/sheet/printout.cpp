// Print-out of the worksheet to a CUPS queue or to a PDF file through QPrinter.
#include "printing/sheet/sheet.h"

#include "platform/printercatalogue.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QScopeGuard>
#include <QTemporaryFile>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPrintEngine>

#include <cups/cups.h>

#include <algorithm>

#include <filesystem>

namespace sheet {

namespace {
/// Pictures never need more than this on paper.
constexpr double kMaxPictureDpi = 300;
/// The CUPS print engine's key for extra job options (name, value, name, value, ...).
constexpr auto kCupsOptions = QPrintEngine::PrintEnginePropertyKey(0xfe00);

/// The user's defaults for the queue (set in the printer properties) that the page
/// setup does not decide itself; paper and orientation come from the page setup.
QStringList userJobOptions(const QString &queue)
{
    QStringList options;
    cups_dest_t *dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, queue.toUtf8().constData(), nullptr);
    if (!dest)
        return options;
    for (const char *name : {"sides", "print-color-mode", "print-quality"})
        if (const char *value = cupsGetOption(name, dest->num_options, dest->options))
            options << QString::fromLatin1(name) << QString::fromUtf8(value);
    cupsFreeDests(1, dest);
    return options;
}
} // namespace

bool Application::printOut(int from, int to, int copies, const QString &activePrinter)
{
    if (!needSheet())
        return false;
    if (from < 1 || to < from || copies < 1 || copies > 999)
        return fail(QStringLiteral("印刷するページまたは部数が正しくありません。"));
    const qsizetype on = activePrinter.indexOf(QStringLiteral(" on "));
    if (on <= 0)
        return fail(activePrinter.isEmpty()
                        ? QStringLiteral("プリンタが選ばれていません。")
                        : QStringLiteral("プリンタの指定「%1」が正しくありません。").arg(activePrinter));
    const QString name = activePrinter.left(on);
    const QString port = activePrinter.mid(on + 4);
    // Only page 1 is laid out; later pages hold nothing that is printed.
    if (from > 1)
        return true;

    QPrinter printer(QPrinter::HighResolution);
    // A PDF is written beside its target and renamed over it only when it is complete,
    // so a failed print never leaves a broken file in place of the user's old one.
    QString pdfPartial;
    const auto discardPartial = qScopeGuard([&pdfPartial] {
        if (!pdfPartial.isEmpty())
            QFile::remove(pdfPartial);
    });
    if (name == platform::kPdfPrinterName) {
        if (port.isEmpty())
            return fail(QStringLiteral("PDFファイルの名前がありません。"));
        const QFileInfo target(port);
        if (!target.absoluteDir().exists())
            return fail(QStringLiteral("フォルダ「%1」がありません。").arg(target.absolutePath()));
        QTemporaryFile partial(target.absoluteDir().filePath(QStringLiteral(".verdalo-XXXXXX.pdf")));
        partial.setAutoRemove(false);
        if (!partial.open())
            return fail(QStringLiteral("PDFファイル「%1」を書けません：%2").arg(port, partial.errorString()));
        pdfPartial = partial.fileName();
        partial.close();
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdfPartial);
    } else {
        if (!QPrinterInfo::availablePrinterNames().contains(name))
            return fail(QStringLiteral("プリンタ「%1」が見つかりません。プリンタが外されたか、"
                                       "印刷サービス (CUPS) が動いていません。")
                            .arg(name));
        printer.setPrinterName(name);
        if (!printer.isValid())
            return fail(QStringLiteral("プリンタ「%1」を使えません。").arg(name));
        if (const QStringList options = userJobOptions(name); !options.isEmpty())
            printer.printEngine()->setProperty(kCupsOptions, options);
    }
    const PageSetup &page = m_sheet->pageSetup();
    printer.setDocName(QStringLiteral("ヴェルダロ"));
    printer.setPageSize(QPageSize(page.paperSize == kPaperB4 ? QPageSize::JisB4 : QPageSize::A4));
    printer.setPageOrientation(page.orientation == kLandscape ? QPageLayout::Landscape
                                                              : QPageLayout::Portrait);
    printer.setFullPage(true);
    printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
    printer.setCopyCount(copies);

    QPainter painter;
    if (!painter.begin(&printer))
        return fail(QStringLiteral("プリンタ「%1」に印刷を始められません。").arg(name));
    const double scale = printer.resolution() / 72.0;
    painter.scale(scale, scale);
    QString why;
    const bool drawn = renderPage(*m_sheet, painter, paperPoints(page),
                                  std::min(kMaxPictureDpi, double(printer.resolution())), &why);
    if (!drawn) {
        printer.abort();
        painter.end();
        return fail(why);
    }
    if (!painter.end() || printer.printerState() == QPrinter::Error)
        return fail(QStringLiteral("プリンタ「%1」への印刷に失敗しました。").arg(name));
    if (!pdfPartial.isEmpty()) {
        if (QString why; !mendTextMappings(pdfPartial, &why))
            return fail(QStringLiteral("PDFファイル「%1」を書けません：%2").arg(port, why));
        QFile::setPermissions(pdfPartial, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ReadGroup | QFileDevice::ReadOther);
        std::error_code code;
        std::filesystem::rename(pdfPartial.toStdString(), port.toStdString(), code);
        if (code)
            return fail(QStringLiteral("PDFファイル「%1」を書けません：%2")
                            .arg(port, QString::fromStdString(code.message())));
        pdfPartial.clear();
    }
    return true;
}

} // namespace sheet
