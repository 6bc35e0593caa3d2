#include "local/LocalPlayCore.h"

#include "local/LocalPlayCutEnds.h"
#include "local/LocalPlaylist.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>
#include <utility>

using namespace BackupFormat;

namespace {
constexpr int kRecord = static_cast<int>(kPrefixSize);
constexpr int kWorkerRoom = 2 + 10; // a worker's count is 2 + the frames waiting
constexpr std::int64_t kGapCutMs = 3000;
// The longest a recorder leaves between two pictures of a recording
// channel: one a second at its lowest rate.
constexpr std::int64_t kSlowestPeriodMs = 1000;
// Channels written side by side may stamp their pictures a little out of
// order.
constexpr std::int64_t kJoinJitterMs = 200;
constexpr std::uint32_t kAudioAreaStart = 1536;
constexpr std::uint32_t kAudioChannelStride = 512;
constexpr std::size_t kInitialFrameBuffer = 64 * 1024; // most recorded frames fit

// A difference of two recorder times for the slider: times from a file may
// lie anywhere in 32 bits.
int TimeDiff(std::int64_t a, std::int64_t b)
{
    return static_cast<int>(std::clamp<std::int64_t>(a - b, INT32_MIN, INT32_MAX));
}

// Whether a download runs on in time into its neighbour in play order: the
// neighbour lies wholly after it (`forward`) or before it, and records the
// same cameras. Play from a time goes on into such a download as into the
// next part of one recording.
bool RunsOnInTime(const PlaylistNode& from, const PlaylistNode& to, bool forward)
{
    if (from.nDownloadMask != to.nDownloadMask || from.nDownloadMask == 0)
        return false;
    return forward ? to.nDownloadStart >= from.nDownloadEnd : to.nDownloadEnd <= from.nDownloadStart;
}

} // namespace

// ---------------------------------------------------------------------------
// CLocalSteadyClock

std::int64_t CLocalSteadyClock::NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void CLocalSteadyClock::WaitFor(int ms)
{
    std::unique_lock<std::mutex> lock(m_lock);
    m_cv.wait_for(lock, std::chrono::milliseconds(std::max(ms, 0)), [this] { return m_bWoken; });
    m_bWoken = false;
}

void CLocalSteadyClock::Wake()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_bWoken = true;
    }
    m_cv.notify_all();
}

// ---------------------------------------------------------------------------
// CLocalPlayCore

CLocalPlayCore::CLocalPlayCore(ILocalPlaySink& sink, ILocalPlayClock& clock)
    : m_sink(sink), m_clock(clock), m_frameBuffer(kInitialFrameBuffer)
{
}

CLocalPlayCore::~CLocalPlayCore()
{
    End();
    CloseAudio();
}

void CLocalPlayCore::SetPlaylist(Playlist* list, Playlist::iterator current)
{
    m_pList = list;
    m_cur = current;
}

bool CLocalPlayCore::HasNext() const
{
    if (!m_pList || m_cur == m_pList->end())
        return false;
    return std::next(m_cur) != m_pList->end() || Grow(true);
}

bool CLocalPlayCore::HasPrev() const
{
    return m_pList && (m_cur != m_pList->begin() || Grow(false));
}

// The next set's nodes, when the list has a feed that holds more that way.
bool CLocalPlayCore::Grow(bool forward) const
{
    if (!m_pList->feed)
        return false;
    const bool grown = m_pList->feed->Grow(*m_pList, forward);
    const std::string skipped = m_pList->feed->TakeSkipped();
    if (!skipped.empty() && !m_bSkipReported) {
        m_bSkipReported = true;
        m_sink.ReportSkippedSet(skipped);
    }
    // The nodes just made are where play goes on past the sets it passed.
    const PlaylistNode* next = grown ? (forward ? &m_pList->back() : &m_pList->front()) : nullptr;
    CLocalCutEnds::Passed(m_pList->feed->TakePassedCut(), next, forward, m_sink);
    return grown;
}

// Whether play may go on from the current node into its neighbour (which
// exists). Within a download it always may, and into a download that runs
// on in time on the same cameras. Into another (one covering time already
// shown, or other cameras under the same numbers, such as another
// recorder's) only after play has paused at this end and said which comes
// next (TellNextDownload).
bool CLocalPlayCore::MayCross(bool forward) const
{
    const PlaylistNode& next = forward ? *std::next(m_cur) : *std::prev(m_cur);
    if (next.nDownloadId == m_cur->nDownloadId)
        return true;
    // The step that settles a pause at an end stays in its download.
    if (m_bSettling)
        return false;
    if (RunsOnInTime(*m_cur, next, forward))
        return true;
    return m_pToldAt == &*m_cur && m_bToldForward == forward;
}

// Play pauses at this end of a download and says which comes next that way:
// the next command that way goes on into it.
void CLocalPlayCore::TellNextDownload(bool forward)
{
    const PlaylistNode& next = forward ? *std::next(m_cur) : *std::prev(m_cur);
    m_pToldAt = &*m_cur;
    m_bToldForward = forward;
    // What the operator played with: the next Play goes on with it.
    const int state = m_nPlayState;
    if (state == 2 || state == 3 || state == 10 || state == 11) {
        m_nToldSpeed = m_nSpeed.load();
        m_nToldState = state;
    }
    m_sink.ReportNextDownload(PlayedSetName(next.strIdxPath), next.nDownloadStart, next.nDownloadEnd,
                              forward);
}

// Play stops where it stands, saying why (`tell`), unless a command came
// since this pass began: the operator's command then holds, and nothing is
// said. The words and the pause go to the window in the order of the
// commands, so that a command never takes away the words of a pause that
// comes after it, nor leaves those of one it ended. `command`: by the pause
// command, else (a step's end) the state alone.
bool CLocalPlayCore::PauseHere(const std::function<void()>& tell, bool command)
{
    std::lock_guard<std::mutex> hold(m_csCommand);
    if (m_nPlayState != m_nPassState)
        return false;
    tell();
    if (command)
        ApplyCommand(4);
    else
        m_nPlayState = 4;
    return true;
}

