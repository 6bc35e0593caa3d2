#include "net/HeldPictures.h"

#include <algorithm>
#include <utility>

CHeldPictures::CHeldPictures(const DownloadRange& range, std::size_t limitBytes,
                             std::shared_ptr<CHoldSpill> spill)
    : m_range(range), m_limit(limitBytes), m_spill(std::move(spill))
{
    m_switch.Begin(range, RestShape{});
}

void CHeldPictures::Judge(const RestShape& rest)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_switch.Begin(m_range, rest);
    m_bJudged = rest.active;
    m_rest = rest;
    m_nSureFrom = rest.active ? CStreamSwitch::kNever : 1;
}

bool CHeldPictures::RestCouldBe(const BackupPicture& picture) const
{
    if (!m_bJudged)
        return false;
    // The recorder streams what the stopped download asked and nothing
    // else; within that, where the rest stands or which way its time runs
    // is a shape of the recordings, no proof (a clock set back).
    const DownloadRange& range = m_rest.range;
    return (range.cameras & (1u << (picture.channel & 15u))) != 0 && picture.time <= range.Last();
}

void CHeldPictures::NoteOwn(std::uint64_t seq, const BackupPicture& picture, BackupItem& item)
{
    if (seq >= m_nSureFrom || !RestCouldBe(picture))
        return;
    item.unsure = true;
    ++m_tally.unsure;
    m_tally.unsureUpTo = std::max(m_tally.unsureUpTo, picture.time);
}

CHeldPictures::Way CHeldPictures::Guard(const BackupPicture& picture, Fate fate, const CameraHabits& habits)
{
    const unsigned c = picture.channel & 15u;
    const std::uint16_t bit = static_cast<std::uint16_t>(1u << c);
    const auto leaveOut = [&] {
        // What follows of its run in the stream cannot be decoded without it.
        m_broken |= bit;
        ++m_tally.leftOut;
        return Way::LeftOut;
    };
    if (fate == Fate::LeftOut)
        return leaveOut();
    // Where a rest may come: never a picture outside the range asked, or of
    // a camera not asked, whatever placed it; but the key picture before the
    // start where the camera's stream begins, and its run, however far
    // before the start (a camera may space its key pictures wider than the
    // window), are the download's own where something sure placed them. With
    // no rest, the stream is the download's own alone and all of it is kept.
    if (m_bJudged && !m_range.Holds(picture, kKeyWindow)) {
        const bool beginsRun = picture.key && (m_wrote & bit) == 0;
        const bool inRun = !picture.key && (m_wrote & bit) != 0 && (m_broken & bit) == 0 &&
                           (m_lastWritten[c] >> 16) < m_range.start;
        const bool early =
            m_range.Holds(picture, picture.time < m_range.start ? m_range.start - picture.time : 0);
        if (!(fate == Fate::Own && early && (beginsRun || inRun)))
            return leaveOut();
    }
    // Where a rest may come, a picture left out may be the rest's, and so
    // what follows of its run.
    if (m_bJudged && (habits.keyed & bit) != 0 && !picture.key && (m_broken & bit) != 0) {
        if (fate == Fate::Own && (m_lostOwn & bit) != 0) {
            // Its own, in a run whose earlier pictures were its own not
            // kept: the set lacks it too.
            CountNotKept(1, Entry{0, picture, BackupItem{}, false, 0, 0, picture.time}, false);
        } else {
            ++m_tally.leftOut;
        }
        return Way::LeftOut;
    }
    // A camera whose time goes back (or comes again) behind a picture
    // written at the end with nothing placing it: that one may be of another
    // stream, and the set goes on forward in a new one.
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
    if (picture.key) {
        m_broken &= static_cast<std::uint16_t>(~bit);
        m_lostOwn &= static_cast<std::uint16_t>(~bit);
    }
    return way;
}

void CHeldPictures::Emit(Entry&& entry, Fate fate, const CameraHabits& habits, const Write& write)
{
    const Way way = Guard(entry.picture, fate, habits);
    if (way == Way::LeftOut) {
        write(std::move(entry.item), entry.picture, Fate::LeftOut);
        return;
    }
    if (fate == Fate::Own) {
        NoteOwn(entry.seq, entry.picture, entry.item);
    } else {
        entry.item.unsure = true;
        ++m_tally.unsure;
        m_tally.unsureUpTo = std::max(m_tally.unsureUpTo, entry.picture.time);
    }
    entry.item.newSet = way == Way::NewSet;
    write(std::move(entry.item), entry.picture, fate);
}

void CHeldPictures::CountNotKept(std::uint64_t count, const Entry& entry, bool rest)
{
    if (count == 0)
        return;
    // What follows of its cameras' runs cannot be decoded without them.
    m_broken |= entry.cameras;
    if (!rest)
        m_lostOwn |= entry.cameras;
    if (rest) {
        m_tally.leftOut += count;
        return;
    }
    m_tally.notKeptFrom =
        m_tally.notKept == 0 ? entry.picture.time : std::min(m_tally.notKeptFrom, entry.picture.time);
    m_tally.notKept += count;
    m_tally.notKeptUpTo = std::max(m_tally.notKeptUpTo, entry.upTo);
}

