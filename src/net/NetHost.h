// What the connection needs of the main window and of the windows it feeds,
// as narrow interfaces, so that the connection can run against a test host.
//
// Threads: the connection calls NetHost from its connect, receive and
// keep-alive threads as well as from the GUI thread. Every call must return
// without waiting for the GUI thread; whatever touches a widget is carried to
// the GUI thread by the implementation (a posted message), in the order the
// calls were made.
#pragma once

#include "net/SearchAnswers.h"
#include "platform/Messages.h"
#include "platform/Types.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Main-window buttons the connection lights, enables or resets.
constexpr int kButtonRecord = 344;
constexpr int kButtonConnect = 360;
constexpr int kButtonLive = 369;
constexpr int kButtonAudio = 378;
// Button states (as the skinned buttons number them).
constexpr int kButtonNormal = 0;
constexpr int kButtonSelected = 1;
constexpr int kButtonDisabled = 3;

// Connection-log records the connection writes: type 2, these subtypes.
constexpr int kLogTypeConnection = 2;
constexpr int kLogConnected = 1;
constexpr int kLogDisconnected = 2;
constexpr int kLogConnectFailed = 4;
// A session that ended as the restart of the recorder the operator confirmed
// (its Reboot, a factory reset, the restart after a firmware upgrade), told
// as that rather than as a failure or a plain disconnect; and a download
// that restart cut, with the download's name where the address goes. Bits
// past the three the first readers knew, which show them with no kind.
constexpr int kLogRebooted = 8;
constexpr int kLogDownloadCut = 16;

// The video grid as the connection's receive thread uses it. Every call may
// come from the receive thread; a repaint is a request that the grid
// coalesces and carries out on the GUI thread.
class VideoGridSink
{
public:
    virtual ~VideoGridSink() = default;
    virtual void SetChannelBlocked(int channel, bool blocked) = 0;
    virtual bool IsChannelBlocked(int channel) const = 0;
    // Active and shown channels := mask; with reset and mask 0 the cells
    // return to their default channels.
    virtual void SetActiveChannels(std::uint32_t mask, bool reset) = 0;
    virtual void Repaint(bool erase) = 0;
    // GUI thread only (the disconnect).
    virtual void LeaveFullScreen() = 0;

    // What the live and playback data path reads (any thread). The channel
    // the grid shows alone (layout 0), -1 when it shows several cells.
    virtual int SingleViewChannel() const { return -1; }
    // Channels whose cells are on the current page.
    virtual std::uint32_t VisibleChannels() const { return 0xFFFF; }
    // Forgets which channels delivered a picture (a stream set starts).
    virtual void ClearReceivedChannels() {}
};

// A worker the connection owns in a slot (decode workers 0-15, the audio
// player 16, the download writer 17). Stop ends it and returns once its
// thread has ended.
class NetWorker
{
public:
    virtual ~NetWorker() = default;
    virtual void Stop() = 0;
};

// An open remote search frame (slot 19). The frame keeps the object alive as
// long as it shows; the connection may still hold it a moment longer, so the
// object must stay safe to call after its window is gone.
class SearchFrameLink
{
public:
    virtual ~SearchFrameLink() = default;
    virtual WndHandle Frame() const = 0;
    // The frame's open archive password prompt, or a null handle.
    virtual WndHandle ArchivePasswordPrompt() const = 0;
    // Lets the frame accept clicks again after an answer or a refusal;
    // `reply` is the message that came (the frame knows from it which of its
    // requests was answered), `reason` a refusal's reason.
    virtual void ClearRequestPending(std::uint16_t reply, int reason = 0) = 0;
    // An empty event list (the frame's day records count becomes 0).
    virtual void ClearDayRecords() = 0;
    // A complete answer, owned from here on; any thread. The frame takes it
    // on the GUI thread and drops an answer it did not ask for.
    virtual void DeliverAnswer(std::unique_ptr<SearchAnswer> answer) { (void)answer; }
    // Whose an answer handed to the frame is: its wait's; a further answer
    // of the question its wait asked, answered already (the newest); or
    // that of a question whose wait was told unanswered or left (late): the
    // frame shows the last two only while it still shows that question.
    enum class AnswerOf
    {
        Wait,
        Again,
        Late,
    };
    // The size of a backup range in KB (TRANS_ON_ACK) that asked `asked`; any thread.
    virtual void DeliverBackupSize(uint32_t kb, AnswerOf of = AnswerOf::Wait,
                                   const COwedAnswers::Asked& asked = {})
    {
        (void)kb, (void)of, (void)asked;
    }
    // A wait of the frame's (`wait`, of `kind`) ended without an answer: its
    // bound passed, or its request never left; any thread.
    virtual void EndWait(COwedAnswers::Kind kind, std::uint32_t wait) { (void)kind, (void)wait; }
    // MB that a refused backup would have left on the download drive.
    virtual int SpaceLeftMB() const { return 0; }
    // The frame's open backup name prompt, or a null handle: the name is for
    // a download of this session, so the session's end closes it.
    virtual WndHandle NamePrompt() const { return WndHandle(); }
};

