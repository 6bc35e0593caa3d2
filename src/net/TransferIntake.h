// The backup stream as the session takes it in, apart from the socket: what
// each TRANS_ON_DATA fragment is (the running download's, a stopped
// download's tail, no one's), the pictures joined from the fragments, whose
// each is, and what goes to the running download's writer; the end messages
// and the stop's answers as they bear on that; and the requests and stops
// that the stream's state decides. The session reads each fragment's bytes
// where this says and queues the download's own pictures itself, waiting
// for the writer's room (see CNetClient).
//
// A stopped download's tail is drained, but each of its pictures is read
// far enough to know where the stopped stream stood: its rest, should it
// still come after the next download's request, runs on from there.
//
// The receive thread alone feeds the stream; requests, stops and a
// download's end come from any thread (the caller orders requests and
// stops).
#pragma once

#include "net/HeldPictures.h"
#include "net/LiveData.h"
#include "net/NetHost.h"
#include "net/TransferTail.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One download's own account, shared by its writer's slot and the receive
// thread: why it ended, noted once by whoever ends it first (nothing is
// noted before that: a download is complete only when the recorder's end
// message noted it so), how many of its frames failed their checks, what it
// asked, and its pictures on their way to its writer.
class CDownloadAccount
{
public:
    // Pictures held back to judge take at most a quarter of what the
    // writer's queue holds in memory, and past that a temporary file in
    // `folder`, where the download's sets go (none: not kept).
    CDownloadAccount(const DownloadRange& asked, std::size_t queueBytes, const std::string& folder = {})
        : range(asked),
          held(asked, queueBytes / 4, folder.empty() ? nullptr : std::make_shared<CHoldSpill>(folder))
    {
    }
    bool NoteEnd(TransferEnd why)
    {
        int none = kNone;
        return m_end.compare_exchange_strong(none, static_cast<int>(why));
    }
    // The noted reason; a download stopped with none noted was cut by its
    // connection's end (the connection object went without a disconnect).
    TransferEnd End() const
    {
        const int end = m_end.load();
        return end == kNone ? TransferEnd::ConnectionLost : static_cast<TransferEnd>(end);
    }
    const DownloadRange range;
    std::atomic<std::uint64_t> damaged{0};
    // Pictures queued that are of its cameras and range.
    std::atomic<std::uint64_t> ofRange{0};
    CHeldPictures held;
    // A picture placed as its own was queued.
    std::atomic<bool> ownStream{false};
    // Its end was taken from a silence, not from its own end message: what
    // it still holds is placed by nothing that end tells.
    std::atomic<bool> endInferred{false};

private:
    static constexpr int kNone = -1;
    std::atomic<int> m_end{kNone};
};

class CTransferIntake
{
public:
    using Clock = CTransferTail::Clock;

    // The running download: its writer's queue and its account (both null
    // without one).
    struct Download
    {
        std::shared_ptr<CBackupQueue> queue;
        std::shared_ptr<CDownloadAccount> account;
    };

    // See CTransferTail for the bounds.
    CTransferIntake(Clock::duration quietBound, Clock::duration answerBound) : m_tail(quietBound, answerBound)
    {
    }

    // A download was started: its stream's first fragment starts afresh.
    void NewDownload() { m_bRestart = true; }
    // Whether the stream of `range` may be asked for at `now` (see
    // CTransferTail::Ask); one whose pictures could be taken for a stopped
    // stream's rest waits longer.
    bool Ask(Clock::time_point now, const DownloadRange& range);
    // A stop is about to go out: true when it cuts the running stream, of
    // the download `running` (when known), where it stood is noted.
    bool Stop(Clock::time_point now, const CDownloadAccount* running);

    // A TRANS_ON_DATA fragment of `length` payload bytes (`last`: its
    // frame's last): what it is, and where its first `read` bytes are to be
    // read (the rest of them are read and dropped).
    struct Piece
    {
        CTransferTail::Fragment kind = CTransferTail::Fragment::Nobody;
        bool last = false;
        bool drained = false; // not joined: a tail's, no one's, or no writer's
        std::uint8_t* into = nullptr;
        std::size_t read = 0;
    };
    Piece Fragment(Clock::time_point now, bool last, std::size_t length, const Download& download);
    // A picture for the download's writer, and what placed it.
    struct Out
    {
        BackupItem item;
        BackupPicture picture;
        CHeldPictures::Fate fate = CHeldPictures::Fate::Own;
    };
    // The piece's bytes were read. Pictures for the writer are given back
    // to be queued in this order (the caller waits for the writer's room for
    // each, then calls Queued): those the hold let go, then the download's
    // own just taken; everything else is done here.
    struct Taken
    {
        std::vector<Out> out;
    };
    Taken Take(const Piece& piece, const Download& download);
    // A picture given back was queued, or (`queued` false) dropped.
    void Queued(const Download& download, const Out& out, bool queued);

    // TRANS_ON_DONE or _FAIL: true when it ended a stopped stream's tail (or
    // its rest given up), false when it ends the running download.
    bool OwnEnd(Clock::time_point now);
    // TRANS_OFF_ACK or _NACK; what the hold lets go then goes to `out`, to
    // be queued as Take's.
    CTransferTail::Answer Answered(const Download& download, std::vector<Out>& out);
    CTransferTail::Quiet EndIfQuiet(Clock::time_point now) { return m_tail.EndIfQuiet(now); }
    // The download ends (`ownEnd`: by its own end message, its stream all
    // here): what it still holds goes to its set, handed over at once (it
    // moves from the hold to the writer's queue: see CBackupQueue::PushHeld).
    void Release(const Download& download, bool ownEnd);

    const CTransferTail& Tail() const { return m_tail; }
    std::uint64_t Damaged() const { return m_nDamaged.load(); }
    std::uint64_t Unwritten() const { return m_nUnwritten.load(); }
    std::uint64_t QueuedFrames() const { return m_nQueued.load(); }

private:
    // Where the pictures the hold lets go go: `out`.
    CHeldPictures::Write HeldWrite(std::vector<Out>& out);
    // The reassembled frame of `keep` bytes as an item for the writer.
    BackupItem TakeFrame(CBackupQueue& queue, std::size_t keep);
    // A drained piece's bytes: where its picture stood.
    void Drained(const Piece& piece);
    // The stamp of the drained picture whose first bytes are gathered, once
    // they are there; false before.
    bool DrainedStamp(BackupPicture& picture);

    CTransferTail m_tail;
    // Where a stopped stream stands, and how each camera's pictures go.
    CTailJudge m_judge;
    CPictureHabits m_habits;
    // Receive thread only: the frame being joined, and whether the last
    // fragment was drained in the middle of its picture and the frame being
    // joined began right after such a fragment.
    CStreamAssembler m_stream;
    bool m_bDrainedPart = false;
    bool m_bPartAfterDrain = false;
    std::atomic<bool> m_bRestart{false};
    // The first bytes of the drained picture (its prefix and frame header).
    std::array<std::uint8_t, 232> m_drainedHead{};
    std::size_t m_nDrainedHead = 0;
    bool m_bDrainedStampTaken = false;
    bool m_bDrainedStamped = false; // and it was read: m_drainedPicture
    BackupPicture m_drainedPicture;
    std::atomic<std::uint64_t> m_nDamaged{0};
    std::atomic<std::uint64_t> m_nUnwritten{0};
    std::atomic<std::uint64_t> m_nQueued{0};
};
