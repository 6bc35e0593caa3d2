// The local search window over the download folder and the client's own
// connection log. It runs modally from the main window: three tabs (Search,
// Log, Info), a button column per tab at the left, one content page at a time
// to the right and the list and time pop-ups over the pages. Nothing is ever
// requested of a recorder: the pages read the folder aside (the window stays
// live meanwhile) or the log itself.
#pragma once

#include "local/LocalFolderScan.h"
#include "local/LocalHost.h"
#include "net/ConnectLog.h"
#include "platform/FolderJob.h"
#include "platform/Wnd.h"
#include "search/SearchPage.h"
#include "search/SearchPopups.h"
#include "ui/PickerRequests.h"
#include "ui/SkinButton.h"

#include <QImage>
#include <QRect>
#include <QTimer>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CListPickerPopup;
class QPainter;
class CLocalMenuPage;
class CLocalSearchDlg;
class CSkinListCtrl;
class CSliderPickerPopup;

// A page's play request to the window: wParam the start time, lParam the end
// time (a range when m_nSearchMode is 1).
constexpr UINT WM_LOCAL_PLAY = WM_USER + 20008;

// The pop-ups are the remote search window's, owned by this window.
using CLocalSearchListPickerPopup = CSearchListPickerPopup;
using CLocalSearchTimePickerPopup = CSearchTimePickerPopup;

// Content page slots, in the order ShowOnlyPage visits them.
enum class LocalSlot
{
    DateTime,
    Event,
    Calendar,
    Timeline,
    FileList,
    Log,
    Info,
    Count,
};
inline constexpr std::size_t kLocalSlotCount = static_cast<std::size_t>(LocalSlot::Count);

// The busy cursor while a Play's first reads run on the GUI thread.
class CLocalBusyCursor
{
public:
    CLocalBusyCursor();
    ~CLocalBusyCursor();
    CLocalBusyCursor(const CLocalBusyCursor&) = delete;
    CLocalBusyCursor& operator=(const CLocalBusyCursor&) = delete;
};

// A folder scan running on a worker thread for a page or a Play of the local
// search window. Nothing waits for it: the result comes back by a queued
// call on the GUI thread, and a read abandoned first (its page or window
// closed, the client quitting) drops its result. The worker holds only the
// job's shared state, never a window, so it may run on after the window has
// gone (a share that stopped answering) and end on its own.
using LocalReadJob = FolderJob;
using LocalReadDone = std::function<void(LocalScanResult)>;
// `done` runs on the GUI thread unless the job was abandoned first or
// `owner` is gone by then.
std::shared_ptr<LocalReadJob> StartLocalFolderRead(QObject* owner, const std::string& folder, LocalScan scan,
                                                   LocalReadDone done);
// The result is dropped; the worker stops at the next set it would read.
void AbandonLocalFolderRead(const std::shared_ptr<LocalReadJob>& job);
// The sets looked at so far.
int LocalFolderReadProgress(const std::shared_ptr<LocalReadJob>& job);
// Workers of folder reads still running, abandoned or not (a test waits for
// none before it takes its file source away).
int LocalFolderReadsRunning();
// What the notices told of the folders' sets is forgotten, as at the start
// of a new run (a test's restart).
void ForgetToldLocalSets();

// The folder's sets once every set's ends have been looked at, as each kind
// of page picks them.
struct LocalFolderTruth
{
    LocalScanResult calendar, event, fileList;
};

// A page that shows the folder's sets: brought up to date when the looks at
// the sets' ends that follow the folder's first read are done.
class ILocalTruthPage
{
public:
    virtual ~ILocalTruthPage() = default;
    virtual void TakeFolderTruth(const LocalFolderTruth& truth) = 0;
};

// What an opener hands its page: the timeline's day and its intervals.

struct LocalPageArgs
{
    int year = 0, month = 0, day = 0;
    std::unique_ptr<LocalDayInterval> list;
};

using LocalPageFactory = std::function<CSearchPage*(CLocalSearchDlg& host, LocalPageArgs& args)>;
// Installs the page class of a slot (the last registration wins).
void RegisterLocalPage(LocalSlot slot, LocalPageFactory factory);
// Registers every local page class (idempotent).
void RegisterLocalPages();
// Each page file registers its own classes through one of these.
void RegisterLocalCalendarPages();
void RegisterLocalListPages();
void RegisterLocalDateTimePage();
void RegisterLocalLogPages();

// The three tabs.
enum class LocalTab
{
    None,
    Search,
    Log,
    Info,
};

