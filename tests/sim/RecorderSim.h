// A recorder on loopback for tests and the demo: a TCP server that speaks the
// recorder's side of the wire protocol, records every message it receives and
// answers or pushes what a test asks for.
//
// The simulator is written from the protocol, not from the client: its header
// codec and record builders are its own, so a fault in the client's framing
// shows up as a mismatch instead of cancelling out.
//
// Extending it: every received message goes to the handler registered for its
// id (SetHandler); the default table answers HELLO, ALIVE_REQ, REC_ON_REQ,
// REC_OFF_REQ, REBOOT_REQ and DVR_TIME_REQ. Hooks run after the hello answer
// (OnHello), on each connection (OnConnect) and when a session ends
// (OnSessionEnd). Later message families (live data, playback, setup image,
// search, backup, firmware, PTZ) add handlers and builders in their own files
// of this library.
//
// Sessions come one after another, as on the recorder: when one ends (the
// client's BYE48, a close or a reset from either side) the simulator takes
// the next connection and serves it with the same handlers and state. While
// a session runs, a further connection is closed at once. A test that wants
// the recorder gone after its first session sets Config::sessionLimit.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace k5sim {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

// Message ids the simulator itself uses (the client's names).
namespace id {
constexpr std::uint16_t HELLO = 1, BYE48 = 4, HELLO48_ACK = 5, LIVE_REQ = 16, LIVE_STOP = 20;
constexpr std::uint16_t REC_ON_REQ = 32, REC_ON_ACK = 33, REC_ON_NACK = 34;
constexpr std::uint16_t REC_OFF_REQ = 35, REC_OFF_ACK = 36, REC_OFF_NACK = 37;
constexpr std::uint16_t RPLAY_STOP = 55, TRANS_OFF_REQ = 102;
constexpr std::uint16_t DST_INFO = 125, DVR_TIME_REQ = 126, DVR_TIME_ACK = 127;
constexpr std::uint16_t NETLIVE_CH_CHANGE = 153, SYS_ETC_INFO_EX = 24;
constexpr std::uint16_t REC_STATUS = 256, MSG_257 = 257, DB_CHANGE = 258, SYS_ETC_INFO = 259;
constexpr std::uint16_t RIGHT_CHANGE = 270, CAM_INFO_CHANGE = 352;
constexpr std::uint16_t REBOOT_REQ = 342, REBOOT_ACK = 343, REBOOT_NACK = 344;
constexpr std::uint16_t ALIVE_REQ = 511;
} // namespace id

// One message as it went over the wire.
struct Message
{
    std::uint16_t id = 0;
    std::uint8_t sub = 0;
    std::uint16_t flags = 0;
    std::uint16_t length = 0; // as the header declared it
    Bytes header;             // the 16 bytes as they came
    Bytes payload;
    Clock::time_point time;
};

// The 16-byte header: word 0 = id << 7 | sub, word 1 = flags << 16 | length,
// words 2 and 3 zero; each word big-endian.
Bytes EncodeHeader(std::uint16_t msgId, std::uint16_t length, std::uint16_t flags = 0, std::uint8_t sub = 0);
Bytes EncodeMessage(std::uint16_t msgId, const Bytes& payload, std::uint16_t flags = 0, std::uint8_t sub = 0);
void PutBE32(Bytes& out, std::size_t offset, std::uint32_t value);
std::uint32_t GetBE32(const Bytes& in, std::size_t offset);
Bytes BE32(std::uint32_t value);

// The hello answer.
struct HelloConfig
{
    enum class Reply
    {
        Answer,
        NoAnswer
    };
    Reply reply = Reply::Answer;
    std::size_t length = 768; // another length sends that many bytes of the record
    std::uint8_t protocolMajor = 1, protocolMinor = 0;
    std::uint8_t productNumber = 4; // only 4 is served
    std::uint8_t productMajor = 2, productMinor = 0;
    std::uint8_t frontVersion = 1;
    std::uint8_t channelNum = 16;
    std::uint8_t account = 0;
    std::array<std::uint8_t, 6> mac{{0x00, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F}};
    std::uint8_t subMajor = 0, subMinor = 0;
    std::uint8_t flags = 0x01;
    std::uint8_t flags2 = 0x04; // bit 2: the served model
    // Firmware components as received (entry order of the record), up to 20.
    std::vector<std::pair<std::string, std::uint32_t>> firmware{
        {"boot", 1199145600u},  {"kernel", 1199232000u}, {"app", 1199318400u},
        {"front", 1199404800u}, {"fpga", 1199491200u},   {"font", 1199577600u}};
};
Bytes BuildHello(const HelloConfig& config);

