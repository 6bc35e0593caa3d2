/*
 * Turns received bytes into played frames and the decisions around them. Per fragment the caller
 * calls Reserve, fills the room, then Commit and EndFragment, or Append when the bytes are already
 * in memory. Once EndFragment returns true, Data() and Length() hold one frame until Reset or
 * TakeBuffer, and ParseLiveFrame or ParsePlayFrame (both through ParseAt) check it before anything
 * of it is read. The rest are small functions or state holders for audio, speed, resume, credit,
 * pacing, stream-number and layout choices; CPlayPacer needs Anchor before WaitDue, whose delay
 * comes from DelayFor.
 */
#include "net/LiveData.h"

#include "platform/Trace.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

// ---------------------------------------------------------------------------
// Reassembly

// The buffer is made with the first fragment and grows with the frames, up to
// the capacity: a session that never streams (or a parser run over a message
// that holds no frame) keeps no 1.2 MB, and one whose frames stay small never
// maps and faults in a buffer most of which it would not touch.
CStreamAssembler::CStreamAssembler(std::size_t capacity) : m_capacity(capacity) {}

namespace {

// The first buffer's size, unless the first fragment needs more or the capacity is smaller.
constexpr std::size_t kFirstRoom = 64 * 1024;

} // namespace

std::uint8_t* CStreamAssembler::Reserve(std::size_t length)
{
    // While a frame is being dropped, every fragment up to its last gets null so the caller drains
    // it; EndFragment(true) clears the flag.
    if (m_overflow)
        return nullptr;
    // m_length never exceeds m_capacity (Commit clamps it to m_room, which is capped at
    // m_capacity), so the subtraction cannot wrap; zeroing m_length throws away the part already
    // kept.
    if (length > m_capacity - m_length) {
        // The frame cannot fit: nothing of it is kept, the rest of it is drained.
        m_overflow = true;
        m_length = 0;
        return nullptr;
    }
    // Example: no buffer and a first fragment of 100 KiB: room starts at max(64 KiB, 0) = 64 KiB
    // and the loop doubles it to 128 KiB. The loop ends because the check above guarantees the
    // capacity is enough.
    if (!m_buffer || m_length + length > m_room) {
        // Doubled, so that a frame of n bytes costs O(n) copying at most.
        std::size_t room = std::min(m_capacity, std::max(kFirstRoom, m_room * 2));
        while (room < m_length + length)
            room = std::min(m_capacity, room * 2);
        // The partial frame is copied into the new buffer, so any pointer from an earlier Reserve
        // or Data() is now stale.
        std::unique_ptr<std::uint8_t[]> grown(new std::uint8_t[room]);
        if (m_length > 0)
            std::memcpy(grown.get(), m_buffer.get(), m_length);
        m_buffer = std::move(grown);
        m_room = room;
    }
    return m_buffer.get() + m_length;
}

void CStreamAssembler::Commit(std::size_t length)
{
    // Clamped so that a Commit larger than the room reserved cannot push the length past the
    // buffer.
    if (!m_overflow)
        m_length += std::min(length, m_room - m_length);
}

bool CStreamAssembler::EndFragment(bool last)
{
    // A fragment that is not the last leaves the frame incomplete.
    if (!last)
        return false;
    // An oversize frame is counted once, at its last fragment, and the state is cleared so the
    // next frame starts clean.
    if (m_overflow) {
        TRACE("StreamAssembler: a frame longer than %zu bytes dropped\n", m_capacity);
        ++m_oversize;
        m_overflow = false;
        m_length = 0;
        return false;
    }
    return true;
}

bool CStreamAssembler::Append(const std::uint8_t* bytes, std::size_t length, bool last)
{
    // On null the bytes are simply skipped, since they are already in memory. EndFragment is still
    // called so that the last fragment ends the drop.
    if (std::uint8_t* room = Reserve(length)) {
        if (length > 0)
            std::memcpy(room, bytes, length);
        Commit(length);
    }
    return EndFragment(last);
}

void CStreamAssembler::Reset()
{
    m_length = 0;
    m_overflow = false;
}

