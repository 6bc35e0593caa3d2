#include "net/StreamSwitch.h"

#include <algorithm>

namespace {

// `time` lies no more than `early` seconds before `start`.
bool NotBefore(std::uint32_t time, std::uint32_t start, std::uint32_t early)
{
    return std::uint64_t(time) + early >= start;
}

} // namespace

void CStreamSwitch::Begin(const DownloadRange& own, const RestShape& rest)
{
    m_own = own;
    m_rest = rest;
    m_bRestOpen = rest.active;
    m_switches.clear();
    // With no rest to come, the download's stream begins at its first picture.
    if (!m_bRestOpen)
        m_switches.push_back(1);
    m_n = 0;
    m_seen = 0;
    m_bSurely = false;
    m_bForgot = false;
    Forget();
}

void CStreamSwitch::Forget()
{
    m_remembered.clear();
    m_notAgain.clear();
}

bool CStreamSwitch::RestFits(const BackupPicture& picture, const CameraHabits& habits) const
{
    if (!m_bRestOpen)
        return false;
    const unsigned c = picture.channel & 15u;
    const std::uint16_t bit = static_cast<std::uint16_t>(1u << c);
    const DownloadRange& range = m_rest.range;
    if ((range.cameras & bit) == 0 || picture.time > range.Last())
        return false;
    if (m_rest.loose || (m_rest.seen & bit) == 0)
        return NotBefore(picture.time, range.start, kKeyWindow);
    // On forward from its last picture; a stamp again only where the camera
    // repeats them.
    const std::uint64_t stamp = picture.Stamp();
    return stamp > m_rest.stood[c] || (stamp == m_rest.stood[c] && (habits.repeats & bit) != 0);
}

std::uint64_t CStreamSwitch::Count(const BackupPicture& picture)
{
    const unsigned c = picture.channel & 15u;
    m_lastSeq[c] = ++m_n;
    m_lastStamp[c] = picture.Stamp();
    m_seen |= static_cast<std::uint16_t>(1u << c);
    return m_n;
}

std::uint64_t CStreamSwitch::Add(const BackupPicture& picture, const CameraHabits& habits)
{
    m_bAgain = false;
    if (Settled())
        return Count(picture);
    const std::uint64_t seq = m_n + 1;
    const unsigned c = picture.channel & 15u;
    const std::uint16_t bit = static_cast<std::uint16_t>(1u << c);
    const std::uint32_t t = picture.time;
    const bool seen = (m_seen & bit) != 0;
    // Its stream begins a camera at its key picture before its start,
    // however far before it that lies (a camera may space them wider than
    // any window): a later key picture at or before the start shows an
    // earlier one was not where it began.
    const bool mayBeOwn = m_own.Holds(picture, m_own.start);
    // A camera's first picture in the download's stream.
    const bool begins = mayBeOwn && (picture.key || ((habits.keyed & bit) == 0 && t >= m_own.start));
    // The same picture come again (a camera that repeats stamps is not
    // looked at: two pictures of a still scene may be alike).
    const bool summed = picture.sum != 0 && (habits.repeats & bit) == 0;
    std::uint64_t again = 0;
    if (summed) {
        const auto it = m_remembered.find(Same{picture.channel, picture.Stamp(), picture.sum});
        if (it != m_remembered.end())
            again = it->second;
    }
    m_bAgain = again != 0;

    // The places kept: those in (lo, hi].
    std::uint64_t lo = 0, hi = kNever;
    if (!mayBeOwn) {
        hi = 0;
    } else {
        // Where its stream holds this camera already, a key picture at or
        // before the start, later than the camera's last, shows its stream
        // began the camera too early.
        if (seen && picture.key && t <= m_own.start && t > (m_lastStamp[c] >> 16))
            lo = std::max(lo, m_lastSeq[c]);
        // Where its stream holds nothing of this camera yet, it begins here.
        if (!begins)
            hi = std::min(hi, seen ? m_lastSeq[c] : std::uint64_t(0));
        // The rest brought it before: the switch lies between the two.
        if (again != 0)
            lo = std::max(lo, again);
    }
    const bool rest = again == 0 && RestFits(picture, habits);
    const bool opens = m_bRestOpen && begins;
    const auto first = std::upper_bound(m_switches.begin(), m_switches.end(), lo);
    const bool kept = first != m_switches.end() && *first <= hi;
    if (!kept && !opens && !rest) {
        // Neither stream brings it: while the rest may come it is no one's.
        // Once the download's stream has begun it is its own, whatever it
        // shows.
        if (m_bRestOpen)
            return 0;
        return Count(picture);
    }
    while (!m_switches.empty() && m_switches.front() <= lo)
        m_switches.pop_front();
    while (!m_switches.empty() && m_switches.back() > hi)
        m_switches.pop_back();
    if (opens)
        m_switches.push_back(seq);
    m_bRestOpen = rest;
    if (rest) {
        m_rest.stood[c] = picture.Stamp();
        m_rest.seen |= bit;
    }
    Count(picture);
    if (Settled()) {
        Forget();
        return seq;
    }
    if (summed && mayBeOwn) {
        if (again != 0) {
            m_notAgain.erase(again);
        } else if (m_remembered.size() < kRemembered) {
            m_remembered.emplace(Same{picture.channel, picture.Stamp(), picture.sum}, seq);
            if (m_own.Surely(picture))
                m_notAgain.insert(seq);
        } else {
            m_bForgot = true;
        }
    }
    if (m_own.Surely(picture) && again == 0)
        m_bSurely = true;
    return seq;
}