// Why a session ended when the client did not end it itself (None: the
// operator's Disconnect, Quit, or the session is still up). Recorded by the
// connection where the failure is found, read by the closing notice.
enum class SessionEnd
{
    None,
    NotAnswering,   // the recorder echoed keep-alives and then fell silent
    ConnectionLost, // the network gave up on the connection
    RecorderClosed, // the recorder closed (or reset) the connection
    // The operator confirmed a restart of the recorder (Reboot, the factory
    // reset, the restart after a firmware upgrade): whatever the end looked
    // like, it was that restart.
    RestartAsked,
};

// How a backup download ended, for the operator's closing notice.
// Why a backup transfer ended.
enum class TransferEnd
{
    Completed,      // the recorder's end message
    Stopped,        // the transfer bar's Stop
    Disconnected,   // the operator's Disconnect
    ConnectionLost, // the connection ended under it
    RightWithdrawn, // the user may no longer back up
    Refused,        // the recorder gave up on it
    Failed,         // a file error (its own notice says so)
    NotServed,      // the recorder took its request and sent nothing within the answer bound
    Quit,           // the operator's Quit ended the program
    Shutdown,       // the system ended the program (a signal, the desktop session's end)
    Restarted,      // the operator confirmed a restart of the recorder, which cuts it
    // Not how a transfer ends but how a writer still finishing one is cut
    // when the program will not wait for its disk: its last set stays cut.
    CutByQuitNow,  // the operator's Quit now
    CutByShutdown, // the system's shutdown: its bound, or a second signal
};

struct DownloadSummary
{
    std::string askedName; // the name as typed (may be empty)
    std::string setName;   // the first set's name as made (no folder, no extension)
    std::uint64_t framesWritten = 0;
    std::uint64_t framesDropped = 0; // frames that arrived damaged and were left out
    bool failed = false;             // a file error ended it
    int failure = -1;                // its kind (0 disk full, 1 not creatable, 2 write error)
    TransferEnd end = TransferEnd::Completed;
    std::size_t sets = 0; // file sets made
    // How far they reach: the time (recorder seconds) of the last frame
    // written whole; 0 when none was.
    std::uint32_t reach = 0;
    // Of the pictures written, none is of its cameras and range: it is not
    // complete, whatever the recorder said.
    bool noneOfRange = false;
    // Pictures its stream brought outside its cameras and range, left out.
    std::uint64_t framesOutside = 0;
    // It never asked the recorder for anything (a Backup still waiting for
    // the download drive): it was dropped, nothing was made.
    bool dropped = false;
};

// Where a download's writer reports. A writer finishes on its own thread
// after its session, and possibly after the host that started it, has gone
// (nobody waits for a slow disk): it holds this object, shared, never the
// host. An implementation refers to nothing that may end before it: the
// main window by its handle (a post to a closed window is dropped), a store
// it shares with whoever reads it.
class DownloadReports
{
public:
    virtual ~DownloadReports() = default;
    // WM_TRANSFER_START, _PROGRESS or _END of download `serial` (its lParam)
    // to the main window; any thread.
    virtual void PostTransfer(UINT msg, WPARAM wParam, std::uint32_t serial) = 0;
    // The download has ended and its files are closed; any thread.
    virtual void DownloadClosed(const DownloadSummary& summary) = 0;
};

class NetHost
{
public:
    virtual ~NetHost() = default;

    // The main window: target of notifications and of the connection's other
    // messages to it.
    virtual WndHandle MainWindow() const = 0;
    // Posts a message to any window (a post to a closed window is dropped).
    virtual void PostMessageTo(WndHandle target, UINT msg, WPARAM wParam, LPARAM lParam) = 0;
    // Posts WM_NOTIFY_EVENT to the main window with lParam = code << 16 | sub;
    // wParam is `owner` (the window the box belongs to), or the main window.
    virtual void PostNotify(LPARAM lParam, WndHandle owner = WndHandle()) = 0;

