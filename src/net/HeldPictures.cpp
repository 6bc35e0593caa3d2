#include "net/HeldPictures.h"

#include <algorithm>

void CHeldPictures::Add(BackupItem item, const BackupPicture& picture, CTailJudge::Verdict verdict,
                        bool leapt, const Write& write)
{
    std::lock_guard<std::mutex> lock(m_lock);
    const unsigned c = picture.channel & 15u;
    const std::uint16_t bit = static_cast<std::uint16_t>(1u << c);
    const std::uint64_t seq = ++m_seq;
    if ((m_seen & bit) != 0 && (picture.time < m_lastTime[c] || leapt))
        RestUpTo(m_lastSeq[c], write);
    m_lastTime[c] = picture.time;
    m_lastSeq[c] = seq;
    m_seen |= bit;
    if (verdict == CTailJudge::Verdict::Own)
        m_lastOwn |= bit;
    else
        m_lastOwn &= static_cast<std::uint16_t>(~bit);
    switch (verdict) {
    case CTailJudge::Verdict::Stopped:
        ++m_tally.leftOut;
        write(std::move(item), picture, Fate::LeftOut);
        break;
    case CTailJudge::Verdict::Own:
        m_bBegun = true;
        if (m_entries.empty()) {
            write(std::move(item), picture, Fate::Own);
            return;
        }
        [[fallthrough]];
    case CTailJudge::Verdict::Either:
        m_bytes += item.Footprint();
        m_entries.push_back({seq, picture, std::move(item), verdict != CTailJudge::Verdict::Own});
        break;
    }
    WriteFront(m_bBegun && Settled(), write);
    // Past its room the oldest goes to the set, placed or not.
    while (m_bytes > m_limit && !m_entries.empty()) {
        Entry& front = m_entries.front();
        if (front.held) {
            ++m_nSpilled;
            m_spilledUpTo = std::max(m_spilledUpTo, front.picture.time);
            m_lastSpilled = front.seq;
        }
        m_bytes -= front.item.Footprint();
        write(std::move(front.item), front.picture, front.held ? Fate::Unplaced : Fate::Own);
        m_entries.pop_front();
        WriteFront(false, write);
    }
}

void CHeldPictures::RestUpTo(std::uint64_t seq, const Write& write)
{
    // Only held pictures: one placed as the download's own stays its own.
    for (auto it = m_entries.begin(); it != m_entries.end() && it->seq <= seq;) {
        if (!it->held) {
            ++it;
            continue;
        }
        m_bytes -= it->item.Footprint();
        ++m_tally.leftOut;
        write(std::move(it->item), it->picture, Fate::LeftOut);
        it = m_entries.erase(it);
    }
    if (m_nSpilled > 0 && m_lastSpilled <= seq) {
        m_tally.named += m_nSpilled;
        m_tally.namedUpTo = std::max(m_tally.namedUpTo, m_spilledUpTo);
        m_nSpilled = 0;
        m_spilledUpTo = 0;
    }
}

bool CHeldPictures::Settled() const
{
    // Each held picture's camera has come on since with a picture of the
    // download's own: no later picture of it can go back past a rest's.
    return std::all_of(m_entries.begin(), m_entries.end(), [this](const Entry& e) {
        const unsigned c = e.picture.channel & 15u;
        return !e.held || ((m_lastOwn & (1u << c)) != 0 && m_lastSeq[c] > e.seq);
    });
}

void CHeldPictures::WriteFront(bool all, const Write& write)
{
    while (!m_entries.empty() && (all || !m_entries.front().held)) {
        Entry& front = m_entries.front();
        if (front.held) {
            ++m_tally.unsure;
            m_settledUpTo = std::max(m_settledUpTo, front.picture.time);
        }
        m_bytes -= front.item.Footprint();
        write(std::move(front.item), front.picture, front.held ? Fate::Unplaced : Fate::Own);
        m_entries.pop_front();
    }
}

void CHeldPictures::RestOver(const Write& write)
{
    std::lock_guard<std::mutex> lock(m_lock);
    RestUpTo(m_seq, write);
    WriteFront(false, write);
}

void CHeldPictures::Release(const Write& write)
{
    std::lock_guard<std::mutex> lock(m_lock);
    WriteFront(true, write);
}

bool CHeldPictures::Holding() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return !m_entries.empty();
}

void CHeldPictures::NoteLeftOut()
{
    std::lock_guard<std::mutex> lock(m_lock);
    ++m_tally.leftOut;
}

CHeldPictures::Tally CHeldPictures::Count() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    Tally tally = m_tally;
    tally.unsure += m_nSpilled;
    tally.unsureUpTo = std::max(m_settledUpTo, m_nSpilled > 0 ? m_spilledUpTo : 0u);
    return tally;
}