std::uint64_t CStreamSwitch::AddRest(const BackupPicture& picture)
{
    if (m_bRestOpen) {
        // The download's stream begins after it, if it has not yet.
        m_switches.clear();
        const unsigned c = picture.channel & 15u;
        m_rest.stood[c] = picture.Stamp();
        m_rest.seen |= static_cast<std::uint16_t>(1u << c);
    }
    return Count(picture);
}

void CStreamSwitch::RestOver()
{
    if (!m_bRestOpen)
        return;
    m_switches.assign(1, m_n + 1);
    m_bRestOpen = false;
    Forget();
}

void CStreamSwitch::OwnEnded()
{
    if (Settled())
        return;
    const bool restWasOpen = m_bRestOpen;
    m_bRestOpen = false;
    // A picture the range surely holds that its stream never brought again
    // was its own: the switch came no later.
    if (!m_bForgot && !m_notAgain.empty()) {
        const std::uint64_t first = *m_notAgain.begin();
        if (!m_switches.empty() && m_switches.front() <= first) {
            while (m_switches.back() > first)
                m_switches.pop_back();
        }
    }
    // Its stream may have brought nothing at all, where nothing that came
    // shows its range holds a recording; and where the shapes leave no
    // place, everything was the rest's.
    if (restWasOpen && (!m_bSurely || m_switches.empty()))
        m_switches.push_back(m_n + 1);
    if (m_switches.empty())
        m_switches.push_back(m_n + 1);
    if (Settled())
        Forget();
}

std::uint64_t CStreamSwitch::RestBefore() const
{
    if (!m_switches.empty())
        return m_switches.front();
    return m_n + 1;
}

std::uint64_t CStreamSwitch::OwnFrom() const
{
    if (m_bRestOpen || m_switches.empty())
        return kNever;
    return m_switches.back();
}

bool CStreamSwitch::Stood(std::array<std::uint64_t, 16>& at, std::uint16_t& seen) const
{
    if (!Settled())
        return false;
    const std::uint64_t from = m_switches.empty() ? m_n + 1 : m_switches.front();
    seen = 0;
    for (unsigned c = 0; c < 16; ++c) {
        if ((m_seen & (1u << c)) != 0 && m_lastSeq[c] >= from) {
            at[c] = m_lastStamp[c];
            seen |= static_cast<std::uint16_t>(1u << c);
        }
    }
    return true;
}
