#include "local/LocalPlaylist.h"

#include "local/LocalFolderEnds.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

using namespace BackupFormat;

std::vector<LocalPlaySet> OrderAndChainSets(std::vector<LocalSetRef> sets)
{
    std::stable_sort(sets.begin(), sets.end(),
                     [](const LocalSetRef& a, const LocalSetRef& b) { return a.firstTime < b.firstTime; });
    // Chaining: a set with an end stamp pulls the first later set whose start
    // stamp equals it to the place right after it.
    for (std::size_t i = 0; i + 1 < sets.size(); ++i) {
        if (sets[i].endStamp == 0)
            continue;
        for (std::size_t j = i + 1; j < sets.size(); ++j) {
            if (sets[j].startStamp == sets[i].endStamp) {
                if (j != i + 1) {
                    LocalSetRef moved = std::move(sets[j]);
                    sets.erase(sets.begin() + static_cast<std::ptrdiff_t>(j));
                    sets.insert(sets.begin() + static_cast<std::ptrdiff_t>(i + 1), std::move(moved));
                }
                break;
            }
        }
    }
    std::vector<LocalPlaySet> out(sets.size());
    for (std::size_t i = 0; i < sets.size(); ++i) {
        out[i].ref = std::move(sets[i]);
    }
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (i > 0 && out[i].ref.startStamp != 0 && out[i].ref.startStamp == out[i - 1].ref.endStamp)
            out[i].continuesPrev = true;
        if (i + 1 < out.size() && out[i].ref.endStamp != 0 &&
            out[i].ref.endStamp == out[i + 1].ref.startStamp)
            out[i].continuesNext = true;
    }
    return out;
}

