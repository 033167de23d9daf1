// A deliberate data race, for the tests that show a ThreadSanitizer report failing its
// test in the thread-checking build (VERDALO_TSAN):
//   tsanrace thread   two std::threads write one int without a lock
//   tsanrace pool     a task on a Qt thread pool and the thread that started it do so,
//                     as a decoding job and the window could; that Qt is not
//                     instrumented must not hide a race in the program's own code

#include <QThreadPool>

#include <cstdio>
#include <cstring>
#include <thread>

namespace {

int shared = 0;

} // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && std::strcmp(argv[1], "thread") == 0) {
        std::thread other([] { shared = 1; });
        shared = 2;
        other.join();
    } else if (argc == 2 && std::strcmp(argv[1], "pool") == 0) {
        QThreadPool pool;
        pool.start([] { shared = 1; });
        shared = 2;
        pool.waitForDone();
    } else {
        std::fprintf(stderr, "usage: tsanrace thread|pool\n");
        return 2;
    }
    std::printf("%d\n", shared);
    return 0;
}
