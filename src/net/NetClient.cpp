#include "net/NetClient.h"

#include "net/NetMessages.h"
#include "net/PasswordMatch.h"
#include "net/Refusals.h"
#include "platform/Trace.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

std::atomic<std::uint32_t> g_nextSession{1};

std::string Cut(const std::string& text, std::size_t limit)
{
    // A field ends at its first zero byte, as the recorder's texts do.
    const std::size_t end = std::min({text.size(), limit, text.find('\0')});
    return text.substr(0, end);
}

LPARAM ConnectFailure(int error)
{
    switch (error) {
    case WSAETIMEDOUT:
        return NetNotify::Param(NetNotify::CONNECT_FAILED, 0);
    case WSAECONNREFUSED:
        return NetNotify::Param(NetNotify::CONNECT_FAILED, 1);
    case WSAEADDRNOTAVAIL:
        return NetNotify::Param(NetNotify::CONNECT_FAILED, 2);
    case WSAEHOSTUNREACH:
        return NetNotify::Param(NetNotify::CONNECT_FAILED, 3);
    default:
        return NetNotify::Param(NetNotify::CONNECT_FAILED, error);
    }
}

void JoinThread(std::thread& t)
{
    if (!t.joinable())
        return;
    if (t.get_id() == std::this_thread::get_id())
        t.detach(); // cannot happen by design; never wait for oneself
    else
        t.join();
}

} // namespace

// ---------------------------------------------------------------------------
// Life cycle

std::shared_ptr<CNetClient> CNetClient::Create(NetHost& host, const NetTimings& timings)
{
    std::shared_ptr<CNetClient> client(new CNetClient(host, timings));
    host.SetButtonState(kButtonConnect, kButtonSelected);
    return client;
}

CNetClient::CNetClient(NetHost& host, const NetTimings& timings)
    : m_host(host), m_timings(timings), m_nSession(g_nextSession.fetch_add(1)),
      m_socket(std::make_shared<TcpSocket>()), m_intake(timings.answerLimit)
{
    std::memset(&m_netliveChChange, 1, sizeof m_netliveChChange);
    std::memset(&m_camInfo, 1, sizeof m_camInfo);
    m_payload.reserve(65536);
    for (std::size_t k = 0; k < COwedAnswers::kKinds; ++k)
        m_owed.SetBound(static_cast<COwedAnswers::Kind>(k), AnswerBound());
    // The recorder may write an image to its flash for minutes.
    m_owed.SetBound(COwedAnswers::FwWriteEnd, AnswerBound(true));
}

CNetClient::~CNetClient()
{
    // DestroyWindow normally ran; whatever happened, no thread outlives us.
    {
        std::lock_guard<std::mutex> lock(m_threadLock);
        m_bClosing = true;
    }
    {
        std::lock_guard<std::mutex> lock(m_aliveLock);
        m_bStopAlive = true;
    }
    m_aliveWake.notify_all();
    m_bStopRecv = true;
    // A session ended for a renewal leaves its connection to the fresh one,
    // which awaits the recorder's close of it (it closes with its last owner).
    if (!m_bRenewing)
        m_socket->Close();
    m_playCommands.Stop();
    JoinThread(m_aliveThread);
    JoinThread(m_recvThread);
    JoinThread(m_connectThread);
    StopAllWorkers();
    // The last download's queue may outlive us, its writer still writing.
    if (const std::shared_ptr<CBackupQueue> queue = BackupQueue())
        queue->SetHoldWatch(nullptr);
}

void CNetClient::SetConnectInfo(const std::string& address, int port, const std::string& userId,
                                const std::string& password, const std::string& description)
{
    m_szAddress = Cut(address, kAddressLimit);
    m_nPort = port;
    m_szUserID = Cut(userId, kUserIdLimit);
    m_szDescription = Cut(description, kDescriptionLimit);
    // Kept lower-cased from the start, as the rights table's row replaces it
    // later: the prompts then see one form of the password all session long.
    std::lock_guard<std::mutex> lock(m_passwordLock);
    m_szPassword = LowerAscii(Cut(password, kPasswordLimit));
}

std::string CNetClient::Password() const
{
    std::lock_guard<std::mutex> lock(m_passwordLock);
    return m_szPassword;
}

bool CNetClient::Connect()
{
    std::lock_guard<std::mutex> lock(m_threadLock);
    if (m_bClosing || m_connectThread.joinable() || m_recvThread.joinable())
        return false;
    m_connectThread = std::thread([this] { ConnectToServer(); });
    return true;
}