// One user row of the rights table.
struct UserRow
{
    std::string name;
    std::string password;
    std::uint8_t level = 1;
    std::array<std::uint8_t, 8> rights{
        {1, 1, 1, 1, 1, 1, 1, 1}}; // stop rec, setup, search, backup, PTZ, hidden, admission, reboot
};
Bytes BuildRightChange(const std::vector<UserRow>& users);

struct DbChangeConfig
{
    std::array<std::uint8_t, 16> hidden{};
    std::array<std::string, 16> cameraNames{};
    std::uint8_t audioChannel = 0;
    std::string archivePass; // up to 8 bytes, unterminated when it fills them
    std::uint32_t head = 0;
    bool fullNames = false; // fill all 32 bytes of every name (no terminator)
};
Bytes BuildDbChange(const DbChangeConfig& config);
// [user][channel], 1 = may watch live.
Bytes BuildNetliveChChange(const std::array<std::array<std::uint8_t, 16>, 8>& allowed);
Bytes BuildRecStatus(std::uint32_t status, std::uint32_t state);
Bytes Filled(std::size_t size, std::uint8_t seed);
// DST_INFO: a count word, then 100 preset rules of 12 bytes (start month,
// week, weekday, hour, minute, the end's five, two spare); `rules` fill the
// first presets.
Bytes BuildDstInfo(const std::vector<std::array<std::uint8_t, 12>>& rules);
// SYS_ETC_INFO (320 bytes): language ids by entry (0 = empty entry), the
// protocol pairs left zero.
Bytes BuildSysEtcInfo(const std::vector<std::uint8_t>& languageIds);
// SYS_ETC_INFO_EX (3200 bytes): language names by entry, 16 bytes each (an
// empty name leaves a gap; a 16-character name fills its slot unterminated).
Bytes BuildSysEtcInfoEx(
    const std::vector<std::string>& languageNames); // a record of a given size with recognisable bytes

class RecorderSim
{
public:
    struct Config
    {
        std::uint16_t port = 0; // 0: any free port
        HelloConfig hello;
        bool answerAlive = true; // echo ALIVE_REQ
        std::uint32_t recorderTime = 1199145600u;
        bool answerTime = true;        // false: DVR_TIME_REQ goes unanswered
        std::int32_t recOnValue = 49;  // REC_ON_ACK payload
        std::int32_t recOffValue = 50; // REC_OFF_ACK payload
        bool closeOnBye = true;        // the recorder closes after the client's BYE48
        // The send buffer of each session's socket (0: the system's own,
        // which grows); a recorder's is small.
        int sendBuffer = 0;
        // Sessions served before the simulator stops listening (further
        // connections are refused); 0: no limit.
        std::size_t sessionLimit = 0;
        // The recorder's clock in recorder seconds (its local wall clock read
        // as UTC); unset: `recorderTime`, standing still. DVR_TIME_REQ and
        // live pictures read it.
        std::function<std::uint32_t()> clock;
        // After REBOOT_REQ the recorder acknowledges, says it is restarting
        // (BYE48 reason 36), closes the session and refuses connections for
        // this long before it takes the next one.
        std::chrono::milliseconds rebootDowntime{4000};
        // How long the recorder's end lets its sent data go unacknowledged
        // before it gives the connection up (its own dead-peer detection);
        // 0: the system's default of many minutes.
        std::chrono::milliseconds deadPeerLimit{0};
        // Requests of a session before its HELLO48_ACK went out are read and
        // recorded but not answered, as by a recorder that has not yet taken
        // the login.
        bool ignoreBeforeLogin = false;
    };
    using Handler = std::function<void(RecorderSim&, const Message&)>;
    using Hook = std::function<void(RecorderSim&)>;

    RecorderSim();
    explicit RecorderSim(const Config& config);
    ~RecorderSim();
    RecorderSim(const RecorderSim&) = delete;
    RecorderSim& operator=(const RecorderSim&) = delete;

    // Listens on 127.0.0.1; false when the port cannot be bound.
    bool Start();
    void Stop();
    std::uint16_t Port() const { return m_port; }
    Config& Settings() { return m_config; }

