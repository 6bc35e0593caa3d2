// CNetClient: the client's one session with one recorder.
//
// The main window creates it per connection, fills the session fields and
// starts it; Connect runs the connect thread, which opens the socket, starts
// the receive thread and sends HELLO. The receive thread reads every message
// and runs its handler; once the hello answer is accepted a keep-alive thread
// sends ALIVE_REQ at a fixed interval. DestroyWindow ends the session and
// joins every thread. The object is shared: windows and workers that may
// outlive it keep a weak reference, and a send after the close fails.
#pragma once

#include "net/BackupWriter.h"
#include "net/DecodeQueue.h"
#include "net/LiveData.h"
#include "net/NetHost.h"
#include "net/NetRecords.h"
#include "net/OwedAnswers.h"
#include "net/PeerSilence.h"
#include "net/PlayCommandQueue.h"
#include "net/PtzRequests.h"
#include "net/SearchAnswers.h"
#include "net/SearchKeep.h"
#include "net/SetupTransport.h"
#include "net/TransferIntake.h"
#include "net/Wire.h"
#include "platform/TcpSocket.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// Intervals of a session; tests shorten them.
struct NetTimings
{
    std::chrono::milliseconds keepAlive{std::chrono::seconds(10)};
    std::chrono::milliseconds helloTimeout{std::chrono::seconds(60)};
    std::chrono::milliseconds receiveLimit{kReceiveLimit};
    std::chrono::milliseconds connectTimeout{std::chrono::seconds(20)};
    // How long the receive thread waits for the first byte of a message
    // before it looks round again (a quiet recorder is not an error).
    std::chrono::milliseconds idleWait{std::chrono::minutes(10)};
    // A recorder that has answered the login and then sends nothing at all
    // for this long (and for three keep-alive intervals) while it owes an
    // answer is taken for dead.
    std::chrono::milliseconds silenceLimit{std::chrono::seconds(30)};
    // The time that silence is measured in (null: the steady clock). The
    // receive thread reads it once at each look at the recorder.
    std::function<std::chrono::steady_clock::time_point()> silenceClock;
    // The time the wait for the recorder's word that a stopped download's
    // stream is over, and the wait for a download stream's first bytes, are
    // measured in (both answerLimit; null: the steady clock). The keep-alive
    // thread looks at it at least once a keep-alive interval.
    std::function<std::chrono::steady_clock::time_point()> tailClock;
    // A session renewed waits this long at most for the recorder to close
    // the ended one (its answer to the goodbye) before it connects: a
    // recorder serves one session at a time.
    std::chrono::milliseconds goodbyeWait{std::chrono::seconds(3)};
    // The time the waits for an answer (answerLimit) are measured in (null:
    // the steady clock). The keep-alive thread looks at it at least once a
    // keep-alive interval.
    std::function<std::chrono::steady_clock::time_point()> answerClock;
    // A recorder may keep the session up and still leave one request
    // unanswered: a window gives up such a wait after the same 30 seconds
    // and says so. Apart from silenceLimit, so that a test can shorten the
    // one without making the other's answers race it.
    std::chrono::milliseconds answerLimit{std::chrono::seconds(30)};
    // A recorder writing a firmware image to its flash (from its
    // FW_DATA_RX_DONE to the answer that ends the component) may echo
    // nothing: its silence is judged against this bound meanwhile. A
    // recorder's own write of its largest image takes minutes; ending the
    // session earlier would tell a write that goes on as a recorder gone.
    std::chrono::milliseconds firmwareWrite{std::chrono::minutes(10)};
    // A refused Play: a recorder that kept live view on goes on sending its
    // pictures after the refusal, and within this long one comes; none, and
    // the recorder stopped live view as it took the Play.
    std::chrono::milliseconds liveAfterRefusal{std::chrono::seconds(2)};
    // False keeps the login from starting the keep-alive thread: the receive
    // loop run alone on the caller's thread (fuzz targets).
    bool keepAliveThread = true;
};

// What the system may hold for the session unread once a download's disk
// has fallen behind (the socket's receive buffer; the system keeps twice this
// for its own bookkeeping). A recorder's silence can only be judged once what
// it sent has been read, and behind a slow disk that waits here. Set only
// then: a fixed buffer turns off the system's own growth of it, and caps a
// long link at about the window it allows per round trip.
inline constexpr std::size_t kSessionReceiveBuffer = 512 * 1024;
// The room the buffer gets back once the writer has caught up, where the
// system cannot size it to the link again (before Linux 5.14: a size set
// once stays fixed): the system keeps twice this, 6 MB, the most its own
// growth reaches by default; net.core.rmem_max caps it.
inline constexpr std::size_t kSessionReceiveRoom = 3 * 1024 * 1024;

inline constexpr int kWorkerSlotCount = 26;
inline constexpr int kSlotAudioPlayer = 16;
inline constexpr int kSlotBackupWriter = 17;

class CNetClient : public std::enable_shared_from_this<CNetClient>, public IPtzConnection
{
public:
    // Limits of the session fields.
    static constexpr std::size_t kAddressLimit = 127;
    static constexpr std::size_t kUserIdLimit = 15;
    static constexpr std::size_t kPasswordLimit = 15;
    static constexpr std::size_t kDescriptionLimit = 259;

    // Creates a session; sets the Connect button to its selected state.
    static std::shared_ptr<CNetClient> Create(NetHost& host, const NetTimings& timings = NetTimings());
    // How long a window waits for the recorder's answer to one request
    // before it gives it up and says so; while the recorder writes a
    // firmware image to its flash, never less than the write's own bound.
    std::chrono::milliseconds AnswerBound(bool firmwareWrite = false) const
    {
        return firmwareWrite ? std::max(m_timings.answerLimit, m_timings.firmwareWrite)
                             : m_timings.answerLimit;
    }
    ~CNetClient();
    CNetClient(const CNetClient&) = delete;
    CNetClient& operator=(const CNetClient&) = delete;

