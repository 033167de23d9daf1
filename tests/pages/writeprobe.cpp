// Writes one file over and over, the way the program writes it, until it is killed.
// Arguments: "memo" or "settings", and the folder to write in. Before each write it
// prints "writing N" on standard output; version N of the file holds the letter
// 'A' + N % 26 repeated (a memo line, or one settings value).
#include "platform/settingsstore.h"
#include "platform/textfile.h"
#include "writeprobe.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

namespace {
void announce(int n)
{
    std::printf("writing %d\n", n);
    std::fflush(stdout);
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return 2;
    const QString mode = QString::fromLocal8Bit(argv[1]);
    const QString folder = QString::fromLocal8Bit(argv[2]);

    if (mode == QLatin1String("settings")) {
        platform::IniSettingsStore store(QDir(folder).filePath(QStringLiteral("VezOrar.ini")));
        for (int n = 0;; ++n) {
            announce(n);
            if (!store.write(kProbeSection, kProbeKey, probeText(n, kSettingsChars)))
                return 1;
        }
    }
    if (mode != QLatin1String("memo"))
        return 2;
    // A slot's memo file, written as the board writes it: one line through the code-page
    // text writer.
    const QString memo = QDir(folder).filePath(QStringLiteral("0.txt"));
    for (int n = 0;; ++n) {
        announce(n);
        if (!platform::textfile::writeLines(memo, {probeText(n, kMemoChars)}))
            return 1;
    }
}
