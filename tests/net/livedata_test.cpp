// The live and playback data path without a socket: reassembly, frame checks,
// audio blocks, speed codes, resume decisions, frame credits, pacing and
// stream numbers.
#include "net/LiveData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes `v` as four little-endian bytes at `at`, so 511 becomes FF 01 00 00; `b` must already
// hold at least `at + 4` bytes, because indexing does not grow the vector.
void PutLE(Bytes& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = std::uint8_t(v >> (8 * i));
}

// A frame as the recorder builds it, written here from the header layout (not
// with the client's own parser): header, `video` bytes, `audio` bytes.
struct FrameSpec
{
    // This is the default marker that ParseLiveFrame accepts; the "wrong marker" case changes it
    // by one to 510 and expects BadMarker.
    std::uint32_t marker = 511;
    // Only the low 4 bits reach the header, so any channel from 0 to 15 can be built, including
    // channel 12, which is out of range for an 8-channel recorder.
    int channel = 0;
    // These are payload byte counts after the 40-byte header, so the frame occupies 40 + video +
    // audio bytes.
    std::uint32_t video = 100;
    std::uint32_t audio = 0;
    // Declared sizes; by default the real ones.
    std::int64_t declaredVideo = -1;
    // A negative value means the header states the real size; a value of zero or more lets a case
    // claim a size that does not match the bytes that follow.
    std::int64_t declaredAudio = -1;
    std::uint16_t audioSource = 0; // word 24 low half
    int singleAudio = 0;           // word 8 bits 4-7
    bool audioMask = false;        // audio-select code 1
};

// The result is a header of ten little-endian words followed by the payload; the speed, credit and
// pacer tests do not use it, only the parser and audio tests.
Bytes BuildFrame(const FrameSpec& s)
{
    Bytes b(40 + s.video + s.audio, 0);
    PutLE(b, 0, s.marker);
    // Worked example: channel 3 with singleAudio 3 gives 0x3 | 0x30 | 0x100 = 0x133 in word 8.
    PutLE(b, 8, (std::uint32_t(s.channel) & 0xF) | (std::uint32_t(s.singleAudio & 0xF) << 4) | (1u << 8));
    PutLE(b, 12, 1199145600u);
    PutLE(b, 16, 1u << 23);
    const std::uint32_t dv = s.declaredVideo >= 0 ? std::uint32_t(s.declaredVideo) : s.video;
    const std::uint32_t da = s.declaredAudio >= 0 ? std::uint32_t(s.declaredAudio) : s.audio;
    // Video takes the low 20 bits and audio the bits above them, so video 100 with audio 2048
    // packs to 0x80000064; an audio size over 0xFFF would lose its high bits.
    PutLE(b, 20, (dv & 0xFFFFF) | (da << 20));
    PutLE(b, 24, s.audioSource);
    // Bit 0 is always set; bit 18 is added only for a frame whose audio section is chosen by a
    // channel mask.
    PutLE(b, 28, 1u | (s.audioMask ? 1u << 18 : 0u));
    for (std::size_t i = 40; i < b.size(); ++i)
        b[i] = std::uint8_t(i * 13);
    return b;
}

// Builds the 192-byte playback prefix and places the frame after it: the stem at offset 0, the
// caption flag as a little-endian word at 20, and the caption bytes at 96.
Bytes WithPrefix(const Bytes& frame, const std::string& stem, std::uint32_t captionFlag = 0,
                 const Bytes& caption = {})
{
    Bytes p(192 + frame.size(), 0);
    // Stem bytes past 192 are cut off; every prefix byte not written here stays zero.
    std::memcpy(p.data(), stem.data(), std::min<std::size_t>(stem.size(), 192));
    PutLE(p, 20, captionFlag);
    std::copy(caption.begin(), caption.end(), p.begin() + 96);
    std::copy(frame.begin(), frame.end(), p.begin() + 192);
    return p;
}

// ---------------------------------------------------------------------------