// The first frame shown past a recorded segment's join decides whether the
// pace goes on or is set afresh (ContinuesPace).
void CLocalPlayCore::MoveNext()
{
    // A seek goes where the operator took it, past any end.
    if (m_nSeekState == 0)
        CLocalCutEnds::Crossed(*m_cur, *std::next(m_cur), true, m_sink);
    ++m_cur;
    m_bReopen = true;
    m_bAtJoin = true;
}

void CLocalPlayCore::MovePrev()
{
    --m_cur;
    if (m_nSeekState == 0)
        CLocalCutEnds::Crossed(*std::next(m_cur), *m_cur, false, m_sink);
    m_bReopen = true;
    m_bAtJoin = true;
}

bool CLocalPlayCore::Begin()
{
    // A stop asked for before the run began (the player's start pause) holds:
    // the owner clears it before it starts the thread.
    m_nGeneration = 0;
    m_nSeekState = 0;
    m_bEnded = false;
    m_bFirstNode = true;
    m_bSkipReported = false;
    m_pToldAt = nullptr;
    m_nToldState = 0;
    m_nLastHighest = -1;
    m_skip.fill(0);
    m_openPath.clear();
    m_bSettling = false;
    m_bAtJoin = false;
    m_paceShown = false;
    m_paceChannel.fill(PaceTrack());
    ForgetOnScreen();
    for (auto& w : m_wm) {
        if (w.handle)
            CallH264Decoder(kH264Close, w.handle, nullptr);
        w = WatermarkSlot();
    }
    if (!m_pList || m_cur == m_pList->end())
        return false;
    m_shownNode = m_pList->end();
    // What the Play met on its way to the first picture, told before it
    // shows: a set near the start that cannot be read, and the set whose
    // lost times the start lies in.
    if (m_pList->feed) {
        const std::string skipped = m_pList->feed->StartSkipped();
        if (!skipped.empty())
            m_sink.ReportSkippedSet(skipped);
        const LocalPlayCut cut = m_pList->feed->StartCut();
        if (!cut.set.empty())
            m_sink.ReportPlayCut(cut);
    }
    return OpenNode(true);
}

void CLocalPlayCore::End()
{
    for (auto& w : m_wm) {
        if (w.handle)
            CallH264Decoder(kH264Close, w.handle, nullptr);
        w.handle = nullptr;
        w.openState = 0;
    }
    m_set.Close();
    m_bOpen = false;
    m_bEnded = true;
}

void CLocalPlayCore::ChainSetupFor(const PlaylistNode& node)
{
    for (int ch = 0; ch < 16; ++ch)
        m_sink.SetWatermarkState(ch, -1);
    m_skip.fill(0);
    CloseAudio();
    m_bAfterSeek = false;
    m_bRedraw = 1;
    m_bResync = 1;
    m_nStepMask = 0;
    m_refTime = m_refTick = m_delay = 0;
    // The cells show another recording: where their pictures lie says
    // nothing of this one.
    ForgetOnScreen();
    if (node.nDownloadStart != node.nDownloadEnd) {
        // The slider runs over the whole download, whose entries are chains
        // of their own: a range per entry would jump at every one.
        m_nRangeStart = node.nDownloadStart;
        m_nRangeEnd = node.nDownloadEnd;
    } else {
        auto first = m_cur;
        while (first != m_pList->begin() && first->bContinuesPrev)
            --first;
        auto last = m_cur;
        while (last->bContinuesNext && std::next(last) != m_pList->end())
            ++last;
        m_nRangeStart = first->nEntryStart;
        m_nRangeEnd = last->nEntryEnd;
    }
    // One layout for the whole download, whichever of its segments a camera
    // recorded in.
    const std::uint32_t chainMask = node.nDownloadMask != 0 ? node.nDownloadMask : node.nChannelMask;
    const std::uint32_t mask = chainMask & 0xFFFF;
    int highest = 0;
    for (int ch = 15; ch >= 0; --ch) {
        if (mask & (1u << ch)) {
            highest = ch;
            break;
        }
    }
    const bool same = highest == m_nLastHighest;
    m_nLastHighest = highest;
    m_sink.ChainSetup(chainMask, highest, same, TimeDiff(m_nRangeEnd, m_nRangeStart));
}

// The node's records in the open set, kept inside the .vih: the entry's,
// the first to play, and the bounds its cut kind gives.
CLocalPlayCore::NodeRecords CLocalPlayCore::RecordsOf(const PlaylistNode& node) const
{
    const std::uint32_t recordsEnd = m_set.VihRecordsEnd();
    auto clampRec = [recordsEnd](int v) {
        return std::clamp<std::uint32_t>(static_cast<std::uint32_t>(std::max(v, 64)), 64, recordsEnd);
    };
    NodeRecords r;
    r.entryFirst = clampRec(node.nEntryFirstRecord);
    r.entryEnd = std::max(r.entryFirst, clampRec(node.nEntryRecordsEnd));
    r.firstPlay = std::clamp(clampRec(node.nFirstPlayRecord), r.entryFirst, r.entryEnd);
    r.lower = node.nCutKind == 2 ? r.firstPlay : r.entryFirst;
    r.upper = node.nCutKind == 3 ? r.firstPlay : r.entryEnd;
    return r;
}

