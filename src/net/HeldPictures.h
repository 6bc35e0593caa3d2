// One download's pictures on their way from its stream to its writer: whose
// each is, what waits until that is known, and the last look that every
// picture passes before it is written, whatever was decided before it.
//
// While a stopped download's rest may come ahead of the stream
// (CStreamSwitch), a picture not placed yet is held back from the set,
// bounded by bytes; the download's own pictures wait behind it, so that the
// set keeps the stream's order. A picture placed as the rest's is left out
// and counted. Past the hold's room the oldest is written, placed or not
// ("unplaced"): should it later prove the rest's, the end names it, and
// should its camera's time then go back behind it, the writer begins a new
// set there, so each set still runs forward. At the end whatever is still
// held is written as unplaced, and counted so.
//
// The last look (the guard): no picture is written that lies outside the
// range asked (from its start less the camera's key spacing to its end) or
// is of a camera not asked; and a camera's run in a set does not begin with
// a picture that is not a key picture and whose run began in pictures left
// out (it could not be decoded). Such pictures are left out and counted.
//
// Thread-safe: the receive thread takes pictures, the download's end (any
// thread) releases. `write` is called under the lock, in the stream's
// order, and must not wait for the disk.
#pragma once

#include "net/BackupWriter.h"
#include "net/DownloadRange.h"
#include "net/StreamSwitch.h"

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
        Unplaced, // written, nothing placed it yet
        LeftOut,  // not written (its item is dropped)
    };
    // `item.newSet`: a new set begins with it.
    using Write = std::function<void(BackupItem&& item, const BackupPicture& picture, Fate fate)>;

    // How a picture the caller keeps is to go.
    enum class Way
    {
        Held,    // taken here (held, or handed to `write`)
        Write,   // the download's own: the caller queues it
        NewSet,  // the same, beginning a new set
        LeftOut, // not written
    };

    CHeldPictures(const DownloadRange& range, std::size_t limitBytes);

    // Its stream may follow a stopped download's rest shaped so (before its
    // first picture): its pictures are judged.
    void Judge(const RestShape& rest);
    // The next whole picture of the stream; `makeItem` gives its bytes where
    // they are kept (into `own` when the caller is to queue them).
    Way Take(const BackupPicture& picture, const CameraHabits& habits,
             const std::function<BackupItem()>& makeItem, BackupItem& own, const Write& write);
    // The next picture is surely the stopped download's (the rest of one
    // whose beginning was drained; its stamp when known): left out.
    void TakeRest(const BackupPicture* picture, const Write& write);
    // The rest is over: what came so far was it.
    void RestOver(const Write& write);
    // The download ends (`ownEnd`: by its own end message, so its stream is
    // all here): what is still held is written.
    void Release(bool ownEnd, const CameraHabits& habits, const Write& write);

    // Pictures are to be summed, to find one the rest brought before.
    bool NeedsSums() const;
    // The rest may still come (its end message would be the rest's).
    bool RestMayCome() const;
    // Where its stream stood per camera, should it be stopped; false when
    // that is not known.
    bool Stood(std::array<std::uint64_t, 16>& at, std::uint16_t& seen) const;
    // Pictures are held.
    bool Holding() const;

    struct Tally
    {
        std::uint64_t leftOut = 0; // the stopped download's pictures left out
        // Written, nothing placed them; up to that time (recorder seconds).
        std::uint64_t unsure = 0;
        std::uint32_t unsureUpTo = 0;
        // Written before they were placed, then shown the stopped download's.
        std::uint64_t named = 0;
        std::uint32_t namedUpTo = 0;
        // With no rest to come: outside the range asked or its cameras (or
        // in a run begun there), left out.
        std::uint64_t outside = 0;
    };
    Tally Count() const;

private:
    struct Entry
    {
        std::uint64_t seq;
        BackupPicture picture;
        BackupItem item;
    };
    struct Spilled
    {
        std::uint64_t seq;
        std::uint32_t time;
    };
    // Hands on from the front what is placed, and past the room the oldest.
    void Settle(const CameraHabits& habits, const Write& write);
    // The last look, and the picture handed to `write` (or left out).
    void Emit(Entry&& entry, Fate fate, const CameraHabits& habits, const Write& write);
    // The guard: how the picture may go, with its fate.
    Way Guard(const BackupPicture& picture, Fate fate, const CameraHabits& habits);

    const DownloadRange m_range;
    const std::size_t m_limit;
    mutable std::mutex m_lock;
    CStreamSwitch m_switch;
    bool m_bJudged = false; // a rest may come ahead of its stream
    std::deque<Entry> m_entries;
    std::size_t m_bytes = 0;
    CameraHabits m_habits; // as last told, for the end
    // Written before placed, not placed yet, in order.
    std::deque<Spilled> m_spilled;
    // The guard's view of the set being written, per camera: its last
    // picture's stamp (bit in m_wrote), whether that was unplaced, and
    // whether a picture of the camera was left out since its last key
    // picture written.
    std::array<std::uint64_t, 16> m_lastWritten{};
    std::uint16_t m_wrote = 0;
    std::uint16_t m_unplaced = 0;
    std::uint16_t m_broken = 0;
    Tally m_tally;
};