TEST(StreamAssembler, JoinsFragmentsOfAnySize)
{
    const Bytes frame = BuildFrame({.video = 5000, .audio = 2048});
    // The piece sizes range from single bytes up to one piece holding the whole 7088-byte frame
    // (40 + 5000 + 2048), which fits the 8192-byte assembler.
    for (std::size_t piece : {std::size_t(1), std::size_t(7), std::size_t(1000), std::size_t(4096), frame.size()}) {
        CStreamAssembler a(8192);
        bool whole = false;
        for (std::size_t at = 0; at < frame.size(); at += piece) {
            const std::size_t n = std::min(piece, frame.size() - at);
            // Only the fragment that reaches the frame's end is marked last, and Append must
            // report a whole frame on exactly that call.
            const bool last = at + n == frame.size();
            whole = a.Append(frame.data() + at, n, last);
            EXPECT_EQ(whole, last) << "piece " << piece;
        }
        ASSERT_TRUE(whole);
        ASSERT_EQ(a.Length(), frame.size());
        EXPECT_EQ(0, std::memcmp(a.Data(), frame.data(), frame.size())) << "piece " << piece;
    }
}

TEST(StreamAssembler, FrameLongerThanTheBufferIsDroppedWholeAndTheNextOneStartsClean)
{
    // Two 400-byte fragments fill 800 of the 1000 bytes, so asking room for a third 400 (1200 in
    // all) must fail.
    CStreamAssembler a(1000);
    // 3 x 400 bytes: the third fragment does not fit.
    const Bytes big(400, 0xEE);
    EXPECT_FALSE(a.Append(big.data(), big.size(), false));
    EXPECT_FALSE(a.Append(big.data(), big.size(), false));
    // A null Reserve result means the assembler has begun dropping this frame, yet the caller
    // still ends the fragment with Commit.
    EXPECT_EQ(a.Reserve(400), nullptr);
    a.Commit(400); // a caller that drained the bytes still ends the fragment
    EXPECT_EQ(a.Length(), 0u);
    // Further fragments of the same frame are drained too, even small ones.
    EXPECT_EQ(a.Reserve(10), nullptr);
    // Ending the dropped frame returns false and counts it once in OversizeFrames, no matter how
    // many of its fragments were refused.
    EXPECT_FALSE(a.EndFragment(true));
    EXPECT_EQ(a.OversizeFrames(), 1u);

    const Bytes next = BuildFrame({.video = 200});
    // The next frame is 240 bytes; its first 100 are not yet a whole frame, and the rest complete
    // it from a clean start.
    EXPECT_FALSE(a.Append(next.data(), 100, false));
    ASSERT_TRUE(a.Append(next.data() + 100, next.size() - 100, true));
    ASSERT_EQ(a.Length(), next.size());
    EXPECT_EQ(0, std::memcmp(a.Data(), next.data(), next.size()));
}

// The buffer grows with the frames: a frame of nearly the whole capacity in
// network-sized pieces arrives intact, the one after it too, and a frame one
// byte over the capacity is still dropped.
TEST(StreamAssembler, GrowsToTheLargestFrameAndKeepsItsBytes)
{
    // The frame is 7 bytes short of the full capacity, so the buffer must grow to nearly its limit
    // without losing any bytes.
    Bytes big(CStreamAssembler::kCapacity - 7);
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
    CStreamAssembler a;
    for (const Bytes* frame : {&big, &big}) {
        bool whole = false;
        // Pieces of 1460 bytes make the final piece shorter, and that short piece carries the last
        // flag.
        for (std::size_t at = 0; at < frame->size(); at += 1460) {
            const std::size_t n = std::min<std::size_t>(1460, frame->size() - at);
            whole = a.Append(frame->data() + at, n, at + n == frame->size());
        }
        ASSERT_TRUE(whole);
        ASSERT_EQ(a.Length(), frame->size());
        EXPECT_EQ(0, std::memcmp(a.Data(), frame->data(), frame->size()));
        // Reset clears the length between the two identical frames, so the second frame is checked
        // as a fresh reassembly into the grown buffer.
        a.Reset();
    }
    // One byte over capacity is enough to drop the frame even after the buffer has grown.
    const Bytes over(CStreamAssembler::kCapacity + 1, 3);
    EXPECT_FALSE(a.Append(over.data(), 1000, false));
    EXPECT_FALSE(a.Append(over.data() + 1000, over.size() - 1000, true));
    EXPECT_EQ(a.OversizeFrames(), 1u);
    const Bytes small(100, 9);
    // A 100-byte frame sent as one piece is whole right away after the dropped one, which shows
    // that the drop state ended with the oversize frame.
    ASSERT_TRUE(a.Append(small.data(), small.size(), true));
    EXPECT_EQ(0, std::memcmp(a.Data(), small.data(), small.size()));
}

