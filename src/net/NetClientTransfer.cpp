// The backup transfer on the connection's side: the size answer, the
// reassembly of backed-up frames into the download writer's queue, the end
// of a transfer, and the backup start the backup pages call.
#include "net/NetClient.h"

#include "net/DownloadDrain.h"
#include "net/NetMessages.h"
#include "platform/Trace.h"

#include <cstring>
#include <functional>
#include <utility>

namespace {

// What the writer reports, carried to the main window by the host's report
// target (which never depends on the host living); a file error is only
// flagged here, and the connection ends the transfer from a thread of its
// own.
//
// Each download's messages to the main window carry its own number in
// lParam: a writer still finishing an earlier download never moves or closes
// the bar of the next one.
class CBackupHostLink : public IBackupWriterHost
{
public:
    CBackupHostLink(std::shared_ptr<DownloadReports> reports, std::shared_ptr<std::atomic<bool>> failed,
                    std::function<void()> closed)
        : m_reports(std::move(reports)), m_failed(std::move(failed)), m_closed(std::move(closed)),
          m_nSerial(NextSerial())
    {
    }
    void PostTransfer(UINT msg, WPARAM wParam) override { m_reports->PostTransfer(msg, wParam, m_nSerial); }
    // The file error is told with the download's end (DownloadClosed), with
    // its name and the sets it kept.
    void NotifyWriteFailed(int sub) override { m_nFailure = sub; }
    void OnWriterFailed() override { m_failed->store(true); }
    void OnWriterClosed() override { m_closed(); }
    void OnWriterDone() override { CDownloadDrain::Instance().NoteEnded(); }

    std::uint32_t Serial() const { return m_nSerial; }
    int Failure() const { return m_nFailure.load(); }
    DownloadReports& Reports() const { return *m_reports; }

private:
    static std::uint32_t NextSerial()
    {
        static std::atomic<std::uint32_t> serial{0};
        return ++serial;
    }

    const std::shared_ptr<DownloadReports> m_reports;
    std::shared_ptr<std::atomic<bool>> m_failed;
    std::function<void()> m_closed;
    const std::uint32_t m_nSerial;
    std::atomic<int> m_nFailure{-1};
};

// A host that tells nobody.
class CNoReports : public DownloadReports
{
public:
    void PostTransfer(UINT, WPARAM, std::uint32_t) override {}
    void DownloadClosed(const DownloadSummary&) override {}
};

// Slot 17: the writer with the link it reports through. When its last set
// is closed (on the writer's thread, whoever ended the download), it tells
// the host how the download ended: the name its sets were made under, why it
// ended and the frames of it that arrived damaged and were left out.
class CBackupSlot : public IFinishingWriter
{
public:
    CBackupSlot(std::shared_ptr<DownloadReports> reports, std::shared_ptr<std::atomic<bool>> failed,
                std::uint32_t totalKB, BackupSetOptions options, std::size_t queueBytes,
                const DownloadRange& range)
        : m_strAsked(options.name), m_failed(failed), m_account(std::make_shared<CDownloadAccount>(range)),
          m_link(std::move(reports), std::move(failed), [this] { Report(); }),
          m_writer(m_link, totalKB, std::move(options), queueBytes)
    {
    }
    // Joins the writer once it has written what is queued: only once it has
    // ended (CDownloadDrain), or where nothing else waits (tests).
    void Stop() override { m_writer.Stop(); }
    // Lets the writer finish by itself (see CBackupWriter::Finish).
    void Finish() { m_writer.Finish(); }
    bool Finished() const override { return m_writer.Finished(); }
    std::uint64_t BytesLeft() const override { return m_writer.Queue()->FrameBytes(); }
    std::shared_ptr<CBackupQueue> Queue() const { return m_writer.Queue(); }
    const std::shared_ptr<CDownloadAccount>& Account() const { return m_account; }
    // The flag its writer's file error raises, for the session that carries it.
    const std::shared_ptr<std::atomic<bool>>& FailedFlag() const { return m_failed; }
    std::uint32_t Serial() const { return m_link.Serial(); }
    bool Unfinished(DownloadSummary& summary) const override
    {
        if (m_writer.Finished())
            return false;
        summary = Summary();
        summary.sets = m_writer.SetsMade();
        return true;
    }

private:
    DownloadSummary Summary() const
    {
        DownloadSummary summary;
        summary.askedName = m_strAsked;
        summary.setName = m_writer.SetName();
        summary.framesWritten = m_writer.FramesWritten();
        summary.framesDropped = m_account->damaged.load();
        summary.failed = m_writer.Failed();
        summary.failure = m_link.Failure();
        summary.end = summary.failed ? TransferEnd::Failed : m_account->End();
        summary.reach = m_writer.Reach();
        summary.noneOfRange = summary.framesWritten > 0 && m_account->ofRange.load() == 0;
        summary.framesOutside = m_account->outside.load();
        summary.dropped = m_account->neverAsked.load() && summary.framesWritten == 0;
        return summary;
    }
    void Report()
    {
        DownloadSummary summary = Summary();
        summary.sets = m_writer.SetFiles().size();
        m_link.Reports().DownloadClosed(summary);
    }