class CLocalSearchDlg : public Dialog, public IPickerHost, public ISearchPageHost, public SearchListRoutines
{
    Q_OBJECT
public:
    // `parent`: the window it belongs to (the main window), or none.
    CLocalSearchDlg(ILocalHost* pMainDlg, BYTE nOpacity, QWidget* parent = nullptr);
    ~CLocalSearchDlg() override;

    bool OnInitDialog() override;
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    bool DestroyWindow() override;

    ILocalHost* Main() const { return m_pMainDlg; }
    // The download folder for this run.
    std::string DownloadFolder() const;
    // Sets left out by a scan: the operator is told once per scan result.
    void ReportSkipped(const LocalScanResult& scan);
    void ReportSkipped(int count, const std::string& firstSkipped, const std::string& missing);
    // The sets cut short (never closed, or their ends lost) that a scan kept,
    // in one notice with the folder's count: told when the scan holds a set
    // not told before, by its name and how far it reaches, so that a set
    // newly cut short is told whatever the count and the first name. A scan
    // that left sets' ends unread has them told once they are read
    // (StartTruthLook), so that one notice counts them all.
    void ReportCut(const LocalScanResult& scan);
    // What ReportCut tells of `scan`, now counted as told; none when the scan
    // holds no set cut short that was not told.
    struct CutNews
    {
        int count = 0;
        std::string first;
        bool again = false;
    };
    std::optional<CutNews> TakeCutNews(const LocalScanResult& scan) const;
    void Tell(const std::optional<CutNews>& news);

    // A play request (WM_LOCAL_PLAY): the content pages close and the folder
    // is read aside; then the playlist is built from m_nSearchMode, `start`
    // and `end`, the player started (or the no-data notice given) and the
    // window closed. A close before the read is done ends the window and the
    // play with it.
    void OnLocalPlay(int start, int end);
    // What a page does on Play: the request is posted; its handling closes
    // the window. With `set` (a set's name) playback begins in that set,
    // never in another download of the same time.
    void PostPlayAndClose(int mode, int start, int end, const std::string& set = std::string());

    // ---- Folder reads ------------------------------------------------------------
    // Reads the download folder aside for `owner` (a page of this window or
    // the window itself); `done` gets the result on the GUI thread, unless
    // the owner closed or the window ended first.
    void StartRead(QObject* owner, LocalScan scan, LocalReadDone done);
    // Looks aside at the ends of the sets of `rows` whose ends the scan did
    // not look at (rows a page shows); `done` gets the rows as they are then
    // (LookAtSetEnds), as StartRead's does. A read of its own, without the
    // read line.
    void StartEndsLook(QObject* owner, std::vector<LocalSetRef> rows,
                       std::function<void(std::vector<LocalSetRef>)> done);
    // Looks aside at the ends of every set of the folder that no look has
    // read yet (LookAtFolderEnds), once a read has given the pages what they
    // show first; then the open pages and the cut-short notice are brought
    // up to date. A read that delivers meanwhile has it run again after.
    void StartTruthLook();
    // Drops the reads of `owner` (null: every read of the window).
    void AbandonReads(QObject* owner);
    bool Reading() const { return !m_reads.empty() || m_logRead; }
    bool Reading(const QObject* owner) const;
    // The line the window and a reading page show while the folder is read
    // ("Reading the download folder..." with the sets read so far); empty
    // when no read runs.
    QString ReadLine() const;
    // Draws ReadLine centred in `area` (nothing when no read runs).
    void PaintReadLine(QPainter& p, const QRect& area) const;

    // ---- Tabs and menus --------------------------------------------------------
    void ShowSearchMenu();
    void ShowLogMenu();
    void ShowInfoMenu();
    LocalTab OpenTab() const { return m_openTab; }
    CLocalMenuPage* MenuPage() const { return m_pMenu; }
    void MenuGone(CLocalMenuPage* menu);

    // ---- Content pages -----------------------------------------------------------
    void ShowDateTimePage() { ShowPage(LocalSlot::DateTime); }
    void ShowEventPage() { ShowPage(LocalSlot::Event); }
    void ShowCalendarPage() { ShowPage(LocalSlot::Calendar); }
    // The timeline of a day (month 0-11, day 0-30); the page takes the list over.
    void ShowTimelinePage(int year, int month, int day, std::unique_ptr<LocalDayInterval> list);
    void ShowFileListPage() { ShowPage(LocalSlot::FileList); }
    void ShowLogPage() { ShowPage(LocalSlot::Log); }
    void ShowInfoPage() { ShowPage(LocalSlot::Info); }
    CSearchPage* Page(LocalSlot slot) const;
    // Shows the slot's page (created with `args` when none is open) after
    // closing every other page and the pop-ups; null when no page class is
    // registered for the slot.
    CSearchPage* ShowPage(LocalSlot slot, LocalPageArgs args = LocalPageArgs());
    void ShowOnlyPage(CSearchPage* keep);

