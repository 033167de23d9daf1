#include "fuzzsupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace fuzz {

namespace {

// In memory where the system has such a folder: every input is written, and the program
// syncs what it saves, which on a busy disk can take longer than the time an input has.
QString scratchTemplate()
{
    const QString memory = QStringLiteral("/dev/shm");
    const QString base = QFileInfo(memory).isWritable() ? memory : QDir::tempPath();
    return base + QStringLiteral("/verdalo-fuzz-XXXXXX");
}

// Process-wide, as libFuzzer calls the targets without any state of its own.
struct Process {
    // Never destroyed: libFuzzer ends the process with exit(), when Qt's own globals are
    // already gone and tearing the application and its widgets down would crash.
    QApplication *application = nullptr;
    QTemporaryDir scratch{scratchTemplate()};
};

Process &process()
{
    static Process p;
    return p;
}

} // namespace

void startApplication(int *argc, char ***argv)
{
    Process &p = process();
    if (p.application)
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Warnings about damaged pictures come by the thousand; only a fatal message counts.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type == QtFatalMsg) {
            fprintf(stderr, "%s\n", qPrintable(text));
            abort();
        }
    });
    p.application = new QApplication(*argc, *argv);
}

QString scratchFolder()
{
    return process().scratch.path();
}

void writeFile(const QString &path, const uint8_t *data, size_t size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
        abort(); // the scratch folder must take every input; a fuzz run without it is void
}

QString writeInput(const QString &name, const uint8_t *data, size_t size)
{
    const QString path = QDir(scratchFolder()).filePath(name);
    writeFile(path, data, size);
    return path;
}

} // namespace fuzz