TEST(StreamAssembler, ExactlyFullBufferFits)
{
    CStreamAssembler a(1000);
    const Bytes b(1000, 1);
    // The capacity is inclusive: 1000 bytes fit a 1000-byte assembler as a whole frame.
    EXPECT_TRUE(a.Append(b.data(), b.size(), true));
    EXPECT_EQ(a.Length(), 1000u);
    a.Reset();
    EXPECT_EQ(a.Length(), 0u);
}

// ---------------------------------------------------------------------------

TEST(LiveFrame, ChecksMarkerChannelAndSizes)
{
    struct Case
    {
        const char* name;
        FrameSpec spec;
        int channels;
        std::size_t cut; // bytes removed from the end
        FrameCheck expect;
    } cases[] = {
        {"plain", {.channel = 3, .video = 100}, 16, 0, FrameCheck::Ok},
        {"with audio", {.channel = 3, .video = 100, .audio = 2048}, 16, 0, FrameCheck::Ok},
        {"wrong marker", {.marker = 510}, 16, 0, FrameCheck::BadMarker},
        {"channel 12 of 8", {.channel = 12}, 8, 0, FrameCheck::BadChannel},
        {"channel 7 of 8", {.channel = 7}, 8, 0, FrameCheck::Ok},
        {"video longer than arrived", {.video = 100, .declaredVideo = 101}, 16, 0, FrameCheck::BadSizes},
        {"audio past the end", {.video = 100, .audio = 2048}, 16, 1, FrameCheck::BadSizes},
        {"huge declared video", {.video = 10, .declaredVideo = 0xFFFFF}, 16, 0, FrameCheck::BadSizes},
        {"huge declared audio", {.video = 10, .declaredAudio = 0xFFF}, 16, 0, FrameCheck::BadSizes},
    };
    for (const Case& c : cases) {
        Bytes b = BuildFrame(c.spec);
        // Cutting bytes from the end leaves the header's declared sizes unchanged, so one missing
        // audio byte must be caught as BadSizes.
        b.resize(b.size() - c.cut);
        ParsedFrame p;
        EXPECT_EQ(ParseLiveFrame(b.data(), b.size(), c.channels, p), c.expect) << c.name;
        if (c.expect == FrameCheck::Ok) {
            EXPECT_EQ(p.frame, b.data()) << c.name;
            // The frame size counts the 40-byte header plus the video; the audio pointer starts
            // right after it, for example at offset 140 for video 100.
            EXPECT_EQ(p.frameSize, 40 + c.spec.video) << c.name;
            EXPECT_EQ(p.audio, b.data() + 40 + c.spec.video) << c.name;
            EXPECT_EQ(p.info.channel, c.spec.channel) << c.name;
            EXPECT_EQ(p.info.frame_size, 40 + c.spec.video) << c.name;
            EXPECT_EQ(p.info.audio_size, c.spec.audio) << c.name;
        }
    }
    ParsedFrame p;
    const Bytes tiny(30, 0);
    // Thirty bytes are fewer than the 40-byte header, so the parser reports TooShort before it
    // looks at the marker.
    EXPECT_EQ(ParseLiveFrame(tiny.data(), tiny.size(), 16, p), FrameCheck::TooShort);
}