    const std::string m_strAsked;
    const std::shared_ptr<std::atomic<bool>> m_failed;
    const std::shared_ptr<CDownloadAccount> m_account;
    CBackupHostLink m_link;
    CBackupWriter m_writer;
};

std::mutex g_testFileSystemLock;
std::shared_ptr<IBackupFileSystem> g_testFileSystem;

} // namespace

void CNetClient::SetBackupFileSystemForTesting(std::shared_ptr<IBackupFileSystem> fileSystem)
{
    std::lock_guard<std::mutex> lock(g_testFileSystemLock);
    g_testFileSystem = std::move(fileSystem);
}

namespace {

std::shared_ptr<IBackupFileSystem> TestFileSystem()
{
    std::lock_guard<std::mutex> lock(g_testFileSystemLock);
    return g_testFileSystem;
}

} // namespace

std::shared_ptr<DownloadReports> NetHost::WriterReports()
{
    static const std::shared_ptr<DownloadReports> nobody = std::make_shared<CNoReports>();
    return nobody;
}

bool CNetClient::StartBackup(std::uint32_t totalKB, BackupSetOptions options,
                             const std::array<std::uint8_t, 24>& range)
{
    // A download that ended may still be writing its queue: it goes on
    // beside this one (its messages carry its own number).
    CDownloadDrain::Instance().Reap();
    {
        std::unique_lock<std::mutex> lock(m_slotLock);
        if (m_workers[kSlotBackupWriter] == nullptr) {
            lock.unlock();
            options.servedModel = m_bServedModel.load();
            if (!options.fileSystem)
                options.fileSystem = TestFileSystem();
            m_pTransFailed->store(false);
            std::shared_ptr<DownloadReports> reports = m_host.WriterReports();
            auto slot =
                std::make_unique<CBackupSlot>(std::move(reports), m_pTransFailed, totalKB, std::move(options),
                                              m_nBackupQueueBytes.load(), DownloadRange::FromRequest(range));
            WatchQueue(slot->Queue());
            SetWorker(kSlotBackupWriter, std::move(slot));
        }
    }
    if (!m_bTrans) {
        m_intake.NewDownload();
        m_bTrans = true;
    }
    std::lock_guard<std::mutex> order(m_transOrder);
    if (!m_intake.Tail().Ask(TailNow())) {
        // A stopped download's stream still comes: asked for now, this
        // stream would come behind it with nothing on the wire to tell where
        // the one ends and the other begins. The request waits for the
        // recorder's word that the stopped stream is over, and the bar says
        // so; past the answer bound the session is renewed for it.
        TRACE("TRANS_DATA_REQ held until the stopped stream has ended...\n");
        m_heldRequest = range;
        if (const std::shared_ptr<CBackupQueue> queue = BackupQueue())
            queue->SetStreamHeld(true);
        if (m_intake.Tail().Overdue(TailNow()))
            WantRenewal();
        WatchTail();
        return true;
    }
    m_heldRequest.reset();
    TRACE("Send... TRANS_DATA_REQ...\n");
    const bool sent = Send(TRANS_DATA_REQ, range.data(), range.size());
    WatchTail(); // its first bytes are awaited within the bound
    return sent;
}

