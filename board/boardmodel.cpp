#include "boardmodel.h"

#include "board/filedrops.h"
#include "board/startmain.h"
#include "platform/busycursor.h"
#include "platform/dialogs.h"
#include "platform/picturefile.h"
#include "platform/preparedpicture.h"
#include "platform/settingskeys.h"
#include "platform/settingsstore.h"
#include "platform/straightphoto.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>

using namespace boardgeometry;

namespace {

const QString kAdjustError = QStringLiteral("Error Information:AdjustImageFunction");
const QString kTempSaveError = QStringLiteral("Error TempSaveImage");

using platform::withReason;

// Fewest display pixels per screen pixel: a window moved to a screen of twice the
// density stays sharp.
constexpr int kMinimumDisplayScale = 2;
// Largest part of a picture shown at its natural size (unstretched): the window's size.
constexpr int kNaturalCropWidth = 600;
constexpr int kNaturalCropHeight = 1100;

} // namespace

BoardModel::BoardModel(platform::UserDialogs &dialogs, QObject *parent)
    : QObject(parent), m_dialogs(dialogs), m_decoders(std::make_unique<DropDecoders>())
{
}

BoardModel::~BoardModel() = default;

void BoardModel::setSlotFilePath(int n, const QString &path, const QString &sourceName)
{
    if (n < 0 || n >= kSlotCount) // entry 8 stays empty whatever happens
        return;
    m_slotFilePaths[size_t(n)] = path;
    m_sourceNames[size_t(n)] = sourceName;
}

QString BoardModel::pictureName(int n) const
{
    const QString &source = m_sourceNames.at(size_t(n));
    return source.isEmpty() ? QFileInfo(GetStrFileName(n)).fileName() : source;
}

// --- temporary copies and fitting -------------------------------------------------

PictureKind BoardModel::CheckPicture(QString &aFile)
{
    aFile = aFile.toLower();
    // Each test that succeeds overrides the earlier ones. The first names match anywhere
    // in the path, folders included; the usual names of photos and movies added later
    // match only as the file's extension, since ".mov" also begins folders like ".movies".
    enum class Where { Anywhere, AtEnd };
    using enum PictureKind;
    static const struct {
        const char *text;
        Where where;
        PictureKind kind;
    } tests[] = {
        {".gif", Where::Anywhere, GifOrMetafile},
        {".wmf", Where::Anywhere, GifOrMetafile},
        {".jpg", Where::Anywhere, Jpeg},
        {".jpeg", Where::AtEnd, Jpeg},
        {".jpe", Where::AtEnd, Jpeg},
        {".bmp", Where::Anywhere, Bitmap},
        {".pn", Where::Anywhere, Png},
        {".mpg", Where::Anywhere, Movie},
        {".mpeg", Where::Anywhere, Movie},
        {".avi", Where::Anywhere, Movie},
        // The rest of the movie open dialog's endings: MPEG audio and MPEG video
        // streams (".mpv" is also the name of a player's settings folder).
        {".mpa", Where::AtEnd, Movie},
        {".mpv", Where::AtEnd, Movie},
        {".mp4", Where::AtEnd, Movie},
        {".m4v", Where::AtEnd, Movie},
        {".mov", Where::AtEnd, Movie},
        {".mkv", Where::AtEnd, Movie},
        {".webm", Where::AtEnd, Movie},
        {".wmv", Where::AtEnd, Movie},
        // The photos of phones and the web: the file's own extension decides, after the
        // names that match anywhere (".avif" holds ".avi").
        {".heic", Where::AtEnd, Jpeg},
        {".heif", Where::AtEnd, Jpeg},
        {".avif", Where::AtEnd, Jpeg},
        {".webp", Where::AtEnd, Jpeg},
    };
    PictureKind kind = Unsupported;
    for (const auto &test : tests) {
        const QLatin1String text(test.text);
        if (test.where == Where::Anywhere ? aFile.contains(text) : aFile.endsWith(text))
            kind = test.kind;
    }
    return kind;
}

QString BoardModel::GetSaveFileName(int aIndex) const
{
    return m_tempFolder + QDir::separator() + QString::number(aIndex) + QStringLiteral(".bmp");
}

