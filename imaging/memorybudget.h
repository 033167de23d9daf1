#pragma once

#include <QString>
#include <QtGlobal>

#include <condition_variable>
#include <mutex>
#include <optional>

namespace imaging {

/// Memory that pictures being decoded side by side share. Each decode reserves what it
/// will take before it starts and waits, in the order the decodes asked, until that much
/// is free; a decode that needs more than the whole budget is refused instead of waiting
/// for ever. Thread-safe.
class MemoryBudget {
public:
    explicit MemoryBudget(qint64 total);
    MemoryBudget(const MemoryBudget &) = delete;
    MemoryBudget &operator=(const MemoryBudget &) = delete;

    /// What a decode holds; gives its memory back when it ends.
    class Reservation {
    public:
        Reservation(Reservation &&other) noexcept;
        Reservation &operator=(Reservation &&) = delete;
        ~Reservation();
        qint64 bytes() const { return m_bytes; }

    private:
        friend class MemoryBudget;
        Reservation(MemoryBudget *budget, qint64 bytes) : m_budget(budget), m_bytes(bytes) {}
        MemoryBudget *m_budget;
        qint64 m_bytes;
    };

    /// Waits until `bytes` are free and reserves them; nothing when `bytes` alone is
    /// more than the whole budget.
    std::optional<Reservation> reserve(qint64 bytes);

    qint64 total() const;
    /// Changes the whole budget (a machine's budget is fixed at start; tests make it small).
    void setTotal(qint64 total);
    /// The most that was reserved at one time since the budget was made or `resetPeak`.
    qint64 peak() const;
    void resetPeak();

    /// The budget of the program's picture decoders (drops, board pages, restore and
    /// printing from the command line): `defaultTotal()`.
    static MemoryBudget &pictures();
    /// 1.5 GB, or a quarter of the machine's memory when that is less.
    static qint64 defaultTotal();

private:
    void release(qint64 bytes);

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    qint64 m_total;
    qint64 m_used = 0;
    qint64 m_peak = 0;
    quint64 m_nextTicket = 0; ///< the turn the next decode to ask gets
    quint64 m_serving = 0;    ///< the turn whose decode may reserve now
};

/// The refusal of a picture that needs more memory than the whole budget, with both sizes.
QString beyondBudgetRefusal(qint64 needed, qint64 total);

} // namespace imaging
