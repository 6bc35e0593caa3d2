// Rows drawn at random around a Stop: what the recorder does with the
// stopped download's stream (answers at once; late, its rest paused; never,
// its rest paused past the client's bounds and resuming at a chosen time;
// streams it on to its end; runs it into the next stream with no end message
// between), the recordings behind both streams (continuous, event recording
// with gaps of minutes, a schedule resuming on the hour, one picture a
// second with skipped stamps; key pictures 2, 30, 60 or 70 s apart by
// camera; three cameras at one or two pictures a second, or sixteen at 25)
// and the next range (touching, overlapping, inside before or after the
// cut, the same, an hour later, another camera, a whole day). A draw is
// made from its seed alone, so a failure's seed makes it again.
//
// And the checks every set a next download leaves must pass, read back
// picture by picture: each picture of a camera asked, inside the range
// asked (from its start less the longest key spacing a recorder keeps),
// time running forward per camera with no picture twice, every camera's run
// decodable (it begins at a key picture, and goes on picture after picture
// as recorded, from one set of the download into the next as at a set's
// size limit); a download told complete holds exactly the stream the
// recorder sent for its range; one that is not says how many pictures of
// the last download it may hold, at least as many as it does.
#pragma once

#include "SimCatalogue.h"
#include "SimTransfer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace restdraws {

using k5sim::Bytes;

enum class After
{
    AtOnce,   // stops the stream and answers the stop
    Late,     // streams on, pauses 36-46 s, streams on, then answers
    Never,    // streams on, pauses past the answer bound (31-58 s), streams on; never answers
    ToItsEnd, // streams the stopped range on to its end (pausing), then answers
    RunsInto, // streams on past the bound and into the next stream, no end message, no answer
};

enum class Gaps
{
    Continuous,
    Events,        // stretches of minutes with gaps of minutes
    Schedule,      // the first 40 minutes of each hour
    SkippedStamps, // one picture a second, a camera's stamps skipping a second
};

enum class Next
{
    Touching,
    Overlapping,
    InsideBeforeCut,
    InsideAfterCut,
    Same,
    HourLater,
    OtherCamera,
    WholeDay,
};

enum class Press
{
    DuringTail,  // while the stopped stream's tail is awaited
    DuringPause, // while its rest pauses, past the quiet bound
    After,       // once the rest is over
};

inline const char* Name(After a)
{
    static const char* const names[] = {"answers at once", "late", "never", "to its end",
                                        "runs into the next"};
    return names[static_cast<int>(a)];
}
inline const char* Name(Gaps g)
{
    static const char* const names[] = {"continuous", "events", "schedule", "skipped stamps"};
    return names[static_cast<int>(g)];
}
inline const char* Name(Next n)
{
    static const char* const names[] = {
        "touching", "overlapping",   "inside before the cut", "inside after the cut",
        "the same", "an hour later", "another camera",        "a whole day"};
    return names[static_cast<int>(n)];
}
inline const char* Name(Press p)
{
    static const char* const names[] = {"during the tail", "during the pause", "after"};
    return names[static_cast<int>(p)];
}

// The day the recordings lie in, and its recorder seconds.
inline std::uint32_t Day(int h = 0, int m = 0, int s = 0)
{
    return k5sim::RecorderTime(2008, 3, 2, h, m, s);
}

inline std::string Clock(std::uint32_t t)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", t % 86400 / 3600, t % 3600 / 60, t % 60);
    return text;
}

struct Range
{
    std::uint32_t cameras = 0;
    std::uint32_t from = 0, to = 0; // recorder seconds, both the range's
};

struct Draw
{
    std::uint32_t seed = 0;
    Gaps gaps = Gaps::Continuous;
    int fps = 1;
    int cameras = 3;                      // cameras recorded: 3, or 16 (at 25 a second)
    std::array<std::uint32_t, 16> keys{}; // key spacing of each camera
    std::array<std::uint32_t, 16> skipEveryOf{};
    k5sim::SimCatalogue recordings;
    Range first;
    std::size_t cut = 0; // pictures of the first download before its Stop
    After after = After::AtOnce;
    // The rest pauses before its first picture at or after this time (0:
    // never), for this long; and stops after this time (0: runs to its end).
    std::uint32_t pauseAt = 0;
    std::chrono::seconds pause{0};
    std::uint32_t until = 0;
    Next next = Next::Same;
    Range second;
    Press press = Press::DuringTail;

