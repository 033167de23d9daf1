#include "movietestutils.h"

#include "movie/movie.h"

#include <QDir>
#include <QToolButton>
#include <QtTest>

namespace movietest {

QString makeMovie(const QString &folder, const QString &name, const QString &codec, QSize size, int seconds)
{
    const QString path = QDir(folder).filePath(name);
    const testutils::ProgramRun ffmpeg = testutils::runProgram(
        QStringLiteral("ffmpeg"),
        {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
         QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("testsrc=size=%1x%2:rate=25:duration=%3")
             .arg(size.width())
             .arg(size.height())
             .arg(seconds),
         QStringLiteral("-c:v"), codec, QStringLiteral("-q:v"), QStringLiteral("3"), path});
    if (ffmpeg.exitCode != 0) {
        qWarning("ffmpeg failed: %s", qPrintable(ffmpeg.out + ffmpeg.err));
        return {};
    }
    return path;
}

MovieFixture::MovieFixture()
{
    movie::attach(*form);
    controller = form->findChild<movie::MovieController *>(QStringLiteral("MovieController"));
}

void click(VezOrarForm &form, const QString &name)
{
    QToolButton *button = form.control<QToolButton>(name);
    if (!button)
        QFAIL(qPrintable(QStringLiteral("no button ") + name));
    else
        button->click();
}

} // namespace movietest
