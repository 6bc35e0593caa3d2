// Fakes for the decode worker's tests: a grid that keeps real picture
// buffers and records what the worker asked of it, an environment with
// settable answers, and a scripted decoder library.
#pragma once

#include "streams/TestStreams.h"
#include "video/PictureBuffer.h"
#include "video/VideoDecodeThread.h"
#include "video/YuvToRgb.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace decodeworkertest {

using namespace std::chrono_literals;
// Waits on a condition variable with this timeout return false once it passes, so a stuck worker
// fails the test instead of hanging it.
constexpr auto kWait = 10s; // an upper bound for waits that normally end at once

// ---------------------------------------------------------------------------

class FakeGrid : public GridSink
{
public:
    // Each of the 16 channel slots gets its own PictureBuffer, so GetPicture returns a real buffer
    // for every channel from 0 to 15.
    explicit FakeGrid(int format = PictureBuffer::kFormatYuv420, int viewMode = 1) : format(format), viewMode(viewMode)
    {
        for (auto& p : pictures)
            p = std::make_unique<PictureBuffer>();
    }

    // VideoGridSink
    void SetChannelBlocked(int, bool) override {}
    // Blocking, active channels, repaint and full-screen requests are accepted and dropped; no
    // channel ever reads as blocked.
    bool IsChannelBlocked(int) const override { return false; }
    void SetActiveChannels(std::uint32_t, bool) override {}
    void Repaint(bool) override {}
    void LeaveFullScreen() override {}
    // singleView starts at -1 and a test may set it at any time.
    int SingleViewChannel() const override { return singleView; }

    // GridSink
    int GetPictureFormat() const override { return format; }
    PictureBuffer* GetPicture(int channel) override
    {
        // ClearPicture, FlipPicture, PublishPicture and SetAudioMark index their arrays directly,
        // so they rely on a channel in this same 0..15 range.
        return channel >= 0 && channel < 16 ? pictures[channel].get() : nullptr;
    }
    void ClearPicture(int channel) override
    {
        // The note is recorded before the work, so Notes() lists the calls in the order the worker
        // made them, which the tests compare as a whole sequence.
        Note("clear");
        pictures[channel]->ClearWrite();
    }
    void FlipPicture(int channel, int width, int height, bool servedModel) override
    {
        // The flip runs on the real write buffer, with split fields decided from the height, the
        // current view mode and the served-model flag.
        Note("flip");
        std::vector<std::uint8_t> scratch;
        FlipRgbPicture(pictures[channel]->WriteBuffer(), width, height,
                       PictureHasSplitFields(height, viewMode, servedModel), scratch);
    }
    void DeinterlacePicture(int, int, int, bool rgb, int method) override
    {
        // Only the call is recorded, for example "deinterlace rgb 0" for an RGB picture with
        // method 0; the pixels are left as they are.
        Note(std::string("deinterlace ") + (rgb ? "rgb " : "yuv ") + std::to_string(method));
    }
    void PrepareYuvPicture(int, int, int, bool, bool doubleLines) override
    {
        // Only the call is recorded: "yuv double" when line doubling was asked for, otherwise
        // "yuv".
        Note(doubleLines ? "yuv double" : "yuv");
    }
    int GetViewMode() const override { return viewMode; }
    int GetOsdMode() const override { return osdMode; }
    void GetOsdFont(int& points, int& weight, std::string& face) const override
    {
        points = 13;
        weight = 700;
        face = "Arial Bold";
    }
    // cellWidth is read on every call, so a test can change it between frames; the height is fixed
    // at 140 and the call always succeeds.
    bool GetCellSize(int, int& width, int& height) const override
    {
        width = cellWidth.load();
        height = 140;
        return true;
    }
    std::string FitOsdText(int, int width, std::string_view text, bool localName) const override
    {
        // fits counts every fitting, which is why it is mutable in a const method; the result
        // shows its inputs, for example "CAM" at width 176 gives "CAM@176" and a local "Gate" at
        // 352 gives "L:Gate@352".
        ++fits;
        return (localName ? "L:" : "") + std::string(text) + "@" + std::to_string(width);
    }
    // Ten pixels a character: "Live  25" is 8 characters, so it measures 80.
    int OsdTextWidth(std::string_view text) const override { return 10 * static_cast<int>(text.size()); }
    int GetFrameRate(int) const override { return frameRate; }
    // Atomic because the worker thread reads the rate while the test thread may set it; it
    // defaults to 25 and may be negative.
    std::atomic<int> frameRate{25};
    void SetSpeedIconPos(int, int offset, bool) override { speedIcon = offset; }
    void SetWatermarkIconPos(int, int offset, bool) override { watermarkIcon = offset; }
    void SetAudioMark(int channel, int mark, int, bool) override { audioMark[channel] = mark; }
    void SetWatermarkState(int, int) override {}
    // The picture buffer decides first; if it refuses, nothing is recorded and false is returned.
    // Otherwise the frame and the per-channel count are stored under the lock, and the notify
    // comes after the lock is released.
    bool PublishPicture(int channel, const GridFrame& frame) override
    {
        if (!pictures[channel]->Publish(frame.width, frame.height, format))
            return false;
        {
            std::lock_guard<std::mutex> lock(m);
            frames.push_back({channel, frame});
            ++published[channel];
        }
        cv.notify_all();
        return true;
    }
    void ClearZoom() override { zoomCleared = true; }

