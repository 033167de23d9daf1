#include "strippipeline.h"

#include "platform/pooltask.h"

#include <QThreadPool>

namespace imaging {

namespace {

/// The threads that work on decoded strips while the decoders go on. A picture read in
/// strips keeps one of them for each stage while it decodes, each waiting only for the
/// strips before it; the pool never makes one of them wait for a thread.
QThreadPool &stripStages()
{
    struct Pool : QThreadPool {
        Pool() { setMaxThreadCount(1024); }
    };
    static Pool pool;
    return pool;
}

} // namespace

StripPipeline::StripPipeline(std::vector<Work> stages, int inFlight)
    : m_stages(stages.size()), m_inFlight(inFlight), m_running(int(stages.size()))
{
    // Set up under the lock that each stage takes first, so that the stages see all of
    // it (and all that the decoder did before) however the pool hands them over.
    const std::lock_guard lock(m_mutex);
    for (size_t i = 0; i < stages.size(); ++i)
        m_stages[i].work = std::move(stages[i]);
    for (size_t i = 0; i < m_stages.size(); ++i)
        platform::runOnPool(stripStages(), [this, i] { run(i); });
}

StripPipeline::~StripPipeline()
{
    finish();
}

void StripPipeline::hand(int first, int count, unsigned char *strip)
{
    std::unique_lock lock(m_mutex);
    m_room.wait(lock, [this] { return m_handed - m_done < m_inFlight; });
    ++m_handed;
    m_stages.front().jobs.push_back(Job{first, count, strip});
    m_stages.front().ready.notify_one();
}

void StripPipeline::finish()
{
    std::unique_lock lock(m_mutex);
    if (m_ended)
        return;
    m_room.wait(lock, [this] { return m_done == m_handed; });
    m_ended = true;
    for (Stage &stage : m_stages)
        stage.ready.notify_one();
    m_room.wait(lock, [this] { return m_running == 0; });
}

void StripPipeline::run(size_t index)
{
    std::unique_lock lock(m_mutex);
    Stage &stage = m_stages[index];
    for (;;) {
        stage.ready.wait(lock, [&] { return !stage.jobs.empty() || m_ended; });
        if (stage.jobs.empty())
            break;
        const Job job = stage.jobs.front();
        stage.jobs.pop_front();
        lock.unlock();
        stage.work(job.first, job.count, job.strip);
        lock.lock();
        if (index + 1 < m_stages.size()) {
            m_stages[index + 1].jobs.push_back(job);
            m_stages[index + 1].ready.notify_one();
        } else {
            ++m_done;
            m_room.notify_one();
        }
    }
    --m_running;
    m_room.notify_one();
}

} // namespace imaging