void CNetClient::WatchQueue(const std::shared_ptr<CBackupQueue>& queue)
{
    // Whether the download's drive holds live view back is told where live
    // view is.
    std::shared_ptr<CBackupQueue> last = queue;
    if (queue)
        queue->SetHoldWatch([this] { m_host.OnRecorderWaitsChanged(); });
    {
        std::lock_guard<std::mutex> lock(m_slotLock);
        m_pBackupQueue.swap(last);
    }
    if (last && last != queue)
        last->SetHoldWatch(nullptr); // the last download's, whose writer may still write
}

void CNetClient::SendHeldRequest()
{
    std::lock_guard<std::mutex> order(m_transOrder);
    if (!m_intake.Tail().TailRuns())
        m_bRenewalWanted = false;
    // A carried download waits for the login's rights; a session ended for
    // a renewal asks nothing more.
    if (!m_heldRequest || m_bCarried || m_bRenewing || !m_intake.Tail().Ask(TailNow())) {
        WatchTail();
        return;
    }
    const std::array<std::uint8_t, 24> range = *m_heldRequest;
    m_heldRequest.reset();
    if (const std::shared_ptr<CBackupQueue> queue = BackupQueue())
        queue->SetStreamHeld(false);
    TRACE("Send... TRANS_DATA_REQ (held)...\n");
    Send(TRANS_DATA_REQ, range.data(), range.size());
    WatchTail();
}

CTransferTail::Clock::time_point CNetClient::TailNow() const
{
    return m_timings.tailClock ? m_timings.tailClock() : CTransferTail::Clock::now();
}

void CNetClient::LookAtStreams(CTransferTail::Clock::time_point now)
{
    const CHandled looked(m_nTailLooks);
    if (m_intake.Tail().NotServed(now)) {
        // The recorder took the request and sends nothing: the download is
        // ended (its stop cuts whatever may still come) and told.
        TRACE("TRANS_DATA_REQ never served...\n");
        EndTransfer(TransferEnd::NotServed);
    }
    bool waits = false;
    bool rightLate = false;
    {
        std::lock_guard<std::mutex> order(m_transOrder);
        waits = m_heldRequest.has_value() && !m_bCarried;
        rightLate = m_bCarried && m_carriedBy != 0 && now.time_since_epoch().count() >= m_carriedBy;
    }
    // A next download waits while the recorder has let the bound pass
    // without ending the stopped stream: the session is renewed for it.
    if (waits && m_intake.Tail().Overdue(now))
        WantRenewal();
    if (rightLate) {
        TRACE("No rights table after the renewed login...\n");
        EndTransfer(TransferEnd::NotServed);
    }
}

CTransferTail::Clock::time_point CNetClient::StreamDeadline(CTransferTail::Clock::time_point now) const
{
    CTransferTail::Clock::time_point due = m_intake.Tail().Deadline(now);
    const CTransferTail::Clock::rep carriedBy = m_carriedBy.load();
    if (m_bCarried && carriedBy != 0)
        due = std::min(due, CTransferTail::Clock::time_point(CTransferTail::Clock::duration(carriedBy)));
    return due;
}

void CNetClient::WatchTail()
{
    {
        std::lock_guard<std::mutex> alive(m_aliveLock);
        m_bAliveLook = true;
    }
    m_aliveWake.notify_all();
}

void CNetClient::WantRenewal()
{
    if (m_bRenewing || m_bRenewalWanted.exchange(true))
        return;
    TRACE("The stopped stream is not ended past the answer bound: the session is to be renewed...\n");
    m_host.RequestRenewal(m_nSession);
}

