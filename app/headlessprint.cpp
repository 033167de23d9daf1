#include "app/headlessprint.h"

#include "app/launchfiles.h"
#include "board/boardmodel.h"
#include "board/filedrops.h"
#include "pages/boardpages.h"
#include "imaging/picturefile.h"
#include "platform/printercatalogue.h"
#include "platform/regularfile.h"
#include "imaging/straightphoto.h"
#include "platform/textfile.h"
#include "platform/printjobs.h"
#include "platform/writtenfiles.h"
#include "printing/printrun.h"
#include "printing/preview.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageWriter>
#include <QTemporaryDir>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

namespace launch {

void StreamDialogs::message(const QString &text, const QString &, platform::Icon)
{
    ++m_shown;
    m_out << text << Qt::endl;
}

platform::Answer StreamDialogs::ask(const QString &text, const QString &, platform::Buttons buttons,
                                    platform::Icon)
{
    ++m_shown;
    m_out << text << Qt::endl;
    switch (buttons) {
    case platform::Buttons::Ok: return platform::Answer::Ok;
    case platform::Buttons::YesNo: return platform::Answer::No;
    case platform::Buttons::OkCancel:
    case platform::Buttons::YesNoCancel: break;
    }
    return platform::Answer::Cancel;
}

QString StreamDialogs::openFileName(const QString &, const QString &, const QString &)
{
    return {};
}

QString StreamDialogs::saveFileName(const QString &, const QString &, const QString &)
{
    return {};
}

QString StreamDialogs::existingFolder(const QString &, const QString &)
{
    return {};
}

namespace {

/// The printer of the options as the print dialog's OK would choose it; nullopt with the
/// reason in `why` when there is no such printer.
std::optional<platform::PrinterChoice> printerChoice(const LaunchOptions &options,
                                                     const platform::PrinterCatalogue &printers, QString &why)
{
    if (!options.pdf.isEmpty())
        return platform::PrinterChoice::pdfFile(options.pdf);
    const QString name = options.printer.isEmpty() ? printers.defaultPrinter() : options.printer;
    const auto serverDown = [&printers, &why](const QString &printer) {
        if (printers.printServerAnswers())
            return false;
        why = platform::printServerDownMessage(printer);
        return true;
    };
    if (name.isEmpty()) {
        if (serverDown(QString()))
            return std::nullopt;
        why = QStringLiteral(
            "プリンタがありません。--printer でプリンタを、または --pdf でファイルを指定してください。");
        return std::nullopt;
    }
    if (name == platform::kPdfPrinterName) {
        why = QStringLiteral("PDF ファイルへ印刷するときは --pdf でファイルを指定してください。");
        return std::nullopt;
    }
    for (const platform::PrinterEntry &entry : printers.printers())
        if (entry.name == name)
            return platform::PrinterChoice::of(entry);
    if (!serverDown(name))
        why = QStringLiteral("プリンタ「%1」が見つかりません。").arg(name);
    return std::nullopt;
}

/// zlib's fastest level, 1: a page of flat paper and a few photos compresses nearly as
/// well at it (a fifth larger), in less than half the time that the default level takes.
/// Qt's PNG writer takes 0 to 100 for zlib's levels 0 to 9 (0 to 11 would store the page
/// uncompressed).
constexpr int kPreviewCompression = 12;

/// Reads the pictures of the print: the photos that stand for their own files straight
/// at the size the page needs (`imaging::straightphoto`), the others as a print reads
/// them; and keeps why a photo could not be read, so that the run names it as a
/// placement that failed.
class StraightPictures {
public:
    sheet::PictureLoader loader()
    {
        return [this](const std::vector<imaging::PictureRequest> &requests) {
            return imaging::straightphoto::startLoading(
                requests, [this](const imaging::PictureRequest &request, const imaging::PictureLoad &load) {
                    if (!load.ok()) {
                        const std::lock_guard lock(m_mutex);
                        m_failures[request.path] = load.error;
                    }
                });
        };
    }