    std::string Describe() const
    {
        std::ostringstream out;
        out << "seed " << seed << ": " << Name(gaps) << ", " << cameras << " cameras at " << fps
            << " a second, keys " << keys[0] << "/" << keys[1] << "/" << keys[2] << "... s; first cameras 0x"
            << std::hex << first.cameras << std::dec << " " << Clock(first.from) << "-" << Clock(first.to)
            << " cut after " << cut << " pictures; the recorder " << Name(after);
        if (pauseAt != 0)
            out << ", pausing " << pause.count() << " s at " << Clock(pauseAt);
        if (until != 0)
            out << ", stopping after " << Clock(until);
        out << "; next " << Name(next) << " cameras 0x" << std::hex << second.cameras << std::dec << " "
            << Clock(second.from) << "-" << Clock(second.to) << ", pressed " << Name(press);
        return out.str();
    }
};

// The recorder's part of a draw.
inline void Serve(const Draw& d, k5sim::SimTransfer& transfer)
{
    k5sim::TransferConfig& config = transfer.Config();
    config.fps = d.fps;
    config.videoBytes = 200;
    config.audioBytes = 0;
    config.asRecorded = true;
    config.skipEveryOf = d.skipEveryOf;
    config.keyEvery = 0;
    config.keyEveryOf = {};
    for (std::size_t c = 0; c < d.keys.size(); ++c)
        config.keyEveryOf[c] = d.keys[c];
    transfer.SetCatalogue(&d.recordings);
}

// The first range's stream as the recorder plans it.
inline std::vector<k5sim::CatalogueFrame> PlanOf(const k5sim::SimTransfer& transfer, const Range& r)
{
    return transfer.Plan(k5sim::SimTransfer::RangeBody(r.cameras, r.from, r.to));
}

