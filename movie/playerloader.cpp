// Loading the movie player library on first use.
#include "movie/playerwindow.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

namespace movie {

namespace {

using MakePlayerWindow = PlayerWindow *(*)();

/// Beside the program (the build tree), in the library folder of an installation
/// beside the program, in that of the configured prefix, then by name (a program that
/// links the library already has it loaded).
QStringList libraryCandidates()
{
    const QString file = QStringLiteral("libverdalomovieplayer.so");
    const QDir here(QCoreApplication::applicationDirPath());
    return {here.filePath(file),
            here.filePath(QStringLiteral("../" VERDALO_PLAYER_LIBRARY_SUBDIR "/") + file),
            QDir(QStringLiteral(VERDALO_PLAYER_LIBRARY_DIR)).filePath(file),
            QStringLiteral("verdalomovieplayer")};
}

MakePlayerWindow resolveMaker(QString *error)
{
    QString why;
    for (const QString &candidate : libraryCandidates()) {
        QLibrary library(candidate);
        // Stays loaded for the rest of the run: its windows and classes live in it.
        library.setLoadHints(QLibrary::PreventUnloadHint);
        if (auto make = reinterpret_cast<MakePlayerWindow>(library.resolve("verdaloMakePlayerWindow")))
            return make;
        why = library.errorString();
    }
    if (error)
        *error = why;
    return nullptr;
}

} // namespace

PlayerWindow *makePlayerWindow(QString *error)
{
    static const MakePlayerWindow make = resolveMaker(error);
    if (!make) {
        if (error && error->isEmpty())
            *error = QStringLiteral("libverdalomovieplayer.so が見つかりません。");
        return nullptr;
    }
    return make();
}

} // namespace movie