    // Script and hooks. Set before the client connects.
    void SetHandler(std::uint16_t msgId, Handler handler);
    // Answers every `requestId` with `nackId` carrying `reason`.
    void Refuse(std::uint16_t requestId, std::uint16_t nackId, std::int32_t reason);
    // A recorder that takes every `requestId` and says nothing (`leave`
    // false: answers again): each is recorded, and kept for AnswerLeftOut.
    void LeaveUnanswered(std::uint16_t requestId, bool leave = true);
    // Answers now, late, the `requestId`s left unanswered so far (by
    // LeaveUnanswered or a plan's Hold); with a `count`, only the first
    // `count` of them, in the order they came (those still to come are left
    // unanswered as before).
    void AnswerLeftOut(std::uint16_t requestId);
    void AnswerLeftOut(std::uint16_t requestId, std::size_t count);
    // How the recorder answers each of the next `requestId`s, one step per
    // request in the order they come (after the plan, as usual): Answer as
    // usual; Drop, taken and never answered; Hold, kept for AnswerLeftOut;
    // Twice, answered two times over; Delay, answered after PlanDelay.
    enum class Reply
    {
        Answer,
        Drop,
        Hold,
        Twice,
        Delay,
    };
    // `delays`, where given, is each Delay step's own delay (zero: PlanDelay's).
    // Delayed answers keep the order their requests came in, as a recorder's do.
    void PlanReplies(std::uint16_t requestId, std::vector<Reply> plan,
                     std::vector<std::chrono::milliseconds> delays = {});
    void PlanDelay(std::chrono::milliseconds delay);
    // `cancelId` withdraws the `requestId`s kept unanswered so far: they are
    // never answered (as a recorder may treat a calculation cancelled).
    void WithdrawOn(std::uint16_t cancelId, std::uint16_t requestId);
    // Requests of `requestId` that plans dropped or cancels withdrew.
    std::size_t Withdrawn(std::uint16_t requestId) const;
    void OnHello(Hook hook); // after HELLO48_ACK went out
    // While held, a HELLO is recorded and kept unanswered (whatever
    // Config::hello says) until AnswerHeldHello answers it: nothing else
    // answers a held login.
    void HoldHellos(bool hold);
    // Answers the session's held HELLO as the recorder would (the login
    // check, HELLO48_ACK, the hello hook), waiting for one to be held; false
    // when none was held in time, the login was refused or the client has gone.
    bool AnswerHeldHello(std::chrono::milliseconds timeout = std::chrono::seconds(60));
    void OnConnect(Hook hook); // as a client is accepted
    // After a session's reading ended and its connection was released, on
    // the session's thread: what one session started stops here. One hook
    // per owner; a null hook removes the owner's (waiting for it if it runs).
    // A hook must not set hooks itself.
    void OnSessionEnd(const void* owner, Hook hook);

    // The recorder's clock now (Config::clock, else Config::recorderTime).
    std::uint32_t Now() const;
    // Checks the HELLO's user and password (as sent: lower-cased); a refused
    // login is told with BYE48 reason 33 and closed. Unset: any login.
    using LoginCheck = std::function<bool(const std::string& user, const std::string& password)>;
    void SetLoginCheck(LoginCheck check);
    // Refused logins so far.
    std::size_t LoginsRefused() const;

    // Pushes to the connected client; false when none is connected.
    bool Send(std::uint16_t msgId, const Bytes& payload = Bytes(), std::uint16_t flags = 0,
              std::uint8_t sub = 0);
    bool SendReason(std::uint16_t msgId, std::int32_t reason);
    bool SendBye(std::int32_t reason) { return SendReason(id::BYE48, reason); }
    bool SendRaw(const Bytes& bytes);
    // The same, only while the client is the one of `session` (its number
    // in Connections()): a stream's bytes never reach the next client.
    bool SendRawIn(std::size_t session, const Bytes& bytes);
    // A message whose header declares `declared` bytes while `payload` follows.
    bool SendDeclared(std::uint16_t msgId, std::uint16_t declared, const Bytes& payload);
    // Faults: close at once; send the first `cut` bytes of a message and close.
    void CloseClient();
    // The recorder resets the connection: the client sees a reset instead of
    // an orderly close.
    void ResetClient();
    bool SendCutAndClose(std::uint16_t msgId, const Bytes& payload, std::size_t cut);
    // The first `cut` bytes of a message, and then Freeze: nothing may come
    // between them.
    bool SendCutAndFreeze(std::uint16_t msgId, const Bytes& payload, std::size_t cut);
    // The recorder's program stops while its network stack still answers:
    // until the session ends nothing more is sent, and what arrives is
    // recorded but never answered.
    void Hang();
    // The recorder's program is stopped whole (kill -STOP): as Hang, and
    // nothing more is read either, so what the client sends fills the
    // system's buffers; until the simulator stops or the client resets.
    void Freeze();
    // When the simulator last began to send anything (the steady clock): a
    // client cannot hear a silence that starts before it.
    std::chrono::steady_clock::time_point LastSendBegan() const;