std::unique_ptr<std::uint8_t[]> CStreamAssembler::TakeBuffer(std::size_t& room, std::unique_ptr<std::uint8_t[]> spare,
                                                             std::size_t spareRoom)
{
    // The size is read before the buffer moves; 0 when no fragment ever made one.
    room = m_buffer ? m_room : 0;
    std::unique_ptr<std::uint8_t[]> taken = std::move(m_buffer);
    m_buffer = std::move(spare);
    // With no spare, m_room is 0 and the next Reserve makes a buffer, because it tests !m_buffer.
    m_room = m_buffer ? std::min(spareRoom, m_capacity) : 0;
    Reset();
    return taken;
}

// ---------------------------------------------------------------------------
// Whole frames

namespace {

FrameCheck ParseAt(const std::uint8_t* bytes, std::size_t length, std::size_t offset, int channelCount,
                   ParsedFrame& out)
{
    // The header must lie wholly inside what arrived before it is parsed; offset is 0, or the
    // prefix size for a recorded frame.
    if (length < offset + kFrameHeaderSize)
        return FrameCheck::TooShort;
    const std::uint8_t* header = bytes + offset;
    FrameHeaderFields f;
    ParseFrameHeader(header, f);
    if (f.marker != kFrameMarker)
        return offset == 0 ? FrameCheck::BadMarker : FrameCheck::BadStem;
    if (channelCount <= 0 || f.channel >= channelCount)
        return FrameCheck::BadChannel;
    // Both sizes come from the recorder: the frame must hold all it declares
    // before anything of it is copied. The sum cannot overflow (20 + 12 bits).
    const std::size_t need = offset + kFrameHeaderSize + std::size_t(f.data_size) + std::size_t(f.audio_size);
    if (need > length)
        return FrameCheck::BadSizes;
    MakeFrameInfo(f, out.info);
    // The pointers point into the caller's bytes and are valid only while those bytes are; the
    // audio follows the video directly.
    out.frame = header;
    out.frameSize = kFrameHeaderSize + f.data_size;
    out.audio = header + out.frameSize;
    return FrameCheck::Ok;
}

} // namespace

FrameCheck ParseLiveFrame(const std::uint8_t* bytes, std::size_t length, int channelCount, ParsedFrame& out)
{
    out = ParsedFrame();
    if (bytes == nullptr || length < 4)
        return FrameCheck::TooShort;
    return ParseAt(bytes, length, 0, channelCount, out);
}

bool IsKnownModelStem(const std::uint8_t* prefix)
{
    // The stem is a C string; a prefix without a terminator in its first 32
    // bytes matches nothing.
    const void* end = std::memchr(prefix, 0, 32);
    if (end == nullptr)
        return false;
    const std::size_t n = static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - prefix);
    const char* s = reinterpret_cast<const char*>(prefix);
    return (n == 8 && std::memcmp(s, "mira3140", 8) == 0) || (n == 8 && std::memcmp(s, "kola5500", 8) == 0);
}

FrameCheck ParsePlayFrame(const std::uint8_t* bytes, std::size_t length, int channelCount, ParsedFrame& out)
{
    out = ParsedFrame();
    if (bytes == nullptr || length < 4)
        return FrameCheck::TooShort;
    // Any first word other than the marker is taken to start a recorded prefix.
    const bool recorded = ReadLE32(bytes) != kFrameMarker;
    std::size_t offset = 0;
    if (recorded) {
        if (length < kRecordedPrefixSize)
            return FrameCheck::TooShort;
        if (!IsKnownModelStem(bytes))
            return FrameCheck::BadStem;
        offset = kRecordedPrefixSize;
    }
    const FrameCheck check = ParseAt(bytes, length, offset, channelCount, out);
    if (check != FrameCheck::Ok)
        return check;
    out.recorded = recorded;
    char* caption = out.info.caption;
    if (recorded && ReadLE32(bytes + kPrefixCaptionFlagOffset) != 0) {
        // 32 bytes that need not be terminated: keep 31 and terminate.
        std::size_t n = 0;
        // Stops at the first NUL or after 31 bytes: 32 non-NUL bytes give n = 31, leaving room for
        // the terminator.
        while (n < kPrefixCaptionSize - 1 && bytes[kPrefixCaptionOffset + n] != 0)
            ++n;
        std::memcpy(caption, bytes + kPrefixCaptionOffset, n);
        caption[n] = '\0';
    } else {
        // Channels count from 0, so channel 0 is shown as "CH1".
        std::snprintf(caption, sizeof out.info.caption, "CH%d", out.info.channel + 1);
    }
    return FrameCheck::Ok;
}

