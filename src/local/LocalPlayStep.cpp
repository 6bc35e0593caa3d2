// The player core's steps, picture by picture either way, each from the
// picture its cell shows, and those pictures given to the cells again when
// the grid shows other cells while paused.
#include "local/LocalPlayCore.h"

#include "local/LocalPlayCutEnds.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace BackupFormat;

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

// Whether a step ends where it stands, at a join into another download
// (`forward`: the next one): entering it starts its recording afresh (its
// layout, cells and step), so a step that has shown pictures on this side
// ends here, and the next step shows that download's first picture (its last
// going back). A picture on each side of the join is one step each.
bool CLocalPlayCore::EndsStepAtJoin(bool forward) const
{
    const PlaylistNode& next = forward ? *std::next(m_cur) : *std::prev(m_cur);
    const bool newChain = forward ? !next.bContinuesPrev : !next.bContinuesNext;
    return newChain && m_nStepMask.load() != 0;
}

void CLocalPlayCore::PassStepBack()
{
    if (m_bStepBegins.exchange(false)) {
        m_stepResume = m_pos;
        m_bStepShown = false;
    }
    if (m_nSeekState >= 3) {
        // Where a seek lands, one step forward shows every cell's picture of
        // that moment (a step back would show the cells after the first one
        // a moment before): the step begins afresh there.
        int back = 1;
        if (m_nPlayState.compare_exchange_strong(back, 7)) {
            m_nStepMask = 0;
            m_bSettling = false;
        }
        return;
    }
    if (m_pos <= m_lower) {
        if (HasPrev()) {
            if (MayCross(false)) {
                // A step that has shown a picture here ends at this
                // download's first: the one before it is a recording of
                // its own, whose last picture is the next step's.
                if (EndsStepAtJoin(false)) {
                    EndStepBack();
                    SetPlayCommand(4);
                    m_bRedraw = 1;
                    return;
                }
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
    // A seek asked for goes first: it stays in the download the slider spans.
    if (m_nSeekState < 3 && m_pos >= m_upper) {
        const bool next = HasNext();
        if (next && MayCross(true)) {
            // A step that has shown a picture here ends at this download's
            // last: the next download's first picture is the next step's.
            if (EndsStepAtJoin(true)) {
                m_bSettling = false;
                SetPlayCommand(4);
                return;
            }
            MoveNext();
            return;
        }
        if (next) {
            PauseHere([&] {
                CLocalCutEnds::StandsAtEnd(*m_cur, m_sink);
                if (!m_bSettling)
                    TellNextDownload(true);
            });
            return;
        }
        if (m_nSeekState == 0) {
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
    if (m_nSeekState >= 3) {
        // The step begins afresh where the seek lands.
        m_bAfterSeek = true;
        m_nStepMask = 0;
        m_bSettling = false;
    }
    if (!TakeNextRecord())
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
        // The next step goes on just after the last picture this one
        // reached (in this set; else from this node's first record): the
        // records of hidden cameras it passed since are read again, so that
        // a cell shown later, given its picture of this moment, goes on
        // from there.
        m_pos = m_stepReachedFile == m_nFileSerial && m_stepReached <= m_recAt ? m_stepReached
                                                                               : std::min(m_lower, m_recAt);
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
    if (place == 0 || (!(m_bRedraw && m_info.frame_type == 0) && Show())) {
        m_nStepMask |= bit;
        m_stepReached = m_recAt + kRecord;
        m_stepReachedFile = m_nFileSerial;
    }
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
// picture comes, or shows cells whose pictures are of another moment (they
// were hidden while play went on): each shown channel is sent its picture of
// the moment the clock shows again, from the key picture it is decoded from,
// as a new stream. That is the one its cell shows, else its latest picture
// not after the moment; a channel with none in the set shows none.
void CLocalPlayCore::RepaintShown()
{
    if (!m_bOpen)
        return;
    const std::uint16_t visible = m_sink.VisibleChannels();
    constexpr std::uint32_t kUnplaced = UINT32_MAX;
    struct Want
    {
        bool open = false;                  // still looking for its records
        bool onScreen = false;              // its cell shows its picture
        std::uint32_t anchor = kUnplaced;   // the record of its picture
        std::int64_t ms = 0;                // ... and its time
        std::vector<std::uint32_t> records; // newest first, down to a key picture
    };
    std::array<Want, 16> want{};
    int open = 0;
    int unplaced = 0;
    for (int ch = 0; ch < 16; ++ch) {
        if (!(visible & (1u << ch)))
            continue;
        Want& c = want[static_cast<std::size_t>(ch)];
        c.open = true;
        ++open;
        // A cell that was hidden while steps or a seek went on gets the
        // picture of the moment, not the one it last had.
        const OnScreen& s = m_onScreen[static_cast<std::size_t>(ch)];
        if (s.known && !s.behind && s.file == m_nFileSerial) {
            c.onScreen = true;
            c.anchor = s.at;
            c.ms = s.ms;
        } else {
            ++unplaced;
        }
    }
    auto readable = [this](std::uint32_t at) { return ReadRecordAt(at) == 0 && m_info.data_size != 0; };
    auto msOf = [this] { return static_cast<std::int64_t>(m_info.time_sec) * 1000 + m_info.time_msec; };
    // Bounded walks: a few groups of pictures each way.
    constexpr int kMaxRecords = 200000;
    constexpr int kMaxAhead = 4096;
    const std::uint32_t recordsEnd = m_set.VihRecordsEnd();
    std::uint32_t top = std::min(m_pos, recordsEnd);
    // A step back that went on into the node before may have left the
    // position before pictures its cells show.
    for (const Want& c : want)
        if (c.onScreen && c.anchor + kRecord > top && c.anchor + kRecord <= recordsEnd)
            top = c.anchor + kRecord;
    // The pictures of the moment written after the position (the channels
    // a backward step did not reach, those a forward step passed hidden
    // before the position): the latest of each not after the moment.
    if (unplaced > 0 && m_bShownAny) {
        std::uint32_t at = std::min(m_pos, recordsEnd);
        for (int n = 0; n < kMaxAhead && at + kRecord <= recordsEnd; ++n, at += kRecord) {
            if (m_bStop || m_nPlayState != 4)
                return;
            if (!readable(at))
                continue;
            if (msOf() > m_shownMs)
                break;
            Want& c = want[m_info.channel & 0xFu];
            if (!c.open || c.onScreen)
                continue;
            c.anchor = at;
            c.ms = msOf();
            top = std::max(top, at + kRecord);
        }
    }
    // Backward from there, until each shown channel has its picture and the
    // key picture it is decoded from.
    const std::uint32_t first = kHeaderSize;
    std::uint32_t at = top;
    for (int n = 0; open > 0 && n < kMaxRecords && at >= first + kRecord; ++n) {
        at -= kRecord;
        if (m_bStop || m_nPlayState != 4)
            return;
        if (!readable(at))
            continue;
        Want& c = want[m_info.channel & 0xFu];
        if (!c.open)
            continue;
        if (c.anchor == kUnplaced) {
            if (m_bShownAny && msOf() > m_shownMs)
                continue;
            c.anchor = at;
            c.ms = msOf();
        }
        if (at > c.anchor)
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
    std::uint16_t none = 0;
    for (int ch = 0; ch < 16; ++ch) {
        Want& c = want[static_cast<std::size_t>(ch)];
        if (!(visible & (1u << ch)))
            continue;
        OnScreen& s = m_onScreen[static_cast<std::size_t>(ch)];
        // Without its key picture the channel's records cannot be decoded.
        if (c.open || c.records.empty()) {
            // A cell whose picture is of another moment shows none.
            if (!(s.known && !s.behind))
                none = static_cast<std::uint16_t>(none | (1u << ch));
            continue;
        }
        for (auto it = c.records.rbegin(); it != c.records.rend(); ++it)
            QueueRecordAt(*it);
        s.known = true;
        s.behind = false;
        s.file = m_nFileSerial;
        s.at = c.records.front();
        s.ms = c.ms;
    }
    if (none != 0)
        m_sink.ClearPictures(none);
    m_sink.CommandDone(4);
}