QString BoardModel::GetStrFileName(int aIndex) const
{
    return m_slotFilePaths.at(size_t(aIndex));
}

QImage BoardModel::displayPicture(const QImage &full, int widthTwips, int heightTwips, bool stretch)
{
    if (full.isNull())
        return {};
    if (!stretch)
        return full.copy(0, 0, std::min(full.width(), kNaturalCropWidth),
                         std::min(full.height(), kNaturalCropHeight));
    const int scale = displayScale();
    const QSize target(std::max(1, px(widthTwips) * scale), std::max(1, px(heightTwips) * scale));
    return platform::areaScaled(full, target);
}

void BoardModel::prepareBox(int n)
{
    SlotView &v = view(n);
    v.width = kBoxWidth;
    v.height = kBoxHeight;
    m_fitting.SetFitBox(v.width, v.height);
    v.stretch = false;
    if (v.hasPicture())
        v.picture = v.picture.copy(0, 0, std::min(v.picture.width(), kNaturalCropWidth),
                                   std::min(v.picture.height(), kNaturalCropHeight));
    Q_EMIT slotChanged(n);
}

bool BoardModel::fitFrom(int n, const QImage &full, const QImage &shown)
{
    SlotView &v = view(n);
    m_fitting.naturalHeight = v.height;
    m_fitting.naturalWidth = v.width;
    const auto fit = m_fitting.FitPicture();
    if (!fit)
        return false;
    v.height = fit->height();
    v.width = fit->width();
    v.stretch = true;
    v.picture = shown.isNull() ? displayPicture(full, v.width, v.height, true) : shown;
    Q_EMIT slotChanged(n);
    return true;
}

void BoardModel::showNaturalSize(int n, const platform::PreparedPicture &picture)
{
    SlotView &v = view(n);
    v.stretch = false;
    v.natural = picture.naturalTwips;
    v.width = v.natural.width();
    v.height = v.natural.height();
    v.picture = picture.naturalCrop;
    m_unsaved[size_t(n)] = QImage();
    Q_EMIT slotChanged(n);
}

void BoardModel::showCopy(int n, const platform::PreparedPicture &picture, const QString &copyPath)
{
    if (n < 0 || n >= kSlotCount)
        return;
    prepareBox(n);
    if (!picture.ok()) {
        SlotView &v = view(n);
        v.picture = QImage();
        v.natural = {};
        m_unsaved[size_t(n)] = QImage();
        if (picture.tooLarge) { // the box shows the notice naming the copy instead
            v.stretch = true;
            setTextShown(n, true);
            showSlotNotice(n, hiddenPictureMessage(QFileInfo(copyPath).fileName()));
        }
        Q_EMIT slotChanged(n);
        return;
    }
    showNaturalSize(n, picture);
    // The copy holds exactly the pixels that were decoded: the fitted picture is made
    // from them, as for a drop, instead of reading the copy back.
    fitFrom(n, QImage(), picture.display);
}

void BoardModel::setSlotPicture(int n, const QImage &picture)
{
    if (n < 0 || n >= kSlotCount || picture.isNull())
        return;
    SlotView &v = view(n);
    v.stretch = false;
    v.natural = picture.size() * platform::kTwipsPerPixel;
    v.width = v.natural.width();
    v.height = v.natural.height();
    v.picture = displayPicture(picture, v.width, v.height, false);
    m_unsaved[size_t(n)] = picture;
    Q_EMIT slotChanged(n);
}

bool BoardModel::fitSlotPicture(int n)
{
    SlotView &v = view(n);
    if (!v.hasPicture())
        return false;
    QImage full = m_unsaved[size_t(n)];
    if (full.isNull()) {
        const platform::PictureLoad load = platform::loadPicture(GetStrFileName(n));
        if (!load.ok())
            return false;
        full = load.image;
    }
    m_fitting.SetFitBox(kBoxWidth, kBoxHeight);
    v.width = v.natural.width();
    v.height = v.natural.height();
    return fitFrom(n, full);
}

