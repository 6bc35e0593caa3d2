// The player core's frame shown: handed to its channel's decode worker with
// the clock and the slider at its time, its watermark checked, its sound
// played, and play paced to the recording's time.
#include "local/LocalPlayCore.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>

using namespace BackupFormat;

namespace {
constexpr std::int64_t kGapCutMs = 3000;
// The longest a recorder leaves between two pictures of a recording
// channel: one a second at its lowest rate.
constexpr std::int64_t kSlowestPeriodMs = 1000;
// Channels written side by side may stamp their pictures a little out of
// order.
constexpr std::int64_t kJoinJitterMs = 200;
constexpr std::uint32_t kAudioAreaStart = 1536;
constexpr std::uint32_t kAudioChannelStride = 512;
} // namespace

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
    m_bShownAny = true;
    m_shownMs = static_cast<std::int64_t>(m_info.time_sec) * 1000 + m_info.time_msec;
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
