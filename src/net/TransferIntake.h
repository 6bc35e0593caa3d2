// The backup stream as the session takes it in, apart from the socket: what
// each TRANS_ON_DATA fragment is (the running download's, a stopped
// download's tail, no one's), the pictures joined from the running
// download's fragments and checked, and the end messages and the stop's
// answers as they bear on that. The session reads each fragment's bytes where
// this says and queues the download's pictures itself, waiting for the
// writer's room (see CNetClient).
//
// The receive thread alone feeds the stream; requests, stops and a
// download's end come from any thread (the caller orders requests and
// stops).
#pragma once

#include "net/BackupWriter.h"
#include "net/DownloadRange.h"
#include "net/LiveData.h"
#include "net/NetHost.h"
#include "net/TransferTail.h"

#include <atomic>
#include <cstdint>
#include <memory>

// One download's own account, shared by its writer's slot and the receive
// thread: why it ended, noted once by whoever ends it first (nothing is
// noted before that: a download is complete only when the recorder's end
// message noted it so), how many of its frames failed their checks, and
// what it asked.
class CDownloadAccount
{
public:
    explicit CDownloadAccount(const DownloadRange& asked) : range(asked) {}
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
    // Pictures of its stream outside its cameras and range, left out.
    std::atomic<std::uint64_t> outside{0};
    // Its connection ended while its request still waited (behind a
    // stopped download's stream, or carried to a fresh session that never
    // logged in): nothing of it was asked, so nothing was cut.
    std::atomic<bool> neverAsked{false};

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

    // See CTransferTail for the bound.
    explicit CTransferIntake(Clock::duration answerBound) : m_tail(answerBound) {}

    // A download was started: its stream's first fragment starts afresh.
    void NewDownload() { m_bRestart = true; }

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
    // The piece's bytes were read: true when they completed a picture of the
    // download's own that passed its checks, which is then in `item` to be
    // queued (the caller waits for the writer's room, then calls Queued).
    bool Take(const Piece& piece, const Download& download, BackupItem& item, BackupPicture& picture);
    // A picture given back was queued, or (`queued` false) dropped.
    void Queued(const Download& download, const BackupPicture& picture, bool queued);

    // TRANS_ON_DONE or _FAIL: true when it ended a stopped stream's tail,
    // false when it ends the running download.
    bool OwnEnd(Clock::time_point now);

    CTransferTail& Tail() { return m_tail; }
    const CTransferTail& Tail() const { return m_tail; }
    std::uint64_t Damaged() const { return m_nDamaged.load(); }
    std::uint64_t Unwritten() const { return m_nUnwritten.load(); }
    std::uint64_t QueuedFrames() const { return m_nQueued.load(); }

private:
    // The reassembled frame of `keep` bytes as an item for the writer.
    BackupItem TakeFrame(CBackupQueue& queue, std::size_t keep);

    CTransferTail m_tail;
    // Receive thread only: the frame being joined, the running download's
    // guard, and whether the last fragment was drained in the middle of its
    // picture and the frame being joined began right after such a fragment.
    CStreamAssembler m_stream;
    CRangeGuard m_guard;
    bool m_bDrainedPart = false;
    bool m_bPartAfterDrain = false;
    std::atomic<bool> m_bRestart{false};
    std::atomic<std::uint64_t> m_nDamaged{0};
    std::atomic<std::uint64_t> m_nUnwritten{0};
    std::atomic<std::uint64_t> m_nQueued{0};
};