    // ---- ISearchPageHost ------------------------------------------------------------
    QWidget* PageParent() override { return this; }
    void OpenListPicker(CSearchPage* owner, int itemId, const ListPickerRequest& request, int firstSelectable,
                        bool fourPerRow) override;
    void OpenTimePicker(CSearchPage* owner, int itemId, const SliderPickerRequest& request) override;
    void ClosePickers() override;
    void PageGone(CSearchPage* page) override;
    std::string PageText(int id) const override;
    int PageDateFormat() const override;
    std::time_t PageNow() const override;

    CListPickerPopup* ListPicker() const { return m_pickers.List(); }
    CSliderPickerPopup* TimePicker() const { return m_pickers.Time(); }
    void OnListPicked(QWidget* owner, int itemId, int index) override;
    void OnSliderPicked(QWidget* owner, int itemId, int h, int m, int s) override;
    void OnPickerGone(Wnd* popup) override;

    // ---- The connection log ------------------------------------------------------------
    // Reads the log file afresh, aside: the log's own writer may hold the
    // file across a write that a stalled data folder holds. When the bytes
    // come (none when it cannot be opened) they go into the buffer and an
    // open log page parses them into m_arrLogRecord. A read still running is
    // dropped with the log page, the window or a new read.
    void LoadConnectLog();
    bool ReadingLog() const { return m_logRead != nullptr; }
    // What the log page shows while the log is read: that it is read, or,
    // past the folder's bound, that the folder does not answer. Empty when
    // no read runs.
    QString LogReadLine() const;
    const std::string& LogBuffer() const { return m_pLogBuffer; }
    // The bytes have been parsed: a new view of the log needs a new load.
    void ClearLogBuffer()
    {
        m_pLogBuffer.clear();
        m_nLogLength = 0;
    }
    std::size_t m_nLogLength = 0;
    std::vector<ConnectLogRecord> m_arrLogRecord;
    int m_nLogRecordCount = 0;

    // 0 play from a start time, 1 play a range.
    int m_nSearchMode = 0;
    // The set the play request chose (empty: whichever holds the start).
    std::string m_strPlaySet;
    bool Ended() const { return m_bEnded; }
    // Ends the window as its Cancel does (the main window's Quit).
    void Cancel() { End(); }

    CSkinButton m_btnSearch, m_btnLog, m_btnInfo;
    CSkinTextButton m_btnOk, m_btnCancel;
    CSkinButton m_btnClose;

    // Its controls, its pages, and the line of the folder read where it may show.
    std::vector<QRect> PartsShown() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    // The window manager's close ends the window as Close does.
    void closeEvent(QCloseEvent* e) override;

private:
    void ShowTab(LocalTab tab);
    void End();
    // A read has delivered: it leaves the list of reads running.
    void ReadEnded(std::shared_ptr<LocalReadJob>& slot);
    void ReadsChanged();
    void ShowBusyCursor(bool busy);
    void OnPlayRead(LocalScanResult scan, int start, int end);
    void OnFolderTruth(const LocalFolderTruth& truth);

    struct Read
    {
        std::shared_ptr<LocalReadJob> job;
        QObject* owner = nullptr; // compared only, never used
        bool quiet = false;       // not told by the read line
    };
    std::vector<Read> m_reads;
    void AbandonLogRead();
    void OnLogRead(const std::string& bytes);
    std::shared_ptr<FolderJob> m_logRead;
    bool m_bLogLate = false; // the read has run past the folder's bound
    QTimer m_logBound;
    QTimer m_readTimer; // repaints the read line's count
    bool m_bBusyCursor = false;
    bool m_bPlayReading = false;
    std::shared_ptr<LocalReadJob> m_truthLook;
    bool m_bTruthAgain = false; // a read delivered while the look ran

    ILocalHost* m_pMainDlg;
    BYTE m_nOpacity;
    std::array<CSearchPage*, kLocalSlotCount> m_pages{};
    CLocalMenuPage* m_pMenu = nullptr;
    LocalTab m_openTab = LocalTab::None;
    CSearchPickerSlots m_pickers;
    std::string m_pLogBuffer;
    QImage m_bmpBackground;
    bool m_bClosing = false;
    bool m_bEnded = false;
};
