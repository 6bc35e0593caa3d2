// Notifications: every subsystem reports refusals, errors, results and
// confirmations by posting WM_NOTIFY_EVENT (lParam = code << 16 | sub-code,
// wParam = the window the box belongs to) to the main window. This file holds
// the code table as a pure function, the line formatting and widths, and the
// handler that runs one box at a time and acts on the button pressed through
// a narrow host interface that the main window implements.
#pragma once

#include "net/NetHost.h"
#include "platform/Messages.h"
#include "platform/Types.h"

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QWidget;

constexpr UINT WM_NOTIFY_EVENT = WM_USER + 20006;

enum NotifyCode : int
{
    NOTIFY_CONNECTED = 0, // the connect thread could not create its socket
    NOTIFY_CONNECT_FAILED = 1,
    NOTIFY_DISCONNECTED = 2,
    NOTIFY_BYE = 3,
    NOTIFY_NO_DATA = 4,
    NOTIFY_LIVE_REC_NACK = 5,
    NOTIFY_NACK = 6,
    NOTIFY_DB_UPDATE_NACK = 7,
    NOTIFY_FW_UPGRADE = 8,
    NOTIFY_DB_CRC_ERROR = 9,
    NOTIFY_DB_UPDATED = 10,
    NOTIFY_FW_IMAGES = 11,
    NOTIFY_ALISTEN_NACK = 12,
    NOTIFY_BACKUP_SIZE = 13,
    NOTIFY_DB_INIT = 14,
    NOTIFY_NO_PERMISSION = 15,
    NOTIFY_FACTORY_RESET = 16,
    NOTIFY_NO_LOCAL_DATA = 17,
    NOTIFY_VERSION = 19,
    NOTIFY_REBOOT = 20,
    // A local file could not be written. Sub-codes 0-2 stop a download (disk
    // full, folder or file not creatable, other write error), 3-5 the same
    // for a still picture; what was written before stays on disk. Sub-code 6:
    // the local settings confirmed with OK could not be saved (they hold
    // until the program ends).
    NOTIFY_WRITE_FAILED = 21,
    // A backup download has ended: complete under its set's name, or stopped
    // (by Stop, Disconnect, the connection's end, a rights change, the
    // recorder) with what was kept; and the damaged frames left out.
    NOTIFY_DOWNLOAD_CLOSED = 22,
    // The settings store read as damaged at start: what went back to its
    // default and where the damaged file was kept.
    NOTIFY_SETTINGS_DAMAGED = 23,
    // Download ends an earlier run could tell only on the standard error
    // (no box could be shown at its end), kept for this run to tell.
    NOTIFY_EARLIER_DOWNLOAD_ENDS = 24,
    // The session ended under the remote setup window while its image held
    // changes not yet sent.
    NOTIFY_SETUP_NOT_SENT = 30,
    // The session ended under a firmware upload: which component, how much
    // of its image went, and that the recorder may keep its old firmware.
    NOTIFY_FIRMWARE_CUT = 31,
    // A local Play met the end of a set cut short: where its pictures end,
    // and whether play goes on (from when) or nothing follows. The main
    // window shows in a box only a Play that nothing follows (a playback's
    // line tells the rest as play goes on); each is a notice of its own.
    NOTIFY_PLAY_CUT = 32,
    // What the operator waited for (a list, a size, the status, the setup
    // image, a Play) was refused for a reason without a text of its own: the
    // sub-code is the reason.
    NOTIFY_REFUSED_UNLISTED = 33,
    // A log's Print made nothing: sub-code 0 no printer is set up, 1 the
    // printer refused a page (what it took of the printout is all it gets).
    NOTIFY_PRINT_FAILED = 34,
    // The setup image: a command pressed while its fetch waits for the
    // recorder, which then waits with it (sub 0); the window opened on the
    // image of a fetch given up, come late (sub 1).
    NOTIFY_SETUP_IMAGE = 35,
};