TEST(PlayFrame, PlainOrWithAPrefixWhoseStemMatchesExactly)
{
    const Bytes frame = BuildFrame({.channel = 2, .video = 64});
    // The 192-byte prefix is detected by its stem: only the exact lowercase stems are accepted,
    // and capitals, an extra character or a missing one give BadStem.
    const Bytes prefixed = WithPrefix(frame, "kola5500");
    struct Case
    {
        const char* name;
        Bytes bytes;
        FrameCheck expect;
    } cases[] = {
        {"plain", frame, FrameCheck::Ok},
        {"kola5500", prefixed, FrameCheck::Ok},
        {"mira3140", WithPrefix(frame, "mira3140"), FrameCheck::Ok},
        {"capital stem", WithPrefix(frame, "KOLA5500"), FrameCheck::BadStem},
        {"longer stem", WithPrefix(frame, "kola55001"), FrameCheck::BadStem},
        {"shorter stem", WithPrefix(frame, "kola550"), FrameCheck::BadStem},
        {"unterminated", WithPrefix(frame, std::string(40, 'k')), FrameCheck::BadStem},
        {"prefix, wrong marker", WithPrefix(BuildFrame({.marker = 7}), "kola5500"), FrameCheck::BadStem},
        {"prefix cut", Bytes(prefixed.begin(), prefixed.begin() + 150), FrameCheck::TooShort},
        {"header cut", Bytes(prefixed.begin(), prefixed.begin() + 220), FrameCheck::TooShort},
    };
    for (const Case& c : cases) {
        ParsedFrame p;
        EXPECT_EQ(ParsePlayFrame(c.bytes.data(), c.bytes.size(), 16, p), c.expect) << c.name;
        if (c.expect == FrameCheck::Ok) {
            // A prefixed buffer is longer than the plain frame, so size alone tells which cases
            // must come back as recorded with the frame 192 bytes in.
            const bool recorded = c.bytes.size() > frame.size();
            EXPECT_EQ(p.recorded, recorded) << c.name;
            EXPECT_EQ(p.frame, c.bytes.data() + (recorded ? 192 : 0)) << c.name;
            // With the caption flag clear, the caption is derived from the channel: channel 2 of
            // the built frame reads "CH3", one above its zero-based number.
            EXPECT_STREQ(p.info.caption, "CH3") << c.name;
        }
    }
}

TEST(PlayFrame, PrefixCaptionIsBoundedAndTerminated)
{
    const Bytes frame = BuildFrame({.channel = 0, .video = 10});
    ParsedFrame p;
    // 32 caption bytes with no terminator: 31 kept.
    Bytes full = WithPrefix(frame, "mira3140", 1, Bytes(32, 'Z'));
    ASSERT_EQ(ParsePlayFrame(full.data(), full.size(), 16, p), FrameCheck::Ok);
    // The caption field keeps 31 bytes at most and adds its own terminator, so 32 unterminated
    // 'Z's come back as 31.
    EXPECT_EQ(std::string(p.info.caption), std::string(31, 'Z'));

    Bytes named = WithPrefix(frame, "mira3140", 1, Bytes{'G', 'a', 't', 'e', 0, 'x'});
    ASSERT_EQ(ParsePlayFrame(named.data(), named.size(), 16, p), FrameCheck::Ok);
    EXPECT_STREQ(p.info.caption, "Gate");

    Bytes flagOff = WithPrefix(frame, "mira3140", 0, Bytes{'G', 'a', 't', 'e', 0});
    ASSERT_EQ(ParsePlayFrame(flagOff.data(), flagOff.size(), 16, p), FrameCheck::Ok);
    // The caption bytes are ignored while the prefix flag at offset 20 is zero; channel 0 then
    // falls back to "CH1".
    EXPECT_STREQ(p.info.caption, "CH1");
}

// ---------------------------------------------------------------------------

TEST(AudioBlock, OffsetsBySourceAndGridView)
{
    struct Case
    {
        const char* name;
        std::uint16_t source;
        int single;
        bool mask;
        std::uint32_t audioSize;
        // A value of -1 means the grid shows several cells; the table expects no audio for that
        // layout, whether the source is a single channel or a mask.
        int shownAlone; // -1: several cells
        bool play;
        std::size_t offset;
        int index;
    } cases[] = {
        {"single channel shown alone", 0x0008, 3, false, 2048, 3, true, 1536, 0},
        {"single channel, four-way layout", 0x0008, 3, false, 2048, -1, false, 0, 0},
        {"single channel, other channel shown", 0x0008, 3, false, 2048, 5, false, 0, 0},
        {"no audio source", 0x0000, 3, false, 2048, 3, false, 0, 0},
        {"mask 0x0005, channel 2 shown", 0x0005, 0, true, 2048, 2, true, 1024, 1},
        {"mask 0x0005, channel 0 shown", 0x0005, 0, true, 2048, 0, true, 1536, 0},
        {"mask 0x000F, channel 3 shown", 0x000F, 0, true, 2048, 3, true, 0, 3},
        {"mask 0x0005, channel 1 shown", 0x0005, 0, true, 2048, 1, false, 0, 0},
        {"mask, four-way layout", 0x0005, 0, true, 2048, -1, false, 0, 0},
        {"fifth channel of a mask has no block", 0x001F, 0, true, 2048, 4, false, 0, 4},
        {"audio section too short", 0x0008, 3, false, 1024, 3, false, 1536, 0},
    };
    for (const Case& c : cases) {
        FrameSpec s{.video = 10, .audio = c.audioSize, .audioSource = c.source, .singleAudio = c.single,
                    .audioMask = c.mask};
        const Bytes b = BuildFrame(s);
        ParsedFrame p;
        ASSERT_EQ(ParseLiveFrame(b.data(), b.size(), 16, p), FrameCheck::Ok) << c.name;
        // The expected offsets fit (3 − index) × audioSize/4. For example, mask 0x0005 with
        // channel 2 shown gives index 1 and offset 2 × 512 = 1024, while mask 0x000F with channel
        // 3 gives index 3 and offset 0.
        const AudioChoice a = ChooseAudioBlock(p.info, c.shownAlone);
        EXPECT_EQ(a.play, c.play) << c.name;
        if (c.play) {
            EXPECT_EQ(a.offset, c.offset) << c.name;
            // Each block is a quarter of the audio section, 512 bytes for 2048; the next check
            // keeps the block inside the section.
            EXPECT_EQ(a.length, c.audioSize / 4) << c.name;
            EXPECT_LE(a.offset + a.length, c.audioSize) << c.name;
        }
        if (c.mask) {
            // For a mask frame, soloChannel carries the mask itself; a frame with a single-channel
            // source reports 0xFFFF instead.
            EXPECT_EQ(a.soloChannel, c.source) << c.name;
            if (c.play) {
                EXPECT_EQ(a.audioIndex, c.index) << c.name;
            }
        } else {
            EXPECT_EQ(a.soloChannel, 0xFFFFu) << c.name;
        }
    }
}