    // Session fields, each cut to its limit. Before Connect.
    void SetConnectInfo(const std::string& address, int port, const std::string& userId,
                        const std::string& password, const std::string& description = std::string());

    // Starts the connect thread and returns at once.
    bool Connect();

    // The disconnect (GUI thread): stops streams, closes the windows the
    // session fed, stops and joins every thread, sends BYE48, closes the
    // socket. Idempotent; the object stays valid afterwards.
    void DestroyWindow();

    // The receive loop, run on the calling thread until it ends. The fuzz
    // target runs it directly after AttachSocketForTesting.
    void Thread_Connecting();
    // Gives the session a connected socket without starting any thread.
    // Before Connect only.
    bool AttachSocketForTesting(std::unique_ptr<TcpSocket> socket);

    // A firmware window has a row under way, from its request until the
    // row ends however it ends: written, refused, failed, stopped, given up
    // or cut by the window's close (GUI thread). Only meanwhile is a
    // recorder writing an image to its flash judged against the write's own
    // bound; otherwise the session's limit holds.
    void SetFirmwareRowUnderWay(bool underWay) { m_bFirmwareRowUnderWay = underWay; }

    // Sends one message on the session's socket; false once it is closed. A
    // request whose answer is placed opens its kind's wait as it is asked,
    // and leaves, or waits its turn while the recorder owes an earlier
    // request of another question of its kind (true: asked): `wait`, where
    // given, is that wait (0: none), known before any answer can end it.
    bool Send(std::uint16_t id, const void* payload = nullptr, std::size_t length = 0, std::uint8_t sub = 0,
              std::uint32_t* wait = nullptr);
    // The socket, for windows that send their own messages (PTZ keypads,
    // search pages); its sends fail once the session is closed.
    std::shared_ptr<TcpSocket> Socket() const { return m_socket; }

    // Request senders.
    bool SendRecOnReq();
    bool SendRecOffReq();
    bool SendRebootReq();
    bool SendPowerOffReq();
    bool SendAListenReq();
    void SendAListenStop();
    bool SendDvrTimeReq();
    // The setup database (GUI thread). A fetch does nothing while an exchange
    // is busy; the update sends the edited image (kSetupDbSize bytes, network
    // order) with the received tail and the CRC, nothing when no image was
    // received; the reset sends DB_INIT_REQ and closes the setup window.
    bool SendDBInfoReq();
    bool SendDBUpdateReq(const std::uint8_t* image);
    bool SendDBInitReq();
    // The last checked image: `size` bytes zeroed, then the received image
    // bytes copied in. Returns how many were copied (0: none received).
    std::size_t CopySetupImage(std::uint8_t* image, std::size_t size) const;
    // The channels the main window shows now, after a split or channel
    // change: LIVE_REQ with them during live view, PLAY_VIEW_CH during remote
    // playback (the caller ANDs the playback's channel mask in). Neither
    // starts anything: no workers, no layout, no flags.
    bool SendLiveReqMask(std::uint32_t mask);
    bool SendPlayViewCh(std::uint32_t mask);
    // Stopping what streams (the live, playback and backup paths fill in the
    // workers; this is the wire message, the flags and the workers' stop).
    void SendLiveStop();
    bool SendRPlayStop();
    // Ends the backup transfer; `why` is what its closing notice tells.
    void SendTransOffReq(TransferEnd why);
    // Backup start (GUI thread): makes the download writer when slot 17 is
    // empty (it posts WM_TRANSFER_START), starts a fresh reassembly and marks
    // the transfer unless one is marked, and sends TRANS_DATA_REQ with the
    // 24-byte range body. The writer's stem follows the recorder's model.
    bool StartBackup(std::uint32_t totalKB, BackupSetOptions options,
                     const std::array<std::uint8_t, 24>& range);
    // The download writer's queue bound, in bytes (tests and the benchmark).
    void SetBackupQueueBytes(std::size_t bytes) { m_nBackupQueueBytes = bytes; }
    // The file system every download's sets are written to from now on, in
    // every session (null: the real one; tests put a drive of their own
    // there).
    static void SetBackupFileSystemForTesting(std::shared_ptr<IBackupFileSystem> fileSystem);
    // Backed-up frames that failed their checks (bad marker or sizes, longer
    // than the reassembly) and were left out, over the session.
    std::uint64_t TransFramesDamaged() const { return m_intake.Damaged(); }
    // Backed-up frames that arrived with no writer to take them (none made,
    // or the download already stopped or failed): not written, not damaged.
    std::uint64_t TransFramesUnwritten() const { return m_intake.Unwritten(); }
    // Backed-up frames handed to a download writer's queue, over the session.
    std::uint64_t TransFramesQueued() const { return m_intake.QueuedFrames(); }
    // The queue of the last download writer made (its peak and waits).
    std::shared_ptr<CBackupQueue> BackupQueue() const;
    // A stopped download's stream is still awaited to end (what comes of it
    // is drained).
    bool StoppedTailRuns() const { return m_intake.Tail().TailRuns(); }
    // Backup transfer messages read so far, and how many times the
    // keep-alive thread has looked at the stream's bounds: a test that moves
    // the injected tail clock knows what the session has seen.
    std::uint64_t TransMessagesRead() const { return m_nTransMessages.load(); }
    std::uint64_t TailLooks() const { return m_nTailLooks.load(); }
    // Live view runs and the download's queue holds this session's receive
    // thread back: live pictures come no faster than the drive takes the
    // download's (CBackupQueue::HoldsBack; a change is told to the host as
    // OnRecorderWaitsChanged). Any thread.
    bool LiveWaitsForDrive() const;
    // The operator confirmed a restart of the recorder: the session's end is
    // that restart's (EndCause), and a download it cut (`cutDownload`) has
    // told it already. Any thread.
    void NoteRestartAsked(bool cutDownload)
    {
        m_bRestartCutDownload = m_bRestartCutDownload.load() || cutDownload;
        m_bRestartAsked = true;
        TellWaits();
    }
    bool RestartAsked() const { return m_bRestartAsked.load(); }
    bool RestartCutDownload() const { return m_bRestartCutDownload.load(); }
    // The socket's receive buffer is bounded now, behind a download's disk.
    bool ReceiveBounded() const { return m_bReceiveBounded.load(); }
    void StartAudioPlayer(bool live);
    void StopAudioPlayer();

