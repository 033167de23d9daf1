/*
 * Shares out a byte total through a ticket queue on one mutex and one condition variable. A caller
 * of `reserve` sleeps until its ticket is served and its bytes fit. The `Reservation` it gets
 * returns them in its destructor, through a plain pointer, so the budget must outlive it.
 */
#include "memorybudget.h"

#include <algorithm>

#include <unistd.h>

namespace imaging {

MemoryBudget::MemoryBudget(qint64 total) : m_total(total) {}

MemoryBudget::Reservation::Reservation(Reservation &&other) noexcept
    : m_budget(other.m_budget), m_bytes(other.m_bytes)
{
    // Without this both destructors would release the same bytes.
    other.m_budget = nullptr;
}

MemoryBudget::Reservation::~Reservation()
{
    if (m_budget)
        m_budget->release(m_bytes);
}

std::optional<MemoryBudget::Reservation> MemoryBudget::reserve(qint64 bytes)
{
    bytes = std::max<qint64>(bytes, 0);
    std::unique_lock lock(m_mutex);
    if (bytes > m_total)
        return std::nullopt;
    // In turn: a large picture is not passed over for ever by small ones behind it.
    const quint64 ticket = m_nextTicket++;
    // A waiter that a shrunken total can no longer satisfy must also get through, or it would
    // block every ticket behind it.
    m_changed.wait(lock,
                   [&] { return m_serving == ticket && (m_used + bytes <= m_total || bytes > m_total); });
    ++m_serving;
    if (bytes > m_total) { // the budget shrank meanwhile
        m_changed.notify_all();
        return std::nullopt;
    }
    m_used += bytes;
    m_peak = std::max(m_peak, m_used);
    m_changed.notify_all();
    return Reservation(this, bytes);
}

void MemoryBudget::release(qint64 bytes)
{
    {
        const std::lock_guard lock(m_mutex);
        m_used -= bytes;
    }
    m_changed.notify_all();
}

qint64 MemoryBudget::total() const
{
    const std::lock_guard lock(m_mutex);
    return m_total;
}

void MemoryBudget::setTotal(qint64 total)
{
    {
        const std::lock_guard lock(m_mutex);
        // Reservations already held stay, so `m_used` may exceed a lowered total until they end.
        m_total = total;
    }
    m_changed.notify_all();
}

qint64 MemoryBudget::peak() const
{
    const std::lock_guard lock(m_mutex);
    return m_peak;
}

void MemoryBudget::resetPeak()
{
    const std::lock_guard lock(m_mutex);
    // Bytes still held count towards the new peak.
    m_peak = m_used;
}

MemoryBudget &MemoryBudget::pictures()
{
    static MemoryBudget budget(defaultTotal());
    return budget;
}

qint64 MemoryBudget::defaultTotal()
{
    constexpr qint64 kMost = qint64(1536) * 1024 * 1024;
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0)
        return kMost;
    // 4 GiB of memory gives 1 GiB; from 6 GiB up `kMost` applies.
    return std::min(kMost, qint64(pages) * pageSize / 4);
}

QString beyondBudgetRefusal(qint64 needed, qint64 total)
{
    constexpr qint64 kMiB = 1024 * 1024;
    // Needed rounds up and total down: one byte over 100 MiB reads 101 against 100.
    return QStringLiteral("画像が大きすぎて読み込めません：%1 MB "
                          "のメモリが要りますが、画像の読み込みに使えるのは %2 MB までです。")
        .arg((needed + kMiB - 1) / kMiB)
        .arg(total / kMiB);
}

} // namespace imaging
