// The backup transfer on the connection's side: the size answer, the
// reassembly of backed-up frames into the download writer's queue, the end
// of a transfer, and the backup start the backup pages call.
#include "net/NetClient.h"

#include "net/NetMessages.h"
#include "platform/Trace.h"

#include <cstring>
#include <functional>

namespace {

// What the writer reports, carried to the main window by the host; a file
// error is only flagged here, and the connection ends the transfer from a
// thread of its own.
class CBackupHostLink : public IBackupWriterHost
{
public:
    CBackupHostLink(NetHost& host, std::shared_ptr<std::atomic<bool>> failed, std::function<void()> closed)
        : m_host(host), m_failed(std::move(failed)), m_closed(std::move(closed))
    {
    }
    void PostTransfer(UINT msg, WPARAM wParam) override
    {
        m_host.PostMessageTo(m_host.MainWindow(), msg, wParam, 0);
    }
    void NotifyWriteFailed(int sub) override
    {
        m_host.PostNotify(NetNotify::Param(NetNotify::WRITE_FAILED, sub));
    }
    void OnWriterFailed() override { m_failed->store(true); }
    void OnWriterClosed() override { m_closed(); }

private:
    NetHost& m_host;
    std::shared_ptr<std::atomic<bool>> m_failed;
    std::function<void()> m_closed;
};

// One download's own account, shared by its slot and the receive thread: why
// it ended, noted once by whoever ends it first (nothing is noted before
// that: a download is complete only when the recorder's end message noted
// it so), and how many of its frames failed their checks.
class CDownloadAccount
{
public:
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
    std::atomic<std::uint64_t> damaged{0};

private:
    static constexpr int kNone = -1;
    std::atomic<int> m_end{kNone};
};

// Slot 17: the writer with the link it reports through. When its last set
// is closed (on the writer's thread, whoever ended the download), it tells
// the host how the download ended: the name its sets were made under, why it
// ended and the frames of it that arrived damaged and were left out.
class CBackupSlot : public NetWorker
{
public:
    CBackupSlot(NetHost& host, std::shared_ptr<std::atomic<bool>> failed, std::uint32_t totalKB,
                BackupSetOptions options, std::size_t queueBytes)
        : m_host(host), m_strAsked(options.name), m_account(std::make_shared<CDownloadAccount>()),
          m_link(host, std::move(failed), [this] { Report(); }),
          m_writer(m_link, totalKB, std::move(options), queueBytes)
    {
    }
    // Joins the writer once it has written what is queued.
    void Stop() override { m_writer.Stop(); }
    // Lets the writer finish by itself (see CBackupWriter::Finish).
    void Finish() { m_writer.Finish(); }
    bool Finished() const { return m_writer.Finished(); }
    std::shared_ptr<CBackupQueue> Queue() const { return m_writer.Queue(); }
    const std::shared_ptr<CDownloadAccount>& Account() const { return m_account; }

private:
    void Report()
    {
        DownloadSummary summary;
        summary.askedName = m_strAsked;
        summary.setName = m_writer.SetName();
        summary.framesWritten = m_writer.FramesWritten();
        summary.framesDropped = m_account->damaged.load();
        summary.failed = m_writer.Failed();
        summary.end = summary.failed ? TransferEnd::Failed : m_account->End();
        summary.sets = m_writer.SetFiles().size();
        m_host.OnDownloadClosed(summary);
    }

    NetHost& m_host;
    const std::string m_strAsked;
    const std::shared_ptr<CDownloadAccount> m_account;
    CBackupHostLink m_link;
    CBackupWriter m_writer;
};

} // namespace

bool CNetClient::StartBackup(std::uint32_t totalKB, BackupSetOptions options,
                             const std::array<std::uint8_t, 24>& range)
{
    // A download the recorder ended may still be writing its queue: it ends
    // before the next one's bar shows, so that none of its notices reach it.
    JoinClosingWriters(true);
    {
        std::unique_lock<std::mutex> lock(m_slotLock);
        if (m_workers[kSlotBackupWriter] == nullptr) {
            lock.unlock();
            options.servedModel = m_bServedModel.load();
            m_pTransFailed->store(false);
            auto slot = std::make_unique<CBackupSlot>(m_host, m_pTransFailed, totalKB, std::move(options),
                                                      m_nBackupQueueBytes);
            {
                std::lock_guard<std::mutex> relock(m_slotLock);
                m_pBackupQueue = slot->Queue();
            }
            SetWorker(kSlotBackupWriter, std::move(slot));
        }
    }
    if (!m_bTrans) {
        m_bTransRestart = true;
        m_bTrans = true;
    }
    TRACE("Send... TRANS_DATA_REQ...\n");
    return Send(TRANS_DATA_REQ, range.data(), range.size());
}

std::shared_ptr<CBackupQueue> CNetClient::BackupQueue() const
{
    std::lock_guard<std::mutex> lock(m_slotLock);
    return m_pBackupQueue;
}

bool CNetClient::RecvFn_TransOnAck(const WireHeader& h)
{
    (void)h;
    // The size is the first four bytes; a longer payload is read to its end.
    if (!ReadPayload(m_payload))
        return false;
    std::uint8_t size[4] = {};
    std::memcpy(size, m_payload.data(), std::min<std::size_t>(4, m_payload.size()));
    const std::uint32_t kb = ReadBE32(size);
    TRACE("Recv...TRANS_ON_ACK... %u\n", kb);
    if (const std::shared_ptr<SearchFrameLink> frame = SearchFrame()) {
        frame->ClearRequestPending();
        frame->DeliverBackupSize(kb);
    }
    return true;
}