void BoardModel::showInSlotView(int n, const QImage &picture)
{
    if (n < 0 || n >= kSlotCount || picture.isNull())
        return;
    SlotView &v = view(n);
    v.natural = picture.size() * platform::kTwipsPerPixel;
    v.picture = displayPicture(picture, v.width, v.height, v.stretch);
    m_unsaved[size_t(n)] = QImage();
    Q_EMIT slotChanged(n);
}

void BoardModel::setSlotBorder(int n, bool border)
{
    if (n < 0 || n >= kSlotCount || view(n).border == border)
        return;
    view(n).border = border;
    Q_EMIT slotChanged(n);
}

void BoardModel::SaveActiveTempCopy()
{
    const int n = m_activeImageCount;
    const QString path = GetSaveFileName(n);
    QImage full = m_unsaved[size_t(n)];
    if (full.isNull()) {
        if (!slot(n).hasPicture())
            return;
        const QString current = GetStrFileName(n);
        if (current != path) {
            const platform::PictureLoad load = platform::loadPicture(current);
            if (!load.ok())
                return;
            full = load.image;
        }
    }
    if (!full.isNull() && !platform::saveBmp(full, path))
        return;
    m_unsaved[size_t(n)] = QImage();
    setSlotFilePath(n, path);
}

int BoardModel::displayScale()
{
    int scale = kMinimumDisplayScale;
    // Screens are the GUI thread's; pictures prepared elsewhere get the scale from it.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()) &&
        QThread::currentThread() == QCoreApplication::instance()->thread())
        for (const QScreen *screen : QGuiApplication::screens())
            scale = std::max(scale, int(std::ceil(screen->devicePixelRatio() - 1e-6)));
    return scale;
}

platform::PreparedPicture BoardModel::prepareForSlot(const QString &file, const QString &tempFolder,
                                                     int scale)
{
    scale = std::max(scale, kMinimumDisplayScale);
    const auto displaySize = [scale](QSize natural) {
        const auto fit = fitPicture(natural.width() * platform::kTwipsPerPixel,
                                    natural.height() * platform::kTwipsPerPixel, kBoxWidth, kBoxHeight);
        return fit ? QSize(std::max(1, px(fit->width()) * scale), std::max(1, px(fit->height()) * scale))
                   : QSize(1, 1);
    };
    return platform::preparePicture(file, tempFolder, displaySize,
                                    QSize(kNaturalCropWidth, kNaturalCropHeight));
}

bool BoardModel::placesWithoutCopy(const QString &file) const
{
    QString lowered = file;
    return m_withoutCopies && CheckPicture(lowered) == PictureKind::Jpeg &&
           platform::straightphoto::isJpegFile(file);
}

void BoardModel::AdjustImageFunction(QString &fStr, int Index, int pD)
{
    AdjustImageFunction(fStr, Index, pD, nullptr);
}

