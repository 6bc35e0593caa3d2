// Backups on the recorder simulator: TRANS_ON_REQ answered with the size of
// the range (or a refusal), and TRANS_DATA_REQ answered with a TRANS_ON_DATA
// stream of recorded frames
// (192-byte prefix, frame header, video, audio) cut into fragments, the
// channels interleaved, several frames a second, with segment and kind
// changes, ending in TRANS_ON_DONE or TRANS_ON_FAIL; TRANS_OFF_REQ stops it.
//
// The frames follow from the range (channel mask, start and end): from the
// recording catalogue when one is set (its pictures of the range), else
// `fps` pictures a second of every camera of the mask from the start (a
// range without an end gives `frames` pictures). The size answer is the
// recorder's estimate from the catalogue (rate times recorded seconds), or
// without one (or kbPerSecond 0) exactly the stream's. Faults: a wrong
// marker, a wrong stored size, a frame larger than any the client keeps.
#pragma once

#include "RecorderSim.h"
#include "SimCatalogue.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace k5sim {

namespace id {
constexpr std::uint16_t TRANS_ON_REQ = 99, TRANS_ON_ACK = 101, TRANS_ON_NACK = 102;
constexpr std::uint16_t TRANS_OFF_ACK = 104, TRANS_OFF_NACK = 105;
constexpr std::uint16_t TRANS_DATA_REQ = 294, TRANS_ON_DATA = 295, TRANS_ON_DONE = 297, TRANS_ON_FAIL = 298;
} // namespace id

struct TransferConfig
{
    std::int32_t refuseReason = 0;  // non-zero: TRANS_ON_NACK instead of the size
    std::uint32_t nackNeededMB = 0; // with reason 87: the 12-byte form
    std::uint32_t nackFreeMB = 0;
    // With a catalogue, TRANS_ON_ACK answers the recorder's estimate: this
    // many KB for every camera and recorded second of the range (an event's
    // kind: its stretches only). 0: the exact size of the frames the stream
    // then sends.
    std::uint32_t kbPerSecond = 64;
    bool longSizeAnswer = false;   // TRANS_ON_ACK with 8 bytes more after the size
    std::size_t frames = 60;       // frames of a range without an end
    int fps = 5;                   // frames a second of each channel
    std::size_t videoBytes = 3000; // each frame's video varies around this
    std::size_t audioBytes = 256;  // every third frame carries audio
    std::size_t fragment = 8000;   // payload bytes per TRANS_ON_DATA
    std::size_t segmentEvery = 40; // frames per recorded segment
    std::size_t kindEvery = 25;    // frames per event kind
    std::int32_t failReason = 0;   // non-zero: TRANS_ON_FAIL(reason) instead of DONE
    std::size_t badMarkerAt = std::numeric_limits<std::size_t>::max(); // frame numbers with a fault
    std::size_t wrongSizeAt = std::numeric_limits<std::size_t>::max();
    std::size_t oversizeAt = std::numeric_limits<std::size_t>::max();
    std::size_t holdAfter = 0; // stop sending after this many frames until Release (0: never)
    bool holdAtStart = false;  // hold before the first frame until Release
    // A stream running on after a stop (streamsOnAfterStop) pauses after
    // this many more frames until Release (0: never); with
    // tailHoldInsideFrame, inside the next frame, after its first fragment.
    std::size_t tailHoldAfter = 0;
    bool tailHoldInsideFrame = false;
    // A stream running on after a stop stops after this many more frames,
    // with no end message, and then answers the stop (0: it runs to its end).
    std::size_t tailFrames = 0;
    // Key pictures (frame type 1): the first picture of a camera at each
    // multiple of this many recorded seconds, and its first where a
    // recording of it resumes after a gap (0: none); a stream then begins
    // each camera at its latest key picture at or before the range's start.
    std::uint32_t keyEvery = 0;
    // The same for one camera (channel), in place of keyEvery (0: keyEvery).
    std::array<std::uint32_t, 16> keyEveryOf{};
    // Pictures as recorded: a picture's bytes (its frame after the prefix,
    // and the prefix's segment and kind) follow from its camera, time and
    // place in its second alone, so that every stream bringing it brings the
    // same picture; else they follow its number in its stream too.
    bool asRecorded = false;
    // A camera whose stamps skip a second now and then (one picture a
    // second, its clock drifting): of every this many seconds the last
    // carries no picture, unless it is a key picture's (0: none). No gap in
    // its recording: the picture after is no key picture.
    std::array<std::uint32_t, 16> skipEveryOf{};
    // A stream running on after a stop pauses before its first picture at
    // or after this recorded time until Release (0: by tailHoldAfter).
    std::uint32_t tailHoldAt = 0;
    // A stream running on after a stop stops before its first picture past
    // this recorded time, with no end message, and then answers the stop
    // (0: by tailFrames).
    std::uint32_t tailUntil = 0;
    // A stream running on after a stop marks its pictures in their prefix
    // (byte 190, 'R'), which the client keeps as it came: a test tells the
    // stopped stream's pictures from the next one's in a set read back.
    bool markRest = false;
    // The stream request is taken and never served: no frame, no end.
    bool servesNothing = false;
    std::int32_t offRefuseReason = 0; // non-zero: TRANS_OFF_NACK(reason) instead of TRANS_OFF_ACK
    // The same for a stop after the stream's own end (or with none asked).
    std::int32_t offRefuseAfterEnd = 0;
    // A recorder slow to stop: TRANS_OFF_REQ lets the running stream go on to
    // its end (its end message too, after a hold once released) and is
    // answered after its last message; a TRANS_DATA_REQ meanwhile waits for
    // that answer, as the wire orders it (restAtNextRequest says otherwise).
    bool streamsOnAfterStop = false;
    // What such a stream still running does when the next TRANS_DATA_REQ of
    // the same session comes: runs to its end first; resumes from the pause
    // it waits at, and runs to its end first; or is cut there, with no end
    // message and no answer to its stop, and the next stream is served.
    enum class RestAtNextRequest
    {
        RunsToEnd,
        Resumes,
        Cut,
    };
    RestAtNextRequest restAtNextRequest = RestAtNextRequest::RunsToEnd;
    // Recorders that answer less: a stop of a running stream taken (the
    // stream stops, or streams on as above) and never answered; a stop that
    // comes after the stream's own end message (or with none asked) never
    // answered.
    bool answersStops = true;
    bool answersStopsAfterEnd = true;
    // The answer to a stop of a running stream is held until
    // ReleaseStopAnswers (the stream stops at once all the same), and goes
    // with its session; a stop after the stream's end is answered as usual.
    bool holdsStopAnswers = false;
    bool keepFrames = true; // keep the good frames sent, for comparison
    std::string stem = "kola5500";
};

