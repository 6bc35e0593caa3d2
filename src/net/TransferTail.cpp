#include "net/TransferTail.h"

#include <utility>

bool CTransferTail::Ask(Clock::time_point now, bool confusable)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_bTail) {
        m_bHeldConfusable = confusable;
        return false;
    }
    if (confusable && m_nGivenUp == m_nStream && !m_bRuns && now - m_lastTail < m_answer) {
        // The rest given up may still come, and nothing in its pictures
        // would tell it from this stream's: it is waited for again, within
        // the answer bound from its last sign.
        m_bTail = true;
        m_bHeldConfusable = true;
        return false;
    }
    ++m_nStream;
    m_bRuns = true;
    m_bHeard = false;
    m_bAwaitStream = false;
    m_bHeldConfusable = false;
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
    m_bHeldConfusable = false;
    m_bAwaitStream = false;
    m_lastTail = now;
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
    // The recorder has taken that stop: a tail of it given up comes no more.
    if (owed.stream == m_nGivenUp) {
        const bool judging = JudgingLocked();
        m_nGivenUp = 0;
        if (judging)
            return Answer::EndsRest;
    }
    if (!m_bTail || owed.stream != m_nStream)
        return Answer::OfStream;
    m_bTail = false;
    m_bHeldConfusable = false;
    return Answer::EndsTail;
}

bool CTransferTail::OwnEnd(Clock::time_point now)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_bTail) {
        m_bTail = false;
        m_bHeldConfusable = false;
        // A given-up tail waited for again has ended too.
        if (m_nGivenUp == m_nStream)
            m_nGivenUp = 0;
        return true;
    }
    if (JudgingLocked()) {
        // Before any picture showed the running download's stream begun: the
        // end of the tail given up, which did come. The running stream
        // follows it, and is awaited within the bound.
        m_nGivenUp = 0;
        m_bAwaitStream = true;
        m_awaitFrom = now;
        return true;
    }
    if (!m_bRuns && m_nGivenUp == m_nStream && m_nGivenUp != 0) {
        // The end of a tail given up, with no stream asked since: its own,
        // never that of a download whose request has not gone out yet.
        m_nGivenUp = 0;
        return true;
    }
    m_bRuns = false;
    m_bAwaitStream = false;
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
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_bTail) {
        m_lastTail = now;
        return Fragment::Tail;
    }
    if (!m_bRuns)
        return Fragment::Nobody;
    const bool afterRest = std::exchange(m_bAwaitStream, false);
    if (JudgingLocked()) {
        // The given-up rest may come for long: the running stream is
        // awaited from its last sign.
        m_awaitFrom = now;
        return Fragment::Judge;
    }
    if (!m_bHeard)
        HeardLocked();
    return afterRest ? Fragment::StreamAfterRest : Fragment::Stream;
}

void CTransferTail::Judged(bool own)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (!own || !JudgingLocked())
        return;
    m_nGivenUp = 0;
    HeardLocked();
}

CTransferTail::Quiet CTransferTail::EndIfQuiet(Clock::time_point now)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_bTail) {
        if (now - m_lastTail < TailBoundLocked())
            return Quiet::No;
        m_bTail = false;
        m_bHeldConfusable = false;
        m_nGivenUp = m_nStream;
        return Quiet::TailEnded;
    }
    if (!m_bRuns || m_bHeard || now - m_awaitFrom < m_answer)
        return Quiet::No;
    if (m_bAwaitStream) {
        // The end message taken for the tail's was the stream's own: its
        // range held nothing (or only what could not be told from the
        // rest). A stop of it cuts nothing.
        m_bAwaitStream = false;
        m_bRuns = false;
        return Quiet::StreamEnded;
    }
    // Taken and never served: no longer waited for. The stop that ends it
    // cuts it, since its stream may still come.
    m_bHeard = true;
    m_nGivenUp = 0;
    return Quiet::NoStream;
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

bool CTransferTail::Judging() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return JudgingLocked();
}

bool CTransferTail::AwaitsStreamAfterRest() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_bAwaitStream;
}

CTransferTail::Clock::time_point CTransferTail::QuietDeadline() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_bTail)
        return m_lastTail + TailBoundLocked();
    return m_bRuns && !m_bHeard ? m_awaitFrom + m_answer : Clock::time_point::max();
}

std::size_t CTransferTail::AnswersOwed() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_owed.size();
}