bool CNetClient::AttachSocketForTesting(std::unique_ptr<TcpSocket> socket)
{
    std::lock_guard<std::mutex> lock(m_threadLock);
    if (!socket || m_bClosing || m_connectThread.joinable() || m_recvThread.joinable())
        return false;
    m_socket = std::shared_ptr<TcpSocket>(std::move(socket));
    m_bStopRecv = false;
    return true;
}

void CNetClient::ConnectToServer()
{
    std::shared_ptr<TcpSocket> farewell;
    {
        std::lock_guard<std::mutex> lock(m_threadLock);
        farewell = m_farewell;
    }
    if (farewell) {
        // A renewal: the recorder serves one session at a time, and takes
        // this one once it has closed the ended one (its answer to our
        // goodbye).
        if (!farewell->AwaitPeerClose(m_timings.goodbyeWait))
            TRACE("The ended session was not closed within the goodbye wait\n");
        farewell->Close();
        std::lock_guard<std::mutex> lock(m_threadLock);
        m_farewell.reset();
    }
    const std::string address = AddressForConnect(m_szAddress);
    // The receive buffer is left to the system, which grows it to what the
    // link needs (a fixed one caps a long link at about buffer / round
    // trip); it is bounded once a download's disk falls behind
    // (WatchHeldBack).
    // An address that normalises to nothing names no host at all.
    int error = address.empty() ? WSAEADDRNOTAVAIL
                                : m_socket->Connect(address, static_cast<std::uint16_t>(m_nPort),
                                                    m_timings.connectTimeout);
    // A name that resolves to nothing is reported like an address that
    // cannot be used.
    if (error == WSAHOST_NOT_FOUND)
        error = WSAEADDRNOTAVAIL;
    if (error != 0) {
        {
            std::lock_guard<std::mutex> lock(m_threadLock);
            if (m_bClosing)
                return; // the main window's own disconnect ended the attempt
        }
        TRACE("Connect failed: %d\n", error);
        // The main window disconnects on its own thread; this thread only
        // reports and ends.
        m_host.RequestDisconnect(m_nSession);
        m_bEnded = true;
        PostNotify(ConnectFailure(error));
        m_socket->Close();
        m_host.WriteConnectLog(kLogTypeConnection, kLogConnectFailed, LowerAscii(m_szUserID), address);
        return;
    }
    m_socket->SetKeepAlive(std::chrono::seconds(3), std::chrono::seconds(2));
    StartSession();
}

bool CNetClient::StartSession()
{
    std::uint8_t hello[32] = {};
    const std::string user = LowerAscii(m_szUserID);
    const std::string password = LowerAscii(Password());
    std::memcpy(hello, user.data(), std::min<std::size_t>(user.size(), 15));
    std::memcpy(hello + 16, password.data(), std::min<std::size_t>(password.size(), 15));
    {
        std::lock_guard<std::mutex> lock(m_threadLock);
        if (m_bClosing)
            return false;
        m_bStopRecv = false;
        // The timer starts before HELLO goes out, so that the answer's kill
        // can never overtake it.
        m_host.StartHelloTimer(m_timings.helloTimeout);
        m_recvThread = std::thread([this] { Thread_Connecting(); });
    }
    TRACE("Send... HELLO...\n");
    Send(HELLO, hello, sizeof hello);
    return true;
}