enum WriteFailedSub : int
{
    WRITE_FAILED_DOWNLOAD_DISK_FULL = 0,
    WRITE_FAILED_DOWNLOAD_NOT_CREATABLE = 1,
    WRITE_FAILED_DOWNLOAD_WRITE_ERROR = 2,
    WRITE_FAILED_PICTURE_DISK_FULL = 3,
    WRITE_FAILED_PICTURE_NOT_CREATABLE = 4,
    WRITE_FAILED_PICTURE_WRITE_ERROR = 5,
    WRITE_FAILED_SETTINGS = 6,
    // A Save that took no picture of a camera whose earlier one still waits
    // for a folder that does not answer; and that lateness itself, told
    // while those pictures wait.
    WRITE_FAILED_PICTURE_NO_ANSWER = 7,
    WRITE_FAILED_PICTURES_WAIT = 8,
};

constexpr LPARAM MakeNotifyParam(int code, int sub)
{
    return static_cast<LPARAM>(((static_cast<std::uint32_t>(code) & 0xFFFF) << 16) |
                               (static_cast<std::uint32_t>(sub) & 0xFFFF));
}
constexpr int NotifyCodeOf(LPARAM lParam)
{
    return static_cast<int>((static_cast<std::uint32_t>(lParam) >> 16) & 0xFFFF);
}
constexpr int NotifySubOf(LPARAM lParam)
{
    return static_cast<int>(static_cast<std::uint32_t>(lParam) & 0xFFFF);
}

// Box buttons, as CSkinMessageDlg's button mode.
enum NotifyButtons : int
{
    NOTIFY_BUTTONS_OK_CANCEL = 0,
    NOTIFY_BUTTONS_OK = 1,
    NOTIFY_BUTTONS_CANCEL = 2,
};

// How one line's text is made.
enum class NotifyLineKind
{
    Text,         // string-table text `id`
    Literal,      // `literal` as it stands
    ConnectError, // "Connect Error Code = %d" with value[0]
    GByte,        // "%s : %6.1f GByte", text `id` and value[0] MByte / 1024.0
    Version,      // " %d.%d.%d.%d" with value[0..3]
    FileName,     // `literal`, a name in the local 8-bit encoding
    Count,        // "%s %d", text `id` and value[0]
    WithName,     // text `id` with `literal` (local 8-bit) for "%1"
    WithCounts,   // text `id` with value[0] and value[1] for "%1" and "%2"
    NamedCount,   // text `id` with %1 = that name and %2 = value[0]
    // Text `id` with %1 = that name, %2 = the wall time of value[1] (recorder
    // seconds, "hh:mm:ss") and %3 = value[0].
    NamedReach,
    // Text `id` with %1 = that name and %2 = the wall time of value[0].
    NamedTime,
    // Text `id` with %1 = the wall time of value[0].
    AtTime,
};

struct NotifyLine
{
    NotifyLineKind kind = NotifyLineKind::Text;
    int id = 0;
    const char* literal = nullptr;
    std::array<std::int64_t, 4> value{};
    bool fixedFactor = false; // measured x 1.2 whatever the user's language
    // A line that may hold a long path or list: shortened in its middle to
    // what the box can show, so that its start and its end stay readable.
    bool fit = false;
    // A line whose every word counts (the settings a damaged file lost, a
    // path the operator must find): shown whole, broken between words (a
    // path between its folders) onto as many rows as it needs; the box
    // grows to hold them.
    bool wrap = false;
    // A paragraph of its own after the line's text: text `thenId` with
    // `thenLiteral` (local 8-bit) for its "%1"; 0 for none.
    int thenId = 0;
    const char* thenLiteral = nullptr;
};