namespace {

struct NodeValues
{
    int entryIndex = 0;
    std::int64_t entryStart = 0, playStart = 0, entryEnd = 0;
    std::uint32_t firstPlay = 0, entryFirst = 0, entryEndRec = 0;
    std::uint32_t mask = 0;
    bool audio = false;
    bool contPrev = false, contNext = false;
    int cut = 0;
};

void AddPlaylistNode(Playlist& list, const CLocalFileSet& set, const NodeValues& v)
{
    PlaylistNode& n = list.emplace_back();
    n.bAudio = v.audio ? 1 : 0;
    n.nEntryIndex = v.entryIndex;
    n.strIdxPath = set.IdxPath();
    n.strVihPath = set.VihPath();
    n.strVidPath = set.VidPath();
    n.nEntryStart = static_cast<int>(v.entryStart);
    n.nPlayStart = static_cast<int>(v.playStart);
    n.nEntryEnd = static_cast<int>(v.entryEnd);
    n.nFirstPlayRecord = static_cast<int>(v.firstPlay);
    n.nChannelMask = v.mask;
    n.nAudioSelection = v.audio ? 1 : 0;
    n.nEntryFirstRecord = static_cast<int>(v.entryFirst);
    n.nEntryRecordsEnd = static_cast<int>(v.entryEndRec);
    n.nCutKind = v.cut;
    n.bContinuesPrev = v.contPrev ? 1 : 0;
    n.bContinuesNext = v.contNext ? 1 : 0;
}

// Walks the entry's second items from its first until the predicate accepts a
// record's time. Gives the record's offset and time; a walk that finds none
// (or reads nothing) gives the end of the entry's records and its end time.
template <class Accept>
void WalkItems(const CLocalFileSet& set, const LocalIdxEntry& e, std::uint32_t recordsEnd, Accept accept,
               std::uint32_t& offset, std::int64_t& time)
{
    offset = recordsEnd;
    time = e.end;
    std::uint8_t record[kPrefixSize];
    for (std::uint64_t pos = e.itemPos;; pos += kItemSize) {
        std::uint32_t at = 0;
        if (!set.ReadItem(pos, at) || at >= recordsEnd || !set.ReadRecord(at, record))
            return;
        const std::int64_t t = ReadLE32(record + kRecTimeAt);
        if (accept(t)) {
            offset = at;
            time = t;
            return;
        }
    }
}

struct BuildState
{
    bool startFound = false;
    bool endFound = false;
};

enum class SetBuilt
{
    Nodes,   // the set was read (it may have added no node)
    Skipped, // its files cannot be read: told
    Foreign, // another model's set: left out without a word
};

// Two neighbouring nodes continue each other when they belong to one
// download: its entries, and the sets a split wrote, play as one recording
// however its segments lie in time.
void JoinSeam(PlaylistNode& a, PlaylistNode& b)
{
    const BYTE same = a.nDownloadId == b.nDownloadId ? 1 : 0;
    a.bContinuesNext = same;
    b.bContinuesPrev = same;
}

// `found`: the set as its ends say (looked at here when no look has yet).
SetBuilt AddSetNodes(const LocalPlaySet& ps, bool isLast, const LocalPlayRequest& rq, BuildState& st,
                     const LocalDownloadOf& download, Playlist& list, LocalSetRef* found = nullptr)
{
    CLocalFileSet set;
    LocalSetFault fault = set.OpenFiles(ps.ref.idxPath);
    if (fault == LocalSetFault::None)
        fault = set.Validate(LocalFamilyFile::Vid);
    if (fault == LocalSetFault::Family)
        return SetBuilt::Foreign;
    if (fault != LocalSetFault::None)
        return SetBuilt::Skipped;
    // The folder's views show what its ends say from now on, and so does
    // this Play: a set whose .vid ends early (under a whole index) ends its
    // entries where its frames do, so that a start in what is lost is
    // played from the footage after it, and told.
    const LocalSetRef truth = ps.ref.endsChecked ? ps.ref : LookAtSetEnds(ps.ref, &set);
    if (found)
        *found = truth;
    const bool endsEarly = truth.cut && !set.IsCut();
    const std::int64_t reached = truth.lastTime;
    const int n = set.EntryCount();
    const std::vector<std::uint32_t> bounds = set.EntryRecordBounds();
    const std::int64_t start = rq.nStart;
    const std::int64_t end = rq.nEnd;
    int made = 0;
    for (int k = 0; k < n; ++k) {
        LocalIdxEntry e;
        std::uint32_t firstItem = 0;
        if (!set.ReadEntry(k, e))
            break;
        // A slot past the entries the writer filled has no items.
        if (!set.ReadItem(e.itemPos, firstItem))
            continue;
        NodeValues v;
        v.entryIndex = k;
        v.entryStart = e.start;
        v.entryEnd = e.end;
        v.mask = e.channelMask;
        v.audio = (e.audioWord & 1) != 0;
        v.entryFirst = bounds[static_cast<std::size_t>(k)];
        v.entryEndRec = bounds[static_cast<std::size_t>(k) + 1];
        if (endsEarly) {
            if (v.entryStart > reached)
                continue;
            if (v.entryEnd > reached) {
                // The entry's records end before the first second whose
                // frames are lost.
                std::int64_t t = 0;
                WalkItems(
                    set, e, v.entryEndRec, [reached](std::int64_t rt) { return rt > reached; }, v.entryEndRec,
                    t);
                v.entryEnd = reached;
            }
        }
        // Every entry of a set continues the one before it; the set's first
        // and last continue a split's other sets.
        v.contPrev = made > 0 || ps.continuesPrev;
        v.contNext = true;
        v.playStart = e.start;
        v.firstPlay = v.entryFirst;
        if (rq.nSearchMode == 0) {
            if (!st.startFound && v.entryStart <= start && start <= v.entryEnd) {
                st.startFound = true;
                std::int64_t t = 0;
                WalkItems(
                    set, e, v.entryEndRec, [start](std::int64_t rt) { return rt >= start; }, v.firstPlay, t);
                v.playStart = start;
            }
            v.cut = 0;
        } else {
            if (!(v.entryStart < end && v.entryEnd > start))
                continue;
            if (!st.startFound && v.entryStart <= start) {
                st.startFound = true;
                WalkItems(
                    set, e, v.entryEndRec, [start](std::int64_t rt) { return rt >= start; }, v.firstPlay,
                    v.playStart);
                v.cut = 2;
            } else if (!st.endFound && (end <= v.entryEnd || (isLast && k == n - 1))) {
                st.endFound = true;
                if (end > v.entryEnd) {
                    v.playStart = v.entryEnd;
                    v.firstPlay = v.entryEndRec;
                } else {
                    WalkItems(
                        set, e, v.entryEndRec, [end](std::int64_t rt) { return rt > end; }, v.firstPlay,
                        v.playStart);
                }
                v.cut = 3;
            } else {
                v.cut = 1;
            }
        }
        AddPlaylistNode(list, set, v);
        PlaylistNode& node = list.back();
        node.nDownloadStart = download.start;
        node.nDownloadEnd = download.end;
        node.nDownloadId = download.id;
        node.nDownloadMask = download.mask;
        node.nSetReach = truth.cut && !truth.writing ? truth.lastTime : 0;
        ++made;
    }
    if (made > 0)
        list.back().bContinuesNext = ps.continuesNext ? 1 : 0;
    return SetBuilt::Nodes;
}

// An entry of the request's playlist: every entry from a start time, only
// those overlapping the range in mode 1.
bool EntryMakesNode(const LocalIdxEntry& e, const LocalPlayRequest& rq)
{
    if (rq.nSearchMode == 0)
        return true;
    const std::int64_t s = e.start, t = e.end;
    return s < rq.nEnd && t > rq.nStart;
}

// Playback begins at the first node that does not end before the start. A
// node that ends in the start's own second holds pictures of that second (a
// recorder's segment may last less than a second): it is played from them.
bool BeginsPlay(int entryStart, int entryEnd, std::int64_t start)
{
    return entryStart > start || entryEnd >= start;
}

Playlist::iterator FirstToPlay(Playlist& list, Playlist::iterator from, std::int64_t start)
{
    while (from != list.end() && !BeginsPlay(from->nEntryStart, from->nEntryEnd, start))
        ++from;
    return from;
}

} // namespace