// ---------------------------------------------------------------------------
// Audio

AudioChoice ChooseAudioBlock(const FrameInfo& info, int singleViewChannel)
{
    AudioChoice c;
    // Example: an audio section of 2048 bytes gives a block of 512.
    c.length = info.audio_size / 4;
    if (info.audio_select == 1) {
        const std::uint32_t mask = info.audio_channel;
        c.soloChannel = mask;
        c.audioChannel = -1;
        // The shown channel must be set in the mask, and its index is the number of mask bits
        // below it. Example: mask 0b1011 and channel 3 give index 2, a step of 1024 and an offset
        // of 512.
        if (singleViewChannel >= 0 && singleViewChannel < 16 && (mask >> singleViewChannel) & 1) {
            c.audioChannel = singleViewChannel;
            c.audioIndex = std::popcount(mask & ((1u << singleViewChannel) - 1));
        }
        if (c.audioChannel < 0)
            return c;
        const std::size_t step = kAudioBlockStep * static_cast<std::size_t>(c.audioIndex);
        // Index 3 gives a step of 1536 and offset 0, the last position that still has a block.
        if (step > kAudioBlockBase)
            return c; // a fifth channel of a mask has no block
        c.offset = kAudioBlockBase - step;
    } else {
        c.soloChannel = 0xFFFF;
        // 0xFFFF in the field means no audio channel.
        c.audioChannel = info.audio_channel == 0xFFFF ? -1 : info.audio_channel;
        if (c.audioChannel < 0 || c.audioChannel != singleViewChannel)
            return c;
        c.offset = kAudioBlockBase;
    }
    // Example: audio_size 2048, length 512 and offset 1536 end exactly at 2048, so the block
    // plays.
    c.play = c.length > 0 && c.offset + c.length <= info.audio_size;
    return c;
}

// ---------------------------------------------------------------------------
// Playback speed

int SpeedFromCodeVer12(int code)
{
    // Codes 4..9 map to -6..-1 and 11..16 to 1..6; 10 and anything else give 0.
    switch (code) {
    case 4: return -6;
    case 5: return -5;
    case 6: return -4;
    case 7: return -3;
    case 8: return -2;
    case 9: return -1;
    case 11: return 1;
    case 12: return 2;
    case 13: return 3;
    case 14: return 4;
    case 15: return 5;
    case 16: return 6;
    default: return 0;
    }
}

std::optional<int> SpeedFromCodeOld(int code, int playState)
{
    if (playState != 3)
        return std::nullopt;
    if (code == 11)
        return 1;
    if (code == 12)
        return 2;
    return 0;
}

int ShownPlaySpeed(bool cmdBusy, bool ver12, int playState, int playSpeed)
{
    // While a command is busy the grid shows speed 0.
    if (cmdBusy)
        return 0;
    if (ver12) {
        if (playSpeed > 0)
            return playSpeed;
        // Negative speeds are shown one step nearer zero: -1 shows as 0, -6 as -5.
        if (playSpeed < 0)
            return playSpeed + 1;
        return 0;
    }
    // Older recorders show only 1 or 2 in state 3, and -1 in state 2.
    if (playState == 3)
        return playSpeed == 1 || playSpeed == 2 ? playSpeed : 0;
    if (playState == 2)
        return -1;
    return 0;
}

namespace {

std::vector<PlaySend> ResumeBackward(std::uint32_t mask)
{
    // Both sequences differ only in their second control; each ends by asking for one frame.
    return {{kCmd45, 0}, {kCmd42, 0}, {kCmdMask, mask}, {kCmdFrames, 1}};
}

std::vector<PlaySend> ResumeForward(std::uint32_t mask)
{
    return {{kCmd45, 0}, {kCmd46, 0}, {kCmdMask, mask}, {kCmdFrames, 1}};
}

} // namespace