void BoardModel::AdjustImageFunction(QString &fStr, int Index, int pD, platform::PreparedPicture *prepared)
{
    const int t = Index + pD - 1;
    if (t < 0 || t >= kSlotCount) {
        if (prepared)
            platform::discardCopy(*prepared);
        m_dialogs.message(adjustErrorMessage(fStr, noSlotLeftReason(1)));
        return;
    }
    // The kind comes from the lower-cased path; the file itself is opened as it is
    // spelled, because file names here are case-sensitive.
    const QString file = fStr;
    // A slot's own file (dragged from one slot to another) keeps naming its photo.
    const auto fromSlot = std::find(m_slotFilePaths.begin(), m_slotFilePaths.begin() + kSlotCount, file);
    const QString source = fromSlot != m_slotFilePaths.begin() + kSlotCount
                               ? pictureName(int(fromSlot - m_slotFilePaths.begin()))
                               : QFileInfo(file).fileName();
    m_placementFailures[size_t(t)].clear();
    const PictureKind kind = CheckPicture(fStr);
    if (prepared && !isShownPicture(kind))
        platform::discardCopy(*prepared);

    switch (kind) {
    case PictureKind::Jpeg:
    case PictureKind::GifOrMetafile:
    case PictureKind::Bitmap: {
        if (!prepared && m_withoutCopies && kind == PictureKind::Jpeg) {
            if (const platform::straightphoto::Check check = platform::straightphoto::check(file);
                check.straight) {
                if (!check.refusal.isEmpty()) {
                    m_placementFailures[size_t(t)] = check.refusal;
                    m_dialogs.message(adjustErrorMessage(file, check.refusal));
                    return;
                }
                // Nothing is shown or kept: the slot stands for the photo itself.
                fStr = file;
                setSlotFilePath(t, file, source);
                Q_EMIT slotChanged(t);
                return;
            }
        }
        prepareBox(t);
        platform::PreparedPicture picture =
            prepared ? std::move(*prepared) : prepareForSlot(file, m_tempFolder, displayScale());
        QString &failure = m_placementFailures[size_t(t)];
        if (!picture.ok()) {
            platform::discardCopy(picture);
            if (picture.unsupported) {
                showNotice(t, file, PictureKind::Unsupported);
                fStr = file;
                return;
            }
            failure = picture.error.isEmpty() ? QStringLiteral("画像として読めません。") : picture.error;
            m_dialogs.message(adjustErrorMessage(file, picture.error));
            return;
        }
        showNaturalSize(t, picture);

        fStr = GetSaveFileName(t);
        if (QString error; !commitPrepared(picture, fStr, &error)) {
            failure = withReason(QStringLiteral("一時コピーを書けません（%1）。").arg(fStr), error)
                          .replace(QLatin1Char('\n'), QLatin1Char(' '));
            // The first line is the program's message; the file and the reason follow.
            m_dialogs.message(withReason(kTempSaveError + QLatin1Char('\n') + fStr, error));
            return;
        }
        // The copy holds exactly the pixels that were decoded: the fitted picture was
        // made from them instead of reading the copy back.
        if (!fitFrom(t, QImage(), picture.display)) {
            failure = QStringLiteral("画像の大きさを枠に合わせられません。");
            m_dialogs.message(adjustErrorMessage(file, failure));
            return;
        }
        view(t).border = true;
        setSlotFilePath(t, fStr, source);
        Q_EMIT slotChanged(t);
        return;
    }
    case PictureKind::Png:
    case PictureKind::Unsupported:
        showNotice(t, file, kind);
        fStr = file;
        return;
    case PictureKind::Movie:
        m_activeImageCount = 0;
        ImageOff();
        ImageOn(Index);
        m_activeImageCount = qint16(Index);
        fStr = file;
        m_movieOpener->openMovie(file);
        Q_EMIT movieDropped(file, Index);
        return;
    }
}

void BoardModel::showNotice(int t, const QString &file, PictureKind kind)
{
    SlotView &v = view(t);
    v.picture = QImage();
    m_unsaved[size_t(t)] = QImage();
    const QFileInfo info(file);
    const QString name = info.exists() ? info.fileName() : QString();
    setTextShown(t, true);
    showSlotNotice(t,
                   kind == PictureKind::Png ? hiddenPictureMessage(name) : unsupportedPictureMessage(name));
    setSlotFilePath(t, file);
    Q_EMIT slotChanged(t);
}

// --- active slot --------------------------------------------------------------------

void BoardModel::ImageOn(int aIndex)
{
    if (aIndex < 0 || aIndex >= kSlotCount)
        return;
    m_frameSlot = aIndex;
    m_frameShown = true;
    Q_EMIT frameChanged();
}

void BoardModel::ImageOff()
{
    m_frameShown = false;
    Q_EMIT frameChanged();
}

void BoardModel::setActiveSlot(int n)
{
    if (n < 0 || n >= kSlotCount)
        return;
    m_activeImageCount = qint16(n);
    ImageOff();
    ImageOn(n);
}

void BoardModel::SelectFirstSlot()
{
    setActiveSlot(0);
}

void BoardModel::MoveActiveNext()
{
    ImageOff();
    int a = m_activeImageCount + 1;
    if (a > 7)
        a = 0;
    m_activeImageCount = qint16(a);
    ImageOn(a);
}

