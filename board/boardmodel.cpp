#include "boardmodel.h"

#include "platform/settingskeys.h"
#include "platform/settingsstore.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

using namespace boardgeometry;

BoardModel::BoardModel(platform::UserDialogs &dialogs, QObject *parent) : QObject(parent), m_dialogs(dialogs)
{
}

BoardModel::~BoardModel() = default;

void BoardModel::setSlotFilePath(int slot, const QString &path, const QString &sourceName)
{
    if (slot < 0 || slot >= kSlotCount)
        return;
    m_slotFilePaths[size_t(slot)] = path;
    m_sourceNames[size_t(slot)] = sourceName;
}

QString BoardModel::pictureName(int slot) const
{
    const QString &source = m_sourceNames.at(size_t(slot));
    return source.isEmpty() ? QFileInfo(slotFilePath(slot)).fileName() : source;
}

void BoardModel::changeView(int slot, const std::function<void(SlotView &)> &change)
{
    if (slot < 0 || slot >= kSlotCount)
        return;
    change(view(slot));
    Q_EMIT slotChanged(slot);
}

QString BoardModel::tempCopyPath(int slot) const
{
    return m_tempFolder + QDir::separator() + QString::number(slot) + QStringLiteral(".bmp");
}

QString BoardModel::slotFilePath(int slot) const
{
    return m_slotFilePaths.at(size_t(slot));
}

// --- active slot --------------------------------------------------------------------

void BoardModel::showFrameOn(int slot)
{
    if (slot < 0 || slot >= kSlotCount)
        return;
    m_frameSlot = slot;
    m_frameShown = true;
    Q_EMIT frameChanged();
}

void BoardModel::hideFrame()
{
    m_frameShown = false;
    Q_EMIT frameChanged();
}

void BoardModel::setActiveSlot(int slot)
{
    if (slot < 0 || slot >= kSlotCount)
        return;
    m_activeSlot = qint16(slot);
    hideFrame();
    showFrameOn(slot);
}

void BoardModel::selectFirstSlot()
{
    setActiveSlot(0);
}

void BoardModel::moveActiveNext()
{
    hideFrame();
    int a = m_activeSlot + 1;
    if (a > 7)
        a = 0;
    m_activeSlot = qint16(a);
    showFrameOn(a);
}

void BoardModel::moveActivePrevious()
{
    hideFrame();
    int a = m_activeSlot - 1;
    if (a < 0)
        a = 7;
    if (a > 7)
        a = 0;
    m_activeSlot = qint16(a);
    showFrameOn(a);
}

void BoardModel::moveActiveUp()
{
    hideFrame();
    int a = m_activeSlot - 2;
    if (a == -1)
        a = 7;
    if (a < -1)
        a = 6;
    if (a > 7)
        a = 0;
    m_activeSlot = qint16(a);
    showFrameOn(a);
}

void BoardModel::moveActiveDown()
{
    hideFrame();
    int a = m_activeSlot + 2;
    if (a == 8)
        a = 0;
    if (a > 8)
        a = 1;
    m_activeSlot = qint16(a);
    showFrameOn(a);
}

// --- clearing and restoring -----------------------------------------------------------

void BoardModel::clearSlot(int slot)
{
    if (slot < 0 || slot >= kSlotCount)
        return;
    setTextShown(slot, false);
    SlotView &v = view(slot);
    v.height = kBoxHeight;
    v.width = kEmptyWidth;
    v.picture = QImage();
    v.natural = {};
    v.border = true;
    v.unsaved = QImage();
    setSlotFilePath(slot, QString());
    Q_EMIT slotChanged(slot);
}

void BoardModel::clearAllSlots()
{
    for (int n = 0; n < kSlotCount; ++n) {
        clearSlot(n);
        view(n).border = true;
    }
}

void BoardModel::clearActiveSlot()
{
    const int a = m_activeSlot;
    clearSlot(a);
    setSlotText(a, QString());
    setSlotFilePath(a, QString());
    setTextShown(a, false);
    setTextEnabled(a, false);
}

// --- texts ------------------------------------------------------------------------------

void BoardModel::setSlotText(int slot, const QString &text)
{
    if (slot < 0 || slot >= kSlotCount)
        return;
    SlotView &v = view(slot);
    if (v.text == text)
        return;
    v.text = text;
    Q_EMIT slotChanged(slot);
    Q_EMIT textChanged(slot);
}

void BoardModel::setTextShown(int slot, bool shown)
{
    if (slot < 0 || slot >= kSlotCount || view(slot).textShown == shown)
        return;
    view(slot).textShown = shown;
    Q_EMIT slotChanged(slot);
}

void BoardModel::setTextEnabled(int slot, bool enabled)
{
    if (slot < 0 || slot >= kSlotCount || view(slot).textEnabled == enabled)
        return;
    view(slot).textEnabled = enabled;
    Q_EMIT slotChanged(slot);
}

void BoardModel::showSlotNotice(int slot, const QString &notice)
{
    if (slot < 0 || slot >= kSlotCount || view(slot).text == notice)
        return;
    view(slot).text = notice;
    Q_EMIT slotChanged(slot);
}

bool BoardModel::hasSlotText(int slot) const
{
    const QString &text = m_slots.at(size_t(slot)).text;
    if (text.isEmpty() || text == QLatin1String("Text1"))
        return false;
    if (text.indexOf(QStringLiteral(">は非表示、印刷はできます。")) > 0)
        return false;
    if (text.indexOf(QStringLiteral(">はサポートしていない画像形式です。")) > 0)
        return false;
    return true;
}

void BoardModel::makeTextSlot(int slot)
{
    clearSlot(slot);
    setTextShown(slot, true);
    setTextEnabled(slot, true);
}

void BoardModel::makeActiveTextSlot()
{
    const int a = m_activeSlot;
    makeTextSlot(a);
    Q_EMIT textFocusRequested(a);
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

bool BoardModel::saveSlotPaths(platform::SettingsStore &store, QString *error) const
{
    QList<std::pair<QString, QString>> paths;
    for (int n = 0; n < kSlotCount; ++n)
        paths.append({QString::number(n + 1), m_slotFilePaths[size_t(n)]});
    return store.writeAll(platform::keys::kFilePath, paths, error);
}
