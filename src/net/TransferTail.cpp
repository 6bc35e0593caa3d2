#include "net/TransferTail.h"

bool CTransferTail::Ask()
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_bTail)
        return false;
    ++m_nStream;
    m_bRuns = true;
    m_bHeard = false;
    return true;
}

bool CTransferTail::Stop(Clock::time_point now)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_owed.push_back(m_nStream);
    if (m_owed.size() > kOwedKept)
        m_owed.pop_front();
    if (!m_bRuns)
        return false;
    m_bRuns = false;
    m_bTail = true;
    m_lastTail = now;
    return true;
}

bool CTransferTail::Answered()
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_owed.empty())
        return false; // an answer to no stop of ours
    // The oldest stop still owed an answer is the one answered. The stop that
    // cut the running tail is the first sent for its stream: an answer owed
    // to an earlier stop (an earlier stream's, or one sent after a stream's
    // end) comes first and leaves the tail running.
    const std::uint32_t stream = m_owed.front();
    m_owed.pop_front();
    if (!m_bTail || stream != m_nStream)
        return false;
    m_bTail = false;
    return true;
}

bool CTransferTail::OwnEnd()
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_bTail) {
        m_bTail = false;
        return true;
    }
    m_bRuns = false;
    return false;
}

bool CTransferTail::Data(Clock::time_point now)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_bTail) {
        m_lastTail = now;
        return true;
    }
    if (m_bRuns && !m_bHeard) {
        m_bHeard = true;
        // Answers to stops sent before this stream was asked would have
        // come before its first bytes.
        while (!m_owed.empty() && m_owed.front() != m_nStream)
            m_owed.pop_front();
    }
    return false;
}

bool CTransferTail::EndIfQuiet(Clock::time_point now)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_bTail || now - m_lastTail < m_quiet)
        return false;
    m_bTail = false;
    return true;
}

bool CTransferTail::TailRuns() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_bTail;
}

bool CTransferTail::StreamRuns() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_bRuns;
}

CTransferTail::Clock::time_point CTransferTail::QuietDeadline() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_bTail ? m_lastTail + m_quiet : Clock::time_point::max();
}

std::size_t CTransferTail::AnswersOwed() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_owed.size();
}