void BoardModel::MoveActivePrevious()
{
    ImageOff();
    int a = m_activeImageCount - 1;
    if (a < 0)
        a = 7;
    if (a > 7)
        a = 0;
    m_activeImageCount = qint16(a);
    ImageOn(a);
}

void BoardModel::MoveActiveUp()
{
    ImageOff();
    int a = m_activeImageCount - 2;
    if (a == -1)
        a = 7;
    if (a < -1)
        a = 6;
    if (a > 7)
        a = 0;
    m_activeImageCount = qint16(a);
    ImageOn(a);
}

void BoardModel::MoveActiveDown()
{
    ImageOff();
    int a = m_activeImageCount + 2;
    if (a == 8)
        a = 0;
    if (a > 8)
        a = 1;
    m_activeImageCount = qint16(a);
    ImageOn(a);
}

// --- clearing and restoring -----------------------------------------------------------

void BoardModel::ClearImage(int aIndex)
{
    if (aIndex < 0 || aIndex >= kSlotCount)
        return;
    setTextShown(aIndex, false);
    SlotView &v = view(aIndex);
    v.height = kBoxHeight;
    v.width = kEmptyWidth;
    v.picture = QImage();
    v.natural = {};
    v.border = true;
    m_unsaved[size_t(aIndex)] = QImage();
    setSlotFilePath(aIndex, QString());
    Q_EMIT slotChanged(aIndex);
}

void BoardModel::ClearAllImages()
{
    for (int n = 0; n < kSlotCount; ++n) {
        ClearImage(n);
        view(n).border = true;
    }
}

void BoardModel::popClear()
{
    const int a = m_activeImageCount;
    ClearImage(a);
    setSlotText(a, QString());
    setSlotFilePath(a, QString());
    setTextShown(a, false);
    setTextEnabled(a, false);
}

void BoardModel::popRestore()
{
    ClearImage(m_activeImageCount);
    ActiveCellRestore();
}