    /// One line for each photo of the board that stands for its own file and could not be
    /// read, as `unplacedFiles` names a picture that could not be placed.
    QStringList unreadPhotos(const BoardModel &board) const
    {
        const std::lock_guard lock(m_mutex);
        QStringList lines;
        for (int n = 0; n < BoardModel::kSlotCount; ++n) {
            const QString file = board.slotFilePath(n);
            const auto failure = m_failures.find(file);
            if (!file.isEmpty() && failure != m_failures.end() && board.placement().placesWithoutCopy(file))
                lines << QStringLiteral("「%1」を置けません：%2").arg(file, failure->second);
        }
        lines.removeDuplicates();
        return lines;
    }

private:
    mutable std::mutex m_mutex;
    std::map<QString, QString> m_failures;
};

/// Ends a run whose photo could not be read as a placement that failed: each such photo
/// named with why, nothing printed. False when no such photo is why the run failed.
bool refuseUnreadPhotos(const StraightPictures &pictures, const BoardModel &board, QTextStream &err)
{
    const QStringList lines = pictures.unreadPhotos(board);
    if (lines.isEmpty())
        return false;
    for (const QString &line : lines)
        err << line << Qt::endl;
    err << QStringLiteral("置けないファイルがあったので、印刷しませんでした。") << Qt::endl;
    return true;
}

/// --preview: page 1 of the run drawn at 150 dpi into a PNG file instead of printing.
int writePreview(const QString &file, const printing::PrintSettings &settings, const BoardModel &board,
                 const platform::SettingsStore &store, StraightPictures &pictures, QTextStream &err)
{
    const printing::PagePreview preview =
        printing::previewPage(settings, board, store, printing::kPreviewDpi, pictures.loader());
    if (!preview.outcome.printed) {
        if (refuseUnreadPhotos(pictures, board, err))
            return kPrintFailedExitCode;
        err << QStringLiteral("プレビューを作れませんでした。") << Qt::endl
            << preview.outcome.reason << Qt::endl;
        return kPrintFailedExitCode;
    }
    // Encoded first, then written as every file is: the write's failure has the system's
    // reason, which an encoder writing into the file would not pass on.
    QByteArray png;
    QBuffer encoded(&png);
    encoded.open(QIODevice::WriteOnly);
    QImageWriter writer(&encoded, "PNG");
    writer.setCompression(kPreviewCompression);
    const bool whole = writer.write(preview.page);
    QString why = whole ? QString() : writer.errorString();
    if (!whole || !platform::textfile::writeBytes(file, png, &why)) {
        err << QStringLiteral("プレビュー「%1」を書けません：%2").arg(file, why) << Qt::endl;
        return kPrintFailedExitCode;
    }
    return 0;
}

} // namespace

int runHeadlessPrint(const LaunchOptions &options, platform::SettingsStore &store,
                     platform::PrinterCatalogue &printers, platform::DesktopLauncher &launcher,
                     platform::PrintJobSubmitter &printJobs, QTextStream &err)
{
    const printing::PrintLayout *layout = printing::findLayout(options.layout);
    if (!layout) {
        err << QStringLiteral("レイアウト番号「%1」はありません。").arg(options.layout) << Qt::endl;
        return kUsageExitCode;
    }
    const QStringList missing = missingFiles(options.files);
    if (!missing.isEmpty()) {
        err << missingFilesMessage(missing) << Qt::endl << QStringLiteral("印刷しませんでした。") << Qt::endl;
        return kUsageExitCode;
    }
    for (const QString &file : options.files) {
        if (!isBoardPage(file) && SlotPlacement::pictureKind(file) == PictureKind::Movie) {
            err << QStringLiteral("ムービー「%1」は印刷できません。").arg(file) << Qt::endl
                << QStringLiteral("印刷しませんでした。") << Qt::endl;
            return kUsageExitCode;
        }
    }

    printing::PrintSettings settings;
    printing::applyLayout(settings, *layout);
    // What the print dialog's OK makes of the presets, then the options over them.
    settings.orientation = printing::orientationOfPreset(settings.orientation);
    if (options.orientation)
        settings.orientation = qint16(*options.orientation);
    if (options.paperSize)
        settings.paperSize = qint16(*options.paperSize);
    if (options.zoom)
        settings.zoom = qint16(*options.zoom);
    QString why;
    std::optional<platform::PrinterChoice> printer;
    if (options.preview.isEmpty()) {
        printer = printerChoice(options, printers, why);
        if (!printer) {
            err << why << Qt::endl << QStringLiteral("印刷しませんでした。") << Qt::endl;
            return kPrintFailedExitCode;
        }
        settings.printerSpec = printer->spec();
    }

    StreamDialogs dialogs(err);
    const platform::Services services{store, dialogs, printers, launcher, printJobs};
    // The board alone, started as the main window starts it: its folders from the
    // settings, hidden partial copies of earlier runs removed, slot 0 selected.
    BoardModel board(dialogs);
    board.readFolderSettings(store);
    platform::removeLeftoverCopies(board.tempFolder());
    board.selectFirstSlot();
    // Files given for this print only get copies of their own: the user's temporary
    // copies (the last board, which "画像ふっかつ・一括" brings back) stay as they are.
    QTemporaryDir privateCopies;
    if (!options.files.isEmpty()) {
        if (!privateCopies.isValid()) {
            err << QStringLiteral("一時フォルダを作れません（%1）。").arg(privateCopies.errorString())
                << Qt::endl;
            return kPrintFailedExitCode;
        }
        board.setTempFolder(privateCopies.path());
        // Photos need no copies: the print reads each straight at the size it prints.
        board.placement().setPlacesWithoutCopies(true);
        // The page reader, with no window to parent its progress dialog.
        std::unique_ptr<BoardPages> reader;
        if (std::any_of(options.files.begin(), options.files.end(), isBoardPage))
            reader = std::make_unique<BoardPages>(board, dialogs);
        openFiles({dialogs, reader.get(),
                   [&board, &dialogs](int slot, const QStringList &dropped) {
                       placeDroppedFiles(board, slot, dropped, board.pictures().decoders(), dialogs);
                   }},
                  options.files);
        if (dialogs.shownCount() > 0) {
            for (const QString &line : unplacedFiles(board, options.files))
                err << line << Qt::endl;
            err << QStringLiteral("置けないファイルがあったので、印刷しませんでした。") << Qt::endl;
            return kPrintFailedExitCode;
        }
    }
    if (options.restore) {
        board.pictures().restoreAllSlots();
        // A slot without a temporary copy held nothing on the last board: it prints
        // nothing, instead of failing the run over a copy that was never written.
        for (int n = 0; n < BoardModel::kSlotCount; ++n)
            if (!QFileInfo::exists(board.tempCopyPath(n)))
                board.setSlotFilePath(n, QString());
    }

    // The print run goes on past a picture it cannot read in a later slot (only the first
    // slot's failure ends it); headless, with no one to see the sheet, every slot the
    // layout prints must read, or nothing is printed and the files are named.
    QStringList unreadable;
    for (int n = 0; n < BoardModel::kSlotCount; ++n) {
        const QString file = board.slotFilePath(n);
        if (file.isEmpty() || (!layout->gridPictures && n % 2 != 0))
            continue;
        QString why;
        if (!platform::regularfile::check(file, &why) || !imaging::pictureSize(file, &why).isValid())
            unreadable << QStringLiteral("図「%1」を読み込めません。%2")
                              .arg(file, why.isEmpty() ? QStringLiteral("画像として読めません。") : why);
    }
    if (!unreadable.isEmpty()) {
        for (const QString &line : unreadable)
            err << line << Qt::endl;
        err << QStringLiteral("印刷しませんでした。") << Qt::endl;
        return kPrintFailedExitCode;
    }
    StraightPictures pictures;
    if (!options.preview.isEmpty())
        return writePreview(options.preview, settings, board, store, pictures, err);
    const printing::RunOutcome outcome =
        printing::runPrint(settings, board, services.settings,
                           printing::PrintOutput{&services.printers, &services.printJobs, pictures.loader()});
    if (!outcome.completed || !outcome.printed) {
        if (refuseUnreadPhotos(pictures, board, err))
            return kPrintFailedExitCode;
        err << printing::endMessage(outcome) << Qt::endl;
        return kPrintFailedExitCode;
    }
    // The job was accepted; that it waits is said, but it is no failure.
    if (!outcome.waiting.isEmpty())
        err << outcome.waiting << Qt::endl;
    return 0;
}

} // namespace launch
