// Printing the worksheet: page 1 drawn once into a PDF, which becomes the user's PDF
// file or is sent to a printer queue as a print job.
#include "platform/savefile.h"
#include "printing/sheet/sheet.h"

#include "platform/papersizes.h"
#include "platform/printercatalogue.h"
#include "platform/printjobs.h"
#include "platform/systemio.h"
#include "platform/writtenfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include <unistd.h>

namespace sheet {

namespace {

/// Pictures never need more than this on paper.
constexpr double kMaxPictureDpi = 300;
const QString kDocumentName = QStringLiteral("ヴェルダロ");

/// The PDF writer does not look at the results of its writes. This device passes them on
/// to the file in large blocks and keeps the first failure, so that a full disk or a
/// device that takes nothing is noticed instead of leaving a cut file. On the way it mends
/// the fonts' text mappings with the characters that the page was drawn with, so that the
/// PDF's texts are found and copied as they were written.
class CheckedOutput final : public QIODevice {
public:
    explicit CheckedOutput(QFileDevice &file) : m_file(file)
    {
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }

    /// The characters that the mappings name wrongly (DrawnText::renames); the fonts are
    /// written when the painting ends, so this is known before their mappings pass.
    void setRenames(std::map<char32_t, char32_t> renames) { m_renames = std::move(renames); }

    /// Writes what is still held and flushes the file to its disk; false with the reason
    /// when this or any earlier write failed.
    bool finish(QString &why)
    {
        if (m_error.isEmpty() && pass(true) && m_file.handle() >= 0 && ::fsync(m_file.handle()) != 0 &&
            errno != EINVAL) // EINVAL: a device or pipe, which has nothing to flush
            m_error = platform::systemError(errno);
        why = m_error;
        return m_error.isEmpty();
    }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override
    {
        if (!m_error.isEmpty())
            return -1;
        m_held.append(data, size);
        if (m_held.size() >= kBlock && !pass(false))
            return -1;
        return size;
    }

private:
    static constexpr qsizetype kBlock = 256 * 1024;
    static constexpr qsizetype kKeywordLength = 16; // longer than "beginbfrange"

    /// Writes what is held, its text mappings mended. Unless this is the end, a mapping
    /// section that the block cuts (and a few bytes that may start one) waits for its rest.
    bool pass(bool end)
    {
        mendTextMappings(m_held, m_renames);
        qsizetype upto = m_held.size();
        if (!end) {
            upto = std::max<qsizetype>(0, upto - kKeywordLength);
            const qsizetype open = m_held.lastIndexOf("beginbf");
            if (open >= 0 && m_held.indexOf("endbf", open) < 0)
                upto = std::min(upto, open);
        }
        qsizetype done = 0;
        while (done < upto) {
            const qint64 written = m_file.write(m_held.constData() + done, upto - done);
            if (written <= 0) {
                m_error = m_file.errorString();
                return false;
            }
            done += qsizetype(written);
        }
        m_held.remove(0, upto);
        return true;
    }

