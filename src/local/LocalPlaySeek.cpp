// The player core's seek: the slider's time found in the playlist's nodes
// and in the node's seconds, and the nearest second that can be read when
// the sought one cannot.
#include "local/LocalPlayCore.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

using namespace BackupFormat;

// The node holding the seek target: backward while the node starts after it,
// then forward while the node ends before it. A target in a gap lands on the
// start of the first node ending after it; the walk stops at the list's ends.
bool CLocalPlayCore::FindNodeForTime()
{
    const auto before = m_cur;
    const int target = m_nSeekTarget;
    // The slider runs over one download: a seek never lands in another that
    // covers the same time.
    const int download = m_cur->nDownloadId;
    while (m_cur->nEntryStart > target && HasPrev() && std::prev(m_cur)->nDownloadId == download)
        --m_cur;
    while (m_cur->nEntryEnd < target && HasNext() && std::next(m_cur)->nDownloadId == download)
        ++m_cur;
    return m_cur == before;
}

// The .vih offsets of the first record of each second of a node: the entry's
// own items only, from its list's start to the first item that names a
// record outside [lower, upper).
std::vector<std::uint32_t> CLocalPlayCore::NodeItems(const PlaylistNode& node, std::uint32_t lower,
                                                     std::uint32_t upper) const
{
    std::vector<std::uint32_t> items;
    LocalIdxEntry e;
    if (!m_set.ReadEntry(node.nEntryIndex, e))
        return items;
    // Two days of seconds at most.
    items = m_set.ReadItems(e.itemPos, 86400 * 2);
    const auto outside =
        std::find_if(items.begin(), items.end(), [&](std::uint32_t at) { return at < lower || at >= upper; });
    items.erase(outside, items.end());
    return items;
}

// The time of the record at `at` when its frame can be shown, else 0.
std::uint32_t CLocalPlayCore::ReadableTime(std::uint32_t at)
{
    if (ReadRecordAt(at) != 0)
        return 0;
    return ReadLE32(m_record + kRecTimeAt);
}

// The sought second cannot be read (the set was cut short or is damaged
// there): the seek lands on the nearest second of the node that can be.
// When the node holds none, the nearest readable second of another node of
// the same set becomes the target, and that node is opened (false).
bool CLocalPlayCore::SeekNearestReadable(const std::vector<std::uint32_t>& items, std::int64_t idx)
{
    const auto n = static_cast<std::int64_t>(items.size());
    for (std::int64_t d = 1; d < n; ++d) {
        for (const std::int64_t i : {idx - d, idx + d}) {
            if (i < 0 || i >= n)
                continue;
            const std::uint32_t at = items[static_cast<std::size_t>(i)];
            if (ReadableTime(at) >= 1) {
                m_pos = at + kRecord;
                return true;
            }
        }
    }
    // The set's other nodes: backward the latest readable second, forward
    // the earliest; the nearer to the target wins.
    struct Found
    {
        Playlist::iterator node;
        std::uint32_t time = 0;
    };
    const std::int64_t target = m_nSeekTarget;
    // `within`: a node starting that far from the target or farther cannot
    // hold a nearer frame.
    auto search = [this, target](Playlist::iterator node, bool backward, std::int64_t within) {
        Found f;
        f.node = node;
        const std::string& path = node->strIdxPath;
        while (backward ? node != m_pList->begin() : std::next(node) != m_pList->end()) {
            node = backward ? std::prev(node) : std::next(node);
            if (node->strIdxPath != path || (!backward && node->nEntryStart - target >= within))
                break;
            const NodeRecords rec = RecordsOf(*node);
            const std::vector<std::uint32_t> its = NodeItems(*node, rec.lower, rec.upper);
            for (std::size_t k = 0; k < its.size(); ++k) {
                const std::uint32_t t = ReadableTime(its[backward ? its.size() - 1 - k : k]);
                if (t >= 1) {
                    f.node = node;
                    f.time = t;
                    return f;
                }
            }
        }
        return f;
    };
    const Found back = search(m_cur, true, 0);
    const Found ahead =
        search(m_cur, false, back.time >= 1 ? target - static_cast<std::int64_t>(back.time) : INT64_MAX);
    const Found* pick = nullptr;
    if (back.time >= 1)
        pick = &back;
    if (ahead.time >= 1 && (!pick || static_cast<std::int64_t>(ahead.time) - target <
                                         target - static_cast<std::int64_t>(back.time)))
        pick = &ahead;
    if (!pick) {
        // Nothing of the set can be read: play goes on past it.
        m_pos = items[static_cast<std::size_t>(idx)] + kRecord;
        return true;
    }
    // A node of another chain brings its own layout and slider range.
    bool sameChain = true;
    if (pick == &back) {
        for (auto it = m_cur; it != back.node; --it)
            sameChain = sameChain && it->bContinuesPrev;
    } else {
        for (auto it = m_cur; it != ahead.node; ++it)
            sameChain = sameChain && it->bContinuesNext;
    }
    m_nSeekTarget = static_cast<int>(pick->time);
    m_cur = pick->node;
    if (!sameChain)
        ChainSetupFor(*m_cur);
    m_bReopen = true;
    return false;
}

bool CLocalPlayCore::SeekInNode()
{
    const PlaylistNode& node = *m_cur;
    const std::vector<std::uint32_t> items = NodeItems(node, m_lower, m_upper);
    if (items.empty()) {
        // Nothing of this node can be sought: on to the next, or stay.
        if (HasNext()) {
            MoveNext();
            return false;
        }
        return true;
    }
    const std::int64_t target = m_nSeekTarget;
    std::int64_t idx =
        std::clamp<std::int64_t>(target - node.nEntryStart, 0, static_cast<std::int64_t>(items.size()) - 1);
    int dir = 0;
    auto take = [this, &items](std::int64_t i) {
        const std::uint32_t at = items[static_cast<std::size_t>(i)];
        const int r = ReadRecordAt(at);
        m_pos = at + kRecord;
        return r;
    };
    for (;;) {
        const int r = take(idx);
        if (r == -2)
            return SeekNearestReadable(items, idx);
        const std::int64_t t = static_cast<std::int64_t>(ReadLE32(m_record + kRecTimeAt));
        if (r != 0 || t < 1) {
            if (idx > 0)
                take(idx - 1);
            return true;
        }
        if (t == target)
            return true;
        if (t < target) {
            if (dir < 0 || idx + 1 >= static_cast<std::int64_t>(items.size())) {
                // The target's second holds no record: the first record after it.
                if (dir < 0)
                    take(idx + 1);
                return true;
            }
            ++idx;
            dir = 1;
        } else {
            if (dir > 0 || idx == 0)
                return true;
            --idx;
            dir = -1;
        }
    }
}

int CLocalPlayCore::SeekToTime()
{
    int expected = 3;
    // The target is taken once: the slider may be pressed again meanwhile.
    if (m_nSeekState.compare_exchange_strong(expected, 4))
        m_nSeekTarget = m_nSeekTime.load();
    if (m_nSeekState != 4)
        return 0;
    m_bRedraw = 1;
    // The position jumps: what the cells show says nothing of where it lands.
    ForgetOnScreen();
    if (!FindNodeForTime()) {
        m_bReopen = true;
        return -1;
    }
    if (!SeekInNode())
        return -1;
    return IsValidVideoSize(m_info.width, m_info.height) ? 0 : 1;
}