// A draw from its seed, served by `transfer` from then on (the draw holds
// the recordings: it stays where it is while served). `minutes`: the longest
// first range; the recordings lie within `recorded` minutes of a morning, so
// that a whole day stays small. `big`: sixteen cameras at 25 pictures a
// second. False when the seed draws a first range with too little in it
// (the caller draws the next seed).
inline bool MakeDraw(std::uint32_t seed, int minutes, int recorded, k5sim::SimTransfer& transfer, Draw& d,
                     bool big = false)
{
    std::mt19937 rng(seed);
    const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const auto upick = [&](std::uint32_t lo, std::uint32_t hi) {
        return std::uniform_int_distribution<std::uint32_t>(lo, std::max(lo, hi))(rng);
    };
    d.seed = seed;
    d.recordings = k5sim::SimCatalogue();
    d.skipEveryOf = {};
    d.gaps = static_cast<Gaps>(pick(0, big ? 2 : 3));
    d.cameras = big ? 16 : 3;
    d.fps = big ? 25 : d.gaps == Gaps::SkippedStamps ? 1 : pick(1, 2);
    const std::uint32_t spacings[] = {2, 30, 60, 70};
    const bool mixed = pick(0, 1) == 1;
    const std::uint32_t one = spacings[pick(0, 3)];
    d.keys = {};
    for (int c = 0; c < d.cameras; ++c)
        d.keys[static_cast<std::size_t>(c)] = mixed ? spacings[pick(0, 3)] : one;
    const std::uint32_t morning = Day(6), evening = morning + static_cast<std::uint32_t>(recorded) * 60;
    for (int c = 0; c < d.cameras; ++c) {
        switch (d.gaps) {
        case Gaps::Continuous:
        case Gaps::SkippedStamps:
            d.recordings.AddInterval({c, morning, evening, 1});
            break;
        case Gaps::Events: {
            std::uint32_t t = morning + upick(0, 300);
            while (t < evening) {
                const std::uint32_t length = upick(40, 360);
                d.recordings.AddInterval({c, t, std::min(evening, t + length), 2});
                t += length + upick(60, 600);
            }
            break;
        }
        case Gaps::Schedule:
            // Two thirds of each quarter hour (two thirds of each hour, for
            // hours of recordings), resuming on the quarter or the hour.
            for (std::uint32_t t = morning, every = recorded >= 120 ? 3600 : 900; t < evening; t += every)
                d.recordings.AddInterval({c, t, std::min(evening, t + every * 2 / 3), 1});
            break;
        }
    }
    if (d.gaps == Gaps::SkippedStamps)
        d.skipEveryOf[static_cast<std::size_t>(pick(0, 2))] = upick(3, 9);
    Serve(d, transfer);

    // The first download, stopped in the middle of its stream.
    const std::uint32_t all = (1u << d.cameras) - 1;
    d.first.cameras = big ? (pick(0, 3) == 0 ? all & ~0x8000u : all) : upick(1, 7);
    d.first.from = morning + upick(0, static_cast<std::uint32_t>(std::max(recorded - minutes, 1)) * 60);
    d.first.to = d.first.from + upick(2, static_cast<std::uint32_t>(minutes)) * 60 - 1;
    const std::vector<k5sim::CatalogueFrame> plan = PlanOf(transfer, d.first);
    if (plan.size() < 4)
        return false;
    d.cut = upick(1, static_cast<std::uint32_t>(plan.size() - 2));
    const std::uint32_t cutAt = plan[d.cut - 1].time;

    // The next range.
    d.next = static_cast<Next>(pick(0, 7));
    if (d.next == Next::OtherCamera && d.first.cameras == all)
        d.next = Next::HourLater;
    if (d.next == Next::InsideBeforeCut && cutAt < d.first.from + 2)
        d.next = Next::InsideAfterCut;
    if (d.next == Next::InsideAfterCut && cutAt + 2 > d.first.to)
        d.next = Next::Touching;
    const int how = pick(0, 2);
    d.second.cameras = how == 1 ? upick(1, all) : d.first.cameras;
    switch (d.next) {
    case Next::Touching:
        d.second.from = d.first.to + 1;
        d.second.to = d.second.from + upick(60, 600) - 1;
        break;
    case Next::Overlapping:
        d.second.from = upick(d.first.from + 1, d.first.to);
        d.second.to = d.first.to + upick(60, 600);
        break;
    case Next::InsideBeforeCut:
        d.second.from = upick(d.first.from, cutAt - 2);
        d.second.to = upick(d.second.from + 1, cutAt);
        break;
    case Next::InsideAfterCut:
        d.second.from = upick(cutAt + 1, d.first.to - 1);
        d.second.to = upick(d.second.from + 1, d.first.to);
        break;
    case Next::Same:
        d.second = d.first;
        break;
    case Next::HourLater:
        d.second.from = d.first.from + 3600 < evening ? d.first.from + 3600 : d.first.from - 3600;
        d.second.to = d.second.from + (d.first.to - d.first.from);
        break;
    case Next::OtherCamera:
        d.second = d.first;
        d.second.cameras = ~d.first.cameras & all;
        if (d.second.cameras == 0)
            d.second.cameras = 0x8; // a camera that recorded nothing
        break;
    case Next::WholeDay:
        d.second.from = Day(0);
        d.second.to = Day(23, 59, 59);
        break;
    }

    // What the recorder does with the stopped stream.
    d.after = static_cast<After>(pick(0, 4));
    d.pauseAt = 0;
    d.until = 0;
    d.pause = std::chrono::seconds(0);
    if (d.after != After::AtOnce) {
        // Where the rest pauses: at the next start, at a key picture up to a
        // minute before it, a while after it, or anywhere in the rest.
        std::vector<std::uint32_t> keysBefore;
        const std::vector<int> place = k5sim::SimTransfer::PlaceInSecond(plan);
        for (std::size_t n = d.cut; n < plan.size(); ++n)
            if (plan[n].time < d.second.from && plan[n].time + 60 >= d.second.from &&
                transfer.IsKey(plan[n], place[n]))
                keysBefore.push_back(plan[n].time);
        switch (pick(0, 3)) {
        case 0:
            d.pauseAt = d.second.from;
            break;
        case 1:
            d.pauseAt = keysBefore.empty()
                            ? d.second.from
                            : keysBefore[static_cast<std::size_t>(pick(0, int(keysBefore.size()) - 1))];
            break;
        case 2:
            d.pauseAt = d.second.from + upick(1, 120);
            break;
        default:
            d.pauseAt = upick(cutAt, plan.back().time);
            break;
        }
        d.pauseAt = std::max(d.pauseAt, 1u);
        switch (d.after) {
        case After::Late:
            d.pause = std::chrono::seconds(pick(36, 46));
            break;
        case After::ToItsEnd:
            d.pause = std::chrono::seconds(pick(6, 46));
            break;
        default:
            // Past the client's wait for the stopped stream (30 s), within
            // the bound in which the next stream must show itself after it.
            d.pause = std::chrono::seconds(pick(31, 58));
            break;
        }
        // Where it stops, taking the stop: anywhere on from its pause, or
        // (not when it streams to its end) never.
        if (d.after != After::ToItsEnd && (d.after == After::RunsInto || pick(0, 1) == 1))
            d.until = upick(std::max(cutAt, d.pauseAt), plan.back().time);
    }
    d.press = static_cast<Press>(pick(0, 2));
    if (d.after == After::AtOnce && d.press == Press::DuringPause)
        d.press = Press::After;
    return true;
}

