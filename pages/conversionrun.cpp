#include "conversionrun.h"

#include "platform/busycursor.h"
#include "savejpg.h"

#include <QApplication>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QProgressDialog>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

namespace {

// A few pictures at a time: enough to use the cores, few enough that pictures that
// must be decoded in full (tens of megabytes each) do not pile up in memory.
constexpr int kMaxParallel = 4;

} // namespace

QList<ConversionResult> runConversions(const QList<ConversionJob> &jobs, QWidget *parent)
{
    if (jobs.isEmpty())
        return {};
    const platform::BusyCursor busy;
    QThreadPool pool;
    pool.setMaxThreadCount(std::clamp(QThread::idealThreadCount(), 1, kMaxParallel));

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
    watcher.setFuture(QtConcurrent::mapped(&pool, jobs, [](const ConversionJob &job) {
        ConversionResult result;
        result.code = SaveJPG::SavetoJPEG(job.source, job.target, SaveJPG::kQuality, &result.error);
        return result;
    }));
    if (!watcher.isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    watcher.waitForFinished();
    return watcher.future().results();
}