    // Waits until `n` pictures of the channel were published.
    bool WaitPublished(int channel, int n)
    {
        std::unique_lock<std::mutex> lock(m);
        // Returns false if fewer than n pictures were published when kWait runs out.
        return cv.wait_for(lock, kWait, [&] { return published[channel] >= n; });
    }
    int Published(int channel)
    {
        std::lock_guard<std::mutex> lock(m);
        return published[channel];
    }
    std::vector<std::pair<int, GridFrame>> Frames()
    {
        std::lock_guard<std::mutex> lock(m);
        // Returns a copy taken under the lock, so a test can inspect it while the worker goes on
        // publishing.
        return frames;
    }
    std::vector<std::string> Notes()
    {
        std::lock_guard<std::mutex> lock(m);
        return notes;
    }

    // These members are atomic because the worker thread reads them through the overrides while
    // the test thread changes them.
    std::atomic<int> format;
    std::atomic<int> viewMode;
    std::atomic<int> singleView{-1};
    std::atomic<int> osdMode{0};
    std::atomic<int> cellWidth{176};
    mutable std::atomic<int> fits{0};
    std::atomic<int> speedIcon{0};
    std::atomic<int> watermarkIcon{0};
    // Value-initialised to zero; SetAudioMark overwrites one entry per call.
    std::array<std::atomic<int>, 16> audioMark{};
    std::atomic<bool> zoomCleared{false};
    std::array<std::unique_ptr<PictureBuffer>, 16> pictures;

private:
    void Note(const std::string& s)
    {
        std::lock_guard<std::mutex> lock(m);
        notes.push_back(s);
    }

    // m guards published, frames and notes; cv is signalled after each successful publish.
    std::mutex m;
    std::condition_variable cv;
    std::array<int, 16> published{};
    std::vector<std::pair<int, GridFrame>> frames;
    std::vector<std::string> notes;
};

// ---------------------------------------------------------------------------

class FakeEnv : public DecodeEnv
{
public:
    // Each answer reads an atomic the test sets, so it may change between two frames.
    bool DropLiveFrame(int) const override { return dropLive; }
    std::uint32_t PlaybackClockTime(int) const override { return playClock; }
    void SetMainClockTime(std::uint32_t time) override { mainClock = time; }
    // The names are strings, not atomics, so they are read and written under m.
    std::string LocalCameraName(int) const override
    {
        std::lock_guard<std::mutex> lock(m);
        return localName;
    }
    std::string RecorderCameraName(int) const override
    {
        std::lock_guard<std::mutex> lock(m);
        return recorderName;
    }
    bool DeinterlaceOn(int) const override { return deinterlace; }
    bool ServedModel() const override { return served; }
    // Always returns default-constructed inputs.
    AudioMarkInputs AudioMarkState(int, int, bool) const override { return AudioMarkInputs{}; }
    void ReportDecoderInitError() override { ++initErrors; }

