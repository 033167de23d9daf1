#include "conversionrun.h"

#include "platform/busycursor.h"
#include "jpegcopy.h"

#include <QApplication>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QProgressDialog>
#include <QSemaphore>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

namespace {

// Temporary copies convert a strip at a time, all at once where the cores allow;
// pictures that must be decoded in full (tens of megabytes each) a few at a time, so
// that they do not pile up in memory.
constexpr int kMaxWholeDecodes = 4;

} // namespace

QList<ConversionResult> runConversions(const QList<ConversionJob> &jobs, QWidget *parent)
{
    if (jobs.isEmpty())
        return {};
    const platform::BusyCursor busy;
    QThreadPool pool;
    pool.setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
    QSemaphore wholeDecodes(kMaxWholeDecodes);

    QProgressDialog progress(QStringLiteral("JPEGファイルを書き出しています…"), QString(), 0,
                             int(jobs.size()), parent);
    progress.setObjectName(QStringLiteral("exportProgress"));
    progress.setWindowTitle(QStringLiteral("ヴェルダロ"));
    progress.setWindowModality(Qt::ApplicationModal);
    progress.setMinimumDuration(300);
    progress.setAutoClose(false);
    progress.setValue(0);

    QFutureWatcher<ConversionResult> watcher;
    QEventLoop loop;
    QObject::connect(&watcher, &QFutureWatcher<ConversionResult>::progressValueChanged, &progress,
                     &QProgressDialog::setValue);
    QObject::connect(&watcher, &QFutureWatcher<ConversionResult>::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(QtConcurrent::mapped(&pool, jobs, [&wholeDecodes](const ConversionJob &job) {
        ConversionResult result;
        if (jpegcopy::convertsInStrips(job.source)) {
            result.code = jpegcopy::write(job.source, job.target, jpegcopy::kQuality, &result.error);
            return result;
        }
        wholeDecodes.acquire();
        const QSemaphoreReleaser release(wholeDecodes);
        result.code = jpegcopy::write(job.source, job.target, jpegcopy::kQuality, &result.error);
        return result;
    }));
    if (!watcher.isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    watcher.waitForFinished();
    return watcher.future().results();
}