const PlaylistNode& Playlist::front() const
{
    if (feed) {
        std::lock_guard<std::mutex> hold(feed->Lock());
        return std::list<PlaylistNode>::front();
    }
    return std::list<PlaylistNode>::front();
}

PlaylistNode& Playlist::front()
{
    return const_cast<PlaylistNode&>(static_cast<const Playlist*>(this)->front());
}

CLocalPlaylistFeed::CLocalPlaylistFeed(std::vector<LocalPlaySet> sets, const LocalPlayRequest& request,
                                       const std::string& chosen)
    : m_sets(std::move(sets)), m_request(request), m_chosenName(chosen)
{
    const std::size_t n = m_sets.size();
    m_chosen = n;
    for (std::size_t i = 0; i < n && !chosen.empty(); ++i) {
        if (m_sets[i].ref.name == chosen) {
            m_chosen = i;
            break;
        }
    }
    m_flagsBefore.resize(n);
    m_download.assign(n, LocalDownloadOf());
    // The builders' flags as each set begins, from the entries alone: the
    // first set that holds the start (and in mode 1 the end) takes it.
    BuildState st;
    const std::int64_t start = request.nStart, end = request.nEnd;
    std::size_t first = 0; // the first set of the current download
    bool haveFirst = false;
    int downloadStart = 0, downloadEnd = 0;
    std::uint32_t downloadMask = 0;
    for (std::size_t i = 0; i < n; ++i) {
        m_flagsBefore[i] = {st.startFound, st.endFound};
        // A chosen set takes the start whatever other download holds the
        // same time.
        if (m_chosen < n && i != m_chosen)
            m_flagsBefore[i].startFound = true;
        else if (i == m_chosen)
            m_flagsBefore[i].startFound = false;
        const auto& table = m_sets[i].ref.table;
        const std::size_t count = table ? table->size() : 0;
        for (std::size_t k = 0; k < count; ++k) {
            const LocalIdxEntry& e = (*table)[k];
            if (!EntryMakesNode(e, request))
                continue;
            const std::int64_t es = e.start, ee = e.end;
            if (request.nSearchMode == 0) {
                if (!st.startFound && es <= start && start <= ee)
                    st.startFound = true;
            } else if (!st.startFound && es <= start) {
                st.startFound = true;
            } else if (!st.endFound && (end <= ee || (i + 1 == n && k + 1 == count))) {
                st.endFound = true;
            }
            downloadMask |= e.channelMask;
            const int s = static_cast<int>(e.start), t = static_cast<int>(e.end);
            if (!m_anyNode || m_latest < std::max(s, t))
                m_latest = std::max(s, t);
            m_anyNode = true;
            if (!haveFirst) {
                downloadStart = s;
                haveFirst = true;
            }
            downloadEnd = t;
        }
        // A download ends with the set that does not continue into the next.
        if (!m_sets[i].continuesNext) {
            LocalDownloadOf d;
            if (haveFirst) {
                d.start = downloadStart;
                d.end = downloadEnd;
            }
            d.id = static_cast<int>(first);
            d.mask = downloadMask;
            d.firstSet = first;
            d.endSet = i + 1;
            for (std::size_t j = first; j <= i; ++j)
                m_download[j] = d;
            first = i + 1;
            haveFirst = false;
            downloadMask = 0;
        }
    }
}