ResumeAction DecideResume(int prevKind, int state, std::int64_t F, std::int64_t L, int credit, int channelCount,
                          std::uint32_t mask)
{
    ResumeAction a;
    // Asks again only in the row's matching state and once the credit is used up; the caller then
    // sets the credit to the channel count.
    auto askMore = [&](bool inState) {
        if (inState && credit <= 0) {
            a.sends.push_back({kCmdFrames, static_cast<std::uint32_t>(channelCount)});
            a.setCredit = true;
        }
    };
    switch (prevKind) {
    case 0:
        // Rows with state 3 or 7 wait for F >= L and resync only when F passed L. Example: F = L =
        // 1000 ends the wait without a resync.
        if (state == 3 || state == 7) {
            if (F < L)
                break;
            a.resync = F > L;
            a.endPending = true;
            if (state == 7)
                a.sends = ResumeForward(mask);
        } else if (F <= L) {
            a.endPending = true;
            if (state == 1)
                a.sends = ResumeBackward(mask);
        } else {
            askMore(state == 1);
        }
        break;
    case 1:
        // prevKind 1 waits for F >= L and prevKind 2 for F <= L, each with a resync; this matches
        // ResumeTargetForward.
        if (F >= L) {
            a.resync = true;
            a.endPending = true;
            if (state == 7)
                a.sends = ResumeForward(mask);
        } else {
            askMore(state == 7);
        }
        break;
    case 2:
        if (F <= L) {
            a.resync = true;
            a.endPending = true;
            if (state == 1)
                a.sends = ResumeBackward(mask);
        } else {
            askMore(state == 1);
        }
        break;
    default:
        // Any other prevKind gives an empty action.
        break;
    }
    return a;
}

bool ResumeTargetForward(int prevKind, int state)
{
    // True exactly for the rows of DecideResume that end the wait on F >= L.
    return prevKind == 1 || (prevKind == 0 && (state == 3 || state == 7));
}

bool CResumeWatch::OnDropped(int channel, std::int64_t frameMs, bool targetForward)
{
    // Only m_serial is shared between threads; a changed serial means a Restart happened, so the
    // receive-thread counters start over.
    const std::uint32_t serial = m_serial.load();
    if (serial != m_seen) {
        m_seen = serial;
        m_have = 0;
        m_away = 0;
    }
    // Masked to 0..15 so the index stays inside m_last.
    const int ch = channel & 15;
    const std::uint16_t bit = static_cast<std::uint16_t>(1u << ch);
    if (m_have & bit) {
        const std::int64_t prev = m_last[static_cast<std::size_t>(ch)];
        // A channel's first drop only records its time. Later drops count as away when they move
        // against the target direction, and all channels add to one count.
        if (targetForward ? frameMs < prev : frameMs > prev)
            ++m_away;
    }
    m_have = static_cast<std::uint16_t>(m_have | bit);
    m_last[static_cast<std::size_t>(ch)] = frameMs;
    if (m_away < kAwayLimit)
        return false;
    // Ended: a later drop of the same resume starts counting afresh.
    m_have = 0;
    m_away = 0;
    return true;
}

std::array<std::uint8_t, 24> PlayCommandBody(std::uint32_t channelMask, bool ver11, std::uint32_t recorderTime)
{
    std::array<std::uint8_t, 24> body{};
    // Bytes 0..3 hold the mask, byte 5 the flag and 16..19 the time; every other byte stays zero.
    WriteBE32(body.data(), channelMask);
    body[5] = ver11 ? 1 : 0;
    WriteBE32(body.data() + 16, recorderTime);
    return body;
}

// ---------------------------------------------------------------------------
// Frame credits

std::uint32_t CFrameCredits::OnFrame(bool cmdBusy, bool hold)
{
    // Busy frames are neither counted nor asked for.
    if (cmdBusy)
        return 0;
    std::uint32_t ask = 0;
    // Example: after a hold of 100 frames from 0, the next frame asks 48 and leaves 53, and the
    // one after asks 48 and leaves 6.
    if (!hold && m_count >= static_cast<int>(kRefill)) {
        // Without a hold the count stops at 48, and this is its reset to 0.
        m_count -= static_cast<int>(kRefill);
        ask = kRefill;
    }
    // Counted after the check, so from Reset the 49th frame sees 48 and asks.
    ++m_count;
    return ask;
}

