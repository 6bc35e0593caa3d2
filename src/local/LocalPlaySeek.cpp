// The player core's seek: the slider's time found in the playlist's nodes
// and in the node's seconds, and the nearest second that can be read when
// the sought one cannot.
#include "local/LocalPlayCore.h"

#include "local/LocalPlayCutEnds.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

using namespace BackupFormat;

// The node holding the seek target: backward while the node starts after it
// (or the one before ends at it), then forward while the node ends before
// it. A target in a gap lands on the start of the first node ending after
// it; the walk stops at the list's ends and at the download's.
bool CLocalPlayCore::FindNodeForTime()
{
    const auto before = m_cur;
    const int target = m_nSeekTarget;
    // The slider runs over one download: a seek never lands in another that
    // covers the same time. Play may have crossed out of it just before the
    // click was taken: the seek goes back into it.
    const int download = m_nSliderDownload;
    if (m_cur->nDownloadId != download) {
        if (HasPrev() && std::prev(m_cur)->nDownloadId == download)
            --m_cur;
        else if (HasNext() && std::next(m_cur)->nDownloadId == download)
            ++m_cur;
    }
    while (m_cur->nEntryStart > target && HasPrev() && std::prev(m_cur)->nDownloadId == download)
        --m_cur;
    // A second two entries share is sought from its first picture, in the
    // earlier one, wherever the seek comes from.
    while (m_cur != m_pList->begin() && std::prev(m_cur)->nDownloadId == download &&
           std::prev(m_cur)->nEntryEnd >= target && std::prev(m_cur)->nCutKind < 2)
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

// The node next to `it` in the play's order, made when the list ends there;
// the list's end when there is none.
Playlist::iterator CLocalPlayCore::Neighbour(Playlist::iterator it, bool forward) const
{
    if (forward) {
        const auto next = std::next(it);
        return next != m_pList->end() || Grow(true) ? std::next(it) : m_pList->end();
    }
    return it != m_pList->begin() || Grow(false) ? std::prev(it) : m_pList->end();
}

// The sought second cannot be read (the set was cut short or is damaged
// there): the seek lands on the nearest second of the node that can be,
// else of another node of its set, else of a set before (or, with none
// before, after) it in its download; those are opened and looked in from
// their end (start) on. `m_nSeekWay` keeps a look that left the set to that
// way. Never outside the download: the slider spans it alone.
CLocalPlayCore::SeekLanding CLocalPlayCore::SeekNearestReadable(const std::vector<std::uint32_t>& items,
                                                                std::int64_t idx)
{
    const auto n = static_cast<std::int64_t>(items.size());
    for (std::int64_t d = 1; d < n; ++d) {
        for (const std::int64_t i : {idx - d, idx + d}) {
            if (i < 0 || i >= n || (m_nSeekWay < 0 && i > idx) || (m_nSeekWay > 0 && i < idx))
                continue;
            const std::uint32_t at = items[static_cast<std::size_t>(i)];
            if (ReadableTime(at) >= 1) {
                m_pos = at + kRecord;
                return SeekLanding::Landed;
            }
        }
    }
    // The set's other nodes: backward the latest readable second, forward
    // the earliest; the nearer to the target wins.
    struct Found
    {
        Playlist::iterator node;
        std::uint32_t time = 0;
        // The first node that way of another set of the download, unlooked.
        Playlist::iterator otherSet;
    };
    const std::int64_t target = m_nSeekTarget;
    const int download = m_cur->nDownloadId;
    // `within`: a node starting that far from the target or farther cannot
    // hold a nearer frame.
    auto search = [this, target, download](Playlist::iterator node, bool backward, std::int64_t within) {
        Found f;
        f.node = node;
        f.otherSet = m_pList->end();
        const std::string path = node->strIdxPath;
        for (;;) {
            node = Neighbour(node, !backward);
            if (node == m_pList->end() || node->nDownloadId != download)
                break;
            if (node->strIdxPath != path) {
                f.otherSet = node;
                break;
            }
            if (!backward && node->nEntryStart - target >= within)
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
    Found back, ahead;
    back.otherSet = ahead.otherSet = m_pList->end();
    if (m_nSeekWay <= 0)
        back = search(m_cur, true, 0);
    if (m_nSeekWay >= 0)
        ahead =
            search(m_cur, false, back.time >= 1 ? target - static_cast<std::int64_t>(back.time) : INT64_MAX);
    const Found* pick = nullptr;
    if (back.time >= 1)
        pick = &back;
    if (ahead.time >= 1 && (!pick || static_cast<std::int64_t>(ahead.time) - target <
                                         target - static_cast<std::int64_t>(back.time)))
        pick = &ahead;
    if (!pick) {
        // Nothing of the set can be read: the next set of the download that
        // way is looked in from its near end.
        const bool backward = back.otherSet != m_pList->end();
        const Playlist::iterator other = backward ? back.otherSet : ahead.otherSet;
        if (other == m_pList->end())
            return SeekLanding::Nothing;
        m_nSeekWay = backward ? -1 : 1;
        pick = backward ? &back : &ahead;
        back.node = ahead.node = other;
        back.time = static_cast<std::uint32_t>(other->nEntryEnd);
        ahead.time = static_cast<std::uint32_t>(other->nEntryStart);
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
    return SeekLanding::Reopen;
}

// A seek that asked for a time a set cut short no longer holds landed on the
// nearest one it does: the line says how far the set reaches, so that a
// clock short of where the slider was clicked is never left unsaid.
void CLocalPlayCore::TellSeekInLost(std::uint32_t landed)
{
    const std::int64_t asked = m_nSeekAsked;
    const PlaylistNode& node = *m_cur;
    if (asked > landed && node.nSetReach != 0 && asked > node.nSetReach) {
        m_sink.ReportPlayCut({PlayedSetName(node.strIdxPath), node.nSetReach});
        return;
    }
    if (asked >= landed || m_cur == m_pList->begin())
        return;
    const PlaylistNode& before = *std::prev(m_cur);
    if (before.nDownloadId == node.nDownloadId && before.strIdxPath != node.strIdxPath &&
        before.nSetReach != 0 && asked > before.nSetReach)
        m_sink.ReportPlayCut(
            {PlayedSetName(before.strIdxPath), before.nSetReach, LocalPlayCut::Then::PlaysFrom, landed});
}

CLocalPlayCore::SeekLanding CLocalPlayCore::SeekInNode()
{
    const PlaylistNode& node = *m_cur;
    const std::vector<std::uint32_t> items = NodeItems(node, m_lower, m_upper);
    // Nothing of this node can be sought: the nearest that can be, in its
    // download.
    if (items.empty())
        return SeekNearestReadable(items, 0);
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
            return SeekLanding::Landed;
        }
        if (t == target)
            return SeekLanding::Landed;
        if (t < target) {
            if (dir < 0 || idx + 1 >= static_cast<std::int64_t>(items.size())) {
                // The target's second holds no record: the first record after it.
                if (dir < 0)
                    take(idx + 1);
                return SeekLanding::Landed;
            }
            ++idx;
            dir = 1;
        } else {
            if (dir > 0 || idx == 0)
                return SeekLanding::Landed;
            --idx;
            dir = -1;
        }
    }
}

int CLocalPlayCore::SeekToTime()
{
    int expected = 3;
    // The target is taken once: the slider may be pressed again meanwhile.
    if (m_nSeekState.compare_exchange_strong(expected, 4)) {
        m_nSeekTarget = m_nSeekAsked = m_nSeekTime.load();
        m_nSeekWay = 0;
        // Play stands elsewhere now: an end it paused at is told again.
        m_pToldAt = nullptr;
    }
    if (m_nSeekState != 4)
        return 0;
    m_bRedraw = 1;
    // The position jumps: what the cells show says nothing of where it lands.
    ForgetOnScreen();
    if (!FindNodeForTime()) {
        m_bReopen = true;
        return -1;
    }
    switch (SeekInNode()) {
    case SeekLanding::Reopen:
        m_bReopen = true;
        return -1;
    case SeekLanding::Nothing:
        // Nothing of the download can be read: play goes on from this
        // node's end as from any other.
        m_pos = m_upper;
        m_nSeekState = 0;
        return 1;
    case SeekLanding::Landed:
        break;
    }
    TellSeekInLost(ReadLE32(m_record + kRecTimeAt));
    // Fast play shows each camera's first key picture where the seek lands,
    // whatever it thinned before.
    m_skip.fill(INT_MAX);
    return IsValidVideoSize(m_info.width, m_info.height) ? 0 : 1;
}
