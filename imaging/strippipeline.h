#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace imaging {

/// Works on decoded strips in stages, each stage on a thread of its own from a pool kept
/// for strip work, every strip through the stages in order. At most `inFlight` strips are
/// in the stages at once, so the decoder fills `inFlight + 1` buffers in turn. A stage
/// may run several strips ahead of the next one, so a stage held up for a moment (a
/// burst of writes, a thread waiting for a core) holds up neither the decoder nor the
/// stages before it.
class StripPipeline {
public:
    using Work = std::function<void(int first, int count, unsigned char *strip)>;

    StripPipeline(std::vector<Work> stages, int inFlight);
    ~StripPipeline();
    StripPipeline(const StripPipeline &) = delete;
    StripPipeline &operator=(const StripPipeline &) = delete;

    /// Hands a strip to the first stage once fewer than `inFlight` strips are in the
    /// stages, so that when this returns the decoder may fill again the buffer of the
    /// strip that came `inFlight` strips before this one.
    void hand(int first, int count, unsigned char *strip);

    /// Waits until every strip handed over has been through every stage.
    void finish();

private:
    struct Job {
        int first;
        int count;
        unsigned char *strip;
    };
    struct Stage {
        Work work;
        std::deque<Job> jobs;
        std::condition_variable ready; ///< a job came, or the pipeline ended
    };

    void run(size_t index);

    std::vector<Stage> m_stages;
    std::mutex m_mutex;
    std::condition_variable m_room; ///< a strip went through the last stage, or a stage ended
    const int m_inFlight;
    int m_handed = 0; ///< strips handed to the first stage
    int m_done = 0;   ///< strips through the last stage
    int m_running;    ///< stages whose task has not ended yet, started or not
    bool m_ended = false;
};

} // namespace imaging
