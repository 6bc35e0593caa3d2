// What the three backup pages (date-time, event list, day timeline) share
// once the user has marked a range: the size request, the size answer held
// against the download drive's free space, and the start of the download.
// The pages differ only in data, described by BackupPageTraits.
#pragma once

#include "net/NetHost.h"
#include "search/SearchRequests.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class CNetClient;
class CRemoteSearchDlg;
class FolderJob;
class CSkinLabel;
class CSkinTextButton;
class Wnd;
class QWidget;

// The size answer against the free space: what the page shows and keeps.
struct BackupSizeDecision
{
    std::string text; // the size label ("" when refused)
    bool calculateOn = true;
    bool backupOn = false;
    std::uint32_t sizeKB = 0;
    int sizeShown = 0; // KB below 1024 KB, else MB
    int sizeInMB = 0;
    bool refused = false;         // less than 100 MB would remain
    std::int64_t spaceLeftMB = 0; // free - need (refused only)
    std::int32_t nackNeedMB = 0;  // the two numbers of the disk-space message
    std::int32_t nackFreeMB = 0;  // free - 100, never below 0
};

// `freeUnits` counts 1,024,000 bytes (an optical or unreadable drive gives 0)
// and is compared with the needed MB as if both were the same unit.
BackupSizeDecision SizeDecision(std::uint32_t kb, std::int64_t freeUnits, bool transferRunning);

// The most characters of a typed file name a download keeps.
inline constexpr int kBackupNameMax = 100;
std::string CutBackupName(const std::string& typed);

struct BackupPageTraits
{
    std::uint8_t onKinds;   // kinds byte of TRANS_ON_REQ; 0: 1 << the event's kind
    std::uint8_t dataKinds; // kinds byte of TRANS_DATA_REQ
    int closePauseMs;       // pause before the window closes after Backup
    bool closesPickers;     // Calculate and Backup close the window's pop-ups first
};
inline constexpr BackupPageTraits kBackupDateTimeTraits{kAllEventKinds, kAllEventKinds, 50, true};
inline constexpr BackupPageTraits kBackupEventTraits{0, 0, 0, false};
inline constexpr BackupPageTraits kBackupTimelineTraits{kAllEventKinds, kAllEventKinds, 50, true};

// A page's marked range: recorder seconds, and the event kind (1, 2, 4) on the event list.
struct BackupRange
{
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    int eventKind = 0;
    // The cameras asked for (the window's mask when the size was asked).
    std::uint32_t channelMask = 0;

    bool operator==(const BackupRange&) const = default;
};

// The page's present range, read when the flow needs it: after the window's
// pop-ups have closed, since closing a time pop-up applies its value.
using BackupRangeFn = std::function<BackupRange()>;

// The drive's free space asked for a size answer or for Backup, while its
// page may go (a tab change) before the drive answers. A Backup pressed and
// named belongs to the session from the press (CBackupFlow::CarryOn); a size
// answer is kept by the window, and the page of the same kind, shown again
// for the same range, asks the drive again in sight of the operator and
// shows it.
struct BackupLeftWork
{
    const BackupPageTraits* kind = nullptr; // null: nothing left
    BackupRange range;
    std::uint32_t kb = 0;
    std::string name; // the name typed for a Backup
};

// A backup page's size members and controls.
struct BackupPageState
{
    // The page that holds this state: a prompt's loop may end it.
    Wnd* owner = nullptr;
    // Which of the three pages it is (its traits).
    const BackupPageTraits* kind = nullptr;
    std::uint32_t m_nSizeKB = 0;
    int m_nSizeShown = 0;
    int m_bSizeInMB = 0;
    CSkinTextButton* calculate = nullptr;
    CSkinTextButton* backup = nullptr;
    CSkinLabel* size = nullptr;
    // The range the last size request asked about (while its answer is
    // awaited), and the range the size held answers: a backup starts only
    // for exactly that range.
    bool asked = false;
    BackupRange askedRange;
    bool sized = false;
    BackupRange sizedRange;
    // The drive's free space asked aside for the size answer, and what
    // follows its answer, handed to the window if the page goes first.
    std::shared_ptr<FolderJob> diskCheck;
    std::optional<BackupLeftWork> diskWork;
};

// The file name prompt: true with the typed name, false when cancelled.
// Tests replace it; null restores the skinned prompt.
using BackupNamePrompt = std::function<bool(QWidget* parent, std::uint8_t alpha, std::string& name)>;
void SetBackupNamePrompt(BackupNamePrompt prompt);

// Calculate, Backup and the size answer of the backup date-time page.
void AttachDefaultBackupDateTimeFlow();