// ---------------------------------------------------------------------------

TEST(PlaySpeed, CodeTables)
{
    // Codes 4 to 16 map onto speeds −6 to +6 through 0 at code 10; codes 0 to 3, code 17 and the
    // out-of-table code 63 all give 0.
    const int ver12[18] = {0, 0, 0, 0, -6, -5, -4, -3, -2, -1, 0, 1, 2, 3, 4, 5, 6, 0};
    for (int code = 0; code < 18; ++code)
        EXPECT_EQ(SpeedFromCodeVer12(code), ver12[code]) << code;
    EXPECT_EQ(SpeedFromCodeVer12(63), 0);

    // In state 3 the old codes 11 and 12 give speeds 1 and 2 and code 13 gives 0; in state 1 the
    // old mapping yields no value at all.
    EXPECT_EQ(SpeedFromCodeOld(11, 3), 1);
    EXPECT_EQ(SpeedFromCodeOld(12, 3), 2);
    EXPECT_EQ(SpeedFromCodeOld(13, 3), 0);
    EXPECT_FALSE(SpeedFromCodeOld(11, 1).has_value());
    EXPECT_FALSE(SpeedFromCodeOld(13, 1).has_value());

    struct Shown
    {
        bool busy, ver12;
        int state, speed, expect;
    } shown[] = {
        {true, true, 3, 4, 0},   {false, true, 3, 4, 4},  {false, true, 3, -3, -2}, {false, true, 1, 0, 0},
        {false, false, 3, 2, 2}, {false, false, 3, 3, 0}, {false, false, 2, 1, -1}, {false, false, 1, 1, 0},
    };
    // From the table: a busy command always shows 0; under ver12, state 3 shows speed 4 as 4 but
    // −3 as −2; on the old firmware, state 2 shows speed 1 as −1, and state 1 shows 0.
    for (const Shown& s : shown)
        EXPECT_EQ(ShownPlaySpeed(s.busy, s.ver12, s.state, s.speed), s.expect)
            << s.busy << s.ver12 << " " << s.state << " " << s.speed;
}