// What the handler does once the box is over.
enum class NotifyAfter
{
    None,
    NoDataChoice,     // OK: open the remote search; Cancel: drop the play hand-over and the lists
    ResendDbUpdate,   // OK, still logged in: DB_UPDATE_REQ again
    OfferReboot,      // OK, still logged in: REBOOT_REQ with the right, else NOTIFY_NO_PERMISSION
    FirmwareDialog,   // OK, logged in, no setup exchange: run the firmware dialog; then, connected, delete it
    SendDbInit,       // OK, still logged in: DB_INIT_REQ
    RebootPrompt,     // no box: ask the login password, then confirm the reboot
    PostNoPermission, // no box: post NOTIFY_NO_PERMISSION
};

struct NotifyBox
{
    int lineCount = 0; // 0: nothing is shown
    std::array<NotifyLine, 3> lines{};
    int buttons = NOTIFY_BUTTONS_OK;
    NotifyAfter after = NotifyAfter::None;
    bool clearTransNack = false; // the two stored sizes are used up by this box
    // A question whose answer acts on the session: the session's end closes
    // it (as Cancel) instead of leaving it answerable.
    bool asksSession = false;
    // Says that still pictures wait: their end closes it.
    bool stillsWait = false;
};

// What ending the session or the program would end now: the download that
// runs, or a Backup that waits for the drive, by its name (empty while it
// has none yet); or nothing.
struct DownloadAtStake
{
    enum Kind
    {
        Nothing,
        Running,
        Waiting,
    } kind = Nothing;
    std::string name;

    bool operator==(const DownloadAtStake&) const = default;
};

// The one report of a Save of still pictures, kept until the next Save.
struct StillSaveReport
{
    int asked = 0;      // pictures the Save asked for
    int failed = 0;     // of them, not written
    std::string saved;  // the cameras whose pictures were written ("1-3, 5"), or empty
    std::string folder; // where they were to go
    // Its pictures wait past the bound of work aside: the folder does not
    // answer (cleared once they are all done).
    bool waiting = false;
};

// The facts the table reads. The host takes a fresh snapshot whenever asked,
// so "still logged in" after a modal run sees the state of that moment.
struct NotifyState
{
    bool connected = false; // a connection object exists
    // ... and its session has not ended: the notice of an earlier session's
    // end, handled only after this one began, is not about it.
    bool sessionRunning = false;
    bool loggedIn = false;
    bool dbBusy = false;                // a setup-database exchange is running
    bool rebootRight = false;           // the logged-in user may reboot the recorder
    bool playHandOverActive = false;    // the search hand-over block holds a request
    DownloadAtStake atStake;            // what the session's or the program's end would cut
    std::int32_t transNackNeededMB = 0; // the two stored size words, MByte
    std::int32_t transNackFreeMB = 0;
    std::array<std::uint16_t, 4> version{};
    std::string loginPassword;         // compared without letter case
    std::string skippedSet;            // the first downloaded set left out (NOTIFY_NO_LOCAL_DATA 1)
    int skippedCount = 1;              // how many sets that scan left out
    std::string skippedMissing;        // the files of the first that cannot be found
    std::string cutSet;                // the first set never closed (NOTIFY_NO_LOCAL_DATA 2)
    int cutCount = 1;                  // how many such sets that scan read as far as they were whole
    bool cutAgain = false;             // others were told before: cutSet is the first cut since
    std::string downloadName;          // the last download's set name (NOTIFY_DOWNLOAD_CLOSED)
    std::uint64_t downloadDropped = 0; // and its frames left out
    std::string downloadFolder;        // where downloads are written
    StillSaveReport stills;            // the last Save of still pictures
    std::string settingsReset;         // the settings a damaged store reset, named
    std::string settingsKeptAs;        // the damaged store's copy, empty when none
    bool settingsRepaired = false;     // and the store was written anew without the damage
    std::string earlierDownloadEnds;   // an earlier run's ends not told in a box, one a line
    std::string settingsFolder;        // the data folder now used, when it went back to its default
    TransferEnd downloadEnd = TransferEnd::Completed; // and why it ended
    int downloadFailure = -1;         // with Failed: 0 disk full, 1 not creatable, 2 write error
    std::size_t downloadSets = 0;     // and the file sets it made
    std::uint64_t downloadFrames = 0; // and the pictures they hold
    std::uint32_t downloadReach = 0;  // and the time its last frame written whole reaches (0: none)
    bool downloadNoneOfRange = false; // and none of them is of its range and cameras
    // And the pictures its stream brought outside its cameras and range,
    // left out.
    std::uint64_t downloadOutside = 0;
    bool downloadBackupDropped = false; // a Backup dropped before it asked anything
    // Why the last session ended, when the client did not end it itself.
    SessionEnd sessionEnd = SessionEnd::None;
    // The operator confirmed a restart of the recorder in the session (the
    // one that runs, else the last), and that restart cut a download, whose
    // own notice names it.
    bool restartAsked = false;
    bool restartCutDownload = false;
    // The firmware upload the last session's end cut: its component, the
    // part of the image sent (percent) and the image's size in KB.
    std::string firmwareCutName;
    int firmwareCutPercent = 0;
    std::int64_t firmwareCutKB = 0;
    // The cut set a local Play met the end of (NOTIFY_PLAY_CUT), the last
    // time it holds a picture of, and then: 0 play stands there, 1 it goes
    // on from playCutFrom, 2 nothing follows.
    std::string playCutSet;
    std::uint32_t playCutReach = 0;
    int playCutThen = 0;
    std::uint32_t playCutFrom = 0;
};