    // What arrived.
    std::vector<Message> Received() const;
    std::size_t Count(std::uint16_t msgId) const;
    std::vector<Message> ReceivedOf(std::uint16_t msgId) const;
    void ClearReceived();
    bool WaitFor(const std::function<bool(const std::vector<Message>&)>& predicate,
                 std::chrono::milliseconds timeout = std::chrono::seconds(60));
    bool WaitForCount(std::uint16_t msgId, std::size_t count,
                      std::chrono::milliseconds timeout = std::chrono::seconds(60));
    // A client has connected (count so far >= n).
    bool WaitForConnections(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(60));
    // The current client's end is closed.
    bool WaitForClientGone(std::chrono::milliseconds timeout = std::chrono::seconds(60));
    // Sessions whose reading has ended (the client closed, or we did).
    bool WaitForSessionsEnded(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(60));
    // The recorder listens (again, after a reboot's downtime).
    bool WaitForUp(std::chrono::milliseconds timeout = std::chrono::seconds(60));
    bool ClientConnected() const;
    std::size_t Connections() const;
    // Connections closed at once because a session was running.
    std::size_t Turned() const;

private:
    void AcceptLoop();
    void SessionLoop(int fd);
    void Dispatch(const Message& message);
    void InstallDefaults();
    bool AnswerHello(const Message& m);
    bool SendLocked(const Bytes& bytes, std::size_t session = 0);
    void DropClient(bool reset = false);
    void JoinEndedSessions();
    void Reboot();
    // Closes the listener until the reboot's downtime has passed or the
    // simulator stops; false when it stops.
    bool StayDown();
    bool Listen();

    Config m_config;
    std::uint16_t m_port = 0;
    int m_listenFd = -1;
    int m_wakeFd = -1;
    int m_rebootFd = -1; // wakes the accept loop to go down for a reboot
    bool m_down = false; // the listener is closed for a reboot
    // Reboots that have closed the listener: a reboot of a moment may be up
    // again before its caller looks, and must still be seen to have gone down.
    std::uint64_t m_nWentDown = 0;
    Clock::time_point m_upAgain;
    LoginCheck m_loginCheck;
    std::size_t m_loginsRefused = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_hung{false};
    std::atomic<bool> m_frozen{false};
    std::atomic<std::chrono::steady_clock::rep> m_lastSendBegan{0};
    std::thread m_acceptThread;
    std::vector<std::thread> m_sessionThreads;

    mutable std::mutex m_lock; // records, client fd, handlers
    std::condition_variable m_changed;
    int m_clientFd = -1;
    bool m_loggedIn = false; // the current session's HELLO48_ACK went out
    bool m_holdHellos = false;
    std::optional<Message> m_heldHello; // the current session's, while held
    std::size_t m_connections = 0;
    std::size_t m_sessionsEnded = 0;
    std::size_t m_turned = 0;
    std::mutex m_sessionEndLock; // the session-end hooks, and held while they run
    std::map<const void*, Hook> m_onSessionEnd;
    std::vector<Message> m_received;
    std::map<std::uint16_t, Handler> m_handlers;
    // Handlers running on session threads, by message id: replacing or
    // removing a handler waits for them, so the object a handler belongs to
    // can be destroyed right after it removed its handlers.
    std::map<std::uint16_t, int> m_running;
    std::condition_variable m_handlerIdle;
    // The requests left unanswered, by message id, with those kept so far.
    std::map<std::uint16_t, std::vector<Message>> m_leftOut;
    // Reply plans and what they hold, by message id.
    std::map<std::uint16_t, std::vector<Reply>> m_plans;
    std::map<std::uint16_t, std::vector<std::chrono::milliseconds>> m_planDelays;
    std::map<std::uint16_t, std::vector<Message>> m_planHeld;
    std::map<std::uint16_t, std::size_t> m_withdrawn;
    std::map<std::uint16_t, std::uint16_t> m_withdrawOn; // cancel id -> request id
    std::chrono::milliseconds m_planDelay{200};
    // Requests answered after the plan's delay: due time and message.
    std::vector<std::pair<Clock::time_point, Message>> m_delayed;
    Clock::time_point m_lastDelayed{};
    std::thread m_delayThread;
    void DelayLoop();
    // Runs the handler of `message` (the plan already applied).
    void RunHandler(const Message& message);
    Hook m_onHello;
    Hook m_onConnect;
    std::mutex m_sendLock;
};

// What a recorder set up for one operator sends at hello: `user` logged in
// with every right, and every account allowed to watch every channel live.
void GrantOperator(RecorderSim& sim, const std::string& user, const std::string& password);

// Two login texts name the same: the client sends user and password
// lower-cased, so letter case does not count.
bool SameLogin(const std::string& a, const std::string& b);

// The machine's local wall clock read as UTC seconds: the clock of a
// recorder set to this machine's time zone.
std::uint32_t LocalWallClock();

} // namespace k5sim