class CBackupFlow
{
public:
    static RangeRequestBody OnBody(const BackupPageTraits& traits, const BackupRange& r);
    // Both bodies ask for the range's own cameras (the mask it was read with).
    static RangeRequestBody DataBody(const BackupPageTraits& traits, const BackupRange& r);
    // Label emptied, Calculate on, Backup off: the range changed.
    static void ResetSize(BackupPageState& page);
    // TRANS_ON_REQ for the range; Calculate off and the window waits.
    static bool Calculate(CRemoteSearchDlg& host, const BackupPageTraits& traits, BackupPageState& page,
                          const BackupRangeFn& range);
    // The size answer, on the GUI thread. `range` is the page's range now: an
    // answer for a range the page no longer shows sizes nothing.
    static void SizeAnswer(CRemoteSearchDlg& host, BackupPageState& page, std::uint32_t kb,
                           const BackupRangeFn& range);
    // The file name, the writer, TRANS_DATA_REQ and the window's close.
    // False when nothing was started. Nothing at all happens (no prompt, the
    // window stays) unless the size held was answered for the range sent.
    static bool Start(CRemoteSearchDlg& host, const BackupPageTraits& traits, BackupPageState& page,
                      const BackupRangeFn& range);
    // The range as the flow compares it: the page's range with the window's cameras.
    static BackupRange Present(const CRemoteSearchDlg& host, const BackupRangeFn& range);
    // A page of `page.kind` is shown: the work an earlier page of its kind left
    // with the drive unanswered is asked again when this page shows its range.
    static void Resume(CRemoteSearchDlg& host, BackupPageState& page, const BackupRangeFn& range);
    // The page goes: a drive it still asks for a size is left, and the size
    // is kept by the window.
    static void Leave(CRemoteSearchDlg& host, BackupPageState& page);
    // A Backup pressed and named on a drive asked aside belongs to the
    // session from the press, not to its page or window: the main window's
    // transfer bar shows it waiting for the drive, and its download starts
    // once the drive answers, wherever the operator is meanwhile, the search
    // window closed or cancelled included. Only the bar's Stop, the
    // session's end (DropCarried) or a drive too small (the disk-space box)
    // drop it, each told. While the page that pressed it is shown, the
    // answer is the page's as if it had waited itself: the window closes
    // after the start, or the page shows the refusal. GUI thread.
    static void CarryOn(CRemoteSearchDlg& host, BackupPageState& page, const BackupLeftWork& work);
    // A Backup of `client`'s session is carried on, waiting for the drive:
    // a download is about to start. GUI thread.
    static bool Carried(const std::shared_ptr<CNetClient>& client);
    static bool Carried(const CNetClient* client);
    // The name typed for the Backup carried on (empty: none, or none typed).
    static std::string CarriedName();
    // The session of `client` ends (`why` Disconnected, ConnectionLost or
    // Quit), or the bar's Stop was pressed (Stopped): its carried Backup is
    // dropped and told as a download that ended with nothing written. False
    // when none was carried. GUI thread.
    static bool DropCarried(const CNetClient* client, TransferEnd why);
    // `window` says that a Backup waits: it is redrawn once it no longer does.
    static void WatchCarried(QWidget* window);

private:
    enum class CarriedStart
    {
        Started,
        Refused,   // the drive is too small: `refused` holds the decision
        NoRight,   // the Backup right was withdrawn meanwhile
        NotStarted // the session went meanwhile, or the recorder took nothing
    };
    // The carried Backup once the drive has answered `freeUnits`.
    static CarriedStart StartCarried(const std::shared_ptr<CNetClient>& client, const BackupLeftWork& work,
                                     const std::string& folder, std::int64_t freeUnits,
                                     BackupSizeDecision& refused);
    // The carried Backup is no longer waiting: the bar and the windows that
    // said so are told.
    static void EndCarried();
    static void Refuse(CRemoteSearchDlg& host, BackupPageState& page, const BackupSizeDecision& d);
    static void Decide(CRemoteSearchDlg& host, BackupPageState& page, std::uint32_t kb,
                       std::int64_t freeUnits);
    // The size `kb` answered for `asked`, held against the drive's free space.
    static void DecideWithDisk(CRemoteSearchDlg& host, BackupPageState& page, std::uint32_t kb,
                               const BackupRange& asked, const BackupRangeFn& range);
    // The download of `sized` once the drive's free space is known.
    static bool StartWithDisk(CRemoteSearchDlg& host, const BackupPageTraits& traits, BackupPageState& page,
                              const BackupRange& sized, std::uint32_t sizeKB, const std::string& name);
    // `closeWindow`: the window closes after it, as the page's Backup does.
    static bool StartSized(CRemoteSearchDlg& host, const BackupPageTraits& traits, BackupPageState& page,
                           const BackupRange& sized, std::uint32_t sizeKB, const std::string& name,
                           std::int64_t freeUnits, bool closeWindow = true);
    // Asks the drive's free space aside and hands it to `use` on the GUI
    // thread; meanwhile the size line says the disk is asked and both
    // buttons are off. A drive that does not answer within the folders'
    // bound is told on the size line and Calculate is on again; its answer
    // is still used if it comes before anything else is asked. False when
    // the window reads it at once: `freeUnits` then holds it.
    // `work` is what follows the answer, for the window to keep should the
    // page go before the drive answers.
    static bool CheckDiskAside(CRemoteSearchDlg& host, BackupPageState& page, const BackupLeftWork& work,
                               std::function<void(std::int64_t)> use, std::int64_t& freeUnits);
    static void AbandonDiskCheck(BackupPageState& page);
    // The work of the check is done or given up: nothing is left to the window.
    static void ForgetDiskWork(BackupPageState& page);
};
