// The local player's engine without a thread or a widget: one pass of the
// frame loop at a time over the playlist, with the grid, the controls, the
// decode workers, the audio output and the clock behind narrow interfaces.
// CLocalPlayer runs it on its play thread; tests drive it pass by pass with a
// fake clock and fake sinks.
#pragma once

#include "local/LocalFileSet.h"
#include "local/LocalPlayCutEnds.h"
#include "local/LocalRecords.h"
#include "local/h264/H264Decoder.h"
#include "net/DecodeQueue.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Time for pacing, and the waits that a command, a seek or a stop cut short.
class ILocalPlayClock
{
public:
    virtual ~ILocalPlayClock() = default;
    virtual std::int64_t NowMs() = 0;
    // Waits up to `ms`; returns early when woken.
    virtual void WaitFor(int ms) = 0;
    // Ends the current wait (any thread).
    virtual void Wake() = 0;
};

// The steady clock with a condition-variable wait.
class CLocalSteadyClock : public ILocalPlayClock
{
public:
    std::int64_t NowMs() override;
    void WaitFor(int ms) override;
    void Wake() override;

private:
    std::mutex m_lock;
    std::condition_variable m_cv;
    bool m_bWoken = false;
};

// What the engine does to the world. Every call is made on the play thread;
// implementations post to the GUI and never wait for it.
class ILocalPlaySink
{
public:
    virtual ~ILocalPlaySink() = default;
    // The channel's decode worker, or null.
    virtual IDecodeWorker* Worker(int channel) = 0;
    // The channels the grid shows now.
    virtual std::uint16_t VisibleChannels() = 0;
    // The single-view channel among a mask's channels (its index in the mask
    // into `index`), -1 when the grid does not show one of them alone.
    virtual int SingleViewChannel(std::uint16_t mask, int& index) = 0;
    virtual bool WatermarkOn() = 0;
    // The cell's check mark: -1 not checked, 0 nothing to check, 1 verified,
    // 2 failed.
    virtual void SetWatermarkState(int channel, int state) = 0;
    // A new chain: the layout for the channels (highest channel `highest`;
    // `sameLayout` when it equals the last chain's) and the slider's range.
    virtual void ChainSetup(std::uint32_t channelMask, int highest, bool sameLayout, int sliderMax) = 0;
    virtual void SetSliderPos(int pos) = 0;
    virtual void SetPlaybackTime(std::uint32_t time) = 0;
    // These channels' cells show no picture until their next one: they have
    // none of the moment the clock shows.
    virtual void ClearPictures(std::uint16_t /*channels*/) {}
    // The buttons and the bookmark bar after a command; a repaint of the grid
    // after a pause or a step.
    virtual void CommandDone(int command) = 0;
    // A node that could not be read was skipped (told once per run).
    virtual void ReportSkippedSet(const std::string& name) = 0;
    // Play has paused at an end of a download; the next command that way
    // goes on into the download `name` (its time range `start`..`end`),
    // which lies after (`forward`) or before it.
    virtual void ReportNextDownload(const std::string& /*name*/, int /*start*/, int /*end*/, bool /*forward*/)
    {
    }
    // Play has reached the end of a set cut short: its footage ends before
    // its index says. Told each time play reaches it.
    virtual void ReportPlayCut(const LocalPlayCut& /*cut*/) {}
    // Play has paused at an end of what it plays (`forward`: its end, else
    // its start): nothing follows that way.
    virtual void ReportPlayEnd(bool /*forward*/) {}
    // Play shows the set `name` now (play from a time runs on through the
    // downloads that follow one another in time).
    virtual void ShowingSet(const std::string& /*name*/) {}
    virtual void PlayEnded() = 0;
    // The audio output of local playback; null when the PC has no sound.
    virtual std::unique_ptr<IAudioWorker> CreateAudio() = 0;
};

class CLocalPlayCore
{
public:
    CLocalPlayCore(ILocalPlaySink& sink, ILocalPlayClock& clock);
    ~CLocalPlayCore();
    CLocalPlayCore(const CLocalPlayCore&) = delete;
    CLocalPlayCore& operator=(const CLocalPlayCore&) = delete;

    // The playlist and the node to start at; both stay the caller's.
    void SetPlaylist(Playlist* list, Playlist::iterator current);
    // Start of a run: all per-channel state zeroed, the current node opened.
    // False when no node can be opened.
    bool Begin();
    // One pass of the frame loop; false once the run has ended.
    bool Pass();
    // Releases decoders and files.
    void End();