    // --- Renewal ------------------------------------------------------------
    // The next download's request goes out only on a connection that carries
    // no other download's stream. Where the recorder has not said that a
    // stopped download's stream is over within the answer bound, and that
    // stream goes on coming or a next download is to be asked, the session
    // is ended and a fresh one opened to the same recorder with the same
    // login (the host is asked: NetHost::RequestRenewal).
    //
    // What a renewal carries from the ended session to the fresh one: the
    // download whose request waited for the stopped stream (its writer made,
    // its bar shown), and the ended session's socket, whose close by the
    // recorder the fresh session awaits before it connects.
    struct RenewalCarry
    {
        std::unique_ptr<NetWorker> download; // null: none waited
        std::array<std::uint8_t, 24> range{};
        std::shared_ptr<TcpSocket> farewell;
    };
    // The session is to be renewed now (any thread).
    bool RenewalDue() const;
    // GUI thread, before DestroyWindow: the session is ended for a renewal
    // from here on. The waiting download goes to `carry` (it does not end
    // with the session), the session's end is not told as one, and its
    // socket is kept for the recorder's close (`carry.farewell`, filled by
    // DestroyWindow). False, and nothing changes, once the renewal is no
    // longer due (the recorder said the stream is over meanwhile).
    bool BeginRenewal(RenewalCarry& carry);
    // This session was ended for a renewal.
    bool Renewing() const { return m_bRenewing.load(); }
    // After DestroyWindow: the socket the ended session kept for the
    // recorder's close (null unless it was ended for a renewal).
    std::shared_ptr<TcpSocket> TakeFarewellSocket();
    // GUI thread, before Connect: this session takes over a renewal. It
    // connects once the recorder has closed the ended session (within the
    // goodbye wait), and asks the carried download once it has logged in
    // and the rights table grants the backup right; the download ends,
    // nothing of it written, if the session ends first or the right is not
    // granted within the answer bound.
    void ContinueRenewal(RenewalCarry carry);

    // --- PTZ (the panels' view of the session) ------------------------------
    bool SendPtzMessage(std::uint16_t id, const void* payload, std::size_t length) override;
    CPtzState& PtzState() override { return m_ptz; }
    int HelloAccount() const override;
    std::uint32_t VideoLossMask() const override;
    bool IsLiveOn() const override { return m_bLive.load(); }
    // The PTZ channel and mode, the pending Learn-mode Set and slots 22-24.
    CPtzState m_ptz;

    // --- Live view and remote playback ------------------------------------
    // The maker of the channels' decode workers (the main window's: the
    // workers belong to the video library). Set before live view starts.
    void SetDecodeWorkerFactory(DecodeWorkerFactory factory);
    // Starts live view of every channel (GUI or receive thread): lays out the
    // grid, makes the missing decode workers and sends LIVE_REQ. False when a
    // live or playback request is pending, local playback runs or the
    // request could not be sent.
    bool SendLiveReq();
    // AUDIO_ONOFF_REQ on (code 0x0B88) and off (0x0B80), only when the PC has
    // a sound device.
    bool SendAudioOnReq();
    bool SendAudioOffReq();
    // The main window's playback buttons (GUI thread): 1 backward play,
    // 2 fast backward, 3 forward play, 4 pause, 7 fast forward; 5 and 6 only
    // repaint. Returns at once: the command runs (state and controls) once
    // the previous command's pause has passed; a repeat of a command that
    // still waits is absorbed.
    void PlayControl(int command);
    // True once every playback command has gone out and its pause passed.
    bool WaitPlayCommandsIdle(std::chrono::milliseconds timeout) { return m_playCommands.WaitIdle(timeout); }
    // The playback speed the video grid shows.
    int GetPlaySpeed() const;
    // Whole frames the data path dropped: a wrong marker or model stem, a
    // channel beyond the recorder's count, sizes longer than the frame, a
    // frame longer than the reassembly buffer, no worker or a refusing one.
    std::uint64_t FramesDropped() const { return m_nFramesDropped.load() + m_nFramesRefused.load(); }
    // Of those, the frames a worker refused because it was told to let its
    // channel go (a restart of live view, a change of drawing path): the
    // frames still in flight then are meant to go, damaged or not.
    std::uint64_t FramesRefused() const { return m_nFramesRefused.load(); }

