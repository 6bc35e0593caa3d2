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

bool DownloadRange::Surely(const BackupPicture& picture) const
{
    return Holds(picture) && picture.time < Last();
}

void CPictureHabits::See(const BackupPicture& picture)
{
    const unsigned c = picture.channel & 15u;
    const std::uint16_t bit = static_cast<std::uint16_t>(1u << c);
    if ((m_lastSeen & bit) != 0 && m_lastStamp[c] == picture.Stamp())
        m_repeats |= bit;
    m_lastSeen |= bit;
    m_lastStamp[c] = picture.Stamp();
    if (picture.key)
        m_keyed |= bit;
}

CameraHabits CPictureHabits::Now() const
{
    CameraHabits habits;
    habits.keyed = m_keyed.load();
    habits.repeats = m_repeats.load();
    return habits;
}

void CTailJudge::Stopped(const DownloadRange& range, const std::array<std::uint64_t, 16>& stood,
                         std::uint16_t seen, bool exact)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (exact) {
        m_shape.range = range;
        m_shape.stood = stood;
        m_shape.seen = seen;
        m_shape.loose = false;
    } else {
        // Its own stream was never told from the rest before it, which may
        // still be coming too: the rest may be either's.
        if (m_shape.active) {
            m_shape.range.cameras |= range.cameras;
            m_shape.range.start = std::min(m_shape.range.start, range.start);
            m_shape.range.end = std::max(m_shape.range.Last(), range.Last());
        } else {
            m_shape.range = range;
        }
        m_shape.seen = 0;
        m_shape.loose = true;
    }
    m_shape.active = true;
}

void CTailJudge::RestSeen(const BackupPicture& picture)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_shape.active || m_shape.loose)
        return;
    const unsigned c = picture.channel & 15u;
    m_shape.stood[c] = picture.Stamp();
    m_shape.seen |= static_cast<std::uint16_t>(1u << c);
}

bool CTailJudge::Confusable(const DownloadRange& next) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_shape.active)
        return false;
    const DownloadRange& stopped = m_shape.range;
    const std::uint32_t common = stopped.cameras & next.cameras & 0xFFFFu;
    const std::uint32_t ownFloor = next.start > kKeyWindow ? next.start - kKeyWindow : 0;
    for (unsigned c = 0; c < 16; ++c) {
        if ((common & (1u << c)) == 0)
            continue;
        // The rest runs on from where it stood; a camera it had sent nothing
        // of yet may begin at the key picture before its start.
        const std::uint32_t restFloor = !m_shape.loose && (m_shape.seen & (1u << c)) != 0
                                            ? static_cast<std::uint32_t>(m_shape.stood[c] >> 16)
                                        : stopped.start > kKeyWindow ? stopped.start - kKeyWindow
                                                                     : 0;
        if (std::max(restFloor, ownFloor) <= std::min(stopped.Last(), next.Last()))
            return true;
    }
    return false;
}

RestShape CTailJudge::Shape() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_shape;
}
