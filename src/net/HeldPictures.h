// The pictures of a download's stream that nothing has placed yet. While a
// stopped download's rest, given up at its quiet bound, may still come ahead
// of the stream, a picture that fits both (CTailJudge's Either) is held back
// from the set instead of written, until what comes after it tells whose it
// was:
//  - a seam (a camera's time that goes back, or leaps forward to where the
//    running stream begins that camera): the camera's picture before it was
//    the rest's, and so was everything that came before that picture, since
//    the rest comes whole ahead of the next stream; those are left out;
//  - the recorder's word that the rest is over (its answer to the stop, or a
//    stream after the rest's end message): everything held was the rest's;
//  - once the running stream's own pictures have begun, a held picture whose
//    camera has since come on forward can no longer meet a seam. When every
//    held picture is such, nothing will tell: they are written, counted as
//    pictures nothing placed.
// A picture placed as the download's own waits behind held ones, so that the
// set keeps the stream's order. The hold is bounded: past its bytes the
// oldest is written as nothing placed it; should a seam later show that every
// picture so written was the rest's, they are counted as the last download's
// pictures kept in the set. At the download's end whatever is still held is
// written, as nothing placed it.
//
// Thread-safe: the receive thread adds, the download's end (any thread)
// releases. `write` is called under the hold's lock, in the stream's order,
// for every picture once its fate is known, and must not wait for the disk.
#pragma once

#include "net/BackupWriter.h"
#include "net/DownloadRange.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

class CHeldPictures
{
public:
    // What becomes of a picture.
    enum class Fate
    {
        Own,      // written, the download's own
        Unplaced, // written, nothing placed it
        LeftOut,  // the rest's: not written (its item is empty or dropped)
    };
    using Write = std::function<void(BackupItem&& item, const BackupPicture& picture, Fate fate)>;

    explicit CHeldPictures(std::size_t limitBytes) : m_limit(limitBytes) {}

    // The next picture of the stream as judged (Own for one that came once
    // judging had ended); `leapt` as CTailJudge::Judge says. A Stopped
    // picture is left out.
    void Add(BackupItem item, const BackupPicture& picture, CTailJudge::Verdict verdict, bool leapt,
             const Write& write);
    // Every picture that came so far was the stopped stream's rest.
    void RestOver(const Write& write);
    // The download ends: what is still held is written.
    void Release(const Write& write);
    // Pictures are held: what comes next goes through Add.
    bool Holding() const;

    // A picture of the rest left out elsewhere (the rest of one whose
    // beginning was drained).
    void NoteLeftOut();

    struct Tally
    {
        std::uint64_t leftOut = 0; // the rest's pictures left out
        // Written, nothing placed them; up to that time (recorder seconds).
        std::uint64_t unsure = 0;
        std::uint32_t unsureUpTo = 0;
        // Written (the hold was full), and a seam then showed them the rest's.
        std::uint64_t named = 0;
        std::uint32_t namedUpTo = 0;
    };
    Tally Count() const;

private:
    struct Entry
    {
        std::uint64_t seq;
        BackupPicture picture;
        BackupItem item;
        bool held; // nothing placed it yet (else the download's own)
    };
    // Everything up to picture `seq` was the rest's.
    void RestUpTo(std::uint64_t seq, const Write& write);
    // Writes from the front what may go: the download's own pictures, and
    // (`all`) held ones as nothing placed them.
    void WriteFront(bool all, const Write& write);
    // No held picture can meet a seam any more.
    bool Settled() const;

    const std::size_t m_limit;
    mutable std::mutex m_lock;
    std::deque<Entry> m_entries;
    std::size_t m_bytes = 0;
    std::uint64_t m_seq = 0;
    // The last picture of each camera that came, its time and number.
    std::array<std::uint32_t, 16> m_lastTime{};
    std::array<std::uint64_t, 16> m_lastSeq{};
    std::uint16_t m_seen = 0;
    // Cameras whose last picture was placed as the download's own.
    std::uint16_t m_lastOwn = 0;
    // A picture of the running download's own has come.
    bool m_bBegun = false;
    // Held pictures written for want of room: how many, up to when, the last.
    std::uint64_t m_nSpilled = 0;
    std::uint32_t m_spilledUpTo = 0;
    std::uint64_t m_lastSpilled = 0;
    Tally m_tally;
    std::uint32_t m_settledUpTo = 0; // of those written as nothing placed them, not spilled
};