void CNetClient::DestroyWindow()
{
    {
        std::lock_guard<std::mutex> lock(m_threadLock);
        if (m_bDestroyed)
            return;
        m_bDestroyed = true;
        m_bClosing = true; // from here on no thread is started
    }
    m_host.SetButtonState(kButtonConnect, kButtonNormal);

    // A running download ends with the session whatever else streams: its
    // reason is noted here, before anything stops it, also when live view or
    // a playback takes the place of its TRANS_OFF_REQ below and its writer
    // is only stopped with the other workers. A receive loop that ended first
    // has noted the connection's end already.
    NoteTransferEnd(m_bStopRecv ? TransferEnd::ConnectionLost : TransferEnd::Disconnected);
    if (m_bLive) {
        SendLiveStop();
    } else if (m_bPlay) {
        SendRPlayStop();
    } else if (m_bTrans) {
        // The receive loop has already ended when the connection went first.
        // The bar stays, with what is left to write, until the writer has
        // closed the sets.
        SendTransOffReq(m_bStopRecv ? TransferEnd::ConnectionLost : TransferEnd::Disconnected);
        m_hTransferBarDlg = WndHandle();
    } else if (m_bAListen) {
        SendAListenStop();
    }

    m_playCommands.Stop();
    PostTo(m_host.PasswordPrompt(), WM_CLOSE);
    PostTo(m_host.SessionQuestion(), WM_CLOSE);
    if (auto frame = SearchFrame()) {
        if (m_bArchiveSupport)
            PostTo(frame->ArchivePasswordPrompt(), WM_CLOSE);
        PostTo(frame->NamePrompt(), WM_CLOSE);
        PostTo(frame->Frame(), WM_CLOSE);
    }
    PostTo(m_hSetupDlg.load(), WM_CLOSE);
    // A renewal leaves the grid as it is: live view comes back into it.
    VideoGridSink* grid = m_host.VideoGrid();
    if (grid && !m_bRenewing)
        grid->LeaveFullScreen();

    m_bDbBusy = false;
    m_bDbLateWelcome = false;
    m_bLiveReqPending = false;
    m_bPlayReqPending = false;
    m_owed.Clear();
    TellWaits();
    std::thread alive;
    {
        std::lock_guard<std::mutex> lock(m_threadLock);
        alive = std::move(m_aliveThread);
    }
    {
        std::lock_guard<std::mutex> lock(m_aliveLock);
        m_bStopAlive = true;
    }
    m_aliveWake.notify_all();
    JoinThread(alive);

    TRACE("Send... BYE48...\n");
    Send(BYE48);

    std::thread recv;
    std::thread connect;
    {
        std::lock_guard<std::mutex> lock(m_threadLock);
        recv = std::move(m_recvThread);
        connect = std::move(m_connectThread);
    }
    m_bStopRecv = true;
    m_socket->Wake();
    JoinThread(recv);
    // Closing also ends a connect still under way, and a renewal's wait for
    // the session it follows. A session ended for a renewal keeps its
    // connection for the fresh one, which awaits the recorder's close of it.
    if (const std::shared_ptr<TcpSocket> before = TakeFarewellSocket())
        before->Close();
    if (m_bRenewing) {
        std::lock_guard<std::mutex> lock(m_threadLock);
        m_farewell = m_socket;
    } else {
        m_socket->Close();
    }
    JoinThread(connect);
    // After the connect thread has ended, so that its timer start (if any)
    // comes before this kill.
    m_host.KillHelloTimer();
    // A download not ended above finishes by itself from here; its writer's
    // end notice closes the bar.
    m_bTrans = false;
    StopAllWorkers();

    PostTo(m_hFirmwareDlg.load(), WM_CLOSE);
    PostTo(m_ptz.m_hPtzPresetDlg.load(), WM_CLOSE);
    PostTo(m_ptz.m_hPtzMenuDlg.load(), WM_CLOSE);
    PostTo(m_ptz.m_hPtzControlDlg.load(), WM_CLOSE);
    m_searchKeep.Clear();

    if (m_bLogin)
        m_host.WriteConnectLog(kLogTypeConnection, m_bRestartAsked.load() ? kLogRebooted : kLogDisconnected,
                               m_szUserID, m_szAddress);
    m_bLogin = false;
}

// ---------------------------------------------------------------------------
// Sending

bool CNetClient::Send(std::uint16_t id, const void* payload, std::size_t length, std::uint8_t sub,
                      std::uint32_t* wait)
{
    if (wait != nullptr)
        *wait = 0;
    if (length > 0xFFFF)
        return false;
    COwedAnswers::Kind owed;
    if (!COwedAnswers::KindOfRequest(id, owed)) {
        NoteAnswerOwed(id);
        const std::shared_ptr<TcpSocket> socket = m_socket;
        return SendPacket(*socket, WireHeader::Make(id, static_cast<std::uint16_t>(length), sub), payload,
                          length);
    }
    COwedAnswers::Asking asking;
    {
        // From here the frames still arriving are the earlier playback's.
        std::unique_lock<std::mutex> playLock(m_playReqLock, std::defer_lock);
        if (id == PLAY_ON_REQ)
            playLock.lock();
        // Owed before it leaves (its answer may come before this returns),
        // and nothing owed if it never left; or it waits its turn.
        asking = OweAndSend(owed, COwedAnswers::AskedBy(id, payload, length),
                            [&] { return WriteOwed(id, payload, length, sub); });
    }
    if (wait != nullptr)
        *wait = asking.wait;
    if (id == PLAY_ON_REQ && asking.wait != 0 && !asking.waits)
        ShowPlayAsked();
    TellWaits();
    return asking.wait != 0;
}