bool CNetClient::RenewalDue() const
{
    return m_bRenewalWanted.load() && !m_bRenewing.load() && m_intake.Tail().TailRuns();
}

bool CNetClient::BeginRenewal(RenewalCarry& carry)
{
    std::lock_guard<std::mutex> order(m_transOrder);
    if (!RenewalDue())
        return false;
    m_bRenewing = true;
    if (!m_heldRequest)
        return true;
    // The download that waits goes on in the fresh session, untouched: its
    // writer has written nothing, and its bar stays.
    std::unique_ptr<NetWorker> writer = TakeWorker(kSlotBackupWriter);
    if (auto* slot = dynamic_cast<CBackupSlot*>(writer.get())) {
        // Its queue is the fresh session's to watch: this one lets it go
        // now, not as it is destroyed, when the fresh one watches it.
        const std::shared_ptr<CBackupQueue> queue = slot->Queue();
        queue->SetHoldWatch(nullptr);
        std::lock_guard<std::mutex> lock(m_slotLock);
        if (m_pBackupQueue == queue)
            m_pBackupQueue.reset();
    }
    carry.download = std::move(writer);
    carry.range = *m_heldRequest;
    m_heldRequest.reset();
    m_bTrans = false;
    return true;
}

std::shared_ptr<TcpSocket> CNetClient::TakeFarewellSocket()
{
    std::lock_guard<std::mutex> lock(m_threadLock);
    return std::move(m_farewell);
}

void CNetClient::ContinueRenewal(RenewalCarry carry)
{
    {
        std::lock_guard<std::mutex> lock(m_threadLock);
        m_farewell = std::move(carry.farewell);
    }
    if (!carry.download)
        return;
    if (auto* slot = dynamic_cast<CBackupSlot*>(carry.download.get())) {
        // Its writer's file error is this session's to act on now.
        m_pTransFailed = slot->FailedFlag();
        WatchQueue(slot->Queue());
    }
    SetWorker(kSlotBackupWriter, std::move(carry.download));
    m_intake.NewDownload();
    m_bTrans = true;
    std::lock_guard<std::mutex> order(m_transOrder);
    m_heldRequest = carry.range;
    m_bCarried = true;
}

void CNetClient::AwaitCarriedRights()
{
    {
        std::lock_guard<std::mutex> order(m_transOrder);
        if (!m_bCarried)
            return;
        // A session logged in that grants the backup right says so in its
        // rights table, within the answer bound.
        m_carriedBy = (TailNow() + m_timings.answerLimit).time_since_epoch().count();
    }
    WatchTail();
}

void CNetClient::AskCarriedDownload()
{
    {
        std::lock_guard<std::mutex> order(m_transOrder);
        // A table without the backup right ends it (the rights change does).
        if (!m_bCarried || !HasRight(RIGHT_BACKUP))
            return;
        m_bCarried = false;
    }
    TRACE("The renewed session may back up: the download waiting goes out...\n");
    SendHeldRequest();
}

CTransferIntake::Download CNetClient::RunningDownload() const
{
    CTransferIntake::Download download;
    std::lock_guard<std::mutex> lock(m_slotLock);
    if (auto* slot = dynamic_cast<CBackupSlot*>(m_workers[kSlotBackupWriter].get())) {
        download.queue = slot->Queue();
        download.account = slot->Account();
    }
    return download;
}

std::shared_ptr<CBackupQueue> CNetClient::BackupQueue() const
{
    std::lock_guard<std::mutex> lock(m_slotLock);
    return m_pBackupQueue;
}

bool CNetClient::LiveWaitsForDrive() const
{
    if (!m_bLive)
        return false;
    const std::shared_ptr<CBackupQueue> queue = BackupQueue();
    return queue && queue->HoldsBack();
}

