#include "net/DownloadRange.h"

#include <algorithm>
#include <limits>

namespace {

std::uint32_t BE32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

} // namespace

DownloadRange DownloadRange::FromRequest(const std::array<std::uint8_t, 24>& body)
{
    DownloadRange r;
    r.cameras = BE32(body.data());
    r.start = BE32(body.data() + 16);
    r.end = BE32(body.data() + 20);
    return r;
}

std::uint32_t DownloadRange::Last() const
{
    return end == 0 || end < start ? std::numeric_limits<std::uint32_t>::max() : end;
}

bool DownloadRange::Holds(const BackupPicture& picture, std::uint32_t early) const
{
    if ((cameras & (1u << (picture.channel & 15))) == 0)
        return false;
    if (picture.time < start && start - picture.time > early)
        return false;
    return picture.time <= Last();
}

void CKeySpacing::NewStream()
{
    m_keySeen = 0;
}

void CKeySpacing::See(const BackupPicture& picture)
{
    if (!picture.key)
        return;
    const unsigned c = picture.channel & 15u;
    const std::uint16_t bit = static_cast<std::uint16_t>(1u << c);
    if ((m_keySeen & bit) != 0 && picture.time > m_lastKey[c] && picture.time - m_lastKey[c] <= kLongest)
        m_spacing[c] = std::max(m_spacing[c].load(), picture.time - m_lastKey[c]);
    m_keySeen |= bit;
    m_lastKey[c] = picture.time;
}

KeyWindows CKeySpacing::Windows() const
{
    KeyWindows windows{};
    for (unsigned c = 0; c < windows.size(); ++c)
        windows[c] = Window(c);
    return windows;
}

void CTailJudge::Stopped(const DownloadRange& range, const std::array<std::uint32_t, 16>& last,
                         std::uint16_t seen)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_bStopped = true;
    m_stopped = range;
    m_cut = last;
    m_cutSeen = seen;
}

std::uint32_t CTailJudge::RestFloor(unsigned c, std::uint32_t window) const
{
    // A camera it had sent nothing of yet may begin at the key picture
    // before its start.
    if ((m_cutSeen & (1u << c)) != 0)
        return m_cut[c];
    return m_stopped.start > window ? m_stopped.start - window : 0;
}

std::uint32_t CTailJudge::RestCeiling() const
{
    return m_stopped.Last();
}

bool CTailJudge::Confusable(const DownloadRange& next, const KeyWindows& windows) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_bStopped)
        return false;
    const std::uint32_t common = m_stopped.cameras & next.cameras & 0xFFFFu;
    for (unsigned c = 0; c < 16; ++c) {
        const std::uint32_t window = windows[c];
        const std::uint32_t ownFloor = next.start > window ? next.start - window : 0;
        if ((common & (1u << c)) != 0 &&
            std::max(RestFloor(c, window), ownFloor) <= std::min(RestCeiling(), next.Last()))
            return true;
    }
    return false;
}

void CTailJudge::NewStream()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_lastSeen = 0;
    m_lastOwn = 0;
    m_keyBefore = 0;
}

CTailJudge::Verdict CTailJudge::Judge(const DownloadRange& next, const BackupPicture& picture,
                                      const KeyWindows& windows, bool* leapt)
{
    std::lock_guard<std::mutex> lock(m_lock);
    const unsigned c = picture.channel & 15u;
    const std::uint16_t bit = static_cast<std::uint16_t>(1u << c);
    const std::uint32_t t = picture.time;
    const std::uint32_t window = windows[c];
    const bool judged = (m_lastSeen & bit) != 0;
    // Each stream runs forward: a camera's time that goes back begins the next.
    const bool backward = judged && t < m_last[c];
    // The running stream begins the camera at its start, or at the key
    // picture before it.
    const bool begins = next.Holds(picture) ? t == next.start : picture.key && next.Holds(picture, window);
    // Where the stopped stream stood in this camera: its picture judged
    // last, else where it was cut, else its range's start. A stream runs on
    // from one second to the next; one that leaps from there to exactly the
    // running stream's beginning is that stream.
    const std::uint32_t from = judged ? m_last[c] : (m_cutSeen & bit) != 0 ? m_cut[c] : m_stopped.start;
    const bool leap = m_bStopped && (m_lastOwn & bit) == 0 && begins && t > from && t - from > 1;
    const bool rest = m_bStopped && !backward && !leap && (m_stopped.cameras & bit) != 0 &&
                      t >= RestFloor(c, window) && t <= RestCeiling();
    // The running stream begins at its start, or at the key picture before
    // it and on from there.
    bool own = next.Holds(picture);
    if (!own && next.Holds(picture, window))
        own = picture.key || ((m_keyBefore & bit) != 0 && t >= m_keyAt[c]);
    const Verdict verdict = own && !rest ? Verdict::Own : own ? Verdict::Either : Verdict::Stopped;
    if (leapt != nullptr)
        *leapt = leap && judged && verdict == Verdict::Own;
    m_last[c] = t;
    m_lastSeen |= bit;
    if (verdict == Verdict::Own)
        m_lastOwn |= bit;
    else
        m_lastOwn &= static_cast<std::uint16_t>(~bit);
    if (verdict != Verdict::Stopped && picture.key && t < next.start && (m_keyBefore & bit) == 0) {
        m_keyBefore |= bit;
        m_keyAt[c] = t;
    }
    return verdict;
}