    // Channels the recorder reports without video signal (bits 0-15), kept
    // for channels that have a decode worker.
    std::atomic<std::uint32_t> m_nLiveMask{0};
    // Remote playback state (receive thread and GUI thread).
    std::atomic<int> m_nPlayState{0};   // 1, 2, 3 or 7; 3 after PLAY_ON_ACK
    std::atomic<int> m_nPlayPending{0}; // 0 normal, 1 paused, 2 resuming
    std::atomic<int> m_nPlayPrevKind{0};
    std::atomic<bool> m_bPlayCmdBusy{false};
    std::atomic<bool> m_bPlayResync{false};
    std::atomic<bool> m_bPlayClockSync{false};
    std::atomic<int> m_nPlaySpeed{0};
    std::atomic<int> m_nSpeedCode{0};
    std::atomic<int> m_nSpeedCodePrev{-1};
    std::atomic<int> m_nFrameCredit{0};
    // The time the playback clock shows (recorder seconds).
    std::atomic<std::uint32_t> m_nPlayClockTime{0};
    // The channels shown when playback last resynchronised.
    std::atomic<std::uint32_t> m_nLastChannelMask{0};
    // 1 once the audio player was stopped for want of a playable block; the
    // next playable block starts it again.
    std::atomic<bool> m_bAudioReset{false};

    // --- Session -----------------------------------------------------------
    std::uint32_t Session() const { return m_nSession; }
    // Why the session ended, when the client did not end it itself; set by
    // the receive thread as it finds the failure.
    SessionEnd EndCause() const { return m_endCause.load(); }
    // The session is over (its receive loop ended, the recorder was turned
    // down at hello, or connecting failed); set before that is told, so the
    // main window, when the notice comes, can tell this connection object
    // from one whose session still runs.
    bool Ended() const { return m_bEnded.load(); }
    const std::string& Address() const { return m_szAddress; }
    int Port() const { return m_nPort; }
    const std::string& UserId() const { return m_szUserID; }
    std::string Password() const;
    const std::string& Description() const { return m_szDescription; }

    // --- Recorder description (copies; the receive thread may replace them) --
    HelloRecord Hello() const;
    int ChannelCount() const; // channel_num of the hello record, 16 before it
    RightChange Rights() const;
    DbChange DbChangeRecord() const;
    NetliveChChange NetliveRecord() const;
    CamInfoChange CamInfo() const;
    SysEtcInfo SysEtcInfoRecord() const;
    SysEtcInfoEx SysEtcInfoExRecord() const;
    DstInfo DstInfoRecord() const;
    std::string CameraName(int channel) const;
    std::string ArchivePassword() const;
    int UserIndex() const { return m_nUserIndex.load(); }
    // A row of the rights table has matched the logged-in user in this session.
    bool UserMatched() const { return m_bUserMatched.load(); }
    // True when the logged-in user holds right k. Before any row of a rights
    // table has matched the user in this session, no right is held.
    bool HasRight(int k) const;
    int BlockedState(int channel) const;

    // Derived flags of the hello answer.
    std::atomic<int> m_nModelKind{1};
    std::atomic<bool> m_bServedModel{false};
    std::atomic<bool> m_bProductVer11{false};
    std::atomic<bool> m_bProductVer12{false};
    std::atomic<bool> m_bArchiveSupport{false};
    std::atomic<bool> m_bHelloFlag1{false};
    std::atomic<bool> m_bSubProduct6{false};
    std::atomic<bool> m_nHelloFlag2{false};
    std::atomic<bool> m_bHelloFlag3{false};
    std::atomic<bool> m_bSubProduct52{false};
    std::atomic<bool> m_bSubProductOther{false};
    std::atomic<bool> m_bHelloFlag2Bit0{false};
    std::atomic<bool> m_bHelloFlag2Bit1{false};
    std::atomic<bool> m_bHelloFlag6{false};
    std::atomic<bool> m_bHasSysEtcInfoEx{false};

    // Session state.
    std::atomic<bool> m_bLogin{false};
    std::atomic<bool> m_bEnded{false};
    std::atomic<bool> m_bLive{false};
    std::atomic<bool> m_bPlay{false};
    std::atomic<bool> m_bTrans{false};
    std::atomic<bool> m_bRecord{false};
    std::atomic<bool> m_bAListen{false};
    std::atomic<bool> m_bAudio{false};
    std::atomic<bool> m_bAudioBit{false};
    std::atomic<bool> m_bDbBusy{false};
    // A fetch was given up and the operator has asked nothing else since:
    // its image, coming late within its lifetime, still opens the window.
    std::atomic<bool> m_bDbLateWelcome{false};
    std::atomic<bool> m_bLiveReqPending{false};
    std::atomic<bool> m_bPlayReqPending{false};
    std::atomic<std::uint32_t> m_nLiveSeq{0};
    std::atomic<std::uint32_t> m_nChannelMask{0};
    std::atomic<std::uint32_t> m_nSoloChannel{0};
    std::array<std::atomic<std::uint32_t>, 16> m_arrPlaySeq{};
    // Sizes of a refused backup (needed, free; MByte), shown by the main window.
    std::array<std::atomic<std::int32_t>, 2> m_nTransNackInfo{};

    // Stop flags of the receive and keep-alive threads.
    std::atomic<bool> m_bStopRecv{true};
    std::atomic<bool> m_bStopAlive{true};