bool CNetClient::WriteOwed(std::uint16_t id, const void* payload, std::size_t length, std::uint8_t sub)
{
    NoteAnswerOwed(id);
    if (id == PLAY_ON_REQ)
        m_bPlayReqPending = true;
    const std::shared_ptr<TcpSocket> socket = m_socket;
    return SendPacket(*socket, WireHeader::Make(id, static_cast<std::uint16_t>(length), sub), payload,
                      length);
}

void CNetClient::ShowPlayAsked()
{
    if (VideoGridSink* grid = m_host.VideoGrid()) {
        if (m_bLive)
            grid->ClearReceivedChannels();
        grid->Repaint(true);
    }
}

bool CNetClient::SendRecOnReq()
{
    TRACE("Send... REC_ON_REQ...\n");
    return Send(REC_ON_REQ);
}

bool CNetClient::SendRecOffReq()
{
    TRACE("Send... REC_OFF_REQ...\n");
    return Send(REC_OFF_REQ);
}

bool CNetClient::SendRebootReq()
{
    TRACE("Send... REBOOT_REQ...\n");
    return Send(REBOOT_REQ);
}

bool CNetClient::SendPowerOffReq()
{
    TRACE("Send... POWEROFF_REQ...\n");
    return Send(POWEROFF_REQ);
}

bool CNetClient::SendAListenReq()
{
    if (!m_host.HasSoundDevice())
        return false;
    TRACE("Send... A_LISTEN_REQ...\n");
    return Send(A_LISTEN_REQ);
}

void CNetClient::SendAListenStop()
{
    // The recorder has no message to end listening; nothing goes out.
}

bool CNetClient::SendDvrTimeReq()
{
    TRACE("Send... DVR_TIME_REQ...\n");
    return Send(DVR_TIME_REQ);
}

bool CNetClient::SendLiveReqMask(std::uint32_t mask)
{
    std::uint8_t payload[4];
    WriteBE32(payload, mask & 0xFFFF);
    TRACE("Send... LIVE_REQ 0x%x...\n", mask & 0xFFFF);
    return Send(LIVE_REQ, payload, sizeof payload);
}

bool CNetClient::SendPlayViewCh(std::uint32_t mask)
{
    std::uint8_t payload[4];
    WriteBE32(payload, mask);
    TRACE("Send... PLAY_VIEW_CH 0x%x...\n", mask);
    return Send(PLAY_VIEW_CH, payload, sizeof payload);
}

void CNetClient::SendLiveStop()
{
    m_nLiveSeq = 0;
    {
        // Under the slot lock: see StartAudioPlayer.
        std::lock_guard<std::mutex> lock(m_slotLock);
        m_bLive = false;
    }
    TRACE("Send... LIVE_STOP...\n");
    Send(LIVE_STOP);
    DrainAndStopAudioPlayer();
    PostTo(m_ptz.m_hPtzPresetDlg.load(), WM_CLOSE);
    PostTo(m_ptz.m_hPtzMenuDlg.load(), WM_CLOSE);
    // The direction panel closes the way its button closes it, so that a
    // pending Learn-mode Set is completed and Pan and Zoom go dark.
    if (m_ptz.m_hPtzControlDlg.load())
        m_host.ClosePtzPanel(m_ptz.m_nPanelMode.load());
    StopDecodeWorkers();
    m_nLiveMask = 0;
    m_bAudioReset = false;
    m_host.OnLiveStopped();
}

bool CNetClient::SendRPlayStop()
{
    {
        // Under the slot lock: see StartAudioPlayer.
        std::lock_guard<std::mutex> lock(m_slotLock);
        if (!m_bPlay.exchange(false))
            return false;
    }
    // Waiting commands are dropped; one that is going out ends before the stop.
    m_playCommands.Cancel();
    TRACE("Send... RPLAY_STOP...\n");
    Send(RPLAY_STOP);
    DrainAndStopAudioPlayer();
    ResetPlaySeq(m_arrPlaySeq);
    StopDecodeWorkers();
    m_bAudioReset = false;
    m_host.OnRemotePlayStopped();
    return true;
}