    // Both names change under one lock, so a reader never sees a new local name paired with an old
    // recorder name.
    void SetNames(const std::string& local, const std::string& recorder)
    {
        std::lock_guard<std::mutex> lock(m);
        localName = local;
        recorderName = recorder;
    }

    std::atomic<bool> dropLive{false};
    std::atomic<std::uint32_t> playClock{0};
    std::atomic<std::uint32_t> mainClock{0};
    std::atomic<bool> deinterlace{true};
    std::atomic<bool> served{true};
    std::atomic<int> initErrors{0};

private:
    mutable std::mutex m;
    std::string localName;
    // The recorder name starts as "CAM" and the local name starts empty.
    std::string recorderName = "CAM";
};

// ---------------------------------------------------------------------------
// A scripted decoder library. The entry points are plain functions (as the
// real library's are), so the script is one object for the whole process;
// ScriptedDecoder::Use makes a test's script the current one.

struct DecoderCall
{
    std::uint32_t format = 0; // context word 6 at the call
    int length = 0;
    // Zero when the call had no data.
    std::uint8_t firstByte = 0;
};

// The entry points are static functions, so they reach the script through Current(). A
// ScriptedDecoder must therefore exist, and be the latest one constructed, for as long as a worker
// may call them.
class ScriptedDecoder
{
public:
    ScriptedDecoder() { Current() = this; }
    ~ScriptedDecoder() { Current() = nullptr; }

    // A function-local static returned by reference, so the constructor and destructor can assign
    // it.
    static ScriptedDecoder*& Current()
    {
        static ScriptedDecoder* current = nullptr;
        return current;
    }

    DecoderEntryPoints Entries(bool withLibrary = true) const
    {
        // A default DecoderEntryPoints stands for a worker built with no decoder library.
        if (!withLibrary)
            return {};
        // The aggregate order must match DecoderEntryPoints' members: init, uninit, get-one-frame,
        // set-output.
        return {&InitFn, &UninitFn, &GetOneFrameFn, &SetOutputFn};
    }

    // Results of the next calls in order; once used up, `fallback`.
    void Script(std::vector<int> results, int fallbackResult = 0)
    {
        std::lock_guard<std::mutex> lock(m);
        // Replaces any results left from an earlier script rather than appending to them.
        script.assign(results.begin(), results.end());
        fallback = fallbackResult;
    }
    // The next call blocks until Release (the worker is then busy).
    void HoldNextCall()
    {
        std::lock_guard<std::mutex> lock(m);
        hold = true;
        // Clearing held makes WaitHeld wait for the next call, not for one that was held before.
        held = false;
    }
    bool WaitHeld()
    {
        std::unique_lock<std::mutex> lock(m);
        return cv.wait_for(lock, kWait, [&] { return held; });
    }
    void Release()
    {
        {
            std::lock_guard<std::mutex> lock(m);
            // The flag is cleared under the lock before the notify, so the held call's predicate
            // sees it.
            hold = false;
        }
        cv.notify_all();
    }
    std::vector<DecoderCall> Calls()
    {
        std::lock_guard<std::mutex> lock(m);
        return calls;
    }
    std::vector<std::array<int, 3>> Outputs()
    {
        std::lock_guard<std::mutex> lock(m);
        return outputs;
    }

