// One download's pictures on their way from its stream to its writer: whose
// each is, what waits until that is known, and the last look that every
// picture passes before it is written, whatever was decided before it.
//
// While a stopped download's rest may come ahead of the stream
// (CStreamSwitch), a picture not placed yet is held back from the set; the
// download's own pictures wait behind it, so that the set keeps the
// stream's order. A picture placed as the rest's is left out and counted.
// The hold keeps pictures in memory up to its room, and past that their
// bytes on the download's drive (CHoldSpill), each with a record of it in
// memory: what is handed on from there carries where its bytes lie, and the
// writer reads them back; one placed as the rest's is never read back. The
// room also bounds those records (a quarter of it is kept for them), so
// that what the hold keeps in memory stays within it however long the rest.
// The hold's room never decides whose a picture is: where the drive has no
// room left for it (the spill's cap, a full drive, a file error, or no
// spill), what would wait in the hold is not kept (its stamp still counts in
// the placing, so the rest's end can still be found), and once placed it is
// counted either as the rest's or as the download's own not kept, which the
// end says. At the end whatever is still held is written (placed by what the
// end tells, else by the earliest place left) and counted as unsure.
//
// What is sure: with no rest to come, every picture; after the recorder's
// word that the rest is over (the stop's answer, a stream after the rest's
// end message), or after a picture the rest cannot be (a camera or a time
// the stopped download did not ask), every picture from there on, since the
// rest comes whole before the download's stream. A picture the rest could be
// that the shapes alone placed as the download's own is written but counted
// as unsure: its set may hold the last download's.
//
// The last look (the guard), only where a rest may come: no picture is
// written that lies outside the range asked (from its start less the key
// window to its end) or is of a camera not asked, unless it is the key
// picture before the start (or of its run) where the camera's stream begins;
// and a camera's run in a set does not begin with a picture that is not a
// key picture and whose run began in pictures left out (it could not be
// decoded). Such pictures are left out and counted. A download with no rest
// before it writes its whole stream.
//
// Thread-safe: the receive thread takes pictures, the download's end (any
// thread) releases. `write` is called under the lock, in the stream's
// order, and must not wait: the caller queues what it was given afterwards,
// within the writer's bound.
#pragma once

#include "net/BackupWriter.h"
#include "net/DownloadRange.h"
#include "net/StreamSwitch.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class CHeldPictures
{
public:
    // What becomes of a picture.
    enum class Fate
    {
        Own,      // written, the download's own
        Unplaced, // written at the end, nothing placed it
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

    // `spill`: where pictures past the memory room go (none: they are not
    // kept).
    CHeldPictures(const DownloadRange& range, std::size_t limitBytes,
                  std::shared_ptr<CHoldSpill> spill = nullptr);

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
    // all here): what is still held is written, and the spill goes with the
    // last of its pictures written.
    void Release(bool ownEnd, const CameraHabits& habits, const Write& write);

    // Pictures are to be summed, to find one the rest brought before.
    bool NeedsSums() const;
    // The rest may still come (its end message would be the rest's).
    bool RestMayCome() const;
    // Where its stream stood per camera, should it be stopped; false when
    // that is not known.
    bool Stood(std::array<std::uint64_t, 16>& at, std::uint16_t& seen) const;
    // Pictures are held, or the rest may still come: pictures wait to be
    // placed.
    bool Holding() const;
    // What the hold keeps in memory (bytes).
    std::size_t Bytes() const;

    struct Tally
    {
        std::uint64_t leftOut = 0; // the stopped download's pictures left out
        // Written as its own on what is no proof (the shapes, the end), or
        // at the end with nothing placing them, and the rest could be them;
        // up to that time (recorder seconds).
        std::uint64_t unsure = 0;
        std::uint32_t unsureUpTo = 0;
        // Never written: past the hold's room, later placed as its own or
        // never placed; from and up to when (recorder seconds).
        std::uint64_t notKept = 0;
        std::uint32_t notKeptFrom = 0;
        std::uint32_t notKeptUpTo = 0;
        // Every picture past the hold's room and the drive's, not kept,
        // whatever it proved.
        std::uint64_t pastRoom = 0;
        // Pictures whose bytes were held on the drive.
        std::uint64_t spilled = 0;
    };
    Tally Count() const;

private:
    struct Entry
    {
        std::uint64_t seq;
        BackupPicture picture;
        BackupItem item;
        // Not kept (past the room): pictures seq .. lastSeq, all dropped,
        // of `cameras`, from `picture.time` up to `upTo`.
        bool kept = true;
        std::uint64_t lastSeq = 0;
        std::uint16_t cameras = 0;
        std::uint32_t upTo = 0;
    };
    // Hands on from the front what is placed; `end`: the download has
    // ended, and what nothing placed goes as unplaced.
    void Settle(const CameraHabits& habits, const Write& write, bool end = false);
    // Where the item is to be kept: in memory within the room, else its
    // bytes on the drive (the item then refers to them), written with
    // `lock` given up meanwhile; false where neither has room for it, or the
    // download ended meanwhile.
    bool Keep(BackupItem& item, std::unique_lock<std::mutex>& lock);
    // Notes a picture not kept (past the hold's room).
    void NotKept(std::uint64_t seq, const BackupPicture& picture);
    // Counts not kept pictures placed as the rest's (`rest`) or not.
    void CountNotKept(std::uint64_t count, const Entry& entry, bool rest);
    // The stopped download's rest could be this picture.
    bool RestCouldBe(const BackupPicture& picture) const;
    // A picture placed as the download's own is counted unsure where
    // nothing sure placed it.
    void NoteOwn(std::uint64_t seq, const BackupPicture& picture, BackupItem& item);
    // The last look, and the picture handed to `write` (or left out).
    void Emit(Entry&& entry, Fate fate, const CameraHabits& habits, const Write& write);
    // The guard: how the picture may go, with its fate.
    Way Guard(const BackupPicture& picture, Fate fate, const CameraHabits& habits);

    const DownloadRange m_range;
    const std::size_t m_limit;
    std::shared_ptr<CHoldSpill> m_spill;
    bool m_bReleased = false; // the download ended: nothing more is held
    mutable std::mutex m_lock;
    CStreamSwitch m_switch;
    bool m_bJudged = false; // a rest may come ahead of its stream
    RestShape m_rest;       // what it was judged against
    // Pictures numbered from here on are the download's own for sure.
    std::uint64_t m_nSureFrom = 1;
    std::deque<Entry> m_entries;
    std::size_t m_bytes = 0;
    CameraHabits m_habits; // as last told, for the end
    // The guard's view of the set being written, per camera: its last
    // picture's stamp (bit in m_wrote), whether that was unplaced, and
    // whether a picture of the camera was left out since its last key
    // picture written.
    std::array<std::uint64_t, 16> m_lastWritten{};
    std::uint16_t m_wrote = 0;
    std::uint16_t m_unplaced = 0;
    std::uint16_t m_broken = 0;
    // Cameras whose run was broken by pictures of its own not kept.
    std::uint16_t m_lostOwn = 0;
    Tally m_tally;
};
