#include "net/DownloadRange.h"

#include <algorithm>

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

bool DownloadRange::Holds(const BackupPicture& picture, std::uint32_t keySpacing) const
{
    if ((cameras & (1u << (picture.channel & 15))) == 0)
        return false;
    if (picture.time < start && start - picture.time > keySpacing)
        return false;
    // The end second itself is the range's: a recorder may send it.
    return end == 0 || end < start || picture.time <= end;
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
    if ((m_keySeen & bit) != 0 && picture.time >= m_lastKey[c] && picture.time - m_lastKey[c] <= kLongest) {
        const std::uint32_t gap = picture.time - m_lastKey[c];
        m_nSpacing = m_bKnown ? std::max(m_nSpacing, gap) : gap;
        m_bKnown = true;
    }
    m_keySeen |= bit;
    m_lastKey[c] = picture.time;
}