// Opens the current node; a node whose files cannot be read is skipped in the
// direction of play, and the run ends only when none is left.
bool CLocalPlayCore::OpenNode(bool firstOfRun)
{
    m_bReopen = false;
    for (;;) {
        if (m_bStop)
            return false;
        const int state = m_nPlayState;
        const PlaylistNode& node = *m_cur;
        // Play that has left the node it paused in pauses and tells again
        // when it comes back to that end.
        if (m_pToldAt != &node) {
            m_pToldAt = nullptr;
            m_nToldState = 0;
        }
        const bool backward = state == 2 || state == 10 || state == 1;
        // Steps cross into another download too, once play has paused at
        // its end and said which comes next.
        bool newChain = false;
        if (state == 3 || state == 11 || state == 7)
            newChain = !node.bContinuesPrev;
        else if (state == 2 || state == 10 || state == 1)
            newChain = !node.bContinuesNext;
        if (m_nSeekState == 0 && (firstOfRun || newChain))
            ChainSetupFor(node);

        m_set.Close();
        m_bOpen = false;
        bool ok = m_set.OpenFiles(node.strIdxPath) == LocalSetFault::None;
        std::uint8_t header[kHeaderSize];
        // A set rebuilt from its records may have lost its .idx header.
        ok = ok && (m_set.IsCut() || (m_set.m_idx.ReadAt(0, header, sizeof header) &&
                                      ReadLE32(header + kMagicAt) == kHeaderMagic));
        if (!ok) {
            if (!m_bSkipReported) {
                m_bSkipReported = true;
                m_sink.ReportSkippedSet(PlayedSetName(node.strIdxPath));
            }
            if (backward ? HasPrev() : HasNext()) {
                if (backward)
                    --m_cur;
                else
                    ++m_cur;
                continue;
            }
            return false;
        }
        m_bOpen = true;
        if (node.strIdxPath != m_openPath) {
            m_openPath = node.strIdxPath;
            ++m_nFileSerial;
            m_sink.ShowingSet(PlayedSetName(node.strIdxPath));
        }
        const NodeRecords rec = RecordsOf(node);
        const std::uint32_t entryFirst = rec.entryFirst;
        const std::uint32_t entryEnd = rec.entryEnd;
        const std::uint32_t firstPlay = rec.firstPlay;
        m_lower = rec.lower;
        m_upper = rec.upper;
        if (state == 1 || state == 2 || state == 10) {
            if (m_nSeekState == 0) {
                m_sink.SetSliderPos(TimeDiff(node.nEntryEnd, m_nRangeStart));
                m_pos = entryEnd;
            }
        } else {
            if (m_bFirstNode)
                m_sink.SetSliderPos(TimeDiff(node.nPlayStart, m_nRangeStart));
            else if (m_nSeekState == 0)
                m_sink.SetSliderPos(TimeDiff(node.nEntryStart, m_nRangeStart));
            m_pos = node.nCutKind == 3 ? entryFirst : firstPlay;
        }
        if (state == 1) {
            m_stepResume = m_pos;
            m_bStepShown = false;
        }
        m_bFirstNode = false;
        return true;
    }
}

int CLocalPlayCore::ReadRecordAt(std::uint32_t at)
{
    m_recAt = at;
    if (!m_set.ReadRecord(at, m_record))
        return -2;
    FrameHeaderFields f;
    const std::uint32_t vid = ReadLE32(m_record + kRecVidAt);
    // Every frame written carries its marker: zeros where a crash or a
    // failing stick left the .vid unwritten are no frame.
    if (!m_set.ReadFrameHeader(vid, f) || f.marker != kFrameMarker)
        return -2;
    MakeFrameInfo(f, m_info);
    m_info.stream_seq = static_cast<std::uint32_t>(m_nGeneration.load());
    // A frame whose bytes the .vid does not hold (a set cut short) is one
    // that cannot be read.
    if (static_cast<std::uint64_t>(vid) + m_info.frame_size + m_info.audio_size > m_set.m_vid.Size())
        return -2;
    return IsValidVideoSize(m_info.width, m_info.height) ? 0 : 1;
}

// 0 valid, 1 a size to skip, -2 a record that cannot be read. Either way the
// position moves past the record: a damaged record costs that record, not
// the rest of the node.
int CLocalPlayCore::ReadNextFrame()
{
    const int r = ReadRecordAt(m_pos);
    m_pos += kRecord;
    return r;
}

// Reads the record before the position; the position stays just after it.
int CLocalPlayCore::ReadPrevFrame()
{
    if (m_pos < kHeaderSize + kRecord)
        return -1;
    return ReadRecordAt(m_pos - kRecord);
}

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

bool CLocalPlayCore::WaitWorkerRoom(int channel)
{
    IDecodeWorker* w = m_sink.Worker(channel);
    while (w && w->QueueCount() > kWorkerRoom) {
        if (m_bStop)
            return false;
        m_clock.WaitFor(1);
    }
    return true;
}

bool CLocalPlayCore::SkipByCounter(int channel, int speedStep)
{
    // speedStep 0 shows every key frame, n every (n + 1)th.
    if (speedStep <= 0)
        return false;
    int& c = m_skip[static_cast<std::size_t>(channel)];
    if (c < speedStep) {
        ++c;
        return true;
    }
    c = 0;
    return false;
}

void CLocalPlayCore::PassForward()
{
    if (m_pos >= m_upper) {
        const bool next = HasNext();
        if (next && MayCross(true)) {
            MoveNext();
            m_nSeekState = 0;
            return;
        }
        if (m_nSeekState == 0) {
            CloseAudio();
            ShowEndPosition(false);
            const int speed = m_nSpeed;
            const bool paused = PauseHere([&] {
                CLocalCutEnds::StandsAtEnd(*m_cur, m_sink);
                if (next)
                    TellNextDownload(true);
                else
                    m_sink.ReportPlayEnd(true);
            });
            if (paused && speed >= 2 && speed <= 6)
                SettleAfterFastRun(false);
            return;
        }
        m_pos = m_upper > m_lower + kRecord ? m_upper - kRecord : m_lower;
    }
    int r;
    if (m_nSeekState >= 3) {
        CloseAudio();
        r = SeekToTime();
        if (r == 0)
            m_nSeekState = 0;
    } else {
        r = ReadNextFrame();
    }
    if (r == 1)
        return;
    if (r == -1) {
        m_bReopen = true;
        return;
    }
    if (r == -2)
        return;
    const int speed = m_nSpeed;
    if (speed == 1) {
        if (!HasAudio() && m_cur->bAudio == 1)
            OpenAudio();
        Show();
        return;
    }
    if (speed == 11 || m_nPlayState == 11) {
        Show();
        return;
    }
    if (speed >= 2 && speed <= 6) {
        if (!WaitWorkerRoom(m_info.channel))
            return;
        if (m_info.frame_type != 1)
            return;
        if (SkipByCounter(m_info.channel, speed - 2))
            return;
        Show();
    }
}

