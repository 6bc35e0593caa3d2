// Live view and remote playback on the recorder simulator: LIVE_REQ answered
// with LIVE_CHANNEL_INFO and a LIVE_DATA stream per channel, audio switched
// by AUDIO_ONOFF_REQ, LIVE_STOP; PLAY_ON_REQ answered with PLAY_ON_ACK and a
// PLAY_ON_DATA stream that honours the client's frame requests (control 61),
// ends with PLAY_ON_DONE or PLAY_ON_FAIL, and stops at RPLAY_STOP. The
// playback controls move it as a recorder does: 44 plays forward (again:
// the next speed, 1x to 256x), 43 backward (2x to 256x), each from the time
// of its 24-byte body when it has one; 45 pauses; 46 and 42 step one picture
// forward or back; 62 names the channels. Every frame's header carries the
// speed code (forward 11-16, backward 8-4, a step 10 or 9), and the pictures
// go out at the speed's pace by the simulator's own clock (injectable).
//
// Frames are H.264 access units the caller supplies (the simulator encodes
// nothing itself); each channel's frames are sent in a loop. Every frame gets
// a 40-byte frame header written here from the protocol, with every field
// the client decodes, and is split into fragments with 0x4000 on the last.
#pragma once

#include "RecorderSim.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace k5sim {

namespace id {
constexpr std::uint16_t LIVE_CHANNEL_INFO = 17, LIVE_DATA = 18, LIVE_STOP_ACK = 21, AUDIO_ONOFF_REQ = 23;
constexpr std::uint16_t PLAY_ON_REQ = 51, PLAY_CHANNEL_INFO = 52, PLAY_ON_ACK = 53, PLAY_ON_NACK = 54;
constexpr std::uint16_t PLAY_CONTROL_42 = 42, PLAY_CONTROL_43 = 43, PLAY_CONTROL_44 = 44;
constexpr std::uint16_t PLAY_CONTROL_45 = 45, PLAY_CONTROL_46 = 46;
constexpr std::uint16_t PLAY_OFF_ACK = 56, PLAY_FRAME_REQ = 61, PLAY_CHANNEL_MASK = 62;
constexpr std::uint16_t PLAY_ON_DATA = 266, PLAY_ON_FAIL = 267, PLAY_ON_DONE = 268;
} // namespace id

inline constexpr std::uint16_t kLastFragment = 0x4000;
inline constexpr std::uint8_t kAudioSub = 0x08; // header parameter bit: audio streams
inline constexpr std::size_t kAudioSectionSize = 2048;

// One access unit of a channel's stream.
struct SimFrame
{
    Bytes data;
    bool key = false;
};

struct SimStream
{
    int width = 352;
    int height = 288;
    std::vector<SimFrame> frames; // sent in a loop
};

// The fields of a 40-byte frame header (little-endian words).
struct FrameFields
{
    int channel = 0;
    int width = 352;
    int height = 288;
    std::uint32_t dataSize = 0;
    std::uint32_t audioSize = 0;
    bool key = false;
    std::uint32_t timeSec = 0;
    std::uint16_t timeMsec = 0;
    // Audio source: with audioSelect the u16 at 24 is `audioMask`; else a
    // single channel `audioChannel` (u16 at 24 non-zero, word 8 bits 4-7).
    bool audioSelect = false;
    std::uint16_t audioMask = 0;
    int audioChannel = -1; // -1: no audio source
};
Bytes BuildFrameHeader(const FrameFields& fields);
// Size code of word 8 bits 8-11 for a picture size.
int FrameSizeCode(int width, int height);

// The 192-byte prefix of a recorded frame.
Bytes BuildRecordedPrefix(const std::string& stem, const std::string& caption);

struct LiveConfig
{
    int fps = 25;
    std::size_t fragment = 16384;     // payload bytes per data message (at most 65535)
    std::uint16_t videoLoss = 0;      // channels reported without video signal (no frames sent)
    std::uint16_t channels = 0xFFFF;  // channels the recorder streams
    // The first picture's time when the recorder has no running clock
    // (RecorderSim::Config::clock); with one, live pictures carry its time.
    std::uint32_t startTime = 1199145600u;
    // Frames per channel before the stream pauses (0: no limit).
    std::size_t frameLimit = 0;
    // Audio of the data: a single channel, or with audioSelect a mask.
    bool audioSelect = false;
    std::uint16_t audioMask = 0x000F;
    int audioChannel = 0;
};