bool CNetClient::RecvFn_TransOnAck(const WireHeader&)
{
    // The size is the first four bytes; a longer payload is read to its end.
    if (!ReadPayload(m_payload))
        return false;
    std::uint8_t size[4] = {};
    std::memcpy(size, m_payload.data(), std::min<std::size_t>(4, m_payload.size()));
    const std::uint32_t kb = ReadBE32(size);
    TRACE("Recv...TRANS_ON_ACK... %u\n", kb);
    // Only the size of the range the window asks sizes it; the size of a
    // range given up or left (withdrawn by Cancel, say) is shown only while
    // the page still shows that range, said late.
    const COwedAnswers::Placement placed = PlaceAnswer(COwedAnswers::Size);
    const std::shared_ptr<SearchFrameLink> frame = SearchFrame();
    if (frame && placed.placed != COwedAnswers::Placed::Dropped) {
        // The size ends the wait where it is shown, in one message: a wait
        // ended first would let a new Calculate go out before this size is
        // shown, and take it for the new range's.
        frame->DeliverBackupSize(
            kb,
            placed.placed == COwedAnswers::Placed::Late
                ? SearchFrameLink::AnswerOf::Late
                : (placed.again ? SearchFrameLink::AnswerOf::Again : SearchFrameLink::AnswerOf::Wait),
            placed.asked);
    } else {
        TRACE("TRANS_ON_ACK of nothing owed: not shown\n");
    }
    ReleaseWaiting();
    return true;
}

bool CNetClient::RecvFn_TransOnData(const WireHeader& h)
{
    const CHandled handled(m_nTransMessages);
    EndFailedTransfer();
    const CTransferIntake::Download download = RunningDownload();
    const CTransferIntake::Piece piece =
        m_intake.Fragment(TailNow(), h.IsLastFragment(), m_nPayloadLeft, download);
    // The recorder goes on with a stopped stream past the answer bound
    // without a word that it is over: that stream may run on for minutes,
    // or pause and resume, and the next download's could never be told
    // from it. The session is renewed.
    if (piece.kind == CTransferTail::Fragment::Tail && m_intake.Tail().Overdue(TailNow()))
        WantRenewal();
    if (piece.read > 0) {
        if (!LoopReceive(*m_socket, piece.into, piece.read, &m_bStopRecv, m_timings.receiveLimit))
            return false;
        m_nPayloadLeft -= piece.read;
    }
    BackupItem item;
    BackupPicture picture;
    if (!m_intake.Take(piece, download, item, picture))
        return true;
    return QueueTaken(download, std::move(item), picture);
}

bool CNetClient::QueueTaken(const CTransferIntake::Download& download, BackupItem item,
                            const BackupPicture& picture)
{
    // While the disk keeps up, or falls behind by less than the queue holds,
    // the frame is queued at once and live view keeps streaming on this
    // thread. A full queue holds the thread back until the writer makes
    // room: the socket is then not read, and TCP makes the recorder wait, so
    // no frame is lost. That wait is not the recorder's silence, but a
    // recorder that stops sending meanwhile is still found (WatchHeldBack).
    // A writer stopped or failed meanwhile (or the session's end) leaves the
    // frame unwritten. What the system holds unread is bounded while the
    // disk is behind.
    FitReceiveBuffer(download.queue->Bytes());
    const bool queued = download.queue->Push(std::move(item), &m_bStopRecv, [this] { return WatchHeldBack(); });
    m_intake.Queued(download, picture, queued);
    // The recorder stopped answering while we waited for the disk: the
    // session ends here (what is queued is still written).
    return queued || m_endCause != SessionEnd::NotAnswering;
}

bool CNetClient::RecvFn_TransOnDone(const WireHeader& h)
{
    (void)h;
    const CHandled handled(m_nTransMessages);
    TRACE("Recv...TRANS_ON_DONE...\n");
    // The end of a stream we stopped: that download has ended already, and
    // the one waiting now (if any) may ask.
    if (m_intake.OwnEnd(TailNow())) {
        SendHeldRequest();
        return true;
    }
    // The one place a download is found complete: the recorder said so.
    EndTransfer(TransferEnd::Completed);
    return true;
}