TEST(PlayResume, DecisionTable)
{
    const std::uint32_t mask = 0x00F0;
    // The expected send lists pass the `mask` argument of DecideResume through unchanged in their
    // {62, mask} entry.
    const std::vector<PlaySend> back = {{45, 0}, {42, 0}, {62, mask}, {61, 1}};
    const std::vector<PlaySend> fwd = {{45, 0}, {46, 0}, {62, mask}, {61, 1}};
    const std::vector<PlaySend> more = {{61, 16}};
    struct Case
    {
        int prevKind, state;
        std::int64_t F, L;
        int credit;
        ResumeAction expect;
    } cases[] = {
        // prev kind 0, state 3 or 7
        {0, 3, 100, 200, 0, {}},
        {0, 3, 200, 200, 0, {false, true, false, {}}},
        {0, 3, 300, 200, 0, {true, true, false, {}}},
        {0, 7, 300, 200, 0, {true, true, false, fwd}},
        {0, 7, 200, 200, 0, {false, true, false, fwd}},
        // prev kind 0, other states
        {0, 1, 200, 200, 0, {false, true, false, back}},
        {0, 2, 100, 200, 0, {false, true, false, {}}},
        {0, 1, 300, 200, 0, {false, false, true, more}},
        {0, 1, 300, 200, 5, {}},
        {0, 2, 300, 200, 0, {}},
        // prev kind 1
        {1, 3, 200, 200, 0, {true, true, false, {}}},
        {1, 7, 250, 200, 0, {true, true, false, fwd}},
        {1, 7, 100, 200, 0, {false, false, true, more}},
        {1, 7, 100, 200, 1, {}},
        {1, 1, 100, 200, 0, {}},
        // prev kind 2
        {2, 1, 200, 200, 0, {true, true, false, back}},
        {2, 2, 100, 200, 0, {true, true, false, {}}},
        {2, 1, 300, 200, -3, {false, false, true, more}},
        {2, 3, 300, 200, 0, {}},
    };
    for (const Case& c : cases) {
        // An empty expected action means nothing is sent; a row that expects `more` with credit 0
        // expects nothing once the credit is positive, as the 5 and 1 rows show.
        EXPECT_EQ(DecideResume(c.prevKind, c.state, c.F, c.L, c.credit, 16, mask), c.expect)
            << "kind " << c.prevKind << " state " << c.state << " F " << c.F << " L " << c.L << " credit "
            << c.credit;
    }
}