    // --- Worker and window slots ------------------------------------------
    // Windows are kept by handle (a post to a closed one is dropped); the GUI
    // thread sets and clears them, the receive thread reads them.
    std::atomic<WndHandle> m_hFirmwareDlg{WndHandle()}; // 18
    std::atomic<WndHandle> m_hSetupDlg{WndHandle()};    // 20
    std::atomic<WndHandle> m_hClockWnd{WndHandle()};    // 21
    // 22-24: the PTZ panels, with the rest of the PTZ state (m_ptz).
    std::atomic<WndHandle> m_hTransferBarDlg{WndHandle()};       // 25
    void SetSearchFrame(std::shared_ptr<SearchFrameLink> frame); // 19 (null empties it)
    std::shared_ptr<SearchFrameLink> SearchFrame() const;
    // The answers the recorder owes the session; the search window's
    // requests are owed here as they leave, and given up here at their
    // bound (the window is told).
    COwedAnswers& OwedAnswers() { return m_owed; }
    // The time the waits for an answer are measured in.
    COwedAnswers::Clock::time_point AnswerNow() const;
    // How many times waits past their bound were given up and told so far
    // (each told before this counts it).
    std::uint64_t WaitsGivenUp() const { return m_nWaitsGivenUp.load(); }
    // How many times the keep-alive thread has looked at the waits for an
    // answer to its end (what was due told, what had its turn sent): a test
    // that moves the injected answer clock knows what the session has seen.
    std::uint64_t AnswerLooks() const { return m_nAnswerLooks.load(); }
    // A Play, the setup image's fetch waits for the recorder's answer.
    bool PlayWaits() const { return m_owed.Awaited(COwedAnswers::Play); }
    bool SetupImageWaits() const { return m_owed.Awaited(COwedAnswers::SetupImage); }
    // A question of `kind` waits its turn behind an earlier request of the
    // kind: the whole seconds it waits at most.
    std::optional<int> SecondsWaiting(COwedAnswers::Kind kind) const;
    // The operator went on to something else (another window opened): the
    // image of a fetch given up opens nothing when it comes late.
    void ForgoLateSetupImage() { m_bDbLateWelcome = false; }
    // The hand-over, live and kept search lists and kept log records.
    CSearchKeep& SearchKeep() { return m_searchKeep; }
    const CSearchKeep& SearchKeep() const { return m_searchKeep; }
    // Slots 0-17: the decode workers, the audio player and the download writer.
    void SetWorker(int slot, std::unique_ptr<NetWorker> worker);
    bool HasWorker(int slot) const;

    // The program-wide copy of the hidden-camera flags that RIGHT_CHANGE last
    // applied; it outlives connections. Tests clear it.
    static void ResetHiddenCopyForTesting();

    // One received message, dispatched as the receive loop does: its handler
    // runs, then whatever payload the handler left unread is drained.
    bool DispatchMessage(const WireHeader& header);

private:
    explicit CNetClient(NetHost& host, const NetTimings& timings);

    using Handler = bool (CNetClient::*)(const WireHeader&);
    static const std::array<Handler, 512>& HandlerTable();

    void ConnectToServer();
    bool StartSession();
    void Thread_Alive();
    void NoteAudioBit(const WireHeader& header);

    // Payload reads of the current message: never past its length.
    bool ReadPayload(std::vector<std::uint8_t>& out);
    bool ReadReason(int& reason, std::uint8_t* extra = nullptr);

    void PostNotify(LPARAM lParam, WndHandle owner = WndHandle());
    void PostTo(WndHandle target, UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);
    void ShowRecording(bool on);
    bool ComputeBlocked(int channel, int user, const DbChange& db, const NetliveChChange& live,
                        const RightChange& rights) const;
    void StopAllWorkers();
    std::unique_ptr<NetWorker> TakeWorker(int slot);