    QFileDevice &m_file;
    QByteArray m_held;
    QString m_error;
    std::map<char32_t, char32_t> m_renames;
};

/// Why a PDF was not made: a picture that cannot be read, or a write that failed.
struct PdfFailure {
    bool writing = false;
    QString reason;
};

/// Draws page 1 of the sheet as a one-page PDF into `file` (open for writing) and flushes
/// it to the disk; nullopt when that succeeded.
std::optional<PdfFailure> writePdf(const Worksheet &sheet, QFileDevice &file, const PictureLoader &loader)
{
    CheckedOutput output(file);
    const PageSetup &page = sheet.pageSetup();
    QString why;
    {
        QPdfWriter writer(&output);
        writer.setTitle(kDocumentName);
        writer.setCreator(kDocumentName);
        writer.setPageLayout(
            QPageLayout(QPageSize(page.paperSize == kPaperB4 ? QPageSize::JisB4 : QPageSize::A4),
                        page.orientation == kLandscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                        QMarginsF(0, 0, 0, 0), QPageLayout::Point));
        QPainter painter;
        if (!painter.begin(&writer))
            return PdfFailure{true, QStringLiteral("PDFを作り始められません。")};
        const double resolution = writer.resolution();
        painter.scale(resolution / 72.0, resolution / 72.0);
        DrawnText texts;
        const bool drawn = renderPage(sheet, painter, paperPoints(page), std::min(kMaxPictureDpi, resolution),
                                      &why, &texts, loader);
        output.setRenames(texts.renames());
        painter.end();
        if (!drawn)
            return PdfFailure{false, why};
    }
    if (!output.finish(why))
        return PdfFailure{true, why};
    return std::nullopt;
}

} // namespace

bool Engine::print(int first, int last, int copies, const QString &printerSpec)
{
    m_printWaiting.clear();
    if (!needSheet())
        return false;
    if (first < 1 || last < first || copies < 1 || copies > 999)
        return fail(QStringLiteral("印刷するページまたは部数が正しくありません。"));
    const std::optional<platform::PrinterChoice> printer = platform::PrinterChoice::parse(printerSpec);
    if (!printer)
        return fail(printerSpec.isEmpty()
                        ? QStringLiteral("プリンタが選ばれていません。")
                        : QStringLiteral("プリンタの指定「%1」が正しくありません。").arg(printerSpec));
    // Only page 1 is laid out; later pages hold nothing that is printed.
    if (first > 1)
        return true;

    if (printer->isPdfFile()) {
        const QString &target = printer->port;
        const auto cannotWrite = [this, &target](const QString &reason) {
            return fail(QStringLiteral("PDFファイル「%1」を書けません：%2").arg(target, reason));
        };
        const auto failed = [&](const PdfFailure &failure) {
            return failure.writing ? cannotWrite(failure.reason) : fail(failure.reason);
        };
        if (target.isEmpty())
            return fail(QStringLiteral("PDFファイルの名前がありません。"));
        const QFileInfo info(target);
        if (!info.absoluteDir().exists())
            return fail(QStringLiteral("フォルダ「%1」がありません。").arg(info.absolutePath()));
        std::error_code code;
        const auto status = std::filesystem::status(target.toStdString(), code);
        if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status) &&
            !std::filesystem::is_directory(status)) {
            // A device or a pipe takes the PDF as it is written; it is never replaced.
            QFile device(target);
            if (!device.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
                return cannotWrite(device.errorString());
            const std::optional<PdfFailure> failure = writePdf(*m_sheet, device, m_loader);
            return failure ? failed(*failure) : true;
        }
        // Written beside the target and put in its place only when every byte is on the
        // disk, so a failed print leaves the user's old file as it was.
        platform::ReplacingFile file(target);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return cannotWrite(file.errorString());
        platform::giveNewFilePermissions(file); // a replaced file's own permissions do not carry over
        if (const std::optional<PdfFailure> failure = writePdf(*m_sheet, file, m_loader))
            return failed(*failure);
        if (!file.commit())
            return cannotWrite(file.errorString());
        return true;
    }

    const QList<platform::PrinterEntry> queues =
        m_printers ? m_printers->printers() : QList<platform::PrinterEntry>();
    if (!m_jobs ||
        std::none_of(queues.cbegin(), queues.cend(),
                     [&printer](const platform::PrinterEntry &entry) { return entry.name == printer->name; }))
        return fail(m_printers && !m_printers->printServerAnswers()
                        ? platform::printServerDownMessage(printer->name)
                        : QStringLiteral("プリンタ「%1」が見つかりません。プリンタが外されたか、"
                                         "名前が変わりました。")
                              .arg(printer->name));
    QTemporaryFile document(QDir(QDir::tempPath()).filePath(QStringLiteral("verdalo-XXXXXX.pdf")));
    if (!document.open())
        return fail(QStringLiteral("印刷用の一時ファイルを作れません：%1").arg(document.errorString()));
    if (const std::optional<PdfFailure> failure = writePdf(*m_sheet, document, m_loader))
        return fail(failure->writing
                        ? QStringLiteral("印刷用の一時ファイルを書けません：%1").arg(failure->reason)
                        : failure->reason);
    document.close();
    const PageSetup &page = m_sheet->pageSetup();
    const bool b4 = page.paperSize == kPaperB4;
    const platform::JobSheet sheet{b4 ? QStringLiteral("B4") : QStringLiteral("A4"),
                                   b4 ? platform::kMediaJisB4 : platform::kMediaA4,
                                   page.orientation == kLandscape};
    const platform::PrintJob job =
        m_jobs->submitPdf(printer->name, kDocumentName, document.fileName(), sheet, copies);
    if (!job.accepted())
        return fail(job.error);
    m_printWaiting = job.waiting;
    return true;
}

} // namespace sheet
