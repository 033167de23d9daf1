#include "benchutil.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>

#include <algorithm>
#include <map>
#include <sys/resource.h>

namespace bench {

std::map<QString, Benchmark> &registry()
{
    static std::map<QString, Benchmark> benchmarks;
    return benchmarks;
}

bool registerBenchmark(const char *name, Benchmark benchmark)
{
    registry()[QString::fromLatin1(name)] = std::move(benchmark);
    return true;
}

double medianSeconds(int rounds, const std::function<void()> &work)
{
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        times.push_back(double(timer.nsecsElapsed()) / 1e9);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

double peakResidentMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

bool runProgram(const QString &program, const QStringList &arguments, const QString &outputFile)
{
    QProcess process;
    if (!outputFile.isEmpty())
        process.setStandardOutputFile(outputFile);
    process.start(program, arguments);
    if (!process.waitForStarted(-1) || !process.waitForFinished(-1))
        return false;
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QStringList makePhotos(const QString &folder, int count, int width, int height)
{
    QDir().mkpath(folder);
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        const QString path = QDir(folder).filePath(QStringLiteral("photo%1.jpg").arg(i));
        paths << path;
        if (QFileInfo(path).size() > 0 && QImage(path).size() == QSize(width, height))
            continue;
        QImage image(width, height, QImage::Format_RGB32);
        {
            QPainter p(&image);
            QLinearGradient sky(0, 0, 0, height);
            sky.setColorAt(0, QColor::fromHsv((i * 40) % 360, 120, 240));
            sky.setColorAt(1, QColor::fromHsv((i * 40 + 120) % 360, 160, 90));
            p.fillRect(image.rect(), sky);
            QRandomGenerator rng(quint32(1234 + i));
            p.setRenderHint(QPainter::Antialiasing);
            for (int s = 0; s < 60; ++s) {
                p.setPen(Qt::NoPen);
                p.setBrush(QColor::fromHsv(rng.bounded(360), 60 + rng.bounded(180), 60 + rng.bounded(190)));
                const int r = 50 + rng.bounded(width / 6);
                p.drawEllipse(QPoint(rng.bounded(width), rng.bounded(height)), r, r * 2 / 3);
            }
        }
        // Sensor-like noise so the encoder has real detail to work on.
        QRandomGenerator noise(quint32(99 + i));
        for (int y = 0; y < height; ++y) {
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < width; ++x) {
                const int n = int(noise.generate() & 31) - 16;
                const QRgb c = line[x];
                line[x] = qRgb(std::clamp(qRed(c) + n, 0, 255), std::clamp(qGreen(c) + n, 0, 255),
                               std::clamp(qBlue(c) + n, 0, 255));
            }
        }
        image.save(path, "JPEG", 92);
    }
    return paths;
}

} // namespace bench