void CNetClient::StartAudioPlayer(bool live)
{
    m_host.SetAudioChannel(-1);
    m_nAudioChannelShown = -1;
    m_nSoloChannel = 0;
    StopAudioPlayer();
    if (!m_host.HasSoundDevice())
        return;
    std::unique_ptr<NetWorker> player = m_host.CreateAudioPlayer(live);
    std::unique_ptr<NetWorker> spare;
    {
        // A stop clears its stream's flag under this lock before it empties
        // the slot: a player made for a stream that has stopped meanwhile is
        // never installed, so none idles in the slot until the disconnect.
        std::lock_guard<std::mutex> lock(m_slotLock);
        if (live ? m_bLive.load() : m_bPlay.load())
            spare = std::exchange(m_workers[kSlotAudioPlayer], std::move(player));
        else
            spare = std::move(player);
    }
    if (spare)
        spare->Stop();
}

void CNetClient::StopAudioPlayer()
{
    if (auto player = TakeWorker(kSlotAudioPlayer))
        player->Stop();
}

// ---------------------------------------------------------------------------
// PTZ

bool CNetClient::SendPtzMessage(std::uint16_t id, const void* payload, std::size_t length)
{
    return Send(id, payload, length);
}

int CNetClient::HelloAccount() const
{
    return Hello().account;
}

std::uint32_t CNetClient::VideoLossMask() const
{
    return m_nLiveMask.load();
}

// ---------------------------------------------------------------------------
// Slots and records

void CNetClient::SetSearchFrame(std::shared_ptr<SearchFrameLink> frame)
{
    std::lock_guard<std::mutex> lock(m_slotLock);
    m_searchFrame = std::move(frame);
    ++m_nSearchFrameGen;
}

std::shared_ptr<SearchFrameLink> CNetClient::SearchFrame() const
{
    std::lock_guard<std::mutex> lock(m_slotLock);
    return m_searchFrame;
}

void CNetClient::SetWorker(int slot, std::unique_ptr<NetWorker> worker)
{
    if (slot < 0 || slot >= static_cast<int>(m_workers.size()))
        return;
    std::unique_ptr<NetWorker> old;
    {
        std::lock_guard<std::mutex> lock(m_slotLock);
        old = std::exchange(m_workers[slot], std::move(worker));
    }
    if (old && slot == kSlotBackupWriter)
        FinishWriter(std::move(old));
    else if (old)
        old->Stop();
}

bool CNetClient::HasWorker(int slot) const
{
    if (slot < 0 || slot >= static_cast<int>(m_workers.size()))
        return false;
    std::lock_guard<std::mutex> lock(m_slotLock);
    return m_workers[slot] != nullptr;
}

std::unique_ptr<NetWorker> CNetClient::TakeWorker(int slot)
{
    std::lock_guard<std::mutex> lock(m_slotLock);
    return std::move(m_workers[slot]);
}

void CNetClient::StopAllWorkers()
{
    for (int slot = 0; slot < static_cast<int>(m_workers.size()); ++slot) {
        std::unique_ptr<NetWorker> w = TakeWorker(slot);
        if (w && slot == kSlotBackupWriter)
            FinishWriter(std::move(w)); // the disk is never waited for here
        else if (w)
            w->Stop();
    }
}

HelloRecord CNetClient::Hello() const
{
    std::lock_guard<std::mutex> lock(m_recordLock);
    return m_hello;
}

int CNetClient::ChannelCount() const
{
    const int n = Hello().channel_num;
    return n == 4 || n == 8 || n == 16 ? n : 16;
}

RightChange CNetClient::Rights() const
{
    std::lock_guard<std::mutex> lock(m_recordLock);
    return m_rightChange;
}

DbChange CNetClient::DbChangeRecord() const
{
    std::lock_guard<std::mutex> lock(m_recordLock);
    return m_dbChange;
}

NetliveChChange CNetClient::NetliveRecord() const
{
    std::lock_guard<std::mutex> lock(m_recordLock);
    return m_netliveChChange;
}

CamInfoChange CNetClient::CamInfo() const
{
    std::lock_guard<std::mutex> lock(m_recordLock);
    return m_camInfo;
}

SysEtcInfo CNetClient::SysEtcInfoRecord() const
{
    std::lock_guard<std::mutex> lock(m_recordLock);
    return m_sysEtcInfo;
}

SysEtcInfoEx CNetClient::SysEtcInfoExRecord() const
{
    std::lock_guard<std::mutex> lock(m_recordLock);
    return m_sysEtcInfoEx;
}