bool CLocalPlaylistFeed::AddSet(std::size_t i, Playlist& list, bool front)
{
    BuildState st{m_flagsBefore[i].startFound, m_flagsBefore[i].endFound};
    // The set as listed: its ends may hold less.
    const std::shared_ptr<const std::vector<LocalIdxEntry>> listed = m_sets[i].ref.table;
    Playlist made;
    LocalSetRef found;
    const SetBuilt built =
        AddSetNodes(m_sets[i], i + 1 == m_sets.size(), m_request, st, m_download[i], made, &found);
    // What its ends say holds for the rest of this Play.
    if (built == SetBuilt::Nodes)
        m_sets[i].ref = std::move(found);
    if (built == SetBuilt::Skipped && m_skipped.empty() && !m_skipTold)
        m_skipped = m_sets[i].ref.name;
    // A set cut short to nothing of the request makes no node, so play
    // never stands at its end: it is told as play passes it, when the
    // request plays any time it lists. Whether it does is read only then.
    const LocalSetRef& ref = m_sets[i].ref;
    if (made.empty()) {
        const auto plays = [this](const LocalIdxEntry& e) { return EntryMakesNode(e, m_request); };
        if (built == SetBuilt::Nodes && ref.cut && !ref.writing && listed &&
            std::any_of(listed->begin(), listed->end(), plays))
            m_cutPassed.push_back({ref.name, ref.lastTime});
        return false;
    }
    const auto at = front ? list.begin() : list.end();
    if (at != list.end())
        JoinSeam(made.back(), *at);
    if (at != list.begin())
        JoinSeam(*std::prev(at), made.front());
    list.std::list<PlaylistNode>::splice(at, made);
    return true;
}

LocalPlaylistResult CLocalPlaylistFeed::Start(Playlist& list)
{
    std::lock_guard<std::mutex> hold(m_lock);
    list.std::list<PlaylistNode>::clear();
    LocalPlaylistResult result;
    result.current = list.end();
    // The set that holds the first node to play, by its entries.
    const std::int64_t start = m_request.nStart;
    std::size_t c = m_chosen;
    for (std::size_t i = 0; i < m_sets.size() && c == m_sets.size(); ++i) {
        const auto& table = m_sets[i].ref.table;
        for (std::size_t k = 0; table && k < table->size(); ++k) {
            const LocalIdxEntry& e = (*table)[k];
            if (EntryMakesNode(e, m_request) &&
                BeginsPlay(static_cast<int>(e.start), static_cast<int>(e.end), start)) {
                c = i;
                break;
            }
        }
    }
    m_lo = m_hi = c;
    // A chosen set's download is all that plays: its split's other sets, and
    // nothing of another download however near in time.
    m_loLimit = 0;
    m_hiLimit = m_sets.size();
    if (m_chosen < m_sets.size()) {
        m_loLimit = m_download[m_chosen].firstSet;
        m_hiLimit = m_download[m_chosen].endSet;
    }
    // A chosen set that cannot be read (or is gone) is told; no other
    // footage takes its place.
    if (!m_chosenName.empty() && m_chosen == m_sets.size() && !m_skipTold)
        m_skipped = m_chosenName;
    if (c < m_sets.size() && c == m_chosen) {
        AddSet(m_hi++, list, false);
        result.current = FirstToPlay(list, list.begin(), start);
    }
    while (m_hi < m_sets.size() && result.current == list.end() && m_chosenName.empty()) {
        const auto before = list.empty() ? list.end() : std::prev(list.end());
        AddSet(m_hi++, list, false);
        result.current = FirstToPlay(list, before == list.end() ? list.begin() : std::next(before), start);
    }
    // The set that lists the start among the times it lost: the operator is
    // told that play begins in the footage after it. A set that holds the
    // start plays it, and is told as play reaches its end.
    for (std::size_t i = m_loLimit; i < m_hiLimit && result.cutSet.empty(); ++i) {
        const LocalSetRef& ref = m_sets[i].ref;
        const bool lists = static_cast<std::int32_t>(ref.firstTime) <= start &&
                           start <= static_cast<std::int32_t>(std::max(ref.lastTime, ref.listedLastTime));
        const bool holds = start <= static_cast<std::int32_t>(ref.lastTime);
        if ((m_chosen == m_sets.size() || i == m_chosen) && lists && !holds && ref.cut && !ref.writing) {
            result.cutSet = ref.name;
            result.cutReach = ref.lastTime;
        }
    }
    // What Start passed lies before where play begins.
    m_cutPassed.clear();
    // What Start meets is told as play begins, or by the caller when nothing
    // plays; the feed tells only what it meets later.
    if (!m_skipped.empty()) {
        result.skipped = 1;
        result.firstSkipped = std::exchange(m_skipped, std::string());
        m_skipTold = true;
    }
    m_startCut = LocalPlayCut();
    m_startSkipped.clear();
    if (result.current != list.end()) {
        if (!result.cutSet.empty())
            m_startCut = {result.cutSet, result.cutReach, LocalPlayCut::Then::PlaysFrom,
                          static_cast<std::uint32_t>(result.current->nPlayStart)};
        m_startSkipped = result.firstSkipped;
    }
    return result;
}