    // Handlers.
    bool RecvFn_Nothing(const WireHeader& h);
    bool RecvFn_Bye48(const WireHeader& h);
    bool RecvFn_Hello48Ack(const WireHeader& h);
    bool RecvFn_Refusal(const WireHeader& h);
    // What a refusal does once placed (`awaited`: the answer a wait was
    // for; a refusal of a kind nobody waits for is not placed); `extra`
    // holds 8 bytes.
    void ActOnRefusal(std::uint16_t cmd, int reason, const std::uint8_t* extra, std::size_t payloadSize,
                      bool awaited);
    bool RecvFn_RecOnAck(const WireHeader& h);
    bool RecvFn_RecOffAck(const WireHeader& h);
    bool RecvFn_RecStatus(const WireHeader& h);
    bool RecvFn_Msg257(const WireHeader& h);
    bool RecvFn_DBChange(const WireHeader& h);
    bool RecvFn_RightChange(const WireHeader& h);
    bool RecvFn_NetliveChChange(const WireHeader& h);
    bool RecvFn_SysEtcInfo(const WireHeader& h);
    bool RecvFn_SysEtcInfoEx(const WireHeader& h);
    bool RecvFn_DstInfo(const WireHeader& h);
    bool RecvFn_DvrTimeAck(const WireHeader& h);
    bool RecvFn_CamInfoChange(const WireHeader& h);
    bool RecvFn_AListenAck(const WireHeader& h);
    bool RecvFn_DBUpdateAck(const WireHeader& h);
    bool RecvFn_DBInfoAck(const WireHeader& h);
    bool RecvFn_PtzChannelAck(const WireHeader& h);
    bool RecvFn_FwAnswer(const WireHeader& h);
    // A firmware answer read whole (its reason read), placed against what
    // the session owes and handed to the firmware window as what it is.
    void ActOnFwAnswer(std::uint16_t cmd, std::uint32_t code, UINT msg, int reason);
    // Backup transfer.
    bool RecvFn_TransOnAck(const WireHeader& h);
    bool RecvFn_TransOnData(const WireHeader& h);
    bool RecvFn_TransOnDone(const WireHeader& h);
    bool RecvFn_TransOffAnswer(const WireHeader& h);
    // TRANS_OFF_ACK or _NACK: true when it answered a stop that cut a
    // running stream (only such a refusal is told).
    bool TransOffAnswered();
    // Queues a picture taken for the running download's writer within the
    // writer's bound; false when the session is to end (the recorder fell
    // silent meanwhile).
    bool QueueTaken(const CTransferIntake::Download& download, BackupItem item, const BackupPicture& picture);
    // The stopped stream has ended (the stop's answer, the stream's own end
    // message) or the session has logged in with the backup right: a
    // download request held for it goes out now.
    void SendHeldRequest();
    // Keep-alive thread: stops a download whose stream never came, and asks
    // for the renewal once a stopped stream is overdue and a next download
    // waits; gives up a carried download whose right did not come. `now` on
    // the tail's clock.
    void LookAtStreams(CTransferTail::Clock::time_point now);
    // The renewal is wanted (any thread): told to the host once.
    void WantRenewal();
    // The login was accepted (receive thread): a carried download awaits the
    // rights table from now on, within the answer bound.
    void AwaitCarriedRights();
    // The rights table was applied (receive thread): a carried download is
    // asked now that the backup right is known.
    void AskCarriedDownload();
    // When the keep-alive thread is to look at the streams' bounds again,
    // after its look at `now`: read at the moment of that look, so that a
    // bound passed between the two is not missed until the next keep-alive.
    CTransferTail::Clock::time_point StreamDeadline(CTransferTail::Clock::time_point now) const;
    // The running download's queue is `queue` from now on (its drive's hold
    // on live view told to the host); the last one's watch goes.
    void WatchQueue(const std::shared_ptr<CBackupQueue>& queue);
    // The keep-alive thread looks at the stream's bounds anew.
    void WatchTail();
    // Now, in the time a stopped stream's bound is measured in.
    CTransferTail::Clock::time_point TailNow() const;
    // Ends the transfer once the writer gave up on a file error (receive or
    // keep-alive thread; never the writer's own thread, which it joins).
    void EndFailedTransfer();
    // Slot 17's download: its queue and account (both null without one).
    CTransferIntake::Download RunningDownload() const;
    // Tells the running download (slot 17) why it ends; the first reason
    // told is the one its closing notice gives. Nothing without a download.
    void NoteTransferEnd(TransferEnd why);
    // SendTransOffReq's work, from any thread: the writer finishes by itself.
    void EndTransfer(TransferEnd why);
    // Hands slot 17's writer to CDownloadDrain, told to take no more frames;
    // the download's number its messages carry (0: a stand-in worker).
    std::uint32_t FinishWriter(std::unique_ptr<NetWorker> writer);
    // A look at what the connection has seen of the recorder (receive
    // thread), after a handled message (`heard`) or while waiting; `held`
    // while a full download queue holds the thread back.
    void LookAtPeer(CPeerSilence::Clock::time_point now, bool heard, bool held = false);
    // Now, in the time the recorder's silence is measured in.
    CPeerSilence::Clock::time_point SilenceNow() const;
    // Whether the recorder has shown that it speaks, so that its silence
    // says it stopped (receive thread).
    bool SilenceJudged() const;
    // A keep-alive or a stream request is going out (any thread): from now
    // on the recorder owes an answer within the silence limit.
    void NoteAnswerOwed(std::uint16_t id);
    // Notes the cause and answers true once a recorder that speaks has been
    // silent for the limit.
    bool EndIfSilent(CPeerSilence::Clock::time_point now);
    // The silence the session allows: the limit, and never less than a few
    // keep-alive rounds; while the recorder writes a firmware image to its
    // flash, the write's own bound.
    std::chrono::milliseconds SilenceLimit(bool firmwareWrite) const;
    // The limit that holds now: the write's bound only while the recorder
    // writes a component a firmware window still waits for (receive thread).
    std::chrono::milliseconds SilenceLimitNow() const;
    // Judges the recorder's silence against `limit` from now on (receive
    // thread).
    void JudgeSilenceAgainst(std::chrono::milliseconds limit);
    // The socket's watch while a receive of this thread waits: how long it
    // may wait on, or zero once the recorder has been silent for the limit.
    std::chrono::milliseconds WatchSilence();
    // Asked while a full download queue holds the receive thread back: false
    // once the recorder has been silent for the limit (the cause is noted).
    bool WatchHeldBack();
    // Bounds what the system holds for the session unread while a
    // download's disk is behind (its writer's queue, `queued` bytes, half
    // taken), and gives the buffer its room back once the writer has caught
    // up (receive thread).
    void FitReceiveBuffer(std::size_t queued);
    // The same between messages, from the download queue as it stands.
    void FitReceiveBuffer();
    // Live view and remote playback data.
    bool RecvFn_LiveChannelInfo(const WireHeader& h);
    bool RecvFn_LiveData(const WireHeader& h);
    bool RecvFn_PlayOnAck(const WireHeader& h);
    // A Play's own answer: the playback starts (receive thread).
    void StartRemotePlayback();
    bool RecvFn_PlayChannelInfo(const WireHeader& h);
    bool RecvFn_PlayOnData(const WireHeader& h);
    bool RecvFn_Msg63(const WireHeader& h);
    bool RecvFn_PlayOnDone(const WireHeader& h);
    // Month, day, event, log, system and status answers (NetClientSearch.cpp).
    bool RecvFn_SearchAnswer(const WireHeader& h);
    // A whole search answer that is taken: to the window it was asked for.
    void ActOnSearchAnswer(const std::shared_ptr<SearchFrameLink>& frame,
                           std::unique_ptr<SearchAnswer> answer, CSearchAnswerAssembler::Step step,
                           std::uint16_t cmd, SearchAnswerKind kind);
    // Reads one fragment into the reassembly buffer (or drains it when the
    // stream is off or the frame outgrew the buffer). `whole` when the
    // fragment completed a frame. False when reading failed.
    bool ReceiveFragment(const WireHeader& h, bool running, bool& whole);
    // ReceiveFragment, then the parse of a completed frame; a frame that fails
    // its checks is counted as dropped. `ready` when `frame` holds a good frame.
    using FrameParser = FrameCheck (*)(const std::uint8_t*, std::size_t, int, ParsedFrame&);
    bool ReceiveFrame(const WireHeader& h, bool running, FrameParser parse, ParsedFrame& frame, bool& ready);
    void QueueVideo(const ParsedFrame& frame, const WireHeader& h);
    void PlayAudio(const ParsedFrame& frame, bool live);
    void ShowAudioChannel(int channel);
    void PlayDataFrame(ParsedFrame& frame, const WireHeader& h);
    void CreateDecodeWorkers(int count);
    void StopDecodeWorkers();
    void DrainAndStopAudioPlayer();
    // One playback command, run by the command queue's thread; returns the
    // pause the recorder wants before the next.
    std::chrono::milliseconds RunPlayControl(int command);
    bool SendPlayCommand(std::uint16_t id, std::uint32_t value);
    bool SendPlayCommand(std::uint16_t id);
    // The receive thread's request for more played-back frames; not sent
    // once a new PLAY_ON_REQ has gone out (false then).
    bool SendFrameRequest(std::uint32_t count);
    void ResetPlayAudio(bool play);