bool CNetClient::RecvFn_TransOffAnswer(const WireHeader& h)
{
    (void)h;
    const CHandled handled(m_nTransMessages);
    TransOffAnswered();
    return true;
}

bool CNetClient::TransOffAnswered()
{
    switch (m_intake.Tail().Answered()) {
    case CTransferTail::Answer::EndsTail:
        // The recorder has sent the last of the stream it stopped.
        SendHeldRequest();
        return true;
    case CTransferTail::Answer::OfStream:
        return true;
    case CTransferTail::Answer::Nothing:
        break;
    }
    return false;
}

void CNetClient::SendTransOffReq(TransferEnd why)
{
    EndTransfer(why);
}

void CNetClient::EndTransfer(TransferEnd why)
{
    NoteTransferEnd(why);
    {
        std::lock_guard<std::mutex> order(m_transOrder);
        if (m_heldRequest) {
            // This download never asked for its stream: there is nothing of
            // it to stop on the wire.
            m_heldRequest.reset();
            m_bCarried = false;
            if (const std::shared_ptr<CBackupQueue> queue = BackupQueue())
                queue->SetStreamHeld(false);
        } else {
            // A stop of a running stream leaves its tail to come; a stop
            // after the stream's own end (or of none) has none. Noted before
            // it goes out, so that its answer never comes first.
            const bool cuts = m_intake.Tail().Stop(TailNow());
            TRACE("Send... TRANS_OFF_REQ...\n");
            Send(TRANS_OFF_REQ);
            if (cuts)
                WatchTail(); // the tail's answer bound
        }
    }
    // Cleared before the writer ends: its own end notice must never reach the
    // main window while the transfer still counts as running.
    m_bTrans = false;
    std::unique_ptr<NetWorker> writer = TakeWorker(kSlotBackupWriter);
    if (!writer) {
        PostTo(m_host.MainWindow(), WM_TRANSFER_STOPPED, 0, 0);
        return;
    }
    const std::uint32_t serial = FinishWriter(std::move(writer));
    // What the main window shows of a running download (its bar, Quit's
    // question) changes now, not once the writer has written the rest.
    PostTo(m_host.MainWindow(), WM_TRANSFER_STOPPED, 0, static_cast<LPARAM>(serial));
    // The bar stays until the writer has written the last of what it holds
    // and closes it; a refused or withdrawn download closes at once, before
    // its box says why.
    if (why == TransferEnd::Refused || why == TransferEnd::RightWithdrawn)
        PostTo(m_host.MainWindow(), WM_TRANSFER_END, 0, static_cast<LPARAM>(serial));
}

std::uint32_t CNetClient::FinishWriter(std::unique_ptr<NetWorker> writer)
{
    // Nobody waits for the disk here, whichever thread ends the download:
    // the writer writes its queue, closes its sets and tells how the
    // download ended by itself.
    auto* slot = dynamic_cast<CBackupSlot*>(writer.get());
    if (!slot) {
        writer->Stop(); // a stand-in worker (tests) writes nothing
        return 0;
    }
    slot->Finish();
    const std::uint32_t serial = slot->Serial();
    (void)writer.release();
    CDownloadDrain::Instance().Adopt(std::unique_ptr<IFinishingWriter>(slot));
    return serial;
}

void CNetClient::NoteTransferEnd(TransferEnd why)
{
    bool held = false;
    if (why == TransferEnd::ConnectionLost) {
        std::lock_guard<std::mutex> order(m_transOrder);
        held = m_heldRequest.has_value();
    }
    std::lock_guard<std::mutex> lock(m_slotLock);
    if (auto* slot = dynamic_cast<CBackupSlot*>(m_workers[kSlotBackupWriter].get()))
        if (slot->Account()->NoteEnd(why) && held)
            slot->Account()->neverAsked = true;
}

void CNetClient::EndFailedTransfer()
{
    // The flag stays until a marked transfer can be ended: a new writer
    // clears it when it is made.
    if (m_bTrans && m_pTransFailed->exchange(false))
        SendTransOffReq(TransferEnd::Failed);
}