    // Any thread (the GUI's buttons, the engine's own pauses).
    void SetPlayCommand(int command);
    // The position slider's state (any thread); a seek asked for (3) ends
    // the wait play is in.
    void SetSeekState(int state);
    // The grid shows other cells (a new split or single view): while paused,
    // each shown cell is given its picture at the position again.
    void RequestRepaint();
    int GetPlaySpeed() const;
    void RequestStop();
    void CloseAudio();
    bool HasAudio();

    Playlist::iterator Current() const { return m_cur; }
    std::uint32_t Position() const { return m_pos; }

    std::atomic<int> m_nPlayState{0};
    std::atomic<int> m_nSpeed{0};
    std::atomic<int> m_nRangeStart{0};
    std::atomic<int> m_nRangeEnd{0};
    std::atomic<int> m_nSeekState{0};
    std::atomic<int> m_nSeekTime{0};
    std::atomic<int> m_nGeneration{0};
    std::atomic<BYTE> m_bRedraw{1};
    std::atomic<BYTE> m_bResync{1};
    std::atomic<BYTE> m_bStop{0};
    std::atomic<BYTE> m_bAudioReset{1};
    std::atomic<int> m_nAudioChannel{-1};

    // What a test or the benchmark reads back.
    struct Stats
    {
        std::uint64_t shown = 0;
        std::uint64_t queued = 0;
        std::uint64_t checked = 0;
        std::uint64_t audioChunks = 0;
        std::int64_t lastDelay = 0;
    };
    Stats m_stats;

private:
    // A .vih record's size: every walk through the records steps by it.
    static constexpr int kRecord = static_cast<int>(BackupFormat::kPrefixSize);

    struct WatermarkSlot
    {
        H264DecoderHandle* handle = nullptr;
        int width = 0;
        int height = 0;
        int openState = 0;
        WatermarkContext ctx{};
    };

    struct NodeRecords
    {
        std::uint32_t entryFirst = 0, entryEnd = 0, firstPlay = 0, lower = 0, upper = 0;
    };
    NodeRecords RecordsOf(const PlaylistNode& node) const;
    bool OpenNode(bool firstOfRun);
    void ChainSetupFor(const PlaylistNode& node);
    bool HasNext() const;
    bool HasPrev() const;
    bool Grow(bool forward) const;
    void MoveNext();
    void MovePrev();
    // The next record in the play's order: the seek's while one is under way,
    // else the stream's next. False when there is none to show now (a reopen
    // of the file asked when it must be opened again).
    bool TakeNextRecord();
    int ReadNextFrame();
    int ReadPrevFrame();
    int ReadRecordAt(std::uint32_t at);
    int SeekToTime();
    bool FindNodeForTime();
    enum class SeekLanding
    {
        Landed,  // the record in hand is the sought one
        Reopen,  // the current node changed: it is opened and sought in
        Nothing, // nothing of the download can be read
    };
    SeekLanding SeekInNode();
    Playlist::iterator Neighbour(Playlist::iterator it, bool forward) const;
    std::vector<std::uint32_t> NodeItems(const PlaylistNode& node, std::uint32_t lower,
                                         std::uint32_t upper) const;
    std::uint32_t ReadableTime(std::uint32_t at);
    SeekLanding SeekNearestReadable(const std::vector<std::uint32_t>& items, std::int64_t idx);
    void TellSeekInLost(std::uint32_t landed);
    // Shows the frame in hand; false when its bytes cannot be read.
    bool Show();
    void ShowEndPosition(bool atStart);
    void CheckFrame(const std::uint8_t* data, std::uint32_t length);
    void Audio(const std::uint8_t* area, std::uint32_t length);
    void OpenAudio();
    void Pace();
    bool ContinuesPace(std::int64_t t) const;
    void NotePaced(std::int64_t t);
    bool WaitWorkerRoom(int channel);
    bool SkipByCounter(int channel, int speedStep);
    bool StepBackHitsLower();
    int BackwardRead();
    void ForgetOnScreen();
    int PlaceOfRecord() const;
    void NoteStepShown();
    void EndStepBack();
    void SettleAfterFastRun(bool atStart);
    void PassForward();
    void PassBackward();
    void PassStepBack();
    void PassStepForward();
    bool MayCross(bool forward) const;
    bool EndsStepAtJoin(bool forward) const;
    void TellNextDownload(bool forward);
    bool PauseHere(const std::function<void()>& tell, bool command = true);
    void ApplyCommand(int command);
    void RepaintShown();
    bool QueueRecordAt(std::uint32_t at);