// One record back: the position moves to the start of the record last read.
// True when that is the node's first record, so nothing lies before it.
bool CLocalPlayCore::StepBackHitsLower()
{
    if (m_pos >= kHeaderSize + kRecord)
        m_pos -= kRecord;
    return m_pos <= m_lower;
}

// The backward read of a pass in the backward play states: the seek's frame,
// or the record before the position. 0 a frame to handle, 1 a frame to skip,
// -1 the pass is done.
int CLocalPlayCore::BackwardRead()
{
    if (m_nSeekState >= 3) {
        const int r = SeekToTime();
        if (r == 0) {
            m_nSeekState = 0;
            return 0;
        }
        if (r == -1)
            m_bReopen = true;
        return -1;
    }
    if (StepBackHitsLower()) {
        const bool prev = HasPrev();
        if (prev && MayCross(false)) {
            MovePrev();
            m_nSeekState = 0;
            return -1;
        }
        if (m_nSeekState == 0) {
            ShowEndPosition(true);
            const bool paused = PauseHere([&] {
                if (prev)
                    TellNextDownload(false);
                else
                    m_sink.ReportPlayEnd(false);
            });
            if (paused)
                SettleAfterFastRun(true);
            return -1;
        }
        // While the slider is held the first record is read again.
        m_pos = m_lower + kRecord;
    }
    // A record that cannot be read is skipped: the position stays just after
    // it, so the next step reads the one before.
    const int r = ReadPrevFrame();
    if (r == 1 || r == -2)
        return 1;
    if (r < 0) {
        m_pos = m_lower;
        return -1;
    }
    return 0;
}

void CLocalPlayCore::PassBackward()
{
    if (BackwardRead() != 0)
        return;
    if (!WaitWorkerRoom(m_info.channel))
        return;
    if (m_info.frame_type != 1)
        return;
    const int speed = m_nSpeed;
    const int step = speed <= -3 && speed >= -6 ? -speed - 2 : 0;
    if (SkipByCounter(m_info.channel, step))
        return;
    Show();
}

void CLocalPlayCore::ForgetOnScreen()
{
    m_onScreen.fill(OnScreen());
}

// Where the record in hand lies against the picture its channel's cell
// shows: -1 before it, 0 that picture, 1 after it, 2 when the cell shows
// nothing this run has placed. Within one set the records' order decides;
// between sets their times do.
int CLocalPlayCore::PlaceOfRecord() const
{
    const OnScreen& s = m_onScreen[m_info.channel & 0xFu];
    if (!s.known)
        return 2;
    if (s.file == m_nFileSerial)
        return m_recAt < s.at ? -1 : (m_recAt > s.at ? 1 : 0);
    const std::int64_t ms = static_cast<std::int64_t>(m_info.time_sec) * 1000 + m_info.time_msec;
    return ms < s.ms ? -1 : (ms > s.ms ? 1 : 0);
}

// A backward step has brought a channel's cell to the record in hand: the
// first such record is the latest, and play forward goes on after it.
void CLocalPlayCore::NoteStepShown()
{
    if (m_bStepShown)
        return;
    m_stepResume = m_recAt + kRecord;
    m_bStepShown = true;
}

// A backward step ends: the position stands after the pictures it showed, so
// that the next step forward shows what follows them and the next step
// backward what precedes them.
void CLocalPlayCore::EndStepBack()
{
    m_pos = m_stepResume;
    m_bSettling = false;
}

// A fast run ended at an end of the playlist having shown only some key
// pictures: one step brings each visible channel's cell to its picture at
// the position (backward from the end, forward from the start). A command
// given meanwhile wins.
void CLocalPlayCore::SettleAfterFastRun(bool atStart)
{
    if (atStart)
        m_pos = m_lower;
    m_bSettling = true;
    m_nStepMask = 0;
    m_bStepBegins = true;
    int paused = 4;
    if (!m_nPlayState.compare_exchange_strong(paused, atStart ? 7 : 1))
        m_bSettling = false;
}

void CLocalPlayCore::PassStepBack()
{
    if (m_bStepBegins.exchange(false)) {
        m_stepResume = m_pos;
        m_bStepShown = false;
    }
    if (m_nSeekState >= 3) {
        const int r = SeekToTime();
        if (r == -1)
            m_bReopen = true;
        if (r != 0)
            return;
        m_nSeekState = 0;
    } else {
        if (m_pos <= m_lower) {
            if (HasPrev()) {
                if (MayCross(false)) {
                    MovePrev();
                } else {
                    // The step that settles a pause at the other end says
                    // nothing of its own.
                    PauseHere(
                        [&] {
                            if (!m_bSettling)
                                TellNextDownload(false);
                            EndStepBack();
                        },
                        false);
                }
                return;
            }
            if (m_nSeekState == 0) {
                ShowEndPosition(true);
                PauseHere([&] {
                    if (!m_bSettling)
                        m_sink.ReportPlayEnd(false);
                    EndStepBack();
                });
                return;
            }
            // Nothing lies before while the slider is held: its release
            // brings the seek.
            m_clock.WaitFor(50);
            return;
        }
        // The record before the position; one that cannot be read is passed.
        m_pos -= kRecord;
        if (ReadRecordAt(m_pos) != 0)
            return;
    }
    if (m_info.data_size == 0)
        return;
    const std::uint32_t bit = 1u << m_info.channel;
    if ((m_sink.VisibleChannels() & bit) == 0) {
        m_onScreen[m_info.channel & 0xFu].behind = true;
        return;
    }
    // A step goes back from the picture each cell shows: that picture and
    // what follows it are passed. Settling, a cell's own picture counts as
    // reached.
    const int place = PlaceOfRecord();
    const bool key = m_info.frame_type == 1;
    if (m_bSettling ? !(key || place == 0) : !(key && (place < 0 || place == 2)))
        return;
    if (m_nStepMask.load() & bit) {
        EndStepBack();
        SetPlayCommand(4);
        m_bRedraw = 1;
        return;
    }
    if (place == 0 || Show()) {
        m_nStepMask |= bit;
        NoteStepShown();
    }
}