// The code table: code and sub-code with the state -> lines, buttons, action.
NotifyBox BuildNotifyBox(int code, int sub, const NotifyState& state);
// The reboot confirmation shown after the password prompt of NOTIFY_REBOOT.
NotifyBox BuildRebootConfirmBox();
// The question asked when a data folder confirmed with OK cannot be
// written: OK keeps it, Cancel goes back to choose another.
NotifyBox BuildUnwritableFolderBox(const std::string& folder, bool noAnswer = false);
// Channel numbers (from 1, ascending) as the notices name them: "1-3, 5".
std::string ChannelRanges(const std::vector<int>& channels);
// The widest a fitted line may be measured, in pixels.
constexpr int kNotifyFitWidth = 290;
// The room a fitted line's label leaves beside its text, in pixels.
constexpr int kNotifyFitMargin = 8;
// `text` shortened in its middle ("...") until `measure` finds it at most
// `width` wide.
template <typename Measure> QString FitNotifyText(const QString& text, int width, Measure&& measure);
// `text` broken into rows that `measure` finds at most `width` wide: after
// a blank (kept at the row's end, so the rows put together give the text
// back), after a '/' or '\\' of a path, and at a line feed (dropped); a word
// wider than a row on its own is broken between its characters.
template <typename Measure> QStringList WrapNotifyText(const QString& text, int width, Measure&& measure);
// The notices that a box shown meanwhile does not swallow: they are told
// once it has returned.
bool IsToldLater(int code);
// Quit's question about what it would end: a download that runs, or a
// Backup that waits for the drive, each by its name when it has one; once
// that has ended while the question was open, that Quit now cuts nothing.
NotifyBox BuildQuitQuestion(const DownloadAtStake& stake);
// A question whose OK restarts the recorder (Reboot, a factory reset, the
// offer after a firmware upgrade), with what the restart cuts: the download
// that runs or the Backup that waits, by name; once one it named has ended
// (`named`), that none runs any more. Nothing added when nothing was at
// stake. A box of three lines folds its last into the second's paragraph.
NotifyBox WithWhatTheRestartCuts(NotifyBox box, const DownloadAtStake& stake, bool named);
// OK on a box with this action restarts the recorder.
bool RestartsTheRecorder(NotifyAfter after);
// A download whose end was the session's end (the operator's Disconnect,
// the connection's end): the session's notice and its are one box.
bool CutBySessionEnd(TransferEnd end);
// That one box: the download's end (`s`'s download facts) with why the
// session ended (`code` NOTIFY_DISCONNECTED with `s.sessionEnd`, or
// NOTIFY_BYE with the recorder's reason `sub`) as its first line's second
// paragraph.
NotifyBox BuildSessionEndWithDownload(int code, int sub, const NotifyState& s);