    NetHost& m_host;
    const NetTimings m_timings;
    const std::uint32_t m_nSession;

    std::string m_szAddress;
    int m_nPort = 0;
    std::string m_szUserID;
    std::string m_szDescription;
    mutable std::mutex m_passwordLock;
    std::string m_szPassword; // replaced by the rights table's row

    std::shared_ptr<TcpSocket> m_socket;

    // Threads: created under m_threadLock, never once m_bClosing is set.
    std::mutex m_threadLock;
    bool m_bClosing = false;
    bool m_bDestroyed = false;
    std::thread m_connectThread;
    std::thread m_recvThread;
    std::thread m_aliveThread;
    std::mutex m_aliveLock;
    std::condition_variable m_aliveWake;
    // The keep-alive thread is to look again at once (under m_aliveLock):
    // a stop began a tail, or an answer became owed.
    bool m_bAliveLook = false;
    // The answers the recorder owes: those owed to no window (a Play's, the
    // setup image's) the keep-alive thread tells unanswered at their bound.
    COwedAnswers m_owed;
    // A request of `kind` asking `asked`, written by `send`: owed on its
    // line and written as one step, or waiting its turn while another
    // question of the kind is owed; a new wait either way.
    COwedAnswers::Asking OweAndSend(COwedAnswers::Kind kind, COwedAnswers::Asked asked,
                                    const std::function<bool()>& send);
    // Writes a placed request as it leaves (a Play under m_playReqLock):
    // from here the recorder owes its answer, and a Play's pending flag is set.
    bool WriteOwed(std::uint16_t id, const void* payload, std::size_t length, std::uint8_t sub);
    // A Play has left: the recorder stops its live streams as it takes it,
    // so what the cells hold is no longer live, and the grid says it waits.
    void ShowPlayAsked();
    // The questions whose turn has come go out (any thread).
    void ReleaseWaiting();
    // The one place a whole answer (or refusal) of `kind` is placed; `fits`
    // where it carries what was asked. Every handler acts on it only as the
    // placement says (receive thread).
    COwedAnswers::Placement PlaceAnswer(COwedAnswers::Kind kind,
                                        const std::function<bool(const COwedAnswers::Asked&)>& fits = {});
    // When the keep-alive thread is to look at the waits for an answer again.
    std::chrono::steady_clock::time_point AnswerWake() const;
    void GiveUpUnanswered();
    std::atomic<std::uint64_t> m_nWaitsGivenUp{0};
    std::atomic<std::uint64_t> m_nAnswerLooks{0};
    // Tells the host that whether a Play or the setup image waits for the
    // recorder has changed (any thread); `always` also when it has not (a
    // Play that waits its turn counts its seconds down).
    void TellWaits(bool always = false);
    std::atomic<unsigned> m_nToldWaits{0};
    // Whether a live picture has come since the refusal of the last Play.
    // Pictures the recorder sent before it read the Play still come after it
    // left, so only those after its refusal (which comes in the recorder's
    // order) tell that live view went on.
    std::atomic<bool> m_bLiveSinceRefusal{true};
    // When the keep-alive thread looks whether live pictures came after a
    // refused Play (under m_aliveLock; max: nothing to look at).
    std::chrono::steady_clock::time_point m_liveLookDue = std::chrono::steady_clock::time_point::max();
    void LookForLiveAfterRefusal();
    // A playback asked for did not come (failed, or given up unanswered): a
    // running one is stopped and live view asked for again.
    void BackToLive();

    // Records, written by the receive thread and read by any thread.
    mutable std::mutex m_recordLock;
    HelloRecord m_hello{};
    RightChange m_rightChange{};
    DbChange m_dbChange{};
    NetliveChChange m_netliveChChange{};
    CamInfoChange m_camInfo{};
    SysEtcInfo m_sysEtcInfo{};
    SysEtcInfoEx m_sysEtcInfoEx{};
    DstInfo m_dstInfo{};
    std::array<std::array<char, 33>, 16> m_szCameraName{}; // always terminated
    std::array<char, 9> m_szArchivePass{};                 // always terminated
    std::array<int, 16> m_arrBlockedState{};
    std::atomic<int> m_nUserIndex{0};
    std::atomic<bool> m_bUserMatched{false};

