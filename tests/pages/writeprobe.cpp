// Writes one file the way the program writes it and holds in the middle of the write,
// so that a test can kill it at a known point.
// Arguments: "memo" or "settings", the folder to write in, and the step N at which to
// hold. It writes the old version whole, then the new one; version n of the file holds
// the letter 'A' + n % 26 repeated (a memo line, or one settings value).
//
// The steps of the new version's write are the system calls that change the folder:
// every write() of two bytes or more to a file in the folder is done in two halves, and
// the step comes between them; every rename comes with a step before and one after it.
// At step N the probe prints "stopped N: <what it has just done>" on standard output and
// waits, doing nothing, until it is killed (or its standard input closes). When the
// write ends before step N, it prints "finished <steps>" and exits with 0.
//
// The probe's own write() and rename() stand in for the C library's: the executable's
// definitions come first for Qt's calls too, and they make the system calls themselves.
#include "platform/settingsstore.h"
#include "platform/textfile.h"
#include "writeprobe.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

QByteArray g_folder; ///< canonical path of the folder, with a trailing '/'
bool g_armed = false;
int g_step = 0;
int g_holdAt = -1;

/// The path of the file that `fd` writes to, or empty when it is not in the folder.
QByteArray fileInFolder(int fd)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    const ssize_t length = ::readlink(link, target, sizeof target - 1);
    if (length <= 0)
        return {};
    const QByteArray path(target, length);
    return path.startsWith(g_folder) ? path : QByteArray();
}

QByteArray fileName(const char *path)
{
    const QByteArray p(path);
    return p.mid(p.lastIndexOf('/') + 1);
}

/// One step of the write: at the chosen one, says what has just been done and holds.
void step(const char *format, ...)
{
    if (g_step++ != g_holdAt)
        return;
    char what[PATH_MAX + 128];
    va_list args;
    va_start(args, format);
    std::vsnprintf(what, sizeof what, format, args);
    va_end(args);
    std::printf("%s%d: %s\n", kStopped, g_holdAt, what);
    std::fflush(stdout);
    // Held: the test kills the probe now. Should the test go away instead, its end of
    // the pipe closes and the probe ends too.
    char c;
    while (::read(STDIN_FILENO, &c, 1) > 0) {
    }
    std::_Exit(3);
}

ssize_t systemWrite(int fd, const void *buffer, size_t count)
{
    return ssize_t(::syscall(SYS_write, fd, buffer, count));
}

int renamed(int result, const char *from, const char *to)
{
    if (g_armed && result == 0)
        step("%s%s to %s", kRenamed, fileName(from).constData(), fileName(to).constData());
    return result;
}

} // namespace

extern "C" ssize_t write(int fd, const void *buffer, size_t count)
{
    if (!g_armed || count < 2)
        return systemWrite(fd, buffer, count);
    const QByteArray file = fileInFolder(fd);
    if (file.isEmpty())
        return systemWrite(fd, buffer, count);
    const size_t half = count / 2;
    const ssize_t first = systemWrite(fd, buffer, half);
    if (first != ssize_t(half))
        return first;
    step("%s%zu of %zu bytes to %s", kWrote, half, count, fileName(file.constData()).constData());
    const ssize_t rest = systemWrite(fd, static_cast<const char *>(buffer) + half, count - half);
    return rest < 0 ? first : first + rest;
}

extern "C" int rename(const char *from, const char *to) noexcept
{
    if (g_armed)
        step("renaming %s to %s", fileName(from).constData(), fileName(to).constData());
    return renamed(int(::syscall(SYS_rename, from, to)), from, to);
}

extern "C" int renameat(int fromDir, const char *from, int toDir, const char *to) noexcept
{
    if (g_armed)
        step("renaming %s to %s", fileName(from).constData(), fileName(to).constData());
    return renamed(int(::syscall(SYS_renameat, fromDir, from, toDir, to)), from, to);
}

extern "C" int renameat2(int fromDir, const char *from, int toDir, const char *to, unsigned flags) noexcept
{
    if (g_armed)
        step("renaming %s to %s", fileName(from).constData(), fileName(to).constData());
    return renamed(int(::syscall(SYS_renameat2, fromDir, from, toDir, to, flags)), from, to);
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 4)
        return 2;
    const QString mode = QString::fromLocal8Bit(argv[1]);
    const QString folder = QString::fromLocal8Bit(argv[2]);
    g_holdAt = std::atoi(argv[3]);
    g_folder = QFile::encodeName(QFileInfo(folder).canonicalFilePath()) + '/';
    if (g_folder == "/")
        return 2;

    std::function<bool(int)> writeVersion;
    if (mode == QLatin1String("settings")) {
        auto store = std::make_shared<platform::IniSettingsStore>(
            QDir(folder).filePath(QStringLiteral("VezOrar.ini")));
        writeVersion = [store](int n) {
            return store->write(kProbeSection, kProbeKey, probeText(n, kSettingsChars));
        };
    } else if (mode == QLatin1String("memo")) {
        // A slot's memo file, written as the board writes it: one line through the
        // code-page text writer.
        const QString memo = QDir(folder).filePath(QStringLiteral("0.txt"));
        writeVersion = [memo](int n) {
            return platform::textfile::writeLines(memo, {probeText(n, kMemoChars)});
        };
    } else {
        return 2;
    }
    if (!writeVersion(kOldVersion))
        return 1;
    g_armed = true;
    if (!writeVersion(kNewVersion))
        return 1;
    g_armed = false;
    std::printf("%s%d\n", kFinished, g_step);
    std::fflush(stdout);
    return 0;
}
