/*
 * Keeps one process-wide pool, made on first use, with room for 1024 threads.
 */
#include "stripthreads.h"

namespace imaging {

QThreadPool &stripThreads()
{
    struct Pool : QThreadPool {
        Pool() { setMaxThreadCount(1024); }
    };
    static Pool pool;
    return pool;
}

} // namespace imaging