    // Slots.
    mutable std::mutex m_slotLock;
    std::array<std::unique_ptr<NetWorker>, 18> m_workers;
    std::shared_ptr<SearchFrameLink> m_searchFrame;
    // Bumped whenever slot 19 changes, so that fragments gathered for one
    // window are never completed into another (receive thread compares).
    std::atomic<std::uint32_t> m_nSearchFrameGen{0};
    std::uint32_t m_nSearchAnswerGen = 0;
    CSearchAnswerAssembler m_searchAnswers;
    CSearchKeep m_searchKeep;

    // The live and playback data path (receive thread only, except the
    // factory, which is guarded by m_slotLock).
    DecodeWorkerFactory m_decodeFactory;
    CStreamAssembler m_stream;
    CFrameCredits m_frameCredits;
    // Orders a PLAY_ON_REQ and its pending flag against the receive thread's
    // frame requests: none follows the request on the wire before its answer.
    std::mutex m_playReqLock;
    CPlayPacer m_pacer;
    // A resume that waits for a paused frame the recorder never reaches.
    CResumeWatch m_resumeWatch;
    FrameInfo m_lastPlayInfo{};
    std::atomic<std::uint64_t> m_nFramesDropped{0};
    std::atomic<std::uint64_t> m_nFramesRefused{0};
    // The audio channel last told to the main window (-2 none yet), so that
    // it hears of a change once, not of every frame.
    std::atomic<int> m_nAudioChannelShown{-2};

    // The backup stream as it comes: the stopped streams' tails, and what
    // goes to the running download's writer.
    CTransferIntake m_intake;
    // Transfer messages (fragments, end messages, stop answers) handled to
    // the end of all they do, and the keep-alive thread's looks at the
    // stopped stream's bounds, likewise.
    std::atomic<std::uint64_t> m_nTransMessages{0};
    std::atomic<std::uint64_t> m_nTailLooks{0};
    // Counts one of them as its handler returns.
    class CHandled
    {
    public:
        explicit CHandled(std::atomic<std::uint64_t>& count, bool counts = true)
            : m_count(count), m_bCounts(counts)
        {
        }
        ~CHandled()
        {
            if (m_bCounts)
                ++m_count;
        }
        CHandled(const CHandled&) = delete;
        CHandled& operator=(const CHandled&) = delete;

    private:
        std::atomic<std::uint64_t>& m_count;
        const bool m_bCounts;
    };
    // Orders the decisions on the stream with the requests that carry them
    // (TRANS_DATA_REQ, TRANS_OFF_REQ): a request the tail holds and its
    // release, a stop and the state it leaves.
    std::mutex m_transOrder;
    // The running download's TRANS_DATA_REQ body while a stopped stream's
    // tail, or the login of a renewed session, holds it (under m_transOrder).
    std::optional<std::array<std::uint8_t, 24>> m_heldRequest;
    // Renewal: wanted and told to the host; this session ended for one
    // (its end is not told, its socket kept); a carried download waits for
    // the login's rights, awaited until `m_carriedBy` (the tail clock).
    std::atomic<bool> m_bRenewalWanted{false};
    std::atomic<bool> m_bRenewing{false};
    // Written under m_transOrder; read without it by the keep-alive thread's
    // wake, which holds m_aliveLock (taken under m_transOrder by WatchTail).
    std::atomic<bool> m_bCarried{false};
    std::atomic<CTransferTail::Clock::rep> m_carriedBy{0}; // ticks; 0: not yet logged in
    std::shared_ptr<TcpSocket> m_farewell; // a renewal: the ended session's socket
    std::shared_ptr<std::atomic<bool>> m_pTransFailed = std::make_shared<std::atomic<bool>>(false);
    std::atomic<std::size_t> m_nBackupQueueBytes{CBackupWriter::kDefaultQueueBytes};
    std::shared_ptr<CBackupQueue> m_pBackupQueue; // under m_slotLock
    // The setup database exchange: fragments joined by the receive thread,
    // the checked image read and the update built by the GUI thread.
    mutable std::mutex m_dbLock;
    CSetupDbAssembler m_db;
    // An image's fragments are arriving, and whether they are gathered (an
    // image was awaited as it began) (receive thread only).
    bool m_bDbInAnswer = false;
    bool m_bDbGathering = false;
    // A whole image that is taken: to the main window, or its fault told.
    void ActOnSetupImage(CSetupDbAssembler::Result result, std::size_t dropped);
    void ActOnLateSetupImage();

    // The message being dispatched (receive thread only).
    std::size_t m_nPayloadLeft = 0;
    // The recorder has sent a message this session, the login answer first
    // (receive thread only).
    bool m_bSpoke = false;
    // Since when the recorder owes us an answer: a keep-alive or a stream
    // request went out (clock ticks; 0 until then). Set by whichever thread
    // sends first.
    std::atomic<CPeerSilence::Clock::rep> m_answerOwedSince{0};
    // Its silence since (receive thread only; made as the receive loop starts).
    std::unique_ptr<CPeerSilence> m_pSilence;
    // The recorder writes a firmware image: from its FW_DATA_RX_DONE to the
    // firmware answer that follows (receive thread only).
    bool m_bFirmwareWriting = false;
    std::atomic<bool> m_bFirmwareRowUnderWay{false};
    // Whether the socket tells what it has received, and when it was last
    // asked (receive thread only).
    bool m_bArrivalsKnown = true;
    // The socket's receive buffer is bounded (set by the receive thread).
    std::atomic<bool> m_bReceiveBounded{false};
    CPeerSilence::Clock::time_point m_lastArrivalsLook{};
    std::atomic<SessionEnd> m_endCause{SessionEnd::None};
    std::atomic<bool> m_bRestartAsked{false};
    std::atomic<bool> m_bRestartCutDownload{false};
    std::vector<std::uint8_t> m_payload;

    // Last, so that its thread ends before any member it uses goes.
    CPlayCommandQueue m_playCommands;
};
