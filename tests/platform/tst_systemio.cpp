// The system's calls as the program makes them: its words for an error number, asked
// from many threads at once.
#include "platform/pooltask.h"
#include "platform/systemio.h"

#include <QFuture>
#include <QTest>
#include <QThreadPool>

#include <cerrno>
#include <cstring>
#include <vector>

using namespace platform;

namespace {

/// The numbers the program reports, and some that the system has no name for (whose text
/// the C library makes up each time, with the number in it).
const std::vector<int> kErrorNumbers{ENOENT, EACCES, ENOSPC, EROFS, ENOTDIR, EISDIR, EIO, EDQUOT,
                                     4101,   4202,   4303,   4404,  4505,    4606,   4707, 4808};

/// strerror's text, asked on this thread alone.
QString strerrorText(int errnum)
{
    return QString::fromLocal8Bit(std::strerror(errnum));
}

} // namespace

class TestSystemIo : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void errorTextIsTheSystems_data();
    void errorTextIsTheSystems();
    void errorTextOnManyThreadsAtOnce();
};

void TestSystemIo::errorTextIsTheSystems_data()
{
    QTest::addColumn<int>("errnum");
    QTest::addColumn<bool>("known");
    QTest::newRow("ENOENT") << ENOENT << true;
    QTest::newRow("EACCES") << EACCES << true;
    QTest::newRow("ENOSPC") << ENOSPC << true;
    QTest::newRow("EROFS") << EROFS << true;
    QTest::newRow("ENOTDIR") << ENOTDIR << true;
    QTest::newRow("no such number") << 4101 << false;
}

void TestSystemIo::errorTextIsTheSystems()
{
    QFETCH(int, errnum);
    QFETCH(bool, known);
    const QString text = systemError(errnum);
    QCOMPARE(text, strerrorText(errnum));
    QVERIFY(!text.isEmpty());
    // A number the system does not know is named with the number, as strerror does.
    QCOMPARE(text.contains(QString::number(errnum)), !known);
}

void TestSystemIo::errorTextOnManyThreadsAtOnce()
{
    std::vector<QString> expected;
    for (int errnum : kErrorNumbers)
        expected.push_back(strerrorText(errnum));
    constexpr int kThreads = 8;
    constexpr int kRounds = 2000;
    QThreadPool pool;
    pool.setMaxThreadCount(kThreads);
    std::vector<QFuture<QStringList>> answers;
    for (int t = 0; t < kThreads; ++t)
        answers.push_back(runOnPool(pool, [&expected, t] {
            // Each thread starts at another number, so that different numbers are asked
            // at the same moment.
            QStringList wrong;
            for (int round = 0; round < kRounds; ++round) {
                const size_t i = size_t(t + round) % kErrorNumbers.size();
                if (const QString text = systemError(kErrorNumbers[i]); text != expected[i])
                    wrong << QStringLiteral("%1: %2").arg(kErrorNumbers[i]).arg(text);
            }
            return wrong;
        }));
    for (QFuture<QStringList> &answer : answers) {
        const QStringList wrong = answer.result();
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.mid(0, 5).join(QLatin1Char('\n'))));
    }
}

QTEST_GUILESS_MAIN(TestSystemIo)
#include "tst_systemio.moc"
