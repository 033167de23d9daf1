// verdalo-bench NAME [ARGS...]: runs one benchmark; its last output line is its result.
#include "benchutil.h"

#include <QApplication>

#include <cstdio>
#include <map>

namespace bench {
std::map<QString, Benchmark> &registry();
}

int main(int argc, char *argv[])
{
    // Has to run before QApplication is constructed, since that picks its platform plugin from
    // this variable. A value already set is kept; otherwise "offscreen" lets benchmarks run
    // without a display.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("VezOrar"));
    QApplication::setApplicationName(QStringLiteral("VezOrar"));
    QStringList args = QApplication::arguments().mid(1);
    const auto &benchmarks = bench::registry();
    // Testing for emptiness first keeps first() off an empty list, and a name that passes is
    // certain to be found by at() below.
    if (args.isEmpty() || !benchmarks.count(args.first())) {
        std::fprintf(stderr, "usage: verdalo-bench NAME\nbenchmarks:");
        for (const auto &[name, benchmark] : benchmarks)
            std::fprintf(stderr, " %s", qPrintable(name));
        std::fprintf(stderr, "\n");
        return 2;
    }
    const QString name = args.takeFirst();
    return benchmarks.at(name)(args);
}