struct PlayConfig
{
    int fps = 25;
    std::size_t fragment = 16384;
    std::uint16_t channels = 0x000F;
    std::uint32_t startTime = 1199145600u;
    bool recordedPrefix = false;      // frames carry the 192-byte prefix
    std::string stem = "kola5500";
    std::string caption;              // non-empty: the prefix names the channel caption
    std::uint8_t speedCode = 11;      // flags bits 0-5 of the data headers until a control changes the speed
    // An old recorder: it streams forward at one pace whatever is pressed;
    // 43 and 44 with a body only move it to the body's time, and 42, 45, 46
    // and 43/44 without a body do nothing.
    bool forwardOnly = false;
    // The stretch of recording the playback lies in, [recordedFrom,
    // recordedTo) in recorder seconds (0 and 0: no bounds): play that
    // reaches either end stops there with PLAY_ON_DONE, as at the end of a
    // recording, and goes on at the next control; a step past it shows
    // nothing.
    std::uint32_t recordedFrom = 0;
    std::uint32_t recordedTo = 0;
    // Set when the stretch is the recording that goes on: its end now (the
    // recorder's clock), read in place of recordedTo, so that play goes on
    // into what was recorded while it played.
    std::function<std::uint32_t()> recordedUntil;
    std::size_t frames = 0;           // frames in all, then PLAY_ON_DONE (0: no end)
    std::int32_t failReason = 0;      // non-zero: PLAY_ON_FAIL with it instead of PLAY_ON_DONE
    std::int32_t refuseReason = 0;    // non-zero: PLAY_ON_NACK with it instead of PLAY_ON_ACK
    bool honourCredits = true;        // send only frames the client asked for
    // A PLAY_ON_REQ while a playback streams is answered only once that
    // stream has spent the frames the client asked for (a slow recorder): the
    // client meets all of them between its request and the answer.
    bool answerWhenSpent = false;
};

class SimLive
{
public:
    // Registers the handlers of live view and playback on `sim`.
    explicit SimLive(RecorderSim& sim);
    // Stops streaming and removes the handlers.
    ~SimLive();
    SimLive(const SimLive&) = delete;
    SimLive& operator=(const SimLive&) = delete;

    // Before the client asks.
    void SetStream(int channel, SimStream stream);
    LiveConfig& Live() { return m_live; }
    PlayConfig& Play() { return m_play; }

