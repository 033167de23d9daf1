// Strips handed through a pipeline of stages: every strip through every stage once, in
// order, with its buffer untouched until the last stage is done with it, however far a
// stage runs ahead of a slow one; the decoder waits once the stages hold as many strips
// as they may.
#include "imaging/strippipeline.h"

#include <QTest>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

using namespace imaging;

namespace {

constexpr int kStripBytes = 64;

unsigned char decodedMark(int strip)
{
    return static_cast<unsigned char>(strip * 7 + 1);
}

unsigned char turnedMark(int strip)
{
    return static_cast<unsigned char>(strip * 13 + 5);
}

bool marked(const unsigned char *bytes, unsigned char mark)
{
    return std::all_of(bytes, bytes + kStripBytes, [mark](unsigned char b) { return b == mark; });
}

} // namespace

class TestStripPipeline : public QObject {
    Q_OBJECT

private slots:
    void everyStripThroughEveryStage_data();
    void everyStripThroughEveryStage();
};

void TestStripPipeline::everyStripThroughEveryStage_data()
{
    QTest::addColumn<int>("stages");
    QTest::addColumn<bool>("turning");
    QTest::newRow("one stage") << 1 << false;
    QTest::newRow("display and copy") << 2 << false;
    QTest::newRow("display, turn and copy") << 3 << true;
}

// The last stage holds each strip until the decoder tries to hand the one that would
// exceed what the stages may hold, so the earlier stages run as far ahead as they can.
void TestStripPipeline::everyStripThroughEveryStage()
{
    QFETCH(int, stages);
    QFETCH(bool, turning);
    constexpr int kStrips = 40;
    const int inFlight = stages;

    // The decoder's buffers, used in turn, and the turning stage's own.
    const auto strips = [](int count) {
        return std::vector<std::vector<unsigned char>>(size_t(count), std::vector<unsigned char>(kStripBytes));
    };
    std::vector<std::vector<unsigned char>> buffers = strips(inFlight + 1);
    std::vector<std::vector<unsigned char>> turned = strips(inFlight);

    std::mutex mutex;
    std::condition_variable changed;
    int tried = 0; // the strip the decoder is handing over, kStrips once all are
    int done = 0;  // strips through the last stage
    std::vector<std::vector<int>> seen(static_cast<size_t>(stages));
    std::vector<QString> faults;
    const auto fault = [&](const QString &what) {
        const std::lock_guard lock(mutex);
        faults.push_back(what);
    };

    std::vector<StripPipeline::Work> work;
    for (int s = 0; s < stages; ++s) {
        const bool last = s == stages - 1;
        work.push_back([&, s, last](int first, int count, unsigned char *strip) {
            seen[size_t(s)].push_back(first);
            if (count != 1)
                fault(QStringLiteral("stage %1 got %2 rows").arg(s).arg(count));
            if (!marked(strip, decodedMark(first)))
                fault(QStringLiteral("stage %1: strip %2 overwritten").arg(s).arg(first));
            if (turning && s == 1)
                std::fill_n(turned[size_t(first % inFlight)].data(), kStripBytes, turnedMark(first));
            if (turning && last && !marked(turned[size_t(first % inFlight)].data(), turnedMark(first)))
                fault(QStringLiteral("turned strip %1 overwritten").arg(first));
            if (last) {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return tried >= std::min(kStrips, first + inFlight); });
                ++done;
            }
        });
    }

    {
        StripPipeline pipeline(std::move(work), inFlight);
        for (int k = 0; k < kStrips; ++k) {
            unsigned char *buffer = buffers[size_t(k % (inFlight + 1))].data();
            std::fill_n(buffer, kStripBytes, decodedMark(k));
            {
                const std::lock_guard lock(mutex);
                tried = k;
            }
            changed.notify_all();
            pipeline.hand(k, 1, buffer);
            const std::lock_guard lock(mutex);
            if (done < k + 1 - inFlight)
                faults.push_back(QStringLiteral("strip %1 handed with only %2 done").arg(k).arg(done));
        }
        {
            const std::lock_guard lock(mutex);
            tried = kStrips;
        }
        changed.notify_all();
        pipeline.finish();
        const std::lock_guard lock(mutex);
        QCOMPARE(done, kStrips);
    }

    QVERIFY2(faults.empty(), qPrintable(faults.empty() ? QString() : faults.front()));
    std::vector<int> inOrder(kStrips);
    for (int k = 0; k < kStrips; ++k)
        inOrder[size_t(k)] = k;
    for (int s = 0; s < stages; ++s)
        QCOMPARE(seen[size_t(s)], inOrder);
}

QTEST_GUILESS_MAIN(TestStripPipeline)
#include "tst_strippipeline.moc"
