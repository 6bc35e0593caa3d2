/*
 * Reads a download request's camera mask and time range, and filters the pictures of its stream
 * against them. A camera's stream may still begin at a key picture before the start.
 */
#include "net/DownloadRange.h"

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
    // An end of 0, or one before the start, means no end: start 100 and end 50 give the largest
    // time.
    return end == 0 || end < start ? std::numeric_limits<std::uint32_t>::max() : end;
}

bool DownloadRange::Holds(const BackupPicture& picture, std::uint32_t early) const
{
    if ((cameras & (1u << (picture.channel & 15))) == 0)
        return false;
    // With start 1000 and early 60, a picture at 950 passes this test and one at 930 does not.
    if (picture.time < start && start - picture.time > early)
        return false;
    return picture.time <= Last();
}

bool CRangeGuard::Passes(const BackupPicture& picture)
{
    const unsigned c = picture.channel & 15u;
    const auto bit = static_cast<std::uint16_t>(1u << c);
    if (!m_range.Holds(picture, kKeyWindow)) {
        // Before the window, only the camera's first run: its key picture,
        // and what follows it up to the start.
        const bool asked = m_range.Holds(picture, picture.time < m_range.start ? m_range.start - picture.time : 0);
        const bool beginsRun = picture.key && (m_passed & bit) == 0;
        const bool inRun = !picture.key && (m_passed & bit) != 0 && (m_broken & bit) == 0 &&
                           m_lastTime[c] < m_range.start;
        if (!(asked && (beginsRun || inRun))) {
            // What follows of its run cannot be decoded without it.
            m_broken |= bit;
            return false;
        }
    }
    m_passed |= bit;
    m_lastTime[c] = picture.time;
    // A key picture lets the camera's run be decoded again.
    if (picture.key)
        m_broken &= static_cast<std::uint16_t>(~bit);
    return true;
}