void CLocalPlayCore::PassStepForward()
{
    if (m_pos >= m_upper) {
        const bool next = HasNext();
        if (next && MayCross(true)) {
            MoveNext();
            return;
        }
        if (next) {
            if (m_nSeekState < 3) {
                PauseHere([&] {
                    CLocalCutEnds::StandsAtEnd(*m_cur, m_sink);
                    if (!m_bSettling)
                        TellNextDownload(true);
                });
                return;
            }
        } else if (m_nSeekState == 0) {
            PauseHere(
                [&] {
                    CLocalCutEnds::StandsAtEnd(*m_cur, m_sink);
                    if (!m_bSettling.exchange(false))
                        m_sink.ReportPlayEnd(true);
                },
                false);
            return;
        } else {
            m_pos = m_upper > m_lower + kRecord ? m_upper - kRecord : m_lower;
        }
    }
    int r;
    if (m_nSeekState >= 3) {
        r = SeekToTime();
        if (r == 0)
            m_nSeekState = 0;
        m_bAfterSeek = true;
    } else {
        r = ReadNextFrame();
    }
    if (r == 1)
        return;
    if (r == -1) {
        m_bReopen = true;
        return;
    }
    if (r == -2)
        return;
    const bool settling = m_bSettling;
    if ((m_bAfterSeek || settling) && m_info.frame_type != 1 && !(settling && PlaceOfRecord() == 0))
        return;
    if (m_info.data_size == 0)
        return;
    // A step goes on from the picture each cell shows: that picture and what
    // precedes it are passed (a step backward may have ended in an earlier
    // node). Settling, a cell's own picture counts as reached.
    const int place = PlaceOfRecord();
    if (!settling && (place == 0 || place == -1))
        return;
    const std::uint32_t bit = 1u << m_info.channel;
    if (m_nStepMask.load() & bit) {
        m_bSettling = false;
        SetPlayCommand(4);
        m_pos -= kRecord;
        if (m_bAfterSeek) {
            m_bRedraw = 1;
            m_bAfterSeek = false;
        }
        return;
    }
    if ((m_sink.VisibleChannels() & bit) == 0) {
        m_onScreen[m_info.channel & 0xFu].behind = true;
        return;
    }
    if (place == 0) {
        m_nStepMask |= bit;
        return;
    }
    if (m_bRedraw && m_info.frame_type == 0)
        return;
    if (Show())
        m_nStepMask |= bit;
}

bool CLocalPlayCore::Pass()
{
    if (m_bEnded || m_bStop || !m_bOpen)
        return false;
    if (m_bReopen && !OpenNode(false)) {
        m_bEnded = true;
        return false;
    }
    m_nPassState = m_nPlayState.load();
    switch (m_nPassState) {
    case 4:
        m_nStepMask = 0;
        if (m_bRepaint.exchange(false))
            RepaintShown();
        else
            m_clock.WaitFor(50);
        break;
    case 3:
    case 11:
        PassForward();
        break;
    case 2:
    case 10:
        PassBackward();
        break;
    case 1:
        PassStepBack();
        break;
    case 7:
        PassStepForward();
        break;
    default:
        m_clock.WaitFor(50);
        break;
    }
    return !m_bStop;
}

// Paused at an end of the playlist in a node none of whose frames could be
// read: clock and slider go to that end, where the player stands, rather than
// stay on a frame of another node.
void CLocalPlayCore::ShowEndPosition(bool atStart)
{
    if (m_shownNode == m_cur)
        return;
    const std::uint32_t time = static_cast<std::uint32_t>(atStart ? m_cur->nEntryStart : m_cur->nEntryEnd);
    m_sink.SetPlaybackTime(time);
    m_sink.SetSliderPos(TimeDiff(time, m_nRangeStart));
}