// The text of one line; string ids are looked up through loadString.
template <typename LoadString> QString FormatNotifyLine(const NotifyLine& line, LoadString&& loadString);
QString FormatNotifyLineWith(const NotifyLine& line, const QString& text);

// Width factor by the user's language id (Japanese 0.9, Korean 1.0, others 1.2).
double NotifyWidthFactor(int languageId);
// The label width of a line: its measured width times the factor, truncated.
int NotifyLineWidth(int measuredWidth, double factor);

// What CSkinMessageDlg shows: the finished texts and widths.
// The width a line of the message box has for its text, in pixels.
inline constexpr int kNotifyLineRoom = 300;

struct MessageBoxContent
{
    int lineCount = 1;
    std::array<QString, 3> text;
    std::array<int, 3> width{};
    int buttonMode = NOTIFY_BUTTONS_OK;
    // Lines shown whole on as many rows as they need (NotifyLine::wrap);
    // their width is the box's.
    std::array<bool, 3> wrap{};
    bool asksSession = false; // the session's end closes the box
    bool stillsWait = false;  // the still pictures' end closes the box
};

// What the handler needs of the main window.
class INotifyHost
{
public:
    virtual ~INotifyHost() = default;

    virtual NotifyState NotifySnapshot() = 0;
    virtual int UserLanguageId() = 0;
    // The string-table text; the default reads the current resource library.
    virtual QString LoadNotifyString(int id);
    // The measured width of a line in pixels; the default uses the box's label font.
    virtual int MeasureNotifyText(const QString& text);
    // Runs the box modally over the sender's window and deletes it before it
    // returns; kNotifyBoxOk or kNotifyBoxCancel.
    virtual int RunNotifyBox(WndHandle sender, const MessageBoxContent& content) = 0;

    virtual void Disconnect() = 0;
    virtual void PostNotifyEvent(int code, int sub) = 0;
    virtual void OpenRemoteSearch() = 0;
    // Zero the hand-over block, free the search answer lists and the log records.
    virtual void ClearSearchHandOver() = 0;
    // Set both stored size words to 0.
    virtual void ClearTransNackInfo() = 0;
    virtual void SendDBUpdateReq() = 0;
    virtual void SendDBInitReq() = 0;
    virtual void SendRebootReq() = 0;
    // The operator's OK on a question that restarts the recorder, before its
    // request goes: the restart is told as his act at once, and cuts the
    // download that runs.
    virtual void RestartConfirmed() {}
    // Runs the firmware dialog of the connection's slot modally.
    virtual void RunFirmwareDialog() = 0;
    // Deletes the firmware dialog of the connection's slot and empties the slot.
    virtual void DeleteFirmwareDialog() = 0;
    // The password prompt; true on OK with the typed text.
    virtual bool RunPasswordPrompt(std::string* typed) = 0;
    // The box shown now shows `content` in place of what it said.
    virtual void ChangeShownBox(const MessageBoxContent& content) { (void)content; }
    // A download notice (NOTIFY_DOWNLOAD_CLOSED) tells the oldest download
    // end not yet told: its facts into `state`, and it counts as told. False
    // when none is left. The default leaves the snapshot's facts.
    virtual bool TakeDownloadEnd(NotifyState& state)
    {
        (void)state;
        return true;
    }
    // A Play's notice of a cut set's end (NOTIFY_PLAY_CUT) tells the oldest
    // such end not yet told: its facts into `state`, and it counts as told.
    // False when none is left.
    virtual bool TakePlayCut(NotifyState& state)
    {
        (void)state;
        return true;
    }
    // The box of NOTIFY_EARLIER_DOWNLOAD_ENDS has been shown: what it told
    // need be kept no longer.
    virtual void EarlierDownloadEndsShown() {}
    // The oldest download end not yet told that the session's end cut
    // (CutBySessionEnd): its facts into `state`, and it counts as told,
    // leaving the others in their order. False when there is none.
    virtual bool TakeSessionCutDownloadEnd(NotifyState& state)
    {
        (void)state;
        return false;
    }
};

