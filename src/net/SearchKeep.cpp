/*
 * Keeps the play hand-over block, the live and kept month and day lists, and the kept log behind
 * one mutex. Every getter returns a copy taken under the lock, so a reader on another thread never
 * sees a list part-way through a change. WriteHandOver can copy the live lists into the kept ones,
 * and the Clear methods reset different subsets.
 */
#include "net/SearchKeep.h"

PlayHandOver CSearchKeep::HandOver() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_handOver;
}

bool CSearchKeep::HandOverActive() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_handOver.active != 0;
}

void CSearchKeep::WriteHandOver(const PlayHandOver& block, bool keepLists)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_handOver = block;
    // The lists are kept only when asked for and when the live day list has records; otherwise the
    // earlier kept lists stay as they were.
    if (keepLists && !m_liveDay.empty()) {
        m_keptMonth = m_liveMonth;
        m_keptDay = m_liveDay;
    }
}

void CSearchKeep::ClearHandOver()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_handOver = PlayHandOver();
}

void CSearchKeep::ClearHandOverAndKept()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_handOver = PlayHandOver();
    m_keptMonth.clear();
    m_keptDay.clear();
}

void CSearchKeep::ClearKept()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_keptMonth.clear();
    m_keptDay.clear();
}

void CSearchKeep::SetLiveMonth(std::vector<YearRecord> records)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // The caller's vector is moved in, so the copy happens only if the caller passed a copy.
    m_liveMonth = std::move(records);
}

void CSearchKeep::SetLiveDay(std::vector<DayIntervalRecord> records)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_liveDay = std::move(records);
}

std::vector<YearRecord> CSearchKeep::LiveMonth() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_liveMonth;
}

std::vector<DayIntervalRecord> CSearchKeep::LiveDay() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_liveDay;
}

std::vector<YearRecord> CSearchKeep::KeptMonth() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_keptMonth;
}

std::vector<DayIntervalRecord> CSearchKeep::KeptDay() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_keptDay;
}

void CSearchKeep::SetKeptLog(std::vector<std::vector<std::uint8_t>> records)
{
    // The newest records are the last.
    if (records.size() > kKeptLogLimit)
        records.erase(records.begin(), records.end() - static_cast<std::ptrdiff_t>(kKeptLogLimit));
    std::lock_guard<std::mutex> lock(m_lock);
    m_keptLog = std::move(records);
}

std::vector<std::vector<std::uint8_t>> CSearchKeep::KeptLog() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_keptLog;
}

void CSearchKeep::ClearKeptLog()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_keptLog.clear();
}

// Unlike ClearHandOverAndKept, this also empties the live lists and the kept log.
void CSearchKeep::Clear()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_handOver = PlayHandOver();
    m_liveMonth.clear();
    m_keptMonth.clear();
    m_liveDay.clear();
    m_keptDay.clear();
    m_keptLog.clear();
}