    // The recorder takes a playback request (which a test may leave
    // unanswered): its live streams stop, as they do on a recorder.
    void StopLiveForPlay();
    bool LiveRunning() const { return m_liveOn; }
    bool PlayRunning() const { return m_playOn; }
    bool AudioOn() const { return m_audioOn; }
    // Frames sent so far.
    std::size_t LiveFramesSent(int channel) const;
    std::size_t PlayFramesSent() const;
    std::int64_t PlayCredits() const;
    // Waits until every streamed channel sent at least n live frames.
    bool WaitLiveFrames(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // The playback's speed code from now on.
    void SetSpeedCode(std::uint8_t code) { m_speedCode = code; }
    // The speed code of the frames now going out, and whether the playback
    // stands paused.
    std::uint8_t SpeedCode() const { return m_speedCode; }
    bool PlayPaused() const;
    // Paused with no step or tick under way: nothing goes out until the next
    // control.
    bool PlayIdle() const;
    // The time (ms) of the picture the playback showed last.
    std::int64_t LastPlayTimeMs() const;

    // The clock that paces the playback (microseconds of any steady origin);
    // none: the machine's steady clock. A test that moves its clock calls
    // ClockMoved so that what became due goes out.
    using NowFn = std::function<std::int64_t()>;
    void SetClock(NowFn now);
    void ClockMoved() { Wake(); }

    // Makes the recorded frames of playback (the 192-byte prefix, the frame
    // header and the video) in place of the streams set with SetStream, e.g.
    // the recordings a backup of the same time carries. `number` is the
    // frame's place in the recording (its time is startTime + number / fps).
    using RecordedFrameMaker = std::function<Bytes(int channel, std::int64_t number, const PlayConfig& play)>;
    void SetRecordedFrameMaker(RecordedFrameMaker maker);

    // Called with each PLAY_ON_REQ's body before it is answered, to fit the
    // playback to what the recorder holds (channels, start, refusal).
    using PlayPlanner = std::function<void(const Bytes& body, PlayConfig& play)>;
    void SetPlayPlanner(PlayPlanner planner);

private:
    void OnLiveReq(const Message& m);
    void OnLiveStop();
    void OnPlayOnReq(const Message& m);
    void OnPlayStop();
    // Ends the playback stream: no frame of it goes out once this returns,
    // for as long as the lock it gives is held.
    std::unique_lock<std::mutex> EndPlayStream();
    void OnFrameReq(const Message& m);
    void OnPlayControl(std::uint16_t control, const Message& m);
    void Run();
    // Sends what of the playback is due; false when nothing is, with the
    // clock time (microseconds) at which something will be in `dueUs`.
    bool RunPlayback(std::unique_lock<std::mutex>& lock, std::uint64_t generation, std::int64_t& dueUs);
    std::int64_t PlayNowUs() const;
    // The frame of a channel at a place of the recording.
    const SimFrame* StreamFrame(int channel, std::int64_t number) const;
    // Restarts the pace from now (a new speed, direction or resume).
    void Reanchor();
    std::int64_t TickPeriodUs() const;
    std::int64_t KeyAtOrBefore(std::int64_t number) const;
    // Whether a place of the recording lies inside the playback's stretch.
    bool Recorded(std::int64_t number) const;
    // Sends the playback's end message (DONE or FAIL): with `stop` the
    // stream ends, else it stands paused at the end and plays on at the
    // next control.
    void EndPlayback(std::unique_lock<std::mutex>& lock, std::uint64_t generation, bool stop);
    // Session 0: whoever is connected.
    bool SendFrame(std::uint16_t msgId, const Bytes& frame, std::uint16_t flagBits, std::uint8_t sub,
                   std::size_t fragment, std::size_t session = 0);
    Bytes MakeLiveFrame(int channel, std::size_t number, bool audio);
    Bytes MakePlayFrame(int channel, std::int64_t number);
    Bytes AudioSection(std::size_t number) const;
    void Wake();
    std::uint8_t AudioSub() const { return m_audioOn ? kAudioSub : 0; }

    RecorderSim& m_sim;
    std::mutex m_plannerLock;
    PlayPlanner m_planner;
    LiveConfig m_live;
    PlayConfig m_play;
    std::array<SimStream, 16> m_streams;

    std::atomic<bool> m_liveOn{false};
    // The session that asked for live view (RecorderSim::Connections()).
    std::atomic<std::size_t> m_liveSession{0};
    std::atomic<bool> m_playOn{false};
    std::atomic<bool> m_audioOn{false};
    std::atomic<std::uint16_t> m_liveMask{0};
    std::atomic<std::uint16_t> m_playMask{0};
    std::atomic<std::uint8_t> m_speedCode{11};
    std::atomic<std::int64_t> m_credits{0};

    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_progress;
    bool m_quit = false;
    std::array<std::size_t, 16> m_liveSent{};
    std::size_t m_playSent = 0;
    // Where the playback stands: the place of the picture last shown (one
    // place for every channel), the direction, the speed step (forward 0-5:
    // 1x to 256x; backward 0-4: 2x to 256x), a pause, a step asked for.
    std::int64_t m_playLast = -1;
    int m_playDir = 1;
    int m_playSpeed = 0;
    bool m_playPaused = false;
    int m_playStep = 0; // +1 or -1 while a step waits to go out
    // The tick under way: its place and the channels still to get its frame.
    std::int64_t m_tickPlace = 0;
    std::uint16_t m_tickLeft = 0;
    // The pace: the clock time of tick 0 and the ticks since.
    std::int64_t m_anchorUs = 0;
    std::int64_t m_ticks = 0;
    NowFn m_now;
    RecordedFrameMaker m_recordedMaker;
    // Live runs on the recorder's own clock: a request while it runs changes
    // the channels and nothing else, so start and tick go on.
    std::chrono::steady_clock::time_point m_liveStart;
    std::size_t m_liveTick = 0;
    std::uint32_t m_liveBase = 0; // the recorder's time at m_liveStart
    // Held while a played-back frame goes out; a new stream's generation
    // makes a frame built for the old one stay unsent.
    std::mutex m_playSendLock;
    std::atomic<std::uint64_t> m_playGeneration{0};
    // Held while a live frame goes out: once live view is stopped (and the
    // stop's answer or a Play's refusal sent after), no frame follows.
    std::mutex m_liveSendLock;
    std::thread m_thread;
};

} // namespace k5sim