// The box's results (the dialog's IDOK and IDCANCEL).
constexpr int kNotifyBoxOk = 1;
constexpr int kNotifyBoxCancel = 2;

// The main window's OnNotifyEvent: one box at a time; a notification that
// arrives while a box is shown is dropped (NOTIFY_DISCONNECTED still
// disconnects, the notices of IsToldLater are shown once the box has
// returned, and a dropped
// NOTIFY_FW_IMAGES still deletes the firmware dialog it was about, so the
// FirmUp button works again).
class CNotifyHandler
{
public:
    explicit CNotifyHandler(INotifyHost& host) : m_host(host) {}

    void OnNotifyEvent(WndHandle sender, int code, int sub);
    // The message-map form: splits lParam. Returns 0.
    LRESULT OnNotifyEventMsg(WPARAM wParam, LPARAM lParam);

    ~CNotifyHandler();

    bool IsBoxShown() const { return m_bBoxShown; }
    // A question of the client's own whose OK ends what runs (Quit), over
    // the main window, one box at a time like the notices (Cancel when one
    // is shown already): its text is `build` of what that would cut now
    // (`named`: it named a download or Backup before), and follows it while
    // it is open.
    using CutQuestion = std::function<NotifyBox(const DownloadAtStake& stake, bool named)>;
    int AskWhatItCuts(const CutQuestion& build);
    // What the session's or the program's end would cut may have changed
    // (a download started or ended, a Backup's wait is over, the session
    // ended): an open question about it says what it cuts now.
    void StakeMayHaveChanged();

    // Texts and widths of a box, as the handler hands them to the host.
    MessageBoxContent MakeContent(const NotifyBox& box, double factor);

private:
    int ShowBox(WndHandle sender, const NotifyBox& box, double factor);
    // Shows the question `build` makes of what an OK would cut, its text
    // following that while it is open. OK counts for the text on the screen:
    // should what it cuts have changed between the text and the click, it is
    // asked anew. Cancel also when the handler went with its window.
    int ShowCuttingQuestion(WndHandle sender, const CutQuestion& build, double factor);
    void RunRebootPrompt(WndHandle sender, double factor);
    // The notices dropped while a box was shown, once none is.
    void ShowPending(double factor);
    // The facts of a notice each of whose boxes tells one of several waiting
    // (a download's end, a Play's cut end) into `state`; false when none
    // waits. True for every other notice.
    bool TakeOneOf(int code, NotifyState& state);
    // The box of notice `code` with the facts in `state`. The session's end
    // and a download it cut are one box, whichever of their notices comes
    // first: the download's facts already kept are taken into the session's
    // notice, and the session's notice waiting is told by the download's.
    // What the shown box tells is noted for what comes while it is open.
    NotifyBox BoxOf(int code, int sub, NotifyState& state);
    // A notice that came while a box is shown and that box can tell too:
    // the box says it (its text changes where it stands). False otherwise.
    bool FoldIntoShownBox(int code, int sub, double factor);