void BoardModel::restoreSlots(const QList<int> &which)
{
    // Every copy is read at once on the drop's decoders, in strips, straight into the
    // fitted picture; the slots then show them in order, each as soon as it is ready,
    // with the busy cursor and without user input meanwhile.
    const platform::BusyCursor busy;
    std::array<QFuture<platform::PreparedPicture>, kSlotCount> jobs;
    for (const int n : which)
        if (StartMain::FileExists(GetSaveFileName(n)))
            jobs[size_t(n)] = startPreparing(*m_decoders, GetSaveFileName(n), QString());
    for (const int n : which) {
        const QString path = GetSaveFileName(n);
        setSlotFilePath(n, path);
        if (!jobs[size_t(n)].isValid())
            continue;
        // From here on a failing step is skipped: a damaged copy leaves the slot empty.
        // The copy is read as a drop reads a picture, so the slot shows what a drop shows.
        const platform::PreparedPicture picture = waitForPrepared(jobs[size_t(n)]);
        showCopy(n, picture, path);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
}

void BoardModel::ActiveCellRestore()
{
    restoreSlots({m_activeImageCount});
}

void BoardModel::RestoreAllImages()
{
    restoreSlots({0, 1, 2, 3, 4, 5, 6, 7});
}

bool BoardModel::CopySlotImage(int source, int target)
{
    if (source < 0 || source >= kSlotCount || target < 0 || target >= kSlotCount)
        return true;
    const QString path = GetSaveFileName(source);
    // The copy goes on naming the source's photo when it holds the source's picture.
    setSlotFilePath(target, path, GetStrFileName(source) == path ? sourceName(source) : QString());
    if (!StartMain::FileExists(path))
        return true;

    // The source's copy is read as a drop reads it and written again with the same
    // pixels: beside it, then renamed into place, so a failed write leaves the copy
    // whole and the target can still show it. A damaged copy leaves the target's view
    // as the box, unfitted.
    const platform::BusyCursor busy;
    platform::PreparedPicture picture = waitForPrepared(startPreparing(*m_decoders, path, m_tempFolder));
    if (!picture.ok()) {
        platform::discardCopy(picture);
        if (picture.tooLarge)
            showCopy(target, picture, path);
        else
            prepareBox(target);
        return true;
    }
    QString error;
    const bool written = commitPrepared(picture, path, &error);
    if (!written)
        m_dialogs.message(withReason(QStringLiteral("一時ファイルを書けません：%1").arg(path), error));
    showCopy(target, picture, path);
    return written;
}

// --- texts ------------------------------------------------------------------------------

void BoardModel::setSlotText(int n, const QString &text)
{
    if (n < 0 || n >= kSlotCount)
        return;
    SlotView &v = view(n);
    if (v.text == text)
        return;
    v.text = text;
    Q_EMIT slotChanged(n);
    Q_EMIT textChanged(n);
}

void BoardModel::setTextShown(int n, bool shown)
{
    if (n < 0 || n >= kSlotCount || view(n).textShown == shown)
        return;
    view(n).textShown = shown;
    Q_EMIT slotChanged(n);
}

void BoardModel::setTextEnabled(int n, bool enabled)
{
    if (n < 0 || n >= kSlotCount || view(n).textEnabled == enabled)
        return;
    view(n).textEnabled = enabled;
    Q_EMIT slotChanged(n);
}

void BoardModel::showSlotNotice(int n, const QString &notice)
{
    if (n < 0 || n >= kSlotCount || view(n).text == notice)
        return;
    view(n).text = notice;
    Q_EMIT slotChanged(n);
}

bool BoardModel::HasSlotText(int n) const
{
    const QString &text = slot(n).text;
    if (text.isEmpty() || text == QLatin1String("Text1"))
        return false;
    if (text.indexOf(QStringLiteral(">は非表示、印刷はできます。")) > 0)
        return false;
    if (text.indexOf(QStringLiteral(">はサポートしていない画像形式です。")) > 0)
        return false;
    return true;
}

void BoardModel::makeTextSlot(int n)
{
    ClearImage(n);
    setTextShown(n, true);
    setTextEnabled(n, true);
}

void BoardModel::popEdit()
{
    const int a = m_activeImageCount;
    makeTextSlot(a);
    Q_EMIT textFocusRequested(a);
}

QString BoardModel::placementFailure(int n) const
{
    return n >= 0 && n < kSlotCount ? m_placementFailures[size_t(n)] : QString();
}

QString BoardModel::adjustErrorMessage(const QString &file, const QString &reason)
{
    // The program's message first, then the file it is about and what went wrong.
    return withReason(kAdjustError + QLatin1Char('\n') + file, reason);
}

QString BoardModel::noSlotLeftReason(int remaining)
{
    return QStringLiteral("スロットが足りないので、残りの %1 個のファイルは置けませんでした。")
        .arg(remaining);
}

QString BoardModel::hiddenPictureMessage(const QString &fileName)
{
    return QLatin1Char('<') + fileName + QStringLiteral(">は非表示、印刷はできます。");
}

QString BoardModel::unsupportedPictureMessage(const QString &fileName)
{
    return QLatin1Char('<') + fileName + QStringLiteral(">はサポートしていない画像形式です。");
}

// --- settings ------------------------------------------------------------------------------

QString BoardModel::defaultDocumentsFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return !documents.isEmpty() && QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

QString BoardModel::defaultTempFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/VezOrar");
}

void BoardModel::readFolderSettings(const platform::SettingsStore &store)
{
    using namespace platform::keys;
    const QString documents = defaultDocumentsFolder();
    m_startFolder = store.read(kFolder, kStart, documents);
    m_movieStartFolder = store.read(kFolder, kMovieStart, documents);
    m_saveHtmlFolder = store.read(kFolder, kSaveHtml, documents);
    if (store.contains(kFolder, kTempDrive)) {
        m_tempFolder = store.read(kFolder, kTempDrive);
    } else {
        m_tempFolder = defaultTempFolder();
        QDir().mkpath(m_tempFolder);
    }
}

bool BoardModel::SaveSlotPaths(platform::SettingsStore &store, QString *error) const
{
    QList<std::pair<QString, QString>> paths;
    for (int n = 0; n < kSlotCount; ++n)
        paths.append({QString::number(n + 1), m_slotFilePaths[size_t(n)]});
    return store.writeAll(platform::keys::kFilePath, paths, error);
}
