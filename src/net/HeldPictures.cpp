#include "net/HeldPictures.h"

#include <algorithm>

CHeldPictures::CHeldPictures(const DownloadRange& range, std::size_t limitBytes)
    : m_range(range), m_limit(limitBytes)
{
    m_switch.Begin(range, RestShape{});
}

void CHeldPictures::Judge(const RestShape& rest)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_switch.Begin(m_range, rest);
    m_bJudged = rest.active;
}

CHeldPictures::Way CHeldPictures::Guard(const BackupPicture& picture, Fate fate, const CameraHabits& habits)
{
    const unsigned c = picture.channel & 15u;
    const std::uint16_t bit = static_cast<std::uint16_t>(1u << c);
    const auto leaveOut = [&](bool rest) {
        // What follows of its run in the stream cannot be decoded without it.
        m_broken |= bit;
        ++(rest ? m_tally.leftOut : m_tally.outside);
        return Way::LeftOut;
    };
    if (fate == Fate::LeftOut)
        return leaveOut(true);
    // Whatever placed it: never a picture outside the range asked, or of a
    // camera not asked.
    if (!m_range.Holds(picture, kKeyWindow))
        return leaveOut(m_bJudged);
    // Where a rest may come, a picture left out may be the rest's, and so
    // what follows of its run. (With none, the stream is the download's own
    // alone: a run that begins outside the range is kept.)
    if (m_bJudged && (habits.keyed & bit) != 0 && !picture.key && (m_broken & bit) != 0) {
        ++m_tally.leftOut;
        return Way::LeftOut;
    }
    // A camera whose time goes back (or comes again) behind a picture
    // written before anything placed it: that one may be of another stream,
    // and the set goes on forward in a new one.
    Way way = Way::Write;
    const std::uint64_t stamp = picture.Stamp();
    if ((m_wrote & m_unplaced & bit) != 0 &&
        (stamp < m_lastWritten[c] || (stamp == m_lastWritten[c] && (habits.repeats & bit) == 0))) {
        way = Way::NewSet;
        m_wrote = 0;
        m_unplaced = 0;
    }
    m_wrote |= bit;
    m_lastWritten[c] = stamp;
    if (fate == Fate::Unplaced)
        m_unplaced |= bit;
    else
        m_unplaced &= static_cast<std::uint16_t>(~bit);
    if (picture.key)
        m_broken &= static_cast<std::uint16_t>(~bit);
    return way;
}

void CHeldPictures::Emit(Entry&& entry, Fate fate, const CameraHabits& habits, const Write& write)
{
    const Way way = Guard(entry.picture, fate, habits);
    if (way == Way::LeftOut) {
        write(std::move(entry.item), entry.picture, Fate::LeftOut);
        return;
    }
    if (fate == Fate::Unplaced)
        m_spilled.push_back({entry.seq, entry.picture.time});
    entry.item.newSet = way == Way::NewSet;
    write(std::move(entry.item), entry.picture, fate);
}

void CHeldPictures::Settle(const CameraHabits& habits, const Write& write)
{
    const std::uint64_t restBefore = m_switch.RestBefore();
    const std::uint64_t ownFrom = m_switch.OwnFrom();
    // Pictures written before anything placed them, placed now.
    while (!m_spilled.empty() && m_spilled.front().seq < restBefore) {
        ++m_tally.named;
        m_tally.namedUpTo = std::max(m_tally.namedUpTo, m_spilled.front().time);
        m_spilled.pop_front();
    }
    while (!m_spilled.empty() && m_spilled.back().seq >= ownFrom)
        m_spilled.pop_back();
    while (!m_entries.empty()) {
        Entry& front = m_entries.front();
        Fate fate;
        if (front.seq < restBefore)
            fate = Fate::LeftOut;
        else if (front.seq >= ownFrom)
            fate = Fate::Own;
        else if (m_bytes > m_limit)
            fate = Fate::Unplaced; // past the hold's room
        else
            break;
        Entry entry = std::move(front);
        m_entries.pop_front();
        m_bytes -= entry.item.Footprint();
        Emit(std::move(entry), fate, habits, write);
    }
}

CHeldPictures::Way CHeldPictures::Take(const BackupPicture& picture, const CameraHabits& habits,
                                       const std::function<BackupItem()>& makeItem, BackupItem& own,
                                       const Write& write)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_habits = habits;
    const std::uint64_t seq = m_switch.Add(picture, habits);
    if (seq != 0)
        Settle(habits, write);
    if (seq == 0 || seq < m_switch.RestBefore()) {
        // No one's, or plainly the rest's (everything before it was too).
        Guard(picture, Fate::LeftOut, habits);
        return Way::LeftOut;
    }
    if (m_entries.empty() && seq >= m_switch.OwnFrom()) {
        // Its own with nothing before it held: the caller queues it.
        const Way way = Guard(picture, Fate::Own, habits);
        if (way != Way::LeftOut)
            own = makeItem();
        return way;
    }
    BackupItem item = makeItem();
    m_bytes += item.Footprint();
    m_entries.push_back({seq, picture, std::move(item)});
    Settle(habits, write);
    return Way::Held;
}

void CHeldPictures::TakeRest(const BackupPicture* picture, const Write& write)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (picture == nullptr) {
        ++m_tally.leftOut;
        return;
    }
    m_switch.AddRest(*picture);
    Guard(*picture, Fate::LeftOut, m_habits);
    Settle(m_habits, write);
}

void CHeldPictures::RestOver(const Write& write)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_switch.RestOver();
    Settle(m_habits, write);
}

void CHeldPictures::Release(bool ownEnd, const CameraHabits& habits, const Write& write)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (ownEnd)
        m_switch.OwnEnded();
    Settle(habits, write);
    // What nothing placed goes to the set, said to be such; the download's
    // own behind it as its own.
    const std::uint64_t ownFrom = m_switch.OwnFrom();
    while (!m_entries.empty()) {
        Entry entry = std::move(m_entries.front());
        m_entries.pop_front();
        m_bytes -= entry.item.Footprint();
        const Fate fate = entry.seq >= ownFrom ? Fate::Own : Fate::Unplaced;
        Emit(std::move(entry), fate, habits, write);
    }
    for (const Spilled& s : m_spilled) {
        ++m_tally.unsure;
        m_tally.unsureUpTo = std::max(m_tally.unsureUpTo, s.time);
    }
    m_spilled.clear();
}

bool CHeldPictures::NeedsSums() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_switch.NeedsSums();
}

bool CHeldPictures::RestMayCome() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_switch.RestMayCome();
}

bool CHeldPictures::Stood(std::array<std::uint64_t, 16>& at, std::uint16_t& seen) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_switch.Stood(at, seen);
}

bool CHeldPictures::Holding() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return !m_entries.empty() || !m_switch.Settled();
}

CHeldPictures::Tally CHeldPictures::Count() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    Tally tally = m_tally;
    // Written before placed, and not placed yet: nothing has told them.
    for (const Spilled& s : m_spilled) {
        ++tally.unsure;
        tally.unsureUpTo = std::max(tally.unsureUpTo, s.time);
    }
    return tally;
}