DstInfo CNetClient::DstInfoRecord() const
{
    std::lock_guard<std::mutex> lock(m_recordLock);
    return m_dstInfo;
}

std::string CNetClient::CameraName(int channel) const
{
    if (channel < 0 || channel >= 16)
        return std::string();
    std::lock_guard<std::mutex> lock(m_recordLock);
    return std::string(m_szCameraName[channel].data());
}

std::string CNetClient::ArchivePassword() const
{
    std::lock_guard<std::mutex> lock(m_recordLock);
    return std::string(m_szArchivePass.data());
}

bool CNetClient::HasRight(int k) const
{
    if (k < 0 || k > 7 || !m_bUserMatched)
        return false;
    std::lock_guard<std::mutex> lock(m_recordLock);
    return m_rightChange.right[k][m_nUserIndex.load()] == 1;
}

int CNetClient::BlockedState(int channel) const
{
    if (channel < 0 || channel >= 16)
        return 0;
    std::lock_guard<std::mutex> lock(m_recordLock);
    return m_arrBlockedState[channel];
}

void CNetClient::PostNotify(LPARAM lParam, WndHandle owner)
{
    m_host.PostNotify(lParam, owner);
}

void CNetClient::PostTo(WndHandle target, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (target)
        m_host.PostMessageTo(target, msg, wParam, lParam);
}

void CNetClient::ShowRecording(bool on)
{
    m_bRecord = on;
    m_host.SetButtonState(kButtonRecord, on ? kButtonSelected : kButtonNormal);
}

bool CNetClient::ComputeBlocked(int channel, int user, const DbChange& db, const NetliveChChange& live,
                                const RightChange& rights) const
{
    const bool liveDenied = live.allowed[user][channel] == 0;
    const bool seesHidden = m_bUserMatched && rights.right[RIGHT_HIDDEN_CAMERA][user] != 0;
    if (seesHidden)
        return liveDenied;
    return db.hidden[channel] == 1 || liveDenied;
}

// ---------------------------------------------------------------------------
// The message table

const std::array<CNetClient::Handler, 512>& CNetClient::HandlerTable()
{
    static const std::array<Handler, 512> table = [] {
        std::array<Handler, 512> t{};
        for (const RefusalRule& r : RefusalRules())
            t[r.id] = &CNetClient::RecvFn_Refusal;
        for (std::uint16_t id : {LIVE_STOP_ACK, PLAY_OFF_ACK, DB_INIT_ACK, A_LISTEN_STOP_ACK, REBOOT_ACK,
                                 POWEROFF_ACK, SEND_TEST_MAIL_ACK})
            t[id] = &CNetClient::RecvFn_Nothing;
        for (std::uint16_t id : {FW_UPDATE_ACK, FW_UPDATE_NACK, FW_DATA_RX_DONE, FW_DATA_RX_FAIL,
                                 FW_UPDATE_DONE, FW_UPDATE_FAIL})
            t[id] = &CNetClient::RecvFn_FwAnswer;
        t[BYE48] = &CNetClient::RecvFn_Bye48;
        t[HELLO48_ACK] = &CNetClient::RecvFn_Hello48Ack;
        t[REC_ON_ACK] = &CNetClient::RecvFn_RecOnAck;
        t[REC_OFF_ACK] = &CNetClient::RecvFn_RecOffAck;
        t[REC_STATUS] = &CNetClient::RecvFn_RecStatus;
        t[MSG_257] = &CNetClient::RecvFn_Msg257;
        t[DB_CHANGE] = &CNetClient::RecvFn_DBChange;
        t[RIGHT_CHANGE] = &CNetClient::RecvFn_RightChange;
        t[NETLIVE_CH_CHANGE] = &CNetClient::RecvFn_NetliveChChange;
        t[SYS_ETC_INFO] = &CNetClient::RecvFn_SysEtcInfo;
        t[SYS_ETC_INFO_EX] = &CNetClient::RecvFn_SysEtcInfoEx;
        t[DST_INFO] = &CNetClient::RecvFn_DstInfo;
        t[DVR_TIME_ACK] = &CNetClient::RecvFn_DvrTimeAck;
        t[CAM_INFO_CHANGE] = &CNetClient::RecvFn_CamInfoChange;
        t[A_LISTEN_ACK] = &CNetClient::RecvFn_AListenAck;
        t[DB_UPDATE_ACK] = &CNetClient::RecvFn_DBUpdateAck;
        t[DB_INFO_ACK] = &CNetClient::RecvFn_DBInfoAck;
        t[LIVE_CHANNEL_INFO] = &CNetClient::RecvFn_LiveChannelInfo;
        t[LIVE_DATA] = &CNetClient::RecvFn_LiveData;
        t[PLAY_ON_ACK] = &CNetClient::RecvFn_PlayOnAck;
        t[PLAY_CHANNEL_INFO] = &CNetClient::RecvFn_PlayChannelInfo;
        t[PLAY_ON_DATA] = &CNetClient::RecvFn_PlayOnData;
        t[PLAY_MSG_63] = &CNetClient::RecvFn_Msg63;
        t[PLAY_ON_DONE] = &CNetClient::RecvFn_PlayOnDone;
        t[PTZ_CHANNEL_ACK] = &CNetClient::RecvFn_PtzChannelAck;
        for (std::uint16_t id :
             {PLAY_INFO_MONTH_ACK, TRANS_INFO_MONTH_ACK, PLAY_INFO_DAY_ACK, TRANS_INFO_DAY_ACK,
              EVENT_INFO_ACK, LOG_INFO_ACK, SYSTEM_INFO_ACK, STATUS_INFO_ACK})
            t[id] = &CNetClient::RecvFn_SearchAnswer;
        t[TRANS_ON_ACK] = &CNetClient::RecvFn_TransOnAck;
        t[TRANS_ON_DATA] = &CNetClient::RecvFn_TransOnData;
        t[TRANS_ON_DONE] = &CNetClient::RecvFn_TransOnDone;
        t[TRANS_OFF_ACK] = &CNetClient::RecvFn_TransOffAnswer;
        return t;
    }();
    return table;
}

