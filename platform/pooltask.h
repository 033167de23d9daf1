#pragma once

#include <QFuture>
#include <QPromise>
#include <QRunnable>
#include <QThreadPool>

#include <memory>
#include <type_traits>
#include <utility>

#if defined(__SANITIZE_THREAD__)
#define VERDALO_THREAD_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VERDALO_THREAD_CHECKED 1
#endif
#endif

#ifdef VERDALO_THREAD_CHECKED
extern "C" void __tsan_acquire(void *address);
extern "C" void __tsan_release(void *address);
#endif

namespace platform {

namespace pooltask {

// A task reaches its pool thread through QThreadPool's queue, which Qt orders with its
// own futexes inside libQt6Core. The thread checker (ThreadSanitizer) sees none of that
// in a Qt built without it, and would take every task's first read of what its submitter
// wrote for a race. The hand-over is marked for it here; in other builds these are empty.
inline void markHandedOver([[maybe_unused]] void *task)
{
#ifdef VERDALO_THREAD_CHECKED
    __tsan_release(task);
#endif
}

inline void markTakenOver([[maybe_unused]] void *task)
{
#ifdef VERDALO_THREAD_CHECKED
    __tsan_acquire(task);
#endif
}

template <typename Result, typename Function>
class Task final : public QRunnable {
public:
    explicit Task(Function function) : m_function(std::move(function)) { m_promise.start(); }

    QFuture<Result> future() { return m_promise.future(); }

    void run() override
    {
        markTakenOver(this);
        if constexpr (std::is_void_v<Result>)
            m_function();
        else
            m_promise.addResult(m_function());
        m_promise.finish();
    }

private:
    QPromise<Result> m_promise;
    Function m_function;
};

} // namespace pooltask

/// Runs `function` on a thread of `pool`; its result (if any) arrives through the future,
/// which a QFutureWatcher can watch. The one way the program's code hands work to a
/// thread pool.
template <typename Function>
QFuture<std::invoke_result_t<Function &>> runOnPool(QThreadPool &pool, Function function)
{
    using Result = std::invoke_result_t<Function &>;
    auto task = std::make_unique<pooltask::Task<Result, Function>>(std::move(function));
    QFuture<Result> future = task->future();
    pooltask::markHandedOver(task.get());
    pool.start(task.release()); // the pool deletes the task once it has run (autoDelete)
    return future;
}

/// `runOnPool` on the application's shared pool.
template <typename Function> QFuture<std::invoke_result_t<Function &>> runOnPool(Function function)
{
    return runOnPool(*QThreadPool::globalInstance(), std::move(function));
}

} // namespace platform