class SimTransfer
{
public:
    explicit SimTransfer(RecorderSim& sim);
    ~SimTransfer();
    SimTransfer(const SimTransfer&) = delete;
    SimTransfer& operator=(const SimTransfer&) = delete;

    TransferConfig& Config() { return m_config; }
    // The recordings the backups come from (null: the generated plan). The
    // catalogue must outlive its use.
    void SetCatalogue(const SimCatalogue* catalogue) { m_catalogue = catalogue; }

    // Whose and when each picture of a range is, in sending order.
    std::vector<CatalogueFrame> Plan(const Bytes& range) const;

    // The 24-byte range body the client sends.
    static Bytes RangeBody(std::uint32_t channelMask, std::uint32_t start, std::uint32_t end);
    // Frames the stream for a range sends, good and faulty.
    std::size_t FrameCount(const Bytes& range) const;
    // KByte (rounded up) of the good frames sent for a range.
    std::uint32_t SizeKB(const Bytes& range) const;
    // What TRANS_ON_ACK answers for a range (see kbPerSecond).
    std::uint32_t AnswerKB(const Bytes& range) const;
    // Frame `n` of a range as sent (faults applied).
    Bytes MakeFrame(const Bytes& range, std::size_t n) const;
    // `inSecond`: which picture of its channel's second it is (0 first).
    Bytes MakeFrameAt(const CatalogueFrame& where, std::size_t n, int inSecond = 0) const;
    // Whether that picture is a key picture.
    bool IsKey(const CatalogueFrame& where, int inSecond) const;
    // Which picture of its channel's second each picture of a plan is.
    static std::vector<int> PlaceInSecond(const std::vector<CatalogueFrame>& plan);
    bool IsGood(std::size_t n) const;
    // How many recorded seconds apart camera `channel`'s key pictures are (0: none).
    std::uint32_t KeyEvery(int channel) const;

