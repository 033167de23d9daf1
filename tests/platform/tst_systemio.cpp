// The system's calls as the program makes them: its words for an error number, asked
// from many threads at once; writes that signals cut short, through a real pipe; writes
// on a real full disk.
#include "platform/pooltask.h"
#include "platform/systemio.h"
#include "testutils.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFuture>
#include <QTest>
#include <QThreadPool>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <pthread.h>
#include <unistd.h>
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

/// Bytes that show where each one belongs.
QByteArray numberedBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(i % 251);
    return bytes;
}

/// A signal whose handler does nothing and which does not restart the call it
/// interrupts: a blocked write returns early, with what it wrote so far or with EINTR.
class InterruptingSignal {
public:
    InterruptingSignal()
    {
        struct sigaction action {};
        action.sa_handler = [](int) {};
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0; // no SA_RESTART
        sigaction(SIGUSR1, &action, &m_before);
    }
    ~InterruptingSignal() { sigaction(SIGUSR1, &m_before, nullptr); }
    InterruptingSignal(const InterruptingSignal &) = delete;
    InterruptingSignal &operator=(const InterruptingSignal &) = delete;

private:
    struct sigaction m_before {};
};

/// What came out of the pipe while `write` put `data` into it on a thread of its own,
/// the reader taking a little at a time and interrupting the writer after each take.
struct PipeRun {
    bool wrote = false; ///< what `write` returned
    QByteArray received;
    QString problem; ///< why the run could not be made
};

PipeRun throughInterruptedPipe(const QByteArray &data, const std::function<bool(int, const QByteArray &)> &write)
{
    PipeRun run;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        run.problem = platform::systemError(errno);
        return run;
    }
    // The smallest pipe: the writer blocks at once, and again after every take.
    ::fcntl(ends[1], F_SETPIPE_SZ, 4096);
    const InterruptingSignal signal;
    std::atomic<pthread_t> writer{};
    std::atomic<bool> writing{false};
    QThreadPool pool;
    QFuture<bool> wrote = platform::runOnPool(pool, [&] {
        writer = pthread_self();
        writing = true;
        const bool whole = write(ends[1], data);
        writing = false;
        ::close(ends[1]);
        return whole;
    });
    char chunk[1000];
    const QDeadlineTimer deadline(120000);
    for (;;) {
        const ssize_t n = ::read(ends[0], chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        run.received.append(chunk, n);
        if (writing)
            pthread_kill(writer, SIGUSR1);
        if (deadline.hasExpired()) {
            run.problem = QStringLiteral("the pipe did not empty within two minutes");
            break;
        }
    }
    ::close(ends[0]);
    run.wrote = wrote.result();
    return run;
}

} // namespace

class TestSystemIo : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void errorTextIsTheSystems_data();
    void errorTextIsTheSystems();
    void errorTextOnManyThreadsAtOnce();
    void writeThroughInterruptedPipe_data();
    void writeThroughInterruptedPipe();
    void writeOnAFullDiskGivesTheReason_data();
    void writeOnAFullDiskGivesTheReason();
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

void TestSystemIo::writeThroughInterruptedPipe_data()
{
    using Write = std::function<bool(int, const QByteArray &)>;
    QTest::addColumn<Write>("write");
    QTest::addColumn<bool>("whole");
    // The system's own write, once: the signals cut it short, which shows that the pipe
    // does what the row below is to withstand.
    QTest::newRow("one write(2)") << Write([](int fd, const QByteArray &data) {
        return ::write(fd, data.constData(), size_t(data.size())) == ssize_t(data.size());
    }) << false;
    QTest::newRow("writeAll") << Write([](int fd, const QByteArray &data) {
        return platform::writeAll(fd, data.constData(), size_t(data.size()));
    }) << true;
}

void TestSystemIo::writeThroughInterruptedPipe()
{
    QFETCH(std::function<bool(int, const QByteArray &)>, write);
    QFETCH(bool, whole);
    const QByteArray data = numberedBytes(1 << 20);
    const PipeRun run = throughInterruptedPipe(data, write);
    QVERIFY2(run.problem.isEmpty(), qPrintable(run.problem));
    QCOMPARE(run.wrote, whole);
    if (whole)
        QVERIFY2(run.received == data, qPrintable(QStringLiteral("%1 of %2 bytes came through as written")
                                                      .arg(run.received.size())
                                                      .arg(data.size())));
    else
        QVERIFY(run.received.size() < data.size());
}

void TestSystemIo::writeOnAFullDiskGivesTheReason_data()
{
    QTest::addColumn<bool>("positioned");
    QTest::newRow("writeAll") << false;
    QTest::newRow("pwriteAll") << true;
}

void TestSystemIo::writeOnAFullDiskGivesTheReason()
{
    QFETCH(bool, positioned);
    testutils::SmallDisk disk(64);
    if (!disk.notMounted().isEmpty())
        QSKIP(qPrintable(disk.notMounted()));
    // More than the disk holds: the first write takes what fits, the next is refused.
    const QByteArray data = numberedBytes(256 * 1024);
    const int fd = ::open(QFile::encodeName(disk.filePath(QStringLiteral("big"))).constData(),
                          O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    QVERIFY(fd >= 0);
    errno = 0;
    const bool wrote = positioned ? platform::pwriteAll(fd, data.constData(), size_t(data.size()), 0)
                                  : platform::writeAll(fd, data.constData(), size_t(data.size()));
    const int reason = errno;
    ::close(fd);
    QVERIFY(!wrote);
    QCOMPARE(platform::systemError(reason), strerrorText(ENOSPC));
}

QTEST_GUILESS_MAIN(TestSystemIo)
#include "tst_systemio.moc"