// ---------------------------------------------------------------------------
// Pacing

CPlayPacer::CPlayPacer()
    : CPlayPacer(
          [] {
              // A steady clock, so changes to the wall clock do not move the pacing.
              return std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::steady_clock::now().time_since_epoch())
                  .count();
          },
          [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); })
{
}

CPlayPacer::CPlayPacer(NowFn now, SleepFn sleep) : m_now(std::move(now)), m_sleep(std::move(sleep)) {}

void CPlayPacer::Reset()
{
    m_refMs = 0;
    m_refTick = 0;
    m_delay = 0;
}

void CPlayPacer::Anchor(std::int64_t frameMs)
{
    // Example: a first frame at 5000 ms sets the anchor to 4900, so at speed 1 it is due 100 ms
    // after the anchor tick.
    m_refMs = frameMs - 100;
    m_refTick = m_now();
}

std::int64_t CPlayPacer::DelayFor(std::int64_t frameMs, int speed)
{
    static constexpr int kForwardShift[7] = {0, 0, 1, 2, 4, 6, 8}; // by speed 1..6
    static constexpr int kBackwardShift[7] = {0, 0, 1, 2, 4, 6, 8}; // by -speed 2..6
    // Speed 1 waits the full difference; higher speeds shift it down. Example: 4000 ms after the
    // anchor at speed 3 gives 4000 >> 2 = 1000. Backward play reverses the subtraction, since
    // frame times fall.
    if (speed >= 1 && speed <= 6)
        m_delay = (frameMs - m_refMs) >> kForwardShift[speed];
    else if (speed <= -2 && speed >= -6)
        m_delay = (m_refMs - frameMs) >> kBackwardShift[-speed];
    return m_delay;
}

CPlayPacer::Wait CPlayPacer::WaitDue(std::int64_t frameMs, int speed, const std::function<bool()>& keepWaiting)
{
    const std::int64_t delay = DelayFor(frameMs, speed);
    // Marks the start of this wait, which bounds it to kReanchorMs.
    const std::int64_t begun = m_now();
    for (;;) {
        // Asked before the due test, so a refusal wins even for a frame that is already due.
        if (keepWaiting && !keepWaiting())
            return Wait::Interrupted;
        const std::int64_t now = m_now();
        if (now - m_refTick >= delay)
            return Wait::Due;
        // After 3000 ms of waiting, the anchor moves to this frame and to now, and later frames
        // are measured from there.
        if (now - begun > kReanchorMs) {
            m_refMs = frameMs;
            m_refTick = now;
            return Wait::Reanchored;
        }
        // The due time is checked at 1 ms steps.
        m_sleep(1);
    }
}

// ---------------------------------------------------------------------------
// Stream numbers

void BumpPlaySeq(PlaySeqArray& seq, std::uint32_t shownMask)
{
    // Channels whose bit is set in shownMask keep their number; the default mask of 0 bumps all
    // 16.
    for (std::size_t ch = 0; ch < seq.size(); ++ch) {
        if (!((shownMask >> ch) & 1))
            ++seq[ch];
    }
}

void ResetPlaySeq(PlaySeqArray& seq)
{
    // Each atomic is stored on its own, so a reader may see some channels zeroed before others.
    for (auto& s : seq)
        s = 0;
}

// ---------------------------------------------------------------------------
// Layout

StartLayout LayoutForChannelCount(int channelCount)
{
    StartLayout s;
    // A channel count of 4 or less, including zero or negative, takes the first layout.
    if (channelCount <= 4) {
        s.layout = 1;
        s.splitButton = 17;
        s.pageCounts = {4, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    } else if (channelCount <= 8) {
        s.layout = 6;
        s.splitButton = 21;
        s.pageCounts = {8, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    } else {
        s.layout = 14;
        s.splitButton = 24;
        s.pageCounts = {16, 4, 3, 3, 3, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1};
    }
    return s;
}