// ---------------------------------------------------------------------------
// Handlers

bool CNetClient::RecvFn_Nothing(const WireHeader& h)
{
    TRACE("Recv...0x%x...\n", h.code());
    (void)h;
    return true;
}

bool CNetClient::RecvFn_Bye48(const WireHeader&)
{
    TRACE("Recv...BYE48...\n");
    m_bLogin = false;
    int reason = 0;
    if (!ReadReason(reason))
        return false;
    TRACE("RecvFn_Bye48... %d\n", reason);
    static constexpr struct
    {
        int reason;
        int sub;
    } kByeReasons[] = {{1, 0}, {2, 1}, {3, 2}, {33, 3}, {34, 4}, {35, 5}, {36, 6}, {-2, 7}};
    if (reason == 37) {
        PostNotify(NetNotify::Param(NetNotify::NO_PERMISSION, 0));
    } else {
        for (const auto& r : kByeReasons) {
            if (r.reason == reason) {
                PostNotify(NetNotify::Param(NetNotify::BYE, r.sub));
                break;
            }
        }
    }
    // The goodbye of a recorder restarting as the operator asked is that
    // restart, not a failure.
    m_host.WriteConnectLog(kLogTypeConnection, m_bRestartAsked.load() ? kLogRebooted : kLogConnectFailed,
                           m_szUserID, m_szAddress);
    m_host.KillHelloTimer();
    return true;
}