    ILocalPlaySink& m_sink;
    ILocalPlayClock& m_clock;
    Playlist* m_pList = nullptr;
    Playlist::iterator m_cur;
    CLocalFileSet m_set;
    bool m_bOpen = false;
    bool m_bFirstNode = true;
    bool m_bReopen = false;
    bool m_bEnded = false;
    mutable bool m_bSkipReported = false;
    bool m_bAfterSeek = false;
    // The end of a download at which play paused and told what comes next
    // (and in which direction): the next command that way goes on.
    std::atomic<const PlaylistNode*> m_pToldAt{nullptr};
    std::atomic<bool> m_bToldForward{false};
    // The play state (0 none) and speed play had when it paused there.
    std::atomic<int> m_nToldState{0};
    std::atomic<int> m_nToldSpeed{0};
    std::atomic<bool> m_bRepaint{false};
    int m_nSeekTarget = 0;          // the seek's target, taken when the player takes the seek
    int m_nSeekAsked = 0;           // ... as the slider gave it
    int m_nSeekWay = 0;             // -1, 1: the seek looks only that way (it left a set that way)
    int m_nSliderDownload = -1;     // the download the slider spans (its chain set-up's)
    Playlist::iterator m_shownNode; // the node of the last frame shown in this run
    // The time of the last frame shown (ms): the moment the clock shows.
    bool m_bShownAny = false;
    std::int64_t m_shownMs = 0;
    // The channels the grid showed as the last pass went: paused, a change
    // gives the cells shown their pictures again.
    std::uint16_t m_nPassVisible = 0;
    std::uint32_t m_lower = 0, m_upper = 0, m_pos = 0;
    std::uint32_t m_recAt = 0; // the .vih offset of the record in hand
    // Which set the open files are, counted per run: record offsets compare
    // only within one set.
    std::uint32_t m_nFileSerial = 0;
    std::string m_openPath;
    // The record each channel's cell shows, so that a step starts from the
    // picture on screen whatever the position.
    struct OnScreen
    {
        bool known = false;
        bool behind = false; // hidden while a step went past its records
        std::uint32_t file = 0;
        std::uint32_t at = 0;
        std::int64_t ms = 0;
    };
    std::array<OnScreen, 16> m_onScreen{};
    // A backward step: where play goes on after it, just after the latest
    // record it showed in the open node, or where it began there.
    std::uint32_t m_stepResume = 0;
    // A step forward: just after the latest picture it reached, in the set
    // counted `m_stepReachedFile`; the next one goes on from there.
    std::uint32_t m_stepReached = 0;
    std::uint32_t m_stepReachedFile = 0;
    bool m_bStepShown = false;
    std::atomic<bool> m_bStepBegins{false};
    // The step after a fast run ended: each channel's cell is brought to the
    // picture at the position, which the run's thinning may have skipped.
    std::atomic<bool> m_bSettling{false};
    std::uint8_t m_record[BackupFormat::kPrefixSize] = {};
    FrameInfo m_info{};
    // The channels shown in the current step; a new step starts empty.
    std::atomic<std::uint32_t> m_nStepMask{0};
    std::int64_t m_refTime = 0, m_refTick = 0, m_delay = 0;
    // Play has crossed into another node: its first frame shown decides
    // whether the pace carries on.
    bool m_bAtJoin = false;
    // The frames shown since the pace was last set: the latest frame's time,
    // and per channel its latest and the step before it.
    struct PaceTrack
    {
        bool known = false;
        std::int64_t lastMs = 0;
        std::int64_t stepMs = 0;
    };
    bool m_paceShown = false;
    std::int64_t m_paceLastMs = 0;
    std::array<PaceTrack, 16> m_paceChannel{};
    std::array<int, 16> m_skip{};
    std::array<WatermarkSlot, 16> m_wm{};
    int m_nLastHighest = -1;
    std::vector<std::uint8_t> m_frameBuffer;

    std::mutex m_csAudio;
    std::unique_ptr<IAudioWorker> m_pAudio;
    // Held while a command takes effect and tells the window, so that the
    // window hears of commands and of what play says at a pause in the
    // order they took effect.
    std::mutex m_csCommand;
    // The state this pass of the frame loop began in.
    int m_nPassState = 0;
};
