// The player core's run: its start and end, the playlist's nodes opened and
// crossed, the frame loop's passes forward and backward, and the commands.
// Its seek, its steps and a frame shown are in LocalPlaySeek.cpp,
// LocalPlayStep.cpp and LocalPlayShow.cpp.
#include "local/LocalPlayCore.h"

#include "local/LocalPlayCutEnds.h"
#include "local/LocalPlaylist.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <iterator>
#include <utility>

using namespace BackupFormat;

namespace {
constexpr int kWorkerRoom = 2 + 10;                    // a worker's count is 2 + the frames waiting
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
    // The step that settles a pause at an end stays in its download, and so
    // does play while the slider, which spans this download, is held.
    if (m_bSettling || m_nSeekState != 0)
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
    m_bShownAny = false;
    m_nPassVisible = m_sink.VisibleChannels();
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
    m_nSliderDownload = node.nDownloadId;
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
        // A seek asked for keeps the slider's download, to which it goes
        // back; a node of another opened while the slider is only held has
        // its own layout and slider.
        const int seek = m_nSeekState;
        if ((seek == 0 || (seek < 3 && node.nDownloadId != m_nSliderDownload)) && (firstOfRun || newChain))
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
bool CLocalPlayCore::TakeNextRecord()
{
    int r;
    if (m_nSeekState >= 3) {
        r = SeekToTime();
        if (r == 0)
            m_nSeekState = 0;
    } else {
        r = ReadNextFrame();
    }
    if (r == -1)
        m_bReopen = true;
    return r == 0;
}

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
    // A seek asked for goes first: it stays in the download the slider spans.
    if (m_nSeekState < 3 && m_pos >= m_upper) {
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
    if (m_nSeekState >= 3)
        CloseAudio();
    if (!TakeNextRecord())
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

bool CLocalPlayCore::Pass()
{
    if (m_bEnded || m_bStop || !m_bOpen)
        return false;
    if (m_bReopen && !OpenNode(false)) {
        m_bEnded = true;
        return false;
    }
    m_nPassState = m_nPlayState.load();
    // Whatever changes the shown cells while play stands (a double click on
    // a cell, a layout, a page), each is given its picture of the moment.
    const std::uint16_t visible = m_sink.VisibleChannels();
    const bool cellsChanged = visible != std::exchange(m_nPassVisible, visible);
    switch (m_nPassState) {
    case 4:
        m_nStepMask = 0;
        if (m_bRepaint.exchange(false) || cellsChanged)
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
        // A command the other way leaves the end play paused at: back
        // there, play pauses and tells again.
        const bool forward = command == 3 || command == 7 || command == 11;
        const bool backward = command == 1 || command == 2 || command == 10;
        if ((forward || backward) && forward != m_bToldForward.load())
            m_pToldAt = nullptr;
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

void CLocalPlayCore::SetSeekState(int state)
{
    m_nSeekState = state;
    if (state >= 3)
        m_clock.Wake();
}

void CLocalPlayCore::RequestStop()
{
    m_bStop = 1;
    m_clock.Wake();
}