bool CNetClient::RecvFn_Hello48Ack(const WireHeader&)
{
    TRACE("Recv...HELLO48_ACK...\n");
    m_bLogin = true;
    if (!ReadPayload(m_payload))
        return false;
    HelloRecord hello;
    {
        std::lock_guard<std::mutex> lock(m_recordLock);
        if (m_payload.size() == kHelloSize) {
            std::memcpy(&m_hello, m_payload.data(), kHelloSize);
            for (int i = 0; i < 20; ++i)
                m_hello.FirmVer[i] = ReadBE32(m_payload.data() + offsetof(HelloRecord, FirmVer) + 4 * i);
            // The component list is rebuilt in the order the firmware pages
            // expect; the other slots are cleared.
            HelloRecord received = m_hello;
            std::memset(m_hello.FirmName, 0, sizeof m_hello.FirmName);
            std::memset(m_hello.FirmVer, 0, sizeof m_hello.FirmVer);
            static constexpr int kOrder[][2] = {{0, 0}, {3, 2}, {4, 5}, {5, 3}, {6, 4}};
            for (const auto& o : kOrder) {
                std::memcpy(m_hello.FirmName[o[0]], received.FirmName[o[1]], 32);
                m_hello.FirmVer[o[0]] = received.FirmVer[o[1]];
            }
        } else {
            TRACE("hello size : %d, Payload size : %d\n", int(kHelloSize), int(m_payload.size()));
        }
        hello = m_hello;
    }
    m_host.KillHelloTimer();

    const int product = hello.product_number;
    const int kind = product == 2 || product == 3 ? 2 : product == 4 ? 3 : 1;
    m_nModelKind = kind;
    if (kind != 3) {
        m_host.ShowPlainMessage("Not MIRA3100 !");
        m_bEnded = true;
        PostNotify(NetNotify::Param(NetNotify::DISCONNECTED, 0));
        return true;
    }
    m_bServedModel = (hello.hello_flags2 & 0x04) != 0;
    if (!m_bServedModel) {
        m_host.ShowPlainMessage("Not KOLA5500 !");
        m_bEnded = true;
        PostNotify(NetNotify::Param(NetNotify::DISCONNECTED, 0));
        return true;
    }
    if (hello.channel_num != 4 && hello.channel_num != 8 && hello.channel_num != 16) {
        std::lock_guard<std::mutex> lock(m_recordLock);
        m_hello.channel_num = 16;
        hello.channel_num = 16;
    }

    // Every flag is in place before anyone hears of the accepted session.
    const int major = hello.product_major_ver;
    const int minor = hello.product_minor_ver;
    m_bProductVer11 = major > 1 || (major == 1 && minor > 0);
    m_bProductVer12 = major > 1 || (major == 1 && minor > 1);
    m_bArchiveSupport = (hello.hello_flags & 0x01) != 0;
    m_bHelloFlag1 = (hello.hello_flags & 0x02) != 0;
    m_bSubProduct6 = hello.sub_product_num_major == 6;
    m_nHelloFlag2 = (hello.hello_flags & 0x04) != 0 && !m_bSubProduct6;
    m_bHelloFlag3 = (hello.hello_flags & 0x08) != 0;
    m_bSubProduct52 = hello.sub_product_num_major == 5 && hello.sub_product_num_minor == 2;
    m_bSubProductOther = hello.sub_product_num_major != 5 && !m_bSubProduct6;
    m_bHelloFlag2Bit0 = (hello.hello_flags2 & 0x01) != 0;
    m_bHelloFlag2Bit1 = (hello.hello_flags2 & 0x02) != 0;
    m_bHelloFlag6 = (hello.hello_flags & 0x40) != 0;

    // A download carried over by a renewal awaits this login's rights.
    AwaitCarriedRights();
    m_host.SetButtonState(kButtonLive, kButtonNormal);
    if (!m_host.IsLocalPlaybackRunning())
        m_host.RequestLiveStart(m_nSession);
    m_host.WriteConnectLog(kLogTypeConnection, kLogConnected, m_szUserID, m_szAddress);

    std::lock_guard<std::mutex> lock(m_threadLock);
    if (!m_bClosing && m_timings.keepAliveThread && !m_aliveThread.joinable()) {
        m_bStopAlive = false;
        m_aliveThread = std::thread([this] { Thread_Alive(); });
    }
    return true;
}

void CNetClient::Thread_Alive()
{
    using Clock = std::chrono::steady_clock;
    std::unique_lock<std::mutex> lock(m_aliveLock);
    Clock::time_point nextAlive = Clock::now();
    while (!m_bStopAlive) {
        lock.unlock();
        EndFailedTransfer();
        const CTransferTail::Clock::time_point looked = TailNow();
        LookAtStreams(looked);
        GiveUpUnanswered();
        LookForLiveAfterRefusal();
        if (Clock::now() >= nextAlive) {
            TRACE("Send... ALIVE_REQ...\n");
            Send(ALIVE_REQ);
            nextAlive = Clock::now() + m_timings.keepAlive;
        }
        lock.lock();
        // A stopped download's stream may pass its answer bound, and an
        // owed answer its own, before the next keep-alive is due; a stop or
        // a new owed answer wakes this wait to look at them.
        Clock::time_point wake = std::min({nextAlive, AnswerWake(), m_liveLookDue});
        const CTransferTail::Clock::time_point due = StreamDeadline(looked);
        if (due != CTransferTail::Clock::time_point::max())
            wake = std::min(wake, Clock::now() + std::max(due - TailNow(), Clock::duration::zero()));
        m_aliveWake.wait_until(lock, wake, [this] { return m_bStopAlive.load() || m_bAliveLook; });
        m_bAliveLook = false;
    }
}