bool CLocalPlayCore::Show()
{
    // The whole frame or nothing: a frame that cannot be read is skipped, and
    // clock and slider stay on the last frame shown.
    const std::uint64_t total = static_cast<std::uint64_t>(m_info.frame_size) + m_info.audio_size;
    const std::uint32_t vid = ReadLE32(m_record + kRecVidAt);
    // The buffer grows to the largest frame played, up to the largest a
    // recorder writes: a player of small frames never holds a megabyte.
    if (total <= kMaxFrame && total > m_frameBuffer.size())
        m_frameBuffer.resize(static_cast<std::size_t>(total));
    if (total > m_frameBuffer.size() || !m_set.m_vid.ReadAt(vid, m_frameBuffer.data(), total))
        return false;
    m_shownNode = m_cur;
    OnScreen& cell = m_onScreen[m_info.channel & 0xFu];
    cell.known = true;
    cell.behind = false;
    cell.file = m_nFileSerial;
    cell.at = m_recAt;
    cell.ms = static_cast<std::int64_t>(m_info.time_sec) * 1000 + m_info.time_msec;
    const std::uint32_t time = ReadLE32(m_record + kRecTimeAt);
    m_sink.SetPlaybackTime(time);
    const std::int64_t rel = static_cast<std::int64_t>(time) - m_nRangeStart;
    if (m_nSeekState == 0 && rel <= static_cast<std::int64_t>(m_nRangeEnd) - m_nRangeStart)
        m_sink.SetSliderPos(static_cast<int>(rel));
    std::memset(m_info.caption, 0, sizeof m_info.caption);
    if (ReadLE32(m_record + kRecTitleFlagAt) != 0)
        std::memcpy(m_info.caption, m_record + kRecTitleAt, sizeof m_info.caption - 1);
    else
        std::snprintf(m_info.caption, sizeof m_info.caption, "CH%d", m_info.channel + 1);
    const std::int64_t t = static_cast<std::int64_t>(m_info.time_sec) * 1000 + m_info.time_msec;
    const bool afterJoin = std::exchange(m_bAtJoin, false);
    if (m_bRedraw || m_bResync || (afterJoin && !ContinuesPace(t))) {
        m_refTime = t - 100;
        m_refTick = m_clock.NowMs();
        if (m_bRedraw.exchange(0))
            ++m_nGeneration;
        m_bResync = 0;
        m_paceShown = false;
        m_paceChannel.fill(PaceTrack());
    }
    NotePaced(t);
    m_info.stream_seq = static_cast<std::uint32_t>(m_nGeneration.load());
    ++m_stats.shown;
    if (m_info.data_size > 0) {
        if (IDecodeWorker* w = m_sink.Worker(m_info.channel); w && !w->IsDiscarding()) {
            WireHeader h{};
            h.word[0] = 0x0901;
            h.word[1] = static_cast<std::uint32_t>((m_info.channel & 0xF) << 6) << 16;
            if (w->Queue(QueuedFrame::Make(m_info, h, m_frameBuffer.data(), m_info.frame_size)))
                ++m_stats.queued;
        }
    }
    if (m_info.frame_size > kFrameHeadSize)
        CheckFrame(m_frameBuffer.data() + kFrameHeadSize, m_info.data_size);
    if (m_bRedraw)
        return true;
    if (m_nSpeed == 1 && m_info.audio_size > 0)
        Audio(m_frameBuffer.data() + m_info.frame_size, m_info.audio_size);
    Pace();
    return true;
}

void CLocalPlayCore::CheckFrame(const std::uint8_t* data, std::uint32_t length)
{
    const int ch = m_info.channel;
    if (m_nSpeed != 1 || !m_sink.WatermarkOn()) {
        m_sink.SetWatermarkState(ch, -1);
        return;
    }
    ++m_stats.checked;
    const std::uint8_t kind = m_record[kRecCheckAt];
    if (kind == 3) {
        const std::uint16_t want =
            static_cast<std::uint16_t>(m_record[kRecChecksumAt] | (m_record[kRecChecksumAt + 1] << 8));
        if (ComputeItemChecksum(data, length) == want) {
            m_sink.SetWatermarkState(ch, 1);
        } else {
            SetPlayCommand(4);
            m_sink.SetWatermarkState(ch, 2);
        }
        return;
    }
    if (kind != 2) {
        m_sink.SetWatermarkState(ch, 0);
        return;
    }
    WatermarkSlot& s = m_wm[static_cast<std::size_t>(ch)];
    if (m_info.width != s.width || m_info.height != s.height) {
        if (m_info.frame_type == 1) {
            if (s.openState == 0 || s.openState == -1)
                s.openState = 1;
            else if (s.openState == 3 || s.openState == -2)
                s.openState = 2;
            s.width = m_info.width;
            s.height = m_info.height;
        } else if (s.openState == 0) {
            s.openState = -1;
        } else if (s.openState == 3) {
            s.openState = -2;
        }
    }
    if (s.openState == 1 || s.openState == 2) {
        if (s.openState == 2 && s.handle) {
            CallH264Decoder(kH264Close, s.handle, nullptr);
            s.handle = nullptr;
        }
        H264DecoderHandle* h = nullptr;
        if (CallH264Decoder(kH264Open, nullptr, &h) == 0)
            s.handle = h;
        s.openState = 3;
    }
    if (s.openState != 3)
        return;
    if (!s.handle || length == 0) {
        // Nothing was decoded: no verdict rather than a stale one.
        m_sink.SetWatermarkState(ch, 0);
        return;
    }
    s.ctx.m_bInitialised = 0;
    s.ctx.m_bEnable = 1;
    s.ctx.m_dwKey = kWatermarkKey;
    s.ctx.m_nMismatches = 0;
    H264DecodeIo io;
    io.m_nLength = static_cast<int>(length);
    io.m_pData = data;
    io.m_pWatermark = &s.ctx;
    CallH264Decoder(kH264Decode, s.handle, &io);
    switch (GetWatermarkVerdict(s.ctx)) {
    case WatermarkVerdict::Verified:
        m_sink.SetWatermarkState(ch, 1);
        break;
    case WatermarkVerdict::Tampered:
        SetPlayCommand(4);
        m_sink.SetWatermarkState(ch, 2);
        break;
    case WatermarkVerdict::CannotVerify:
        m_sink.SetWatermarkState(ch, 0);
        break;
    }
}

void CLocalPlayCore::Audio(const std::uint8_t* area, std::uint32_t length)
{
    PlaylistNode& node = *m_cur;
    bool wanted = false;
    int index = 0;
    if (m_info.audio_channel == 0xFFFF) {
        node.nAudioSelection = 0;
        m_nAudioChannel = -1;
    } else if (m_info.audio_select == 1) {
        node.nAudioSelection = m_info.audio_channel;
        const int ch = m_sink.SingleViewChannel(m_info.audio_channel, index);
        m_nAudioChannel = ch;
        wanted = ch >= 0;
    } else {
        node.nAudioSelection = 0xFFFF;
        m_nAudioChannel = m_info.audio_channel;
        int unused = 0;
        wanted = m_info.audio_channel < 16 &&
                 m_sink.SingleViewChannel(static_cast<std::uint16_t>(1u << m_info.audio_channel), unused) ==
                     static_cast<int>(m_info.audio_channel);
        index = 0;
    }
    if (!wanted) {
        if (m_bAudioReset == 0) {
            CloseAudio();
            m_bAudioReset = 1;
        }
        return;
    }
    if (m_bAudioReset == 1) {
        OpenAudio();
        m_bAudioReset = 0;
    }
    // Only a chunk that lies inside the area is played; a channel index from
    // 4 up would start before it.
    const std::int64_t offset =
        static_cast<std::int64_t>(kAudioAreaStart) -
        (m_info.audio_select == 1 ? static_cast<std::int64_t>(kAudioChannelStride) * index : 0);
    const std::uint32_t chunk = length / 4;
    if (offset < 0 || chunk == 0 || offset + chunk > length)
        return;
    std::lock_guard<std::mutex> lock(m_csAudio);
    if (m_pAudio && m_pAudio->PutBlock(area + offset, chunk))
        ++m_stats.audioChunks;
}