    // The main window is to run its Disconnect for connection `session`
    // (ignored when another connection has replaced it meanwhile).
    virtual void RequestDisconnect(std::uint32_t session) = 0;
    // The recorder did not end a stopped download's stream within the
    // answer bound, and that stream goes on coming or a next download is to
    // be asked: session `session` is to be renewed (CNetClient::BeginRenewal)
    // once no window the operator works in would close with it. Any thread;
    // ignored when another connection has replaced that one meanwhile.
    virtual void RequestRenewal(std::uint32_t session) { (void)session; }
    // The plain message box of the hello's model checks; never waits for it.
    virtual void ShowPlainMessage(const std::string& text) = 0;

    // The hello time-out: on expiry the main window reports "No response to
    // hello!" and disconnects. Start and kill come from any thread and take
    // effect in the order they were made.
    virtual void StartHelloTimer(std::chrono::milliseconds timeout) = 0;
    virtual void KillHelloTimer() = 0;

    // A connection-log record; user and address as the connection holds them.
    virtual void WriteConnectLog(int type, int subtype, const std::string& user,
                                 const std::string& address) = 0;

    // A main-window button's skin state (kButton... ids and states).
    virtual void SetButtonState(int buttonId, int state) = 0;

    virtual bool IsLocalPlaybackRunning() const = 0;
    virtual bool HasSoundDevice() const = 0;
    // Live view for every channel, asked once the hello is accepted, for
    // connection `session` (dropped when that session has ended or another
    // connection has replaced it by the time the main window gets to it).
    virtual void RequestLiveStart(std::uint32_t session) = 0;
    // The main window's channel whose audio is played (-1 none).
    virtual void SetAudioChannel(int channel) = 0;

    // The main window's open password prompt, or a null handle.
    virtual WndHandle PasswordPrompt() const = 0;
    // GUI thread (the disconnect): the main window's open question whose
    // answer acts on this session (restart the recorder, reset its setup,
    // send the setup again), or a null handle. The disconnect closes it.
    virtual WndHandle SessionQuestion() const { return WndHandle(); }
    // Closes the PTZ direction panel the way its toggle button does: mode 0
    // pan/tilt, 1 zoom.
    virtual void ClosePtzPanel(int mode) = 0;

    // The video grid, or null before it exists.
    virtual VideoGridSink* VideoGrid() = 0;

    // GUI-side effects after live view or remote playback stopped (buttons,
    // grid layout and view mode); carried to the GUI thread by the host.
    virtual void OnLiveStopped() = 0;
    virtual void OnRemotePlayStopped() = 0;

    // The audio player of the connection's live (or remote-playback) audio,
    // or null when the PC has no sound output. The receive thread feeds it
    // through IAudioWorker (net/DecodeQueue.h); a player that is not one gets
    // no blocks.
    virtual std::unique_ptr<NetWorker> CreateAudioPlayer(bool live) = 0;

    // --- Live view and remote playback (the defaults show nothing) --------
    // GUI-side effects as live view (view mode 1) or remote playback (2)
    // starts: the grid's view mode, the layout for the recorder's channel
    // count with its split button lit and the others normal, the page counts
    // per layout; for playback also the playback buttons and the playback
    // clock. Carried to the GUI thread by the host.
    virtual void OnStreamStarting(int viewMode, int layout, int splitButton,
                                  const std::array<int, 15>& pageCounts)
    {
        (void)viewMode;
        (void)layout;
        (void)splitButton;
        (void)pageCounts;
    }
    // The time the playback clock shows (recorder seconds); any thread.
    virtual void SetPlaybackClockTime(std::uint32_t time) { (void)time; }
    // Whether a Play or the setup image waits for the recorder's answer, or
    // live view for the download's drive, has changed, or a Play waiting its
    // turn counts a second down; any thread (the host carries it to the GUI
    // thread and reads there what waits now: CNetClient::PlayWaits,
    // SecondsWaiting, SetupImageWaits, LiveWaitsForDrive).
    virtual void OnRecorderWaitsChanged() {}

    // What the download writers of this host's sessions report into (see
    // DownloadReports); asked as a download starts. The default tells
    // nobody.
    virtual std::shared_ptr<DownloadReports> WriterReports();
};