    // A nonzero value makes every InitFn call fail with that value.
    std::atomic<int> initResult{0};
    std::atomic<int> inits{0};
    std::atomic<int> uninits{0};

private:
    static int InitFn(H264DecContext* ctx)
    {
        ScriptedDecoder* d = Current();
        ++d->inits;
        if (d->initResult != 0)
            return d->initResult;
        // Context word 4 is set to 1 only on success; UninitFn sets it back to 0.
        ctx->word[4] = 1;
        return 0;
    }
    static int UninitFn(H264DecContext* ctx)
    {
        ScriptedDecoder* d = Current();
        ++d->uninits;
        ctx->word[4] = 0;
        return 0;
    }
    static int SetOutputFn(H264DecContext*, int width, int height, int capacity)
    {
        ScriptedDecoder* d = Current();
        std::lock_guard<std::mutex> lock(d->m);
        // Each call stores a (width, height, capacity) triple, in call order.
        d->outputs.push_back({width, height, capacity});
        return 0;
    }
    static int GetOneFrameFn(H264DecContext* ctx, const std::uint8_t* data, int length, std::uint8_t* picture)
    {
        ScriptedDecoder* d = Current();
        std::unique_lock<std::mutex> lock(d->m);
        // The call is recorded before any hold, so a held call already shows in Calls().
        d->calls.push_back({ctx->word[6], length, length > 0 ? data[0] : std::uint8_t(0)});
        if (d->hold) {
            d->held = true;
            d->cv.notify_all();
            // The wait releases m, so Release and the test's getters can run while the worker is
            // blocked here.
            d->cv.wait(lock, [&] { return !d->hold; });
        }
        // Scripted results are used front first, then the fallback: Script({1, 1, 0}) gives 1, 1,
        // 0 and then 0 for every later call.
        int r = d->fallback;
        if (!d->script.empty()) {
            r = d->script.front();
            d->script.pop_front();
        }
        // Only result 0 with data writes the picture; every other result leaves it untouched.
        if (r == 0 && length > 0)
            picture[0] = data[0]; // the picture carries the frame's first byte
        return r;
    }

    // m guards every field below; cv serves both WaitHeld and the held call.
    std::mutex m;
    std::condition_variable cv;
    std::deque<int> script;
    int fallback = 0;
    bool hold = false;
    bool held = false;
    std::vector<DecoderCall> calls;
    std::vector<std::array<int, 3>> outputs;
};

// ---------------------------------------------------------------------------

// A queued frame of `kind` with `size` bytes of data; its first data byte is
// `tag` (the scripted decoder copies it into the picture). Its own time is
// `pictureMs` when given, else a second per tag.
inline std::unique_ptr<QueuedFrame> MakeFrame(int channel, int kind, std::uint32_t generation,
                                              std::uint8_t tag, int width = 352, int height = 288,
                                              std::size_t size = 64, std::int64_t pictureMs = -1)
{
    // Zero-initialised, so every field not set here is 0.
    FrameInfo info{};
    info.channel = static_cast<std::uint8_t>(channel);
    info.frame_type = static_cast<std::uint8_t>(kind);
    info.width = static_cast<std::uint16_t>(width);
    info.height = static_cast<std::uint16_t>(height);
    info.stream_seq = generation;
    info.data_size = static_cast<std::uint32_t>(size);
    // The frame size counts the header as well as the data.
    info.frame_size = static_cast<std::uint32_t>(size + kFrameHeaderSize);
    // Tag 3, for example, gives 1199145603 seconds.
    info.time_sec = 1199145600u + tag;
    if (pictureMs >= 0) {
        // For example, 1234567 ms becomes 1234 s and 567 ms.
        info.time_sec = static_cast<std::uint32_t>(pictureMs / 1000);
        info.time_msec = static_cast<std::uint16_t>(pictureMs % 1000);
    }
    info.audio_channel = 0xFFFF;
    // The header part stays zero; only the first data byte carries the tag.
    std::vector<std::uint8_t> frame(kFrameHeaderSize + size, 0);
    frame[kFrameHeaderSize] = tag;
    return QueuedFrame::Make(info, WireHeader::Make(LIVE_DATA), frame.data(), frame.size());
}

} // namespace decodeworkertest