void CLocalPlayCore::OpenAudio()
{
    CloseAudio();
    std::unique_ptr<IAudioWorker> audio = m_sink.CreateAudio();
    std::lock_guard<std::mutex> lock(m_csAudio);
    m_pAudio = std::move(audio);
}

void CLocalPlayCore::CloseAudio()
{
    std::unique_ptr<IAudioWorker> old;
    {
        std::lock_guard<std::mutex> lock(m_csAudio);
        old = std::move(m_pAudio);
    }
    if (old)
        old->Stop();
}

bool CLocalPlayCore::HasAudio()
{
    std::lock_guard<std::mutex> lock(m_csAudio);
    return m_pAudio != nullptr;
}

void CLocalPlayCore::Pace()
{
    const std::int64_t t = static_cast<std::int64_t>(m_info.time_sec) * 1000 + m_info.time_msec;
    const std::int64_t frameTick = m_clock.NowMs();
    const int speed = m_nSpeed;
    static const int kShift[7] = {0, 0, 1, 2, 4, 6, 8};
    if (speed == 1)
        m_delay = t - m_refTime;
    else if (speed >= 2 && speed <= 6)
        m_delay = (t - m_refTime) >> kShift[speed];
    else if (speed <= -2 && speed >= -6)
        m_delay = (m_refTime - t) >> kShift[-speed];
    const int state = m_nPlayState;
    if (state == 10)
        m_delay = (m_refTime - t) * 2;
    else if (state == 11)
        m_delay = (t - m_refTime) * 2;
    m_stats.lastDelay = m_delay;
    for (;;) {
        if (m_bStop)
            return;
        const int s = m_nPlayState;
        if (m_nSpeed != speed || s == 1 || s == 4 || s == 7 || m_nSeekState >= 3 || m_bRedraw)
            return;
        const std::int64_t now = m_clock.NowMs();
        if (now - m_refTick >= m_delay)
            return;
        if (now >= frameTick && now - frameTick > kGapCutMs) {
            // A gap in the recording is cut to three seconds.
            m_refTime = t;
            m_refTick = now;
            return;
        }
        const std::int64_t left = std::min(m_delay - (now - m_refTick), kGapCutMs + 1 - (now - frameTick));
        m_clock.WaitFor(static_cast<int>(std::max<std::int64_t>(1, left)));
    }
}

// Whether the pace carries over a join to the frame at `t`: when it comes
// within about a frame period of the last frame shown, in the direction of
// play, the recording runs on and its time keeps the schedule. A real gap or
// a jump sets the pace afresh on that frame, as a recording paused between
// its segments need not be waited out.
bool CLocalPlayCore::ContinuesPace(std::int64_t t) const
{
    if (!m_paceShown)
        return false;
    const int state = m_nPlayState;
    const bool backward = state == 2 || state == 10 || state == 1;
    const std::int64_t step = backward ? m_paceLastMs - t : t - m_paceLastMs;
    // A channel's period as shown (every picture, or the key pictures a fast
    // run thins), at least that of the slowest recording rate.
    const PaceTrack& c = m_paceChannel[m_info.channel & 0xFu];
    const std::int64_t within = std::clamp<std::int64_t>(2 * c.stepMs, kSlowestPeriodMs, kGapCutMs);
    return step >= -kJoinJitterMs && step <= within;
}

void CLocalPlayCore::NotePaced(std::int64_t t)
{
    PaceTrack& c = m_paceChannel[m_info.channel & 0xFu];
    if (c.known)
        c.stepMs = t > c.lastMs ? t - c.lastMs : c.lastMs - t;
    c.known = true;
    c.lastMs = t;
    m_paceLastMs = t;
    m_paceShown = true;
}

void CLocalPlayCore::RequestRepaint()
{
    m_bRedraw = 1;
    m_bRepaint = true;
    m_clock.Wake();
}

// Queues the record's frame to its channel's worker as it stands: no clock,
// slider, check or pacing, as the picture is one already shown.
bool CLocalPlayCore::QueueRecordAt(std::uint32_t at)
{
    if (ReadRecordAt(at) != 0 || m_info.data_size == 0)
        return false;
    const std::uint64_t total = m_info.frame_size;
    if (total <= kMaxFrame && total > m_frameBuffer.size())
        m_frameBuffer.resize(static_cast<std::size_t>(total));
    const std::uint32_t vid = ReadLE32(m_record + kRecVidAt);
    if (total > m_frameBuffer.size() || !m_set.m_vid.ReadAt(vid, m_frameBuffer.data(), total))
        return false;
    std::snprintf(m_info.caption, sizeof m_info.caption, "CH%d", m_info.channel + 1);
    if (ReadLE32(m_record + kRecTitleFlagAt) != 0) {
        std::memset(m_info.caption, 0, sizeof m_info.caption);
        std::memcpy(m_info.caption, m_record + kRecTitleAt, sizeof m_info.caption - 1);
    }
    m_info.stream_seq = static_cast<std::uint32_t>(m_nGeneration.load());
    IDecodeWorker* w = m_sink.Worker(m_info.channel);
    if (!w || w->IsDiscarding())
        return false;
    WireHeader h{};
    h.word[0] = 0x0901;
    h.word[1] = static_cast<std::uint32_t>((m_info.channel & 0xF) << 6) << 16;
    if (!w->Queue(QueuedFrame::Make(m_info, h, m_frameBuffer.data(), m_info.frame_size)))
        return false;
    ++m_stats.queued;
    return true;
}

