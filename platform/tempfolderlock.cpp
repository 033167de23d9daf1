#include "tempfolderlock.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QSysInfo>
#include <QTemporaryDir>

namespace platform {

namespace {

const QString kPrivatePrefix = QStringLiteral(".verdalo-window-");

// A lock held until it is released: a window may keep its folder for days. A lock whose
// process has ended on this machine is taken over all the same.
std::unique_ptr<QLockFile> tryLocking(const QString &folder, QLockFile::LockError *error = nullptr)
{
    auto lock = std::make_unique<QLockFile>(WindowTempFolder::lockPath(folder));
    lock->setStaleLockTime(0);
    if (lock->tryLock(0))
        return lock;
    if (error)
        *error = lock->error();
    return nullptr;
}

// Folders of their own that windows, now ended, left inside `folder`.
void removeAbandonedFolders(const QString &folder)
{
    const QStringList names = QDir(folder).entryList({kPrivatePrefix + QLatin1Char('*')},
                                                     QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        const QString path = QDir(folder).filePath(name);
        if (QFileInfo(path).isSymLink())
            continue;
        if (std::unique_ptr<QLockFile> lock = tryLocking(path)) {
            QDir(path).removeRecursively();
            lock->unlock();
        }
    }
}

} // namespace

WindowTempFolder::WindowTempFolder() = default;

WindowTempFolder::~WindowTempFolder() = default;

QString WindowTempFolder::lockPath(const QString &folder)
{
    // The user's runtime folder as the session gives it (Qt's own lookup warns about
    // its permissions on every call where they are not 0700).
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty() || !QFileInfo(runtime).isDir())
        runtime = QDir::tempPath();
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    const QByteArray key = QFile::encodeName(canonical.isEmpty() ? QDir::cleanPath(folder) : canonical);
    return QDir(runtime).filePath(
        QStringLiteral("verdalo-folder-%1.lock")
            .arg(QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex())));
}

QString WindowTempFolder::take(const QString &folder)
{
    if (m_lock)
        m_lock->unlock();
    m_lock.reset();
    m_taken = folder;
    m_path = folder;
    if (!QFileInfo(folder).isDir())
        return {};
    QLockFile::LockError error = QLockFile::NoError;
    m_lock = tryLocking(folder, &error);
    if (m_lock) {
        removeAbandonedFolders(folder);
        return {};
    }
    if (error != QLockFile::LockFailedError)
        return {}; // no lock can be kept for it: used as it is

    qint64 pid = 0;
    QString host;
    QString application;
    QLockFile(lockPath(folder)).getLockInfo(&pid, &host, &application);
    // The program shows one board a process; further windows of the same process (as
    // tests make them) are the same user's work and share its folder.
    if (pid == QCoreApplication::applicationPid() && host == QSysInfo::machineHostName())
        return {};
    const QString holder = QStringLiteral("%1 のプロセス %2")
                               .arg(host.isEmpty() ? QStringLiteral("不明なコンピュータ") : host)
                               .arg(pid);

    auto own =
        std::make_unique<QTemporaryDir>(QDir(folder).filePath(kPrivatePrefix + QStringLiteral("XXXXXX")));
    if (!own->isValid())
        own = std::make_unique<QTemporaryDir>(
            QDir(QDir::tempPath()).filePath(kPrivatePrefix + QStringLiteral("XXXXXX")));
    if (!own->isValid())
        return QStringLiteral("一時フォルダ「%1」は、別のウィンドウ（%"
                              "2）が使っています。このウィンドウ用の一時フォルダも作れないので、画像の一時コ"
                              "ピーは書けません。")
            .arg(folder, holder);
    m_path = own->path();
    m_private.push_back({tryLocking(m_path), std::move(own)});
    return QStringLiteral("一時フォルダ「%1」は、別のウィンドウ（%2）が使っています。\n"
                          "このウィンドウは自分用の一時フォルダ「%3」を使います。"
                          "このウィンドウの画像の一時コピーはそこに置かれ、ウィンドウを閉じると消えます。")
        .arg(folder, holder, m_path);
}

} // namespace platform