LocalPlaylistResult CLocalPlaylistFeed::All(Playlist& list)
{
    list.clear();
    LocalPlaylistResult result;
    BuildState state;
    for (std::size_t i = 0; i < m_sets.size(); ++i) {
        Playlist made;
        if (AddSetNodes(m_sets[i], i + 1 == m_sets.size(), m_request, state, m_download[i], made) ==
            SetBuilt::Skipped) {
            if (result.skipped++ == 0)
                result.firstSkipped = m_sets[i].ref.name;
        }
        if (!made.empty() && !list.empty())
            JoinSeam(list.back(), made.front());
        list.std::list<PlaylistNode>::splice(list.end(), made);
    }
    m_lo = m_loLimit = 0;
    m_hi = m_hiLimit = m_sets.size();
    result.current = FirstToPlay(list, list.begin(), m_request.nStart);
    return result;
}

bool CLocalPlaylistFeed::Grow(Playlist& list, bool forward)
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (forward) {
        while (m_hi < m_hiLimit)
            if (AddSet(m_hi++, list, false))
                return true;
        return false;
    }
    while (m_lo > m_loLimit)
        if (AddSet(--m_lo, list, true))
            return true;
    return false;
}

bool CLocalPlaylistFeed::AnyNodeAfter(int t) const
{
    return m_anyNode && t < m_latest;
}

std::vector<LocalPlayCut> CLocalPlaylistFeed::TakePassedCut()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return std::exchange(m_cutPassed, {});
}

LocalPlayCut CLocalPlaylistFeed::StartCut() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_startCut;
}

std::string CLocalPlaylistFeed::StartSkipped() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_startSkipped;
}

std::string CLocalPlaylistFeed::TakeSkipped()
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_skipped.empty())
        return {};
    m_skipTold = true;
    return std::exchange(m_skipped, std::string());
}

LocalPlaylistResult BuildLocalPlaylist(const std::vector<LocalPlaySet>& sets, const LocalPlayRequest& request,
                                       Playlist& list)
{
    CLocalPlaylistFeed feed(sets, request);
    return feed.All(list);
}

LocalPlaylistResult StartLocalPlaylist(std::vector<LocalPlaySet> sets, const LocalPlayRequest& request,
                                       Playlist& list, const std::string& chosen)
{
    list.clear();
    auto feed = std::make_shared<CLocalPlaylistFeed>(std::move(sets), request, chosen);
    LocalPlaylistResult result = feed->Start(list);
    list.feed = std::move(feed);
    return result;
}
