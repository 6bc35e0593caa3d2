#include "net/TransferTail.h"

bool CTransferTail::Ask(Clock::time_point now)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_bTail)
        return false;
    ++m_nStream;
    m_bRuns = true;
    m_bHeard = false;
    m_awaitFrom = now;
    return true;
}

void CTransferTail::Owe(Owed owed)
{
    m_owed.push_back(owed);
    if (m_owed.size() > kOwedKept)
        m_owed.pop_front();
}

bool CTransferTail::Stop(Clock::time_point now)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_bRuns) {
        // A stop of nothing: its answer is counted on only where this
        // recorder has been seen to give one.
        if (m_bAnswersAfterEnd)
            Owe({m_nStream, false});
        else
            ++m_nUncounted;
        return false;
    }
    Owe({m_nStream, true});
    m_bRuns = false;
    m_bTail = true;
    m_stoppedAt = now;
    return true;
}

CTransferTail::Answer CTransferTail::Answered()
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_owed.empty()) {
        // No stop of a stream is owed an answer: this one answers a stop
        // sent after an end, and this recorder gives such answers.
        if (m_nUncounted > 0) {
            --m_nUncounted;
            m_bAnswersAfterEnd = true;
        }
        return Answer::Nothing;
    }
    // The oldest stop still owed an answer is the one answered. The stop that
    // cut the running tail is the first sent for its stream: an answer owed
    // to an earlier stop comes first and leaves the tail running.
    const Owed owed = m_owed.front();
    m_owed.pop_front();
    if (!owed.cut)
        return Answer::Nothing;
    if (!m_bTail || owed.stream != m_nStream)
        return Answer::OfStream;
    m_bTail = false;
    return Answer::EndsTail;
}

bool CTransferTail::OwnEnd(Clock::time_point now)
{
    (void)now;
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_bTail) {
        m_bTail = false;
        return true;
    }
    m_bRuns = false;
    return false;
}

void CTransferTail::HeardLocked()
{
    m_bHeard = true;
    // Answers to stops sent before this stream was asked would have come
    // before its first bytes.
    while (!m_owed.empty() && m_owed.front().stream != m_nStream) {
        if (!m_owed.front().cut)
            m_bAnswersAfterEnd = false;
        m_owed.pop_front();
    }
    m_nUncounted = 0;
}

CTransferTail::Fragment CTransferTail::Data(Clock::time_point now)
{
    (void)now;
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_bTail)
        return Fragment::Tail;
    if (!m_bRuns)
        return Fragment::Nobody;
    if (!m_bHeard)
        HeardLocked();
    return Fragment::Stream;
}

bool CTransferTail::NotServed(Clock::time_point now)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_bRuns || m_bHeard || now - m_awaitFrom < m_answer)
        return false;
    // Taken and never served: no longer waited for. The stop that ends it
    // cuts it, since its stream may still come.
    m_bHeard = true;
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

bool CTransferTail::Overdue(Clock::time_point now) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_bTail && now - m_stoppedAt >= m_answer;
}

CTransferTail::Clock::time_point CTransferTail::Deadline(Clock::time_point now) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_bTail)
        return now < m_stoppedAt + m_answer ? m_stoppedAt + m_answer : Clock::time_point::max();
    return m_bRuns && !m_bHeard ? m_awaitFrom + m_answer : Clock::time_point::max();
}

std::size_t CTransferTail::AnswersOwed() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_owed.size();
}