    INotifyHost& m_host;
    bool m_bBoxShown = false;
    // Notices dropped while a box was shown that are told once it returns,
    // in the order they came.
    std::vector<int> m_pending;
    int m_nShownCode = -1; // the code of the box shown
    bool m_bFirmwareRunning = false;
    // While a question about what an OK cuts is open: looks again at it.
    std::function<void()> m_look;
    // What the shown box tells that a notice coming meanwhile may join: a
    // session's end without the download it cut (the notice's code and
    // sub-code), or a download the session's end cut without the end's
    // reason (its facts).
    int m_nShownEndCode = -1;
    int m_nShownEndSub = 0;
    bool m_bShownCutDownload = false;
    NotifyState m_shownDownload;
    // Cleared as the handler goes: a box's own loop may outlive its window.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

template <typename LoadString> QString FormatNotifyLine(const NotifyLine& line, LoadString&& loadString)
{
    const bool usesText = line.kind == NotifyLineKind::Text || line.kind == NotifyLineKind::GByte ||
                          line.kind == NotifyLineKind::Count || line.kind == NotifyLineKind::WithName ||
                          line.kind == NotifyLineKind::WithCounts ||
                          line.kind == NotifyLineKind::NamedCount ||
                          line.kind == NotifyLineKind::NamedReach || line.kind == NotifyLineKind::NamedTime ||
                          line.kind == NotifyLineKind::AtTime;
    QString text = FormatNotifyLineWith(line, usesText ? QString(loadString(line.id)) : QString());
    if (line.thenId != 0)
        text += QLatin1Char('\n') +
                QString(loadString(line.thenId))
                    .replace(QStringLiteral("%1"),
                             QString::fromLocal8Bit(line.thenLiteral ? line.thenLiteral : ""));
    return text;
}

template <typename Measure> QString FitNotifyText(const QString& text, int width, Measure&& measure)
{
    if (measure(text) <= width)
        return text;
    const QString mark = QStringLiteral("...");
    // Characters go from the middle outwards, alternately right and left.
    QString head = text.left(text.size() / 2);
    QString tail = text.mid(text.size() / 2);
    bool fromTail = true;
    while (!head.isEmpty() || !tail.isEmpty()) {
        if ((fromTail && !tail.isEmpty()) || head.isEmpty())
            tail.remove(0, 1);
        else
            head.chop(1);
        fromTail = !fromTail;
        const QString shortened = head + mark + tail;
        if (measure(shortened) <= width)
            return shortened;
    }
    return mark;
}

template <typename Measure> QStringList WrapNotifyText(const QString& text, int width, Measure&& measure)
{
    // What a row shows: its blanks at the end take no room.
    const auto shown = [&measure](const QString& row) {
        qsizetype end = row.size();
        while (end > 0 && row[end - 1] == QLatin1Char(' '))
            --end;
        return measure(row.left(end));
    };
    QStringList rows;
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        // Pieces that end where a row may end.
        QStringList pieces;
        qsizetype start = 0;
        for (qsizetype i = 0; i < paragraph.size(); ++i) {
            const QChar c = paragraph[i];
            const bool breakAfter = c == QLatin1Char('/') || c == QLatin1Char('\\') ||
                                    (c == QLatin1Char(' ') &&
                                     (i + 1 == paragraph.size() || paragraph[i + 1] != QLatin1Char(' ')));
            if (breakAfter) {
                pieces << paragraph.mid(start, i + 1 - start);
                start = i + 1;
            }
        }
        if (start < paragraph.size())
            pieces << paragraph.mid(start);
        QString row;
        for (const QString& piece : pieces) {
            if (shown(row + piece) <= width) {
                row += piece;
                continue;
            }
            if (!row.isEmpty()) {
                rows << row;
                row.clear();
            }
            // A piece wider than a row: as many characters as fit, row after
            // row (at least one, so that a row narrower than a letter ends).
            QString rest = piece;
            const auto oneCharacter = [](const QString& r) {
                return r.size() == 1 || (r.size() == 2 && r[0].isHighSurrogate());
            };
            while (!rest.isEmpty() && !oneCharacter(rest) && shown(rest) > width) {
                qsizetype take = 1;
                while (take < rest.size() && shown(rest.left(take + 1)) <= width)
                    ++take;
                // A pair of surrogates stays together.
                if (take < rest.size() && rest[take - 1].isHighSurrogate())
                    ++take;
                rows << rest.left(take);
                rest.remove(0, take);
            }
            row = rest;
        }
        rows << row;
    }
    return rows;
}
