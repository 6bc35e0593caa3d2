// Where a download's own stream begins among the pictures that come after
// its request, while a stopped download's rest may come ahead of it.
//
// The recorder serves one stream at a time: what is left of the stopped
// stream (its rest) comes whole before the download's own, so the pictures
// that come are the rest's up to one of them and the download's own from
// there on: the switch. Every place of the switch that explains every
// picture so far by both streams' shapes is kept; a picture before all of
// them is the rest's, one at or after all of them the download's own (once
// the rest can no longer come), one between them not known yet. The shapes:
//  - the rest runs on forward in each camera from where it stood (its last
//    picture received, written or drained), within what the stopped
//    download asked, and never brings a picture twice;
//  - the download's stream holds its cameras only, from the key picture
//    before its start (that camera's key spacing at most before it) to its
//    end; it begins each camera at a key picture (a camera without them: at
//    its start or later), the latest at or before its start, so no later
//    key picture at or before its start follows in it; it brings a picture
//    once, and its time may go back (a recorder whose clock was set back
//    holds two recordings of one time);
//  - both bring the same recordings: a picture of the rest that the
//    download's range surely holds (from its start to before its end) comes
//    in the download's stream too, the very same picture. So a picture that
//    comes again shows the switch between its two comings, and at the
//    download's end a picture of that kind never brought again shows the
//    switch came no later than it.
// A forward leap proves nothing by itself: a recording resumes after a gap
// with a key picture, which may lie where the download's stream begins.
// What ends the rest (the stop's answer, a stream after its end message)
// puts the switch there; the download's own end message says its stream is
// all here. Not thread-safe: its owner locks.
#pragma once

#include "net/DownloadRange.h"

#include <cstdint>
#include <deque>
#include <limits>
#include <set>
#include <unordered_map>

class CStreamSwitch
{
public:
    static constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();
    // Pictures remembered to find one that comes again; past this many (a
    // long stretch that nothing tells) no more are, and the end's look for
    // pictures never brought again is left out.
    static constexpr std::size_t kRemembered = 1u << 18;

    // The download asked `own`; `rest` may come ahead of its stream (when
    // active). Before the first picture.
    void Begin(const DownloadRange& own, const RestShape& rest);

    // The next picture that came: its number (from 1), or 0 when neither
    // stream's shape explains it while the rest may still come (it is to be
    // left out, and changes nothing).
    std::uint64_t Add(const BackupPicture& picture, const CameraHabits& habits);
    // The next picture that came is surely the rest's (the rest of one whose
    // beginning was drained).
    std::uint64_t AddRest(const BackupPicture& picture);
    // The rest has ended here (the stop's answer, or a stream after its end
    // message): what comes next is the download's own.
    void RestOver();
    // The download's own end message: its stream is all here.
    void OwnEnded();

    // Pictures numbered below this are the rest's.
    std::uint64_t RestBefore() const;
    // Pictures numbered from this on are the download's own (kNever while
    // the rest may still come).
    std::uint64_t OwnFrom() const;
    // The rest may still come: no picture has shown the download's stream
    // begun.
    bool RestMayCome() const { return m_bRestOpen; }
    // The last picture added came again: the same recorded picture (its
    // camera, stamp and sum) the rest brought before. The rest never brings
    // a picture twice, so this one is the download's own.
    bool CameAgain() const { return m_bAgain; }
    // Pictures numbered so far.
    std::uint64_t Numbered() const { return m_n; }
    // Nothing more is to be told: every picture is placed.
    bool Settled() const { return !m_bRestOpen && m_switches.size() <= 1; }
    // Pictures to be summed, to find one that comes again.
    bool NeedsSums() const { return !Settled(); }
    // Where its own stream stood in each camera: its last picture's stamp
    // (bit i of `seen`: camera i has one). False while it is not settled.
    bool Stood(std::array<std::uint64_t, 16>& at, std::uint16_t& seen) const;

private:
    struct Same
    {
        std::uint8_t channel;
        std::uint64_t stamp;
        std::uint32_t sum;
        bool operator==(const Same& o) const
        {
            return channel == o.channel && stamp == o.stamp && sum == o.sum;
        }
    };
    struct SameHash
    {
        std::size_t operator()(const Same& s) const
        {
            return std::hash<std::uint64_t>()(s.stamp * 31 + s.channel) ^ (std::size_t(s.sum) << 1);
        }
    };

    // The rest could bring `picture` next.
    bool RestFits(const BackupPicture& picture, const CameraHabits& habits) const;
    // Bookkeeping of a picture's camera; its number.
    std::uint64_t Count(const BackupPicture& picture);
    void Forget();

    DownloadRange m_own;
    RestShape m_rest;
    bool m_bRestOpen = false;
    // The places the switch may be, ascending (the number of the download's
    // first picture).
    std::deque<std::uint64_t> m_switches;
    std::uint64_t m_n = 0;
    // Per camera, its last picture that came: number and stamp.
    std::array<std::uint64_t, 16> m_lastSeq{};
    std::array<std::uint64_t, 16> m_lastStamp{};
    std::uint16_t m_seen = 0;
    // Pictures that may come again, and the numbers of those the range
    // surely holds that have not come again yet.
    std::unordered_map<Same, std::uint64_t, SameHash> m_remembered;
    std::set<std::uint64_t> m_notAgain;
    bool m_bForgot = false; // some were not remembered
    bool m_bSurely = false; // a picture the range surely holds came
    bool m_bAgain = false;  // the last picture added came again
};