// Paused, the grid has been given other cells, which show nothing until a
// picture comes: each shown channel is sent its picture at the position again
// (the one its cell showed, else its last before the position), from the key
// picture it is decoded from, as a new stream.
void CLocalPlayCore::RepaintShown()
{
    if (!m_bOpen)
        return;
    const std::uint16_t visible = m_sink.VisibleChannels();
    struct Want
    {
        bool open = false;                  // still looking for its records
        std::uint32_t anchor = 0;           // records after this one are not its picture's
        std::vector<std::uint32_t> records; // newest first, down to a key picture
    };
    std::array<Want, 16> want{};
    int open = 0;
    for (int ch = 0; ch < 16; ++ch) {
        if (!(visible & (1u << ch)))
            continue;
        Want& c = want[static_cast<std::size_t>(ch)];
        c.open = true;
        const OnScreen& s = m_onScreen[static_cast<std::size_t>(ch)];
        // A cell that was hidden while steps went on gets the picture at
        // the position, not the one it last had.
        c.anchor = s.known && !s.behind && s.file == m_nFileSerial ? s.at : UINT32_MAX;
        ++open;
    }
    // Backward through the open set's records from the position, until each
    // shown channel has met a key picture (bounded: a few groups of pictures).
    constexpr int kMaxRecords = 200000;
    const std::uint32_t first = kHeaderSize;
    std::uint32_t at = std::min(m_pos, m_set.VihRecordsEnd());
    for (int n = 0; open > 0 && n < kMaxRecords && at >= first + kRecord; ++n) {
        at -= kRecord;
        if (m_bStop || m_nPlayState != 4)
            return;
        if (ReadRecordAt(at) != 0 || m_info.data_size == 0)
            continue;
        Want& c = want[m_info.channel & 0xFu];
        if (!c.open || at > c.anchor)
            continue;
        c.records.push_back(at);
        if (m_info.frame_type == 1) {
            c.open = false;
            --open;
        }
    }
    // A new stream: each worker starts it at the key picture.
    m_bRedraw = 0;
    ++m_nGeneration;
    for (int ch = 0; ch < 16; ++ch) {
        Want& c = want[static_cast<std::size_t>(ch)];
        // Without its key picture the channel's records cannot be decoded.
        if (c.open || c.records.empty())
            continue;
        for (auto it = c.records.rbegin(); it != c.records.rend(); ++it)
            QueueRecordAt(*it);
        OnScreen& s = m_onScreen[static_cast<std::size_t>(ch)];
        s.known = true;
        s.behind = false;
        s.file = m_nFileSerial;
        s.at = c.records.front();
        s.ms = static_cast<std::int64_t>(m_info.time_sec) * 1000 + m_info.time_msec;
    }
    m_sink.CommandDone(4);
}

void CLocalPlayCore::SetPlayCommand(int command)
{
    std::lock_guard<std::mutex> hold(m_csCommand);
    ApplyCommand(command);
}

void CLocalPlayCore::ApplyCommand(int command)
{
    // Any command ends the step that settles a fast run's end.
    const bool settling = m_bSettling.exchange(false);
    // A command that moves on shows pictures of its own.
    if (command != 4)
        m_bRepaint = false;
    // Paused where play said which download comes next: Play, or the way
    // it was going, goes on with the speed and direction the operator had.
    if (command != 4) {
        const int told = m_nToldState.exchange(0);
        if (told != 0 && (m_nPlayState == 4 || settling) && (command == 3 || command == told)) {
            m_nSpeed = m_nToldSpeed.load();
            if (told == 2 || told == 10)
                m_bResync = 1;
            else
                m_bRedraw = 1;
            m_nPlayState = told;
            CloseAudio();
            m_clock.Wake();
            m_sink.CommandDone(told);
            return;
        }
    }
    switch (command) {
    case 1:
        m_nStepMask = 0;
        m_bStepBegins = true;
        m_nPlayState = 1;
        CloseAudio();
        break;
    case 2: {
        m_bResync = 1;
        m_nPlayState = 2;
        const int speed = m_nSpeed;
        m_nSpeed = (speed >= -5 && speed <= -2) ? speed - 1 : -2;
        CloseAudio();
        break;
    }
    case 3: {
        m_nPlayState = 3;
        const int speed = m_nSpeed;
        if (speed >= 1 && speed <= 5) {
            m_nSpeed = speed + 1;
            CloseAudio();
        } else {
            m_nSpeed = 1;
        }
        m_bRedraw = 1;
        break;
    }
    case 4: {
        m_bResync = 1;
        const int state = m_nPlayState;
        if (state == 2 || state == 10) {
            m_nSpeed = 0;
            m_bRedraw = 1;
        } else if (state == 3 || state == 11) {
            const int speed = m_nSpeed;
            if (speed >= 2 && speed <= 6)
                m_bRedraw = 1;
            m_nSpeed = 7;
        }
        m_nPlayState = 4;
        CloseAudio();
        break;
    }
    case 7:
        m_nStepMask = 0;
        m_nPlayState = 7;
        CloseAudio();
        break;
    case 10:
        m_bResync = 1;
        m_nPlayState = 10;
        m_nSpeed = 10;
        CloseAudio();
        break;
    case 11:
        m_nPlayState = 11;
        m_nSpeed = 11;
        m_bRedraw = 1;
        CloseAudio();
        break;
    default:
        return;
    }
    m_clock.Wake();
    m_sink.CommandDone(command);
}

int CLocalPlayCore::GetPlaySpeed() const
{
    const int state = m_nPlayState;
    if (state == 10 || state == 11)
        return state;
    const int speed = m_nSpeed;
    if (speed >= 1 && speed <= 6)
        return speed;
    if (speed < 0)
        return speed + 1;
    return 0;
}

void CLocalPlayCore::RequestStop()
{
    m_bStop = 1;
    m_clock.Wake();
}