namespace decodeworkertest {

// Probe points of a picture that miss the pattern of frame `index` (YUV
// planar, or B, G, R lines stored bottom-up).
inline int ProbeMisses(const std::uint8_t* picture, int format, const k5streams::StreamSpec& spec, int index)
{
    constexpr int kYuvTolerance = 4;
    constexpr int kBgrTolerance = 10;
    const int w = spec.width;
    const int h = spec.height;
    int misses = 0;
    for (const k5streams::Probe& p : k5streams::ExpectedProbes(spec, index)) {
        if (format == PictureBuffer::kFormatYuv420) {
            // The planar layout is the Y plane of w*h bytes, then the U plane and then the V
            // plane, each of (w/2)*(h/2) bytes; for 352x288, U starts at 101376 and V at 126720.
            const std::uint8_t* u = picture + w * h;
            const std::uint8_t* v = u + (w / 2) * (h / 2);
            misses += std::abs(int(picture[p.y * w + p.x]) - p.Y) > kYuvTolerance;
            // Chroma is shared by 2x2 pixels, so the probe at (10, 7) reads U at index 3*176+5 for
            // width 352.
            misses += std::abs(int(u[(p.y / 2) * (w / 2) + p.x / 2]) - p.U) > kYuvTolerance;
            misses += std::abs(int(v[(p.y / 2) * (w / 2) + p.x / 2]) - p.V) > kYuvTolerance;
        } else {
            std::uint8_t bgr[3];
            // The expected colour is converted from the probe's YUV, so the BGR check allows a
            // wider tolerance.
            YuvPixelToBgr(p.Y, p.U, p.V, bgr);
            // Row y is stored at line h-1-y at 3 bytes a pixel, so with h=288, row 0 is the last
            // line, 287.
            const std::uint8_t* q = picture + (std::size_t(h - 1 - p.y) * w + p.x) * 3;
            for (int c = 0; c < 3; ++c)
                misses += std::abs(int(q[c]) - int(bgr[c])) > kBgrTolerance;
        }
    }
    // Each probe can add up to three misses: Y, U and V, or B, G and R.
    return misses;
}

// The frame counter a planar YUV picture shows (read at the probe points of
// the counter columns).
inline int PictureCounter(const std::uint8_t* picture, const k5streams::StreamSpec& spec)
{
    int counter = 0;
    // Only the probe positions of frame 0 are used; the bit values come from the picture. The
    // first eight probes must exist.
    const auto probes = k5streams::ExpectedProbes(spec, 0);
    for (int bit = 0; bit < 8; ++bit) {
        const k5streams::Probe& p = probes[std::size_t(bit)];
        // A luma value above 128 sets the bit; for example, bright probes 0 and 2 give 5.
        if (picture[p.y * spec.width + p.x] > 128)
            counter |= 1 << bit;
    }
    return counter;
}

// A frame of a generated stream as the receive thread queues it.
inline std::unique_ptr<QueuedFrame> QueuedFromStream(const k5streams::EncodedFrame& f, const k5streams::StreamSpec& spec,
                                                     std::uint32_t generation)
{
    const std::vector<std::uint8_t> bytes =
        k5streams::WrapFrame(f, spec.channel, spec.width, spec.height, 1199145600u + std::uint32_t(f.index));
    FrameHeaderFields fields;
    // The header is parsed back from the wrapped bytes, so the FrameInfo describes exactly what is
    // queued.
    ParseFrameHeader(bytes.data(), fields);
    FrameInfo info;
    MakeFrameInfo(fields, info);
    // Only the generation is overridden after the conversion.
    info.stream_seq = generation;
    return QueuedFrame::Make(info, WireHeader::Make(LIVE_DATA), bytes.data(), bytes.size());
}

} // namespace decodeworkertest