bool CNetClient::RecvFn_TransOnData(const WireHeader& h)
{
    EndFailedTransfer();
    if (m_bTransRestart.exchange(false))
        m_transStream.Reset();
    std::shared_ptr<CBackupQueue> queue;
    std::shared_ptr<CDownloadAccount> account;
    {
        std::lock_guard<std::mutex> lock(m_slotLock);
        if (auto* slot = dynamic_cast<CBackupSlot*>(m_workers[kSlotBackupWriter].get())) {
            queue = slot->Queue();
            account = slot->Account();
        }
    }
    if (!queue) {
        // No writer (never made, or the download was stopped): the fragment
        // is drained and its frame is not written. Nothing says it was bad.
        if (h.IsLastFragment())
            ++m_nTransUnwritten;
        m_transStream.Reset();
        return true;
    }
    auto damaged = [&] {
        ++m_nTransDamaged;
        ++account->damaged;
    };

    // The reassembly is bounded: a frame that outgrows it is drained whole.
    const std::size_t length = m_nPayloadLeft;
    if (std::uint8_t* room = m_transStream.Reserve(length)) {
        if (length > 0 && !LoopReceive(*m_socket, room, length, &m_bStopRecv, m_timings.receiveLimit))
            return false;
        m_nPayloadLeft = 0;
        m_transStream.Commit(length);
    }
    const std::uint64_t oversize = m_transStream.OversizeFrames();
    const bool whole = m_transStream.EndFragment(h.IsLastFragment());
    if (m_transStream.OversizeFrames() != oversize)
        damaged();
    if (!whole)
        return true;

    const std::size_t keep = CheckBackupFrame(m_transStream.Data(), m_transStream.Length());
    if (keep == 0) {
        TRACE("RecvFn_TransOnData: frame dropped\n");
        damaged();
        m_transStream.Reset();
        return true;
    }
    BackupItem item;
    if (keep * 2 < m_transStream.Room()) {
        // A frame that fills less than half of the reassembly buffer is
        // copied out: handed over, it would hold the whole buffer in the
        // writer's queue, which would then hold that much less of the stream.
        item.bytes.assign(m_transStream.Data(), m_transStream.Data() + keep);
        m_transStream.Reset();
    } else {
        // The reassembly buffer itself goes to the writer, and a buffer the
        // writer is done with takes its place: the frame is not copied.
        item.length = keep;
        std::size_t spareRoom = 0;
        std::unique_ptr<std::uint8_t[]> spare = queue->TakeSpare(spareRoom);
        item.block = m_transStream.TakeBuffer(item.room, std::move(spare), spareRoom);
    }
    // While the disk keeps up, or falls behind by less than the queue holds,
    // the frame is queued at once and live view keeps streaming on this
    // thread. A full queue holds the thread back until the writer makes room:
    // the socket is then not read, and TCP makes the recorder wait, so no
    // frame is lost. That wait is not the recorder's silence (see
    // Thread_Connecting). A writer stopped or failed meanwhile (or the
    // session's end) leaves the frame unwritten.
    if (!queue->Push(std::move(item), &m_bStopRecv))
        ++m_nTransUnwritten;
    return true;
}

bool CNetClient::RecvFn_TransOnDone(const WireHeader& h)
{
    (void)h;
    TRACE("Recv...TRANS_ON_DONE...\n");
    m_transStream.Reset();
    // The one place a download is found complete: the recorder said so.
    EndTransfer(TransferEnd::Completed, false);
    return true;
}

void CNetClient::SendTransOffReq(TransferEnd why)
{
    EndTransfer(why, true);
}

void CNetClient::EndTransfer(TransferEnd why, bool join)
{
    NoteTransferEnd(why);
    TRACE("Send... TRANS_OFF_REQ...\n");
    Send(TRANS_OFF_REQ);
    // Cleared before the writer ends: its own end notice must never reach the
    // main window while the transfer still counts as running.
    m_bTrans = false;
    std::unique_ptr<NetWorker> writer = TakeWorker(kSlotBackupWriter);
    if (writer && join) {
        writer->Stop(); // writes what is queued, closes the file set
    } else if (writer) {
        // The receive thread never waits for the disk: the writer writes its
        // queue and closes the set by itself (and then tells how the
        // download ended), and is joined once it has ended.
        static_cast<CBackupSlot*>(writer.get())->Finish();
        JoinClosingWriters(false);
        std::lock_guard<std::mutex> lock(m_slotLock);
        m_closingWriters.push_back(std::move(writer));
        // A complete download's bar stays until the writer has written the
        // last of it, and the writer then closes it; a refused or withdrawn
        // one closes before its box says why.
        if (why == TransferEnd::Completed)
            return;
    }
    PostTo(m_host.MainWindow(), WM_TRANSFER_END);
}

void CNetClient::JoinClosingWriters(bool all)
{
    std::vector<std::unique_ptr<NetWorker>> ended;
    {
        std::lock_guard<std::mutex> lock(m_slotLock);
        for (auto it = m_closingWriters.begin(); it != m_closingWriters.end();) {
            if (all || static_cast<CBackupSlot*>(it->get())->Finished()) {
                ended.push_back(std::move(*it));
                it = m_closingWriters.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& w : ended)
        w->Stop();
}

void CNetClient::NoteTransferEnd(TransferEnd why)
{
    std::lock_guard<std::mutex> lock(m_slotLock);
    if (auto* slot = dynamic_cast<CBackupSlot*>(m_workers[kSlotBackupWriter].get()))
        slot->Account()->NoteEnd(why);
}

void CNetClient::EndFailedTransfer()
{
    // The flag stays until a marked transfer can be ended: a new writer
    // clears it when it is made.
    if (m_bTrans && m_pTransFailed->exchange(false))
        SendTransOffReq(TransferEnd::Failed);
}