// Every picture of camera `c` as recorded (the whole day), in order.
struct Recorded
{
    struct Picture
    {
        std::uint32_t time;
        int inSecond;
        bool key;
    };
    std::map<int, std::vector<Picture>> cameras;

    explicit Recorded(const k5sim::SimTransfer& transfer)
    {
        for (int c = 0; c < 16; ++c) {
            const std::vector<k5sim::CatalogueFrame> plan =
                transfer.Plan(k5sim::SimTransfer::RangeBody(1u << c, Day(0), Day(23, 59, 59)));
            const std::vector<int> place = k5sim::SimTransfer::PlaceInSecond(plan);
            for (std::size_t n = 0; n < plan.size(); ++n)
                cameras[c].push_back({plan[n].time, place[n], transfer.IsKey(plan[n], place[n])});
        }
    }
    // Its place in its camera's recording, or -1.
    long Find(int c, std::uint32_t time, int inSecond) const
    {
        const auto it = cameras.find(c);
        if (it == cameras.end())
            return -1;
        const auto& v = it->second;
        const auto at = std::lower_bound(v.begin(), v.end(), std::make_pair(time, inSecond),
                                         [](const Picture& p, const std::pair<std::uint32_t, int>& k) {
                                             return std::make_pair(p.time, p.inSecond) < k;
                                         });
        return at != v.end() && at->time == time && at->inSecond == inSecond ? long(at - v.begin()) : -1;
    }
};

// A written picture's camera, time and place in its second.
// The recorder marks the pictures it sends of a stopped stream here, in the
// prefix the client keeps as it came (a test's mark, read back from the set).
constexpr std::size_t kRestMarkAt = 190;
constexpr std::uint8_t kRestMark = 'R';

struct Seen
{
    int camera;
    std::uint32_t time;
    int inSecond;
    bool key;
    bool rest; // a picture of the stopped stream's rest
    bool operator==(const Seen& o) const
    {
        return camera == o.camera && time == o.time && inSecond == o.inSecond && rest == o.rest;
    }
};

inline std::uint32_t LE32(const Bytes& f, std::size_t at)
{
    return std::uint32_t(f[at]) | std::uint32_t(f[at + 1]) << 8 | std::uint32_t(f[at + 2]) << 16 |
           std::uint32_t(f[at + 3]) << 24;
}

inline Seen SeenOf(const Bytes& f, int fps)
{
    const std::uint32_t msec = LE32(f, 192 + 24) >> 16;
    return {static_cast<int>(f[192 + 8] & 0xF), LE32(f, 24), static_cast<int>(msec * fps / 1000),
            (LE32(f, 192 + 28) & 3) == 1, f[kRestMarkAt] == kRestMark};
}

// What a download's end told of its sets.
struct Told
{
    bool complete = false;     // "Download complete"
    std::uint64_t mayHold = 0; // pictures of the last download it may hold
    std::uint64_t notKept = 0; // pictures not written that may be its own
};