void CHeldPictures::Settle(const CameraHabits& habits, const Write& write, bool end)
{
    const std::uint64_t restBefore = m_switch.RestBefore();
    // At the end, what nothing placed goes from the earliest place left: the
    // set keeps its own stream whole, and says it may hold the rest's.
    const std::uint64_t ownFrom = end ? restBefore : m_switch.OwnFrom();
    while (!m_entries.empty()) {
        Entry& front = m_entries.front();
        if (!front.kept) {
            // Pictures not kept: the rest's part is counted as left out as
            // soon as it is placed, the remainder once it is placed too.
            if (front.seq < restBefore) {
                const std::uint64_t rest = std::min(front.lastSeq + 1, restBefore) - front.seq;
                CountNotKept(rest, front, true);
                front.seq += rest;
            }
            if (front.seq <= front.lastSeq && front.seq < ownFrom)
                break;
            CountNotKept(front.seq <= front.lastSeq ? front.lastSeq - front.seq + 1 : 0, front, false);
            m_entries.pop_front();
            continue;
        }
        Fate fate;
        if (front.seq < restBefore)
            fate = Fate::LeftOut;
        else if (front.seq >= ownFrom)
            fate = end && front.seq < m_switch.OwnFrom() ? Fate::Unplaced : Fate::Own;
        else
            break;
        Entry entry = std::move(front);
        m_entries.pop_front();
        m_bytes -= entry.item.Footprint();
        Emit(std::move(entry), fate, habits, write);
    }
}

bool CHeldPictures::Keep(BackupItem& item, std::unique_lock<std::mutex>& lock)
{
    // With a spill, the room's last quarter is kept for the records of the
    // pictures on the drive: pictures in memory never crowd them out.
    const std::size_t inMemory = m_spill ? m_limit - m_limit / 4 : m_limit;
    if (m_bytes + item.Footprint() <= inMemory)
        return true;
    BackupItem spilled;
    spilled.spill = m_spill;
    spilled.length = item.Size();
    if (!m_spill || m_bytes + spilled.Footprint() > m_limit)
        return false;
    // The drive may be slow: its write goes without the hold's lock, which
    // the download's end (a Stop on the GUI thread) takes too. Only this
    // thread takes pictures, so nothing else comes between but that end.
    const std::shared_ptr<CHoldSpill> spill = m_spill;
    lock.unlock();
    const bool put = spill->Append(item.Data(), item.Size(), spilled.spillAt);
    lock.lock();
    if (!put || m_bReleased)
        return false;
    ++m_tally.spilled;
    item = std::move(spilled);
    return true;
}

void CHeldPictures::NotKept(std::uint64_t seq, const BackupPicture& picture)
{
    ++m_tally.pastRoom;
    const std::uint16_t bit = static_cast<std::uint16_t>(1u << (picture.channel & 15u));
    if (!m_entries.empty() && !m_entries.back().kept && m_entries.back().lastSeq + 1 == seq) {
        Entry& run = m_entries.back();
        run.lastSeq = seq;
        run.cameras |= bit;
        run.picture.time = std::min(run.picture.time, picture.time);
        run.upTo = std::max(run.upTo, picture.time);
        return;
    }
    Entry run{seq, picture, BackupItem{}};
    run.kept = false;
    run.lastSeq = seq;
    run.cameras = bit;
    run.upTo = picture.time;
    m_entries.push_back(std::move(run));
}

CHeldPictures::Way CHeldPictures::Take(const BackupPicture& picture, const CameraHabits& habits,
                                       const std::function<BackupItem()>& makeItem, BackupItem& own,
                                       const Write& write)
{
    std::unique_lock<std::mutex> lock(m_lock);
    // The download has ended: what still comes of its stream is after its
    // end, and nothing of it is held any more.
    if (m_bReleased)
        return Way::LeftOut;
    m_habits = habits;
    const std::uint64_t seq = m_switch.Add(picture, habits);
    // The first picture the rest cannot be: the download's stream has begun,
    // and everything from here on is its own.
    if (m_bJudged && seq != 0 && m_nSureFrom == CStreamSwitch::kNever &&
        ((!RestCouldBe(picture) && seq >= m_switch.OwnFrom()) || m_switch.CameAgain()))
        m_nSureFrom = seq;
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
        if (way != Way::LeftOut) {
            own = makeItem();
            NoteOwn(seq, picture, own);
        }
        return way;
    }
    BackupItem item = makeItem();
    if (!Keep(item, lock)) {
        // The download ended meanwhile: the picture came after its end.
        if (m_bReleased)
            return Way::LeftOut;
        // Past the hold's room and the drive's: not kept, and placed later
        // all the same.
        NotKept(seq, picture);
        return Way::Held;
    }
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
    if (m_switch.RestMayCome())
        m_nSureFrom = std::min(m_nSureFrom, m_switch.Numbered() + 1);
    m_switch.RestOver();
    Settle(m_habits, write);
}

void CHeldPictures::Release(bool ownEnd, const CameraHabits& habits, const Write& write)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (ownEnd)
        m_switch.OwnEnded();
    Settle(habits, write, true);
    m_bReleased = true;
    // Nothing more is held: the file goes once the writer is done with
    // what lies in it.
    m_spill.reset();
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

std::size_t CHeldPictures::Bytes() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_bytes;
}

CHeldPictures::Tally CHeldPictures::Count() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_tally;
}