    // Makes the good frames (prefix, header, video, audio) in place of the
    // recognisable bytes, e.g. real pictures; the faulty ones stay as they
    // are. Set before a stream starts.
    using FrameMaker = std::function<Bytes(const CatalogueFrame& where, std::size_t n, int inSecond)>;
    void SetFrameMaker(FrameMaker maker) { m_frameMaker = std::move(maker); }

    // The good frames sent so far (when keepFrames).
    std::vector<Bytes> GoodFrames() const;
    // A frame's sum as a set keeps it: its bytes but the two words the
    // writer puts into a record (the links at 32 and 44). The good frames
    // sent so far by the running stream, summed so, also without keepFrames.
    static std::uint64_t FrameSum(const std::uint8_t* frame, std::size_t length);
    std::vector<std::uint64_t> GoodSums() const;
    std::size_t FramesSent() const { return m_sent.load(); }
    std::uint64_t BytesSent() const { return m_bytes.load(); }
    bool WaitFramesSent(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // TRANS_DATA_REQ messages that started a stream so far.
    std::size_t Streams() const;
    bool WaitStreams(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // The stream has ended (its end message sent, or it was stopped).
    bool WaitStreamEnd(std::chrono::milliseconds timeout = std::chrono::seconds(60));
    // Transfer messages sent so far (fragments, end messages, stop answers).
    std::uint64_t MessagesSent() const { return m_messages.load(); }
    // The stream waits at a hold; a stream runs (asked, not ended or stopped).
    bool Holding() const;
    bool Running() const;
    // Lets the stream on past the hold it waits at (or the next it reaches).
    void Release();
    // The stream waits at a hold (one let go is behind it).
    bool WaitHolding(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // Sends the stop answers held so far (holdsStopAnswers); how many.
    std::size_t ReleaseStopAnswers();
    // TRANS_OFF_REQ messages taken so far, and those the stream had ended
    // before (its end message sent, or none asked).
    std::size_t StopsTaken() const;
    std::size_t StopsAfterEnd() const;

private:
    void OnDataReq(const Message& m);
    void OnOffReq();
    // Answers a stop as configured: `cut` when it stopped a running stream.
    void AnswerStop(bool cut);
    void SendStopAnswer(bool cut);
    void WakeStream();
    void StopStream();
    // At a hold and not let go; m_lock held.
    bool HeldLocked() const;
    void Run(Bytes range);
    // The number a frame's bytes follow from.
    std::size_t FrameNumber(const CatalogueFrame& where, std::size_t n, int inSecond) const;
    // A frame's video and audio bytes.
    std::size_t VideoBytes(std::size_t number) const;
    std::size_t AudioBytes(std::size_t number) const;

    RecorderSim& m_sim;
    TransferConfig m_config;
    const SimCatalogue* m_catalogue = nullptr;
    Bytes m_pool; // recognisable bytes frames are cut from
    FrameMaker m_frameMaker;

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Bytes> m_good;
    std::vector<std::uint64_t> m_goodSums;
    bool m_released = false;
    bool m_holding = false; // the stream waits at a hold
    bool m_running = false;
    bool m_endSent = false;          // the running stream's end message has gone out
    bool m_silent = false;           // the running stream is one never served
    std::vector<bool> m_heldAnswers; // whether each held answer's stop cut a stream
    std::size_t m_stopsTaken = 0;
    std::size_t m_stopsAfterEnd = 0;
    int m_lateStops = 0;          // stops the running stream answers at its end
    std::size_t m_sentAtStop = 0; // frames the running stream had sent when the first of them came
    std::size_t m_streams = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<std::size_t> m_sent{0};
    std::atomic<std::uint64_t> m_bytes{0};
    std::atomic<std::uint64_t> m_messages{0};
    std::mutex m_threadLock; // guards m_thread and m_closing
    bool m_closing = false;  // going away: no stream starts
    std::thread m_thread;
};

} // namespace k5sim