// A resume waits for frames that reach the paused one; the watch ends the
// wait only once a whole credit of frames went the other way, per channel.
TEST(PlayResume, WatchTripsOnlyOnFramesGoingAwayFromThePausedOne)
{
    struct Case
    {
        const char* name;
        bool targetForward;
        int step;     // ms between a channel's frames
        int channels; // interleaved
        int frames;   // dropped
        int tripsAt;  // the frame whose drop trips it (0: none)
    };
    const Case cases[] = {
        // Backward asked for, forward frames: the first of each channel sets
        // its place, the 93rd frame moving away trips.
        {"forward frames, one channel", false, 40, 1, 200, 94},
        {"forward frames, four channels", false, 40, 4, 200, 97},
        {"backward frames", false, -40, 4, 400, 0},
        // Forward asked for, backward frames; forward frames never trip.
        {"backward frames, forward asked", true, -40, 1, 200, 94},
        {"forward frames, forward asked", true, 40, 2, 400, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CResumeWatch watch;
        watch.Restart();
        int tripped = 0;
        for (int n = 1; n <= c.frames && tripped == 0; ++n) {
            const int channel = (n - 1) % c.channels;
            // The frames of all channels are interleaved; each channel's clock advances by `step`
            // once per round of `channels` frames, starting at 100000 ms.
            const std::int64_t ms = 100000 + std::int64_t{(n - 1) / c.channels} * c.step;
            if (watch.OnDropped(channel, ms, c.targetForward))
                tripped = n;
        }
        // Worked count: with four channels, frames 1 to 4 set each channel's place, and 97 − 4 =
        // 93 frames moving away trip the watch.
        EXPECT_EQ(tripped, c.tripsAt);
    }
    // A new resume starts counting afresh.
    CResumeWatch watch;
    for (int n = 0; n < 60; ++n)
        EXPECT_FALSE(watch.OnDropped(0, 1000 + 40 * n, false));
    // Without Restart, the 60 frames after it would add 59 moving frames to the first 59, well
    // past the 93 that trip; after Restart they stay below it.
    watch.Restart();
    for (int n = 0; n < 60; ++n)
        EXPECT_FALSE(watch.OnDropped(0, 5000 + 40 * n, false));
}

TEST(PlayCommand, BodyLayout)
{
    // The layout the test expects: the first argument as four big-endian bytes, the flag in byte
    // 5, the third argument big-endian in bytes 16 to 19, and every other byte zero.
    const auto b = PlayCommandBody(0x0000A005, true, 0x47A1B2C3);
    const std::array<std::uint8_t, 24> expect = {0x00, 0x00, 0xA0, 0x05, 0, 1, 0, 0, 0, 0, 0, 0,
                                                 0,    0,    0,    0,    0x47, 0xA1, 0xB2, 0xC3, 0, 0, 0, 0};
    EXPECT_EQ(b, expect);
    EXPECT_EQ(PlayCommandBody(1, false, 0)[5], 0);
}

TEST(FrameCredits, FortyEightMoreAfterEveryFortyEight)
{
    CFrameCredits c;
    std::vector<int> asked;
    for (int frame = 1; frame <= 150; ++frame) {
        // Frames 60-69 arrive while a command is busy: neither counted nor asked for.
        const bool busy = frame >= 60 && frame < 70;
        // A nonzero return is one request for 48 frames; a frame returns at most one request.
        if (const std::uint32_t n = c.OnFrame(busy)) {
            EXPECT_EQ(n, 48u);
            asked.push_back(frame);
        }
    }
    // The 49th counted frame asks; frames 60-69 do not count.
    EXPECT_EQ(asked, (std::vector<int>{49, 107}));
    // Count appears to be the frames counted minus those asked for: 49 counted frames less 48
    // leave 1 after frame 49, and 48 more counted by frame 107 trigger the next request.
    c.Reset();
    EXPECT_EQ(c.Count(), 0);
}

// While a new playback is asked for, the earlier one's frames ask for nothing;
// refused, it asks for what it owes, 48 at a time; answered, its count goes.
TEST(FrameCredits, HeldFramesAreOwedUntilTheHoldEndsAndGoWithAReset)
{
    CFrameCredits c;
    std::vector<int> asked;
    for (int frame = 1; frame <= 130; ++frame) {
        // Held frames still add to Count but ask for nothing, so the debt builds up until the hold
        // ends at frame 110.
        const bool hold = frame >= 40 && frame < 110;
        if (const std::uint32_t n = c.OnFrame(false, hold)) {
            EXPECT_EQ(n, 48u);
            asked.push_back(frame);
        }
    }
    // 109 frames counted by frame 110, which asks, and 111 asks for the next 48.
    EXPECT_EQ(asked, (std::vector<int>{110, 111}));
    // Worked numbers: 110 counted by frame 110, which asks (62 left); frame 111 asks again (15
    // left); 19 more frames give 34 = 130 − 96.
    EXPECT_EQ(c.Count(), 130 - 96);
    // A request that could not go out is owed again.
    c.Unask(48);
    EXPECT_EQ(c.OnFrame(false), 48u);
    c.Reset();
    EXPECT_EQ(c.Count(), 0);
    // After Reset the first 48 frames ask nothing; only the 49th crosses the threshold.
    for (int frame = 1; frame <= 48; ++frame)
        EXPECT_EQ(c.OnFrame(false), 0u) << frame;
    EXPECT_EQ(c.OnFrame(false), 48u);
}

// ---------------------------------------------------------------------------

struct FakeClock
{
    // The start value is arbitrary but nonzero, so RefTick can be told apart from a default.
    std::int64_t now = 50000;
    int sleeps = 0;
    // Both lambdas capture `this`, so the FakeClock must outlive the pacer; each sleep advances
    // `now` by its argument and counts one call.
    CPlayPacer Pacer()
    {
        return CPlayPacer([this] { return now; },
                          [this](int ms) {
                              ++sleeps;
                              now += ms;
                          });
    }
};

TEST(PlayPacer, DelayBySpeed)
{
    FakeClock clock;
    CPlayPacer pacer = clock.Pacer();
    // The reference is set 100 ms before the anchor frame; RefTick records the clock reading at
    // the time of Anchor.
    pacer.Anchor(10000); // reference 9900 ms
    EXPECT_EQ(pacer.RefMs(), 9900);
    EXPECT_EQ(pacer.RefTick(), 50000);
    struct Case
    {
        int speed;
        std::int64_t frame;
        std::int64_t delay;
    } cases[] = {
        {1, 10900, 1000}, {2, 10900, 500},  {3, 10900, 250}, {4, 10900, 62},  {5, 10900, 15}, {6, 10900, 3},
        {0, 99999, 3},    {-1, 99999, 3},   {-2, 8900, 500}, {-3, 8900, 250}, {-4, 8900, 62}, {-5, 8900, 15},
        {-6, 8900, 3},    {1, 9800, -100},
    };
    // For a distance of 1000 ms from the reference, speeds ±2 to ±6 expect 500, 250, 62, 15 and 3
    // ms, and speed 1 expects the full 1000. Speeds 0 and −1 give 3 regardless of the frame, and a
    // frame before the reference at speed 1 gives a negative delay.
    for (const Case& c : cases)
        EXPECT_EQ(pacer.DelayFor(c.frame, c.speed), c.delay) << c.speed << " " << c.frame;
}

TEST(PlayPacer, WaitsInMillisecondStepsUntilDue)
{
    FakeClock clock;
    CPlayPacer pacer = clock.Pacer();
    pacer.Anchor(10000);
    // The frame is due 500 ms after the reference tick, so the pacer sleeps 500 times in 1 ms
    // steps until the clock reaches 50500.
    EXPECT_EQ(pacer.WaitDue(10400, 1, [] { return true; }), CPlayPacer::Wait::Due);
    EXPECT_EQ(clock.now, 50500);
    EXPECT_EQ(clock.sleeps, 500);

    // A frame already late goes at once.
    clock.sleeps = 0;
    // Due at tick 50200 while the clock already reads 50500, so the frame goes without a single
    // sleep.
    EXPECT_EQ(pacer.WaitDue(10100, 1, [] { return true; }), CPlayPacer::Wait::Due);
    EXPECT_EQ(clock.sleeps, 0);

    // A changed speed or a busy command ends the wait.
    int asked = 0;
    // The predicate is asked once per step; it first returns false on its fifth call, which ends
    // the wait as Interrupted.
    EXPECT_EQ(pacer.WaitDue(12000, 1, [&] { return ++asked < 5; }), CPlayPacer::Wait::Interrupted);
    EXPECT_EQ(asked, 5);
}

TEST(PlayPacer, ReanchorsAfterThreeSeconds)
{
    FakeClock clock;
    CPlayPacer pacer = clock.Pacer();
    pacer.Anchor(10000);
    // Due 60 s later: after 3000 ms of waiting the anchor moves to this frame.
    EXPECT_EQ(pacer.WaitDue(70000, 1, [] { return true; }), CPlayPacer::Wait::Reanchored);
    // The wait gives up after 3000 ms plus the final 1 ms step, instead of sleeping the roughly 60
    // s that the old anchor implies.
    EXPECT_EQ(clock.now, 50000 + 3001);
    EXPECT_EQ(pacer.RefMs(), 70000);
    EXPECT_EQ(pacer.RefTick(), clock.now);
    // The next frame 40 ms on is due 40 ms after the new anchor.
    EXPECT_EQ(pacer.WaitDue(70040, 1, [] { return true; }), CPlayPacer::Wait::Due);
    // After reanchoring, the delay is measured from the new reference: 70040 − 70000 = 40 ms of
    // sleeping.
    EXPECT_EQ(clock.now, 50000 + 3001 + 40);
}

// ---------------------------------------------------------------------------

TEST(StreamSeq, PlayNumbersPerChannel)
{
    PlaySeqArray s{};
    BumpPlaySeq(s);          // normal forward play starts: every channel
    // With a mask, the bits name channels that stay as they are: channels 0 and 2 keep 1, and
    // every other channel, such as 1 and 15, goes to 2.
    BumpPlaySeq(s, 0x0005);  // a resync: channels 0 and 2 were shown
    EXPECT_EQ(s[0].load(), 1u);
    EXPECT_EQ(s[1].load(), 2u);
    EXPECT_EQ(s[2].load(), 1u);
    EXPECT_EQ(s[15].load(), 2u);
    ResetPlaySeq(s);
    EXPECT_EQ(s[1].load(), 0u);
}

TEST(StartLayout, ByChannelCount)
{
    // The page counts table has 15 entries; for 16 channels it starts with 16 on the first page
    // and ends with 1.
    EXPECT_EQ(LayoutForChannelCount(4).layout, 1);
    EXPECT_EQ(LayoutForChannelCount(4).splitButton, 17);
    EXPECT_EQ(LayoutForChannelCount(8).layout, 6);
    EXPECT_EQ(LayoutForChannelCount(8).pageCounts[1], 2);
    EXPECT_EQ(LayoutForChannelCount(16).layout, 14);
    EXPECT_EQ(LayoutForChannelCount(16).pageCounts,
              (std::array<int, 15>{16, 4, 3, 3, 3, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1}));
}

} // namespace