// Checks the sets a next download left (each set's frames in order) against
// the draw, what the recorder sent of its own range (`own`, in order; whole:
// its end came while the download ran) and what its end told.
inline void CheckSets(const Draw& d, const Recorded& recorded, const std::vector<std::vector<Bytes>>& sets,
                      const std::vector<Bytes>& own, bool ownWhole, const Told& told)
{
    SCOPED_TRACE(d.Describe());
    std::vector<Seen> ownSeen;
    for (const Bytes& f : own)
        ownSeen.push_back(SeenOf(f, d.fps));
    // The key picture before the start where a camera's stream begins, and
    // its run, whatever the key spacing: the download's own.
    std::set<std::tuple<int, std::uint32_t, int>> ownSet;
    for (const Seen& p : ownSeen)
        ownSet.emplace(p.camera, p.time, p.inSecond);
    const auto ofOwn = [&](const Seen& p) {
        return ownSet.count(std::make_tuple(p.camera, p.time, p.inSecond)) != 0;
    };
    std::vector<Seen> written;
    // Each camera's last picture written, in the download's sets in order:
    // a run goes on from one set into the next, as at a set's size limit.
    std::map<int, long> ran;
    for (std::size_t s = 0; s < sets.size(); ++s) {
        SCOPED_TRACE("set " + std::to_string(s));
        std::map<int, long> last; // each camera's last picture in the set: its place in the recording
        for (std::size_t i = 0; i < sets[s].size(); ++i) {
            const Seen p = SeenOf(sets[s][i], d.fps);
            written.push_back(p);
            SCOPED_TRACE("picture " + std::to_string(i) + ": camera " + std::to_string(p.camera + 1) +
                         " at " + Clock(p.time) + "." + std::to_string(p.inSecond));
            EXPECT_NE(d.second.cameras & (1u << p.camera), 0u) << "a camera not asked";
            if (std::uint64_t(p.time) + 60 < d.second.from) {
                EXPECT_TRUE(!p.rest && ofOwn(p)) << "before the range";
            }
            EXPECT_LE(p.time, d.second.to) << "after the range";
            const long at = recorded.Find(p.camera, p.time, p.inSecond);
            ASSERT_GE(at, 0) << "no such picture was recorded";
            const auto before = last.find(p.camera);
            if (before != last.end()) {
                EXPECT_GT(at, before->second) << "its camera's time went back, or a picture came twice";
            }
            const auto previous = ran.find(p.camera);
            if (!p.key) {
                EXPECT_TRUE(previous != ran.end() && previous->second == at - 1)
                    << "a run that cannot be decoded: its picture before was not written before it";
            }
            last[p.camera] = at;
            ran[p.camera] = at;
        }
    }
    // Its own stream's pictures among those written, in order; those
    // missing no more than its end says were not written.
    std::map<std::tuple<int, std::uint32_t, int>, std::size_t> ownAt;
    for (std::size_t i = 0; i < ownSeen.size(); ++i)
        if (!ownSeen[i].rest)
            ownAt.emplace(std::make_tuple(ownSeen[i].camera, ownSeen[i].time, ownSeen[i].inSecond), i);
    std::size_t fromOwn = 0, missing = 0;
    for (const Seen& p : written) {
        if (p.rest)
            continue;
        const auto at = ownAt.find(std::make_tuple(p.camera, p.time, p.inSecond));
        if (at == ownAt.end() || at->second < fromOwn)
            continue;
        missing += at->second - fromOwn;
        fromOwn = at->second + 1;
    }
    const auto others = static_cast<std::size_t>(
        std::count_if(written.begin(), written.end(), [](const Seen& p) { return p.rest; }));
    if (ownWhole) {
        EXPECT_LE(missing + (ownSeen.size() - fromOwn), told.notKept)
            << "a picture of its own stream is missing";
    }
    if (told.complete) {
        EXPECT_TRUE(ownWhole) << "told complete before its own stream ended";
        EXPECT_EQ(written.size(), ownSeen.size()) << "told complete";
        EXPECT_EQ(others, 0u) << "told complete, holding the last download's pictures";
        EXPECT_EQ(sets.size(), 1u);
    } else {
        EXPECT_LE(others, told.mayHold) << "holds more of the last download than it says";
    }
}

} // namespace restdraws
