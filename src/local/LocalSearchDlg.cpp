#include "local/LocalSearchDlg.h"

#include "local/LocalFolderEnds.h"
#include "local/LocalLogPages.h"
#include "local/LocalMenus.h"
#include "local/LocalPlaylist.h"
#include "local/ResIds.h"
#include "platform/ResourceLibrary.h"
#include "platform/Skin.h"
#include "search/RemoteSearchDlg.h"
#include "search/ResIds.h"
#include "search/SearchRules.h"
#include "ui/SkinDraw.h"
#include "ui/UiMessages.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>

namespace {

constexpr int kIdSearchTab = 430, kIdLogTab = 432, kIdInfoTab = 433, kIdClose = 435, kIdCancel = 2;
constexpr int kSkinSearchTab = 2160, kSkinLogTab = 2162, kSkinInfoTab = 2163;
constexpr COLORREF kTextButton[4] = {0xFFFFFF, 0xF1EB62, 0xF1EB62, 0xBEB9B3};

std::size_t Index(LocalSlot slot)
{
    return static_cast<std::size_t>(slot);
}

std::mutex& RegistryLock()
{
    static std::mutex lock;
    return lock;
}

std::map<LocalSlot, LocalPageFactory>& Registry()
{
    static std::map<LocalSlot, LocalPageFactory> registry;
    return registry;
}

} // namespace

CLocalBusyCursor::CLocalBusyCursor()
{
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

CLocalBusyCursor::~CLocalBusyCursor()
{
    QGuiApplication::restoreOverrideCursor();
}

namespace {

// A read of a folder already being read joins it, so that reads on a share
// that stopped answering never pile up behind one another; each job picks
// the sets of its own scan from the one read.
const std::string kLocalReadKey = "local-read:";

} // namespace

std::shared_ptr<LocalReadJob> StartLocalFolderRead(QObject* owner, const std::string& folder, LocalScan scan,
                                                   LocalReadDone done)
{
    return StartSharedFolderJob<LocalFolderSets, LocalScanResult>(
        owner, kLocalReadKey + folder, [folder](FolderWork& work) { return ReadFolderSets(folder, &work); },
        std::move(done), [scan](const LocalFolderSets& sets) { return PickScanSets(sets, scan); });
}

void AbandonLocalFolderRead(const std::shared_ptr<LocalReadJob>& job)
{
    if (job)
        job->Abandon();
}

int LocalFolderReadProgress(const std::shared_ptr<LocalReadJob>& job)
{
    return job ? job->Progress() : 0;
}

int LocalFolderReadsRunning()
{
    return FolderJobsRunning(kLocalReadKey);
}

void RegisterLocalPage(LocalSlot slot, LocalPageFactory factory)
{
    std::lock_guard<std::mutex> lock(RegistryLock());
    Registry()[slot] = std::move(factory);
}

void RegisterLocalPages()
{
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterLocalCalendarPages();
        RegisterLocalListPages();
        RegisterLocalDateTimePage();
        RegisterLocalLogPages();
    });
}

CLocalSearchDlg::CLocalSearchDlg(ILocalHost* pMainDlg, BYTE nOpacity, QWidget* parent)
    : Dialog(parent), m_pMainDlg(pMainDlg), m_nOpacity(nOpacity)
{
    RegisterLocalPages();
    setFixedSize(618, 546);
    SetDragFromBackground(true);
    struct
    {
        CSkinButton* button;
        int id;
    } const tabs[] = {{&m_btnSearch, kIdSearchTab}, {&m_btnLog, kIdLogTab}, {&m_btnInfo, kIdInfoTab}};
    for (const auto& t : tabs) {
        t.button->setParent(this);
        t.button->SetDlgCtrlID(t.id);
    }
    m_btnOk.setParent(this);
    m_btnOk.SetDlgCtrlID(1);
    m_btnCancel.setParent(this);
    m_btnCancel.SetDlgCtrlID(kIdCancel);
    m_btnClose.setParent(this);
    m_btnClose.SetDlgCtrlID(kIdClose);
    m_logBound.setSingleShot(true);
    connect(&m_logBound, &QTimer::timeout, this, [this] {
        if (!m_logRead)
            return;
        m_bLogLate = true;
        if (CSearchPage* page = Page(LocalSlot::Log))
            page->update();
    });
    m_readTimer.setInterval(200);
    connect(&m_readTimer, &QTimer::timeout, this, [this] {
        update();
        for (CSearchPage* page : m_pages) {
            if (page && Reading(page))
                page->update();
        }
    });
}

CLocalSearchDlg::~CLocalSearchDlg()
{
    m_bClosing = true;
    AbandonReads(nullptr);
    ClosePickers();
    for (CSearchPage*& page : m_pages) {
        delete page;
        page = nullptr;
    }
    delete m_pMenu;
    m_pMenu = nullptr;
}

std::string CLocalSearchDlg::DownloadFolder() const
{
    if (!m_pMainDlg)
        return {};
    std::error_code ec;
    const std::string cwd = std::filesystem::current_path(ec).string();
    return LocalDownloadFolder(m_pMainDlg->DataLocation(), m_pMainDlg->ReadOnlyMedia(), cwd);
}

void CLocalSearchDlg::ReportSkipped(const LocalScanResult& scan)
{
    ReportSkipped(scan.skipped, scan.firstSkipped, scan.firstMissing);
    if (scan.endsUnchecked == 0)
        ReportCut(scan);
}

namespace {

// One notice per scan result: the pages, the windows and the Plays that meet
// the same sets of a folder say it once between them. GUI thread only.
struct ToldSets
{
    std::string folder;
    int count = 0;
    std::string first;
};

bool NotToldYet(ToldSets& told, const std::string& folder, int count, const std::string& first)
{
    if (told.folder == folder && told.count == count && told.first == first)
        return false;
    told = {folder, count, first};
    return true;
}

// The sets cut short that the folder's notice has told, each by its name and
// the last time it holds a picture of, by folder. GUI thread only.
using CutKey = std::pair<std::string, std::uint32_t>;
std::map<std::string, std::set<CutKey>>& ToldCut()
{
    static std::map<std::string, std::set<CutKey>> told;
    return told;
}

ToldSets& ToldSkipped()
{
    static ToldSets told;
    return told;
}

} // namespace

void ForgetToldLocalSets()
{
    ToldCut().clear();
    ToldSkipped() = ToldSets();
}

std::optional<CLocalSearchDlg::CutNews> CLocalSearchDlg::TakeCutNews(const LocalScanResult& scan) const
{
    if (!m_pMainDlg)
        return std::nullopt;
    const auto cutNow = [](const LocalSetRef& ref) { return ref.cut && !ref.writing; };
    std::set<CutKey>& told = ToldCut()[DownloadFolder()];
    // A set this scan shows whole again, or cut elsewhere, is forgotten: cut
    // short once more, it is news again. A set the scan does not show (a
    // read of part of the folder) stays as told.
    std::map<std::string, const LocalSetRef*> shown;
    for (const LocalSetRef& ref : scan.sets)
        shown.emplace(ref.name, &ref);
    std::erase_if(told, [&](const CutKey& key) {
        const auto it = shown.find(key.first);
        return it != shown.end() && !(cutNow(*it->second) && it->second->lastTime == key.second);
    });
    // The earliest by time of those not told yet: the notice names it.
    auto fresh = scan.sets.end();
    for (auto it = scan.sets.begin(); it != scan.sets.end(); ++it) {
        if (cutNow(*it) && told.count({it->name, it->lastTime}) == 0 &&
            (fresh == scan.sets.end() || it->firstTime < fresh->firstTime))
            fresh = it;
    }
    if (fresh == scan.sets.end())
        return std::nullopt;
    CutNews news{scan.cut, fresh->name, !told.empty()};
    if (!news.again)
        news.first = scan.firstCut;
    for (const LocalSetRef& ref : scan.sets)
        if (cutNow(ref))
            told.emplace(ref.name, ref.lastTime);
    return news;
}

void CLocalSearchDlg::ReportCut(const LocalScanResult& scan)
{
    Tell(TakeCutNews(scan));
}

void CLocalSearchDlg::Tell(const std::optional<CutNews>& news)
{
    if (news && m_pMainDlg)
        m_pMainDlg->ReportCutSets(news->count, news->first, news->again);
}

void CLocalSearchDlg::ReportSkipped(int count, const std::string& firstSkipped, const std::string& missing)
{
    if (count > 0 && m_pMainDlg && NotToldYet(ToldSkipped(), DownloadFolder(), count, firstSkipped))
        m_pMainDlg->ReportSkippedSets(count, firstSkipped, missing);
}

bool CLocalSearchDlg::OnInitDialog()
{
    Dialog::OnInitDialog();
    const ResourceLibrary& res = ResourceLibrary::Current();
    m_bmpBackground = res.LoadBitmap(IDB_SEARCH_BACKGROUND);
    m_btnSearch.SetBitmap(kSkinSearchTab);
    m_btnSearch.setGeometry(22, 1, 71, 65);
    m_btnLog.SetBitmap(kSkinLogTab);
    m_btnLog.setGeometry(93, 1, 71, 65);
    m_btnInfo.SetBitmap(kSkinInfoTab);
    m_btnInfo.setGeometry(164, 1, 71, 65);
    // From media that is not a fixed disk nothing is written to the log, so
    // there is nothing to read: Info takes the Log tab's place.
    if (m_pMainDlg && m_pMainDlg->ReadOnlyMedia()) {
        m_btnLog.hide();
        m_btnInfo.setGeometry(93, 1, 71, 65);
    }
    m_btnClose.SetBitmap(IDB_SEARCH_CLOSE);
    m_btnClose.setGeometry(580, 12, 26, 26);
    SetupCaptionButton(m_btnOk, IDB_SEARCH_TEXT_BUTTON, QString::fromStdString(PageText(IDS_SEARCH_OK)),
                       kTextButton);
    m_btnOk.setGeometry(400, 516, 97, 22);
    m_btnOk.hide();
    SetupCaptionButton(m_btnCancel, IDB_SEARCH_TEXT_BUTTON,
                       QString::fromStdString(PageText(IDS_SEARCH_CANCEL)), kTextButton);
    m_btnCancel.setGeometry(501, 516, 97, 22);

    QScreen* screen = parentWidget() ? parentWidget()->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen)
        move(screen->availableGeometry().center() - rect().center());
    // A remembered search names rows and times of the folder it was made in;
    // after a change of the data folder it would choose other footage.
    if (m_pMainDlg) {
        const LastLocalSearch* last = m_pMainDlg->LastSearch();
        if (last && last->bValid == 1 && last->strFolder != DownloadFolder())
            m_pMainDlg->ClearLastLocalSearch();
    }
    ShowSearchMenu();
    SetTransparent(this, m_nOpacity, m_bmpBackground);
    return true;
}

LRESULT CLocalSearchDlg::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_COMMAND:
        if (CommandCode(wParam) == BN_CLICKED) {
            const int id = CommandId(wParam);
            // While a Play reads the folder the window is about to close:
            // another view would only be dropped.
            if (m_bPlayReading && (id == kIdSearchTab || id == kIdLogTab || id == kIdInfoTab))
                return 0;
            switch (id) {
            case kIdSearchTab:
                ShowSearchMenu();
                return 0;
            case kIdLogTab:
                ShowLogMenu();
                return 0;
            case kIdInfoTab:
                ShowInfoMenu();
                return 0;
            case kIdClose:
            case kIdCancel:
                End();
                return 0;
            case 1:
                return 0; // the hidden OK
            default:
                break;
            }
        }
        break;
    case WM_LOCAL_PLAY:
        OnLocalPlay(static_cast<int>(wParam), static_cast<int>(lParam));
        return 0;
    case WM_CLOSE:
        End();
        return 0;
    default:
        break;
    }
    return Dialog::WindowProc(msg, wParam, lParam);
}

void CLocalSearchDlg::End()
{
    if (m_bEnded)
        return;
    m_bEnded = true;
    // Whatever is still being read is for a window that is going.
    AbandonReads(nullptr);
    EndDialog(kIdCancel);
}

bool CLocalSearchDlg::DestroyWindow()
{
    if (!IsDestroyed()) {
        AbandonReads(nullptr);
        ShowOnlyPage(nullptr);
        m_arrLogRecord.clear();
        m_nLogRecordCount = 0;
        m_pLogBuffer.clear();
        m_pLogBuffer.shrink_to_fit();
        m_nLogLength = 0;
    }
    return Dialog::DestroyWindow();
}

void CLocalSearchDlg::OnLocalPlay(int start, int end)
{
    if (m_bEnded || m_bPlayReading)
        return;
    // The pages' views are done with; while the folder is read the window
    // shows only its line, and a close ends the play with the window.
    ShowOnlyPage(nullptr);
    m_bPlayReading = true;
    StartRead(this, LocalScan::Play,
              [this, start, end](LocalScanResult scan) { OnPlayRead(std::move(scan), start, end); });
}

void CLocalSearchDlg::OnPlayRead(LocalScanResult scan, int start, int end)
{
    m_bPlayReading = false;
    if (m_bEnded)
        return;
    {
        const CLocalBusyCursor busy;
        Playlist list;
        // What the scan found missing of each set, for the notice of a set
        // this Play cannot play.
        std::map<std::string, std::string> missing;
        for (const LocalSetRef& ref : scan.sets)
            if (!ref.missingFiles.empty())
                missing.emplace(ref.name, ref.missingFiles);
        // Only the sets near the start are read now; the player's feed reads
        // the others when playback comes to them.
        const LocalPlaylistResult built = StartLocalPlaylist(OrderAndChainSets(std::move(scan.sets)),
                                                             {m_nSearchMode, start, end}, list, m_strPlaySet);
        if (built.current != list.end()) {
            // Play goes on: what it met on its way to the first picture (a
            // set it passed that cannot be read, the set whose lost times the
            // start lies in) the line under the playback buttons tells as
            // play begins. No box comes with a Play, to hold the buttons the
            // operator reaches for; the folder's own news is told by the views.
            if (m_pMainDlg)
                m_pMainDlg->StartLocalPlayer(list, built.current);
        } else if (m_pMainDlg) {
            // Nothing plays: the chosen set that cannot be played, the set
            // the start lies in the lost times of, or no footage at all.
            if (built.skipped > 0) {
                const auto it = missing.find(built.firstSkipped);
                m_pMainDlg->ReportSkippedSets(built.skipped, built.firstSkipped,
                                              it != missing.end() ? it->second : std::string());
            }
            if (!built.cutSet.empty())
                m_pMainDlg->ReportPlayCut({built.cutSet, built.cutReach, LocalPlayCut::Then::NothingAfter});
            if (built.skipped == 0 && built.cutSet.empty())
                m_pMainDlg->PostNotifyEvent(ILocalHost::kNotifyNoData, 0);
        }
    }
    End();
}

void CLocalSearchDlg::PostPlayAndClose(int mode, int start, int end, const std::string& set)
{
    m_nSearchMode = mode;
    m_strPlaySet = set;
    PostMessage(Handle(), WM_LOCAL_PLAY, static_cast<WPARAM>(static_cast<std::uint32_t>(start)),
                static_cast<LPARAM>(end));
}

// ---------------------------------------------------------------------------
// Folder reads

void CLocalSearchDlg::StartRead(QObject* owner, LocalScan scan, LocalReadDone done)
{
    if (m_bEnded || !owner)
        return;
    // The pointer says so before the worker can touch the folder.
    ShowBusyCursor(true);
    auto job = std::make_shared<std::shared_ptr<LocalReadJob>>();
    *job = StartLocalFolderRead(owner, DownloadFolder(), scan,
                                [this, job, done = std::move(done)](LocalScanResult result) {
                                    // The owner is alive (checked before this runs),
                                    // and with it this window.
                                    ReadEnded(*job);
                                    const QPointer<CLocalSearchDlg> self(this);
                                    done(std::move(result));
                                    if (self)
                                        StartTruthLook();
                                });
    m_reads.push_back({*job, owner});
    ReadsChanged();
}

void CLocalSearchDlg::StartTruthLook()
{
    if (m_bEnded)
        return;
    if (m_truthLook) {
        m_bTruthAgain = true;
        return;
    }
    m_bTruthAgain = false;
    // The pointer says so before the worker can touch the folder.
    ShowBusyCursor(true);
    const std::string folder = DownloadFolder();
    auto job = std::make_shared<std::shared_ptr<LocalReadJob>>();
    *job = StartSharedFolderJob<LocalFolderSets, LocalFolderTruth>(
        this, kLocalReadKey + "truth:" + folder,
        [folder](FolderWork& work) { return LookAtFolderEnds(folder, &work); },
        [this, job](LocalFolderTruth truth) {
            m_truthLook.reset();
            ReadEnded(*job);
            OnFolderTruth(truth);
            if (m_bTruthAgain)
                StartTruthLook();
        },
        [](const LocalFolderSets& sets) {
            return LocalFolderTruth{PickScanSets(sets, LocalScan::Calendar),
                                    PickScanSets(sets, LocalScan::Event),
                                    PickScanSets(sets, LocalScan::FileList)};
        });
    m_truthLook = *job;
    m_reads.push_back({*job, this, true});
    ReadsChanged();
}

void CLocalSearchDlg::OnFolderTruth(const LocalFolderTruth& truth)
{
    // The one notice, with every set the looks found cut short.
    ReportCut(truth.calendar);
    for (CSearchPage* page : m_pages)
        if (auto* shows = dynamic_cast<ILocalTruthPage*>(page); shows && !page->IsDestroyed())
            shows->TakeFolderTruth(truth);
}

void CLocalSearchDlg::ReadEnded(std::shared_ptr<LocalReadJob>& slot)
{
    const std::shared_ptr<LocalReadJob> mine = slot;
    m_reads.erase(
        std::remove_if(m_reads.begin(), m_reads.end(), [&](const Read& r) { return r.job == mine; }),
        m_reads.end());
    slot.reset();
    ReadsChanged();
}

void CLocalSearchDlg::StartEndsLook(QObject* owner, std::vector<LocalSetRef> rows,
                                    std::function<void(std::vector<LocalSetRef>)> done)
{
    if (m_bEnded || !owner || rows.empty())
        return;
    ShowBusyCursor(true);
    auto job = std::make_shared<std::shared_ptr<LocalReadJob>>();
    // One lane a folder: the looks of one folder run one after another.
    *job = StartFolderLaneJob<std::vector<LocalSetRef>>(
        owner, kLocalReadKey + "ends:" + DownloadFolder(),
        [rows = std::move(rows)] {
            std::vector<LocalSetRef> now;
            now.reserve(rows.size());
            for (const LocalSetRef& ref : rows)
                now.push_back(LookAtSetEnds(ref));
            return now;
        },
        [this, job, done = std::move(done)](std::vector<LocalSetRef> now) {
            ReadEnded(*job);
            done(std::move(now));
        });
    m_reads.push_back({*job, owner, true});
    ReadsChanged();
}

void CLocalSearchDlg::AbandonReads(QObject* owner)
{
    // The log is read for the log page: it goes with the page or the window.
    if (owner == nullptr || (owner != this && owner == Page(LocalSlot::Log)))
        AbandonLogRead();
    const std::size_t before = m_reads.size();
    for (auto it = m_reads.begin(); it != m_reads.end();) {
        if (owner == nullptr || it->owner == owner) {
            AbandonLocalFolderRead(it->job);
            if (it->job == m_truthLook)
                m_truthLook.reset();
            else if (it->owner == this)
                m_bPlayReading = false;
            it = m_reads.erase(it);
        } else {
            ++it;
        }
    }
    if (m_reads.size() != before)
        ReadsChanged();
}

bool CLocalSearchDlg::Reading(const QObject* owner) const
{
    return std::any_of(m_reads.begin(), m_reads.end(), [owner](const Read& r) { return r.owner == owner; });
}

void CLocalSearchDlg::ReadsChanged()
{
    // The operator can go on working meanwhile: the pointer says only that
    // something runs in the background.
    const bool reading = Reading();
    ShowBusyCursor(reading);
    if (reading && !m_readTimer.isActive())
        m_readTimer.start();
    else if (!reading)
        m_readTimer.stop();
    update();
}

void CLocalSearchDlg::ShowBusyCursor(bool busy)
{
    if (busy == m_bBusyCursor)
        return;
    m_bBusyCursor = busy;
    if (busy)
        QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    else
        QGuiApplication::restoreOverrideCursor();
}

QString CLocalSearchDlg::ReadLine() const
{
    int sets = 0;
    bool reading = false;
    for (const Read& r : m_reads) {
        if (r.quiet)
            continue;
        reading = true;
        sets = std::max(sets, LocalFolderReadProgress(r.job));
    }
    if (!reading)
        return QString();
    if (sets == 0)
        return QString::fromStdString(PageText(IDS_LOCAL_READING));
    return QString::fromStdString(PageText(IDS_LOCAL_READING_COUNT)).arg(sets);
}

void CLocalSearchDlg::PaintReadLine(QPainter& p, const QRect& area) const
{
    const QString line = ReadLine();
    if (line.isEmpty())
        return;
    p.save();
    p.setPen(fromColorRef(0xD7D700));
    p.setFont(MakeSkinFont("Arial Bold", 11, 700));
    p.drawText(area, Qt::AlignCenter | Qt::TextSingleLine, line);
    p.restore();
}

// ---------------------------------------------------------------------------
// Tabs

void CLocalSearchDlg::ShowTab(LocalTab tab)
{
    m_btnSearch.SetState(0);
    m_btnLog.SetState(0);
    m_btnInfo.SetState(0);
    (tab == LocalTab::Search ? m_btnSearch : tab == LocalTab::Log ? m_btnLog : m_btnInfo).SetState(1);
    if (m_pMenu && m_pMenu->Tab() != tab)
        m_pMenu->DestroyWindow();
    if (m_pMenu) {
        m_pMenu->show();
    } else {
        auto* menu = new CLocalMenuPage(*this, tab);
        m_pMenu = menu;
        m_openTab = tab;
        menu->show();
        menu->OnInitPage();
    }
    if (tab != LocalTab::Search && m_pMainDlg)
        m_pMainDlg->ClearLastLocalSearch();
}

void CLocalSearchDlg::ShowSearchMenu()
{
    ShowTab(LocalTab::Search);
}

void CLocalSearchDlg::ShowLogMenu()
{
    ShowTab(LocalTab::Log);
}

void CLocalSearchDlg::ShowInfoMenu()
{
    ShowTab(LocalTab::Info);
}

void CLocalSearchDlg::MenuGone(CLocalMenuPage* menu)
{
    if (m_pMenu == menu) {
        m_pMenu = nullptr;
        m_openTab = LocalTab::None;
    }
}

// ---------------------------------------------------------------------------
// Pages

CSearchPage* CLocalSearchDlg::Page(LocalSlot slot) const
{
    return slot < LocalSlot::Count ? m_pages[Index(slot)] : nullptr;
}

void CLocalSearchDlg::ShowTimelinePage(int year, int month, int day, std::unique_ptr<LocalDayInterval> list)
{
    LocalPageArgs args;
    args.year = year;
    args.month = month;
    args.day = day;
    args.list = std::move(list);
    ShowPage(LocalSlot::Timeline, std::move(args));
}

CSearchPage* CLocalSearchDlg::ShowPage(LocalSlot slot, LocalPageArgs args)
{
    // While a Play reads the folder no view opens: the window closes once
    // the play has started.
    if (slot >= LocalSlot::Count || m_bClosing || m_bPlayReading)
        return nullptr;
    ShowOnlyPage(Page(slot));
    CSearchPage* page = Page(slot);
    if (!page) {
        LocalPageFactory factory;
        {
            std::lock_guard<std::mutex> lock(RegistryLock());
            auto it = Registry().find(slot);
            if (it == Registry().end() || !it->second)
                return nullptr;
            factory = it->second;
        }
        page = factory(*this, args);
        if (!page)
            return nullptr;
        m_pages[Index(slot)] = page;
        page->OnInitPage();
        // Opening a page may already have closed it (a page that finds
        // nothing to show hands over to another view).
        if (Page(slot) != page)
            return Page(slot);
    }
    page->show();
    page->raise();
    return page;
}

void CLocalSearchDlg::ShowOnlyPage(CSearchPage* keep)
{
    ClosePickers();
    for (CSearchPage* page : m_pages) {
        if (page && page != keep)
            page->DestroyWindow();
    }
}

void CLocalSearchDlg::PageGone(CSearchPage* page)
{
    // A page that closes takes its read along: nothing of it acts later.
    AbandonReads(page);
    for (CSearchPage*& p : m_pages) {
        if (p == page)
            p = nullptr;
    }
}

std::string CLocalSearchDlg::PageText(int id) const
{
    return ResourceLibrary::Current().LoadResString(id).toStdString();
}

int CLocalSearchDlg::PageDateFormat() const
{
    return m_pMainDlg ? m_pMainDlg->LocalDateFormat() : 0;
}

std::time_t CLocalSearchDlg::PageNow() const
{
    return m_pMainDlg ? m_pMainDlg->LocalNow() : std::time(nullptr);
}

// ---------------------------------------------------------------------------
// Pop-ups

void CLocalSearchDlg::OpenListPicker(CSearchPage* owner, int itemId, const ListPickerRequest& request,
                                     int firstSelectable, bool fourPerRow)
{
    m_pickers.OpenList(this, this, owner, itemId, request, firstSelectable, fourPerRow);
}

void CLocalSearchDlg::OpenTimePicker(CSearchPage* owner, int itemId, const SliderPickerRequest& request)
{
    m_pickers.OpenTime(this, this, owner, itemId, request);
}

void CLocalSearchDlg::ClosePickers()
{
    m_pickers.Close();
}

void CLocalSearchDlg::OnListPicked(QWidget* owner, int itemId, int index)
{
    if (index < 0 || !owner)
        return;
    // Only the date-time page and the calendar take list results.
    for (LocalSlot slot : {LocalSlot::DateTime, LocalSlot::Calendar}) {
        CSearchPage* page = Page(slot);
        if (page && page == owner && !page->IsDestroyed()) {
            page->OnListPicked(itemId, index);
            return;
        }
    }
}

void CLocalSearchDlg::OnSliderPicked(QWidget* owner, int itemId, int h, int m, int s)
{
    if (!owner)
        return;
    const TimeOfDay t = ClampTimeResult(h, m, s);
    for (LocalSlot slot : {LocalSlot::DateTime, LocalSlot::Timeline}) {
        CSearchPage* page = Page(slot);
        if (page && page == owner && !page->IsDestroyed()) {
            page->OnTimePicked(itemId, t.hour, t.minute, t.second);
            return;
        }
    }
}

void CLocalSearchDlg::OnPickerGone(Wnd* popup)
{
    m_pickers.Gone(popup);
}

// ---------------------------------------------------------------------------
// The connection log

void CLocalSearchDlg::LoadConnectLog()
{
    AbandonLogRead();
    if (!m_pMainDlg || m_bEnded)
        return;
    const std::string path = m_pMainDlg->ConnectLogFile();
    // Reads of one file join: a folder that stopped answering keeps one
    // reader, however often the tab is opened.
    m_logRead = StartFolderJob<std::string>(
        this, "connect-log:" + path,
        [path] {
            std::string bytes;
            LoadConnectLogFile(path, bytes, kConnectLogLoadLimit);
            return bytes;
        },
        [this](std::string bytes) { OnLogRead(bytes); });
    m_bLogLate = false;
    m_logBound.start(static_cast<int>(FolderAnswerBound().count()));
    // A log page already open shows the read's line until the new bytes come.
    if (auto* page = dynamic_cast<CLocalLogPage*>(Page(LocalSlot::Log)))
        page->m_lstLog.hide();
    ReadsChanged();
}

void CLocalSearchDlg::OnLogRead(const std::string& bytes)
{
    m_logRead.reset();
    m_logBound.stop();
    m_bLogLate = false;
    // A log that cannot be opened reads as none: the page lists nothing.
    m_pLogBuffer = bytes;
    m_nLogLength = m_pLogBuffer.size();
    ReadsChanged();
    if (auto* page = dynamic_cast<CLocalLogPage*>(Page(LocalSlot::Log)))
        page->OnLogLoaded();
}

void CLocalSearchDlg::AbandonLogRead()
{
    if (!m_logRead)
        return;
    m_logRead->Abandon();
    m_logRead.reset();
    m_logBound.stop();
    m_bLogLate = false;
    ReadsChanged();
}

QString CLocalSearchDlg::LogReadLine() const
{
    if (!m_logRead)
        return QString();
    return QString::fromStdString(PageText(m_bLogLate ? IDS_LOCAL_LOG_NO_ANSWER : IDS_LOCAL_LOG_READING));
}

// ---------------------------------------------------------------------------
// Drawing

namespace {

// Where the window's own line shows while no page covers the middle.
const QRect kReadLineArea(QPoint(194, 78), QPoint(602, 500));

} // namespace

void CLocalSearchDlg::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    DrawBitmap(p, m_bmpBackground, 0, 0, 618, 546, false, 0);
    // No recorder is waited for here: the window's own line says only that
    // the folder is being read, where no content page covers it.
    PaintReadLine(p, kReadLineArea);
}

std::vector<QRect> CLocalSearchDlg::PartsShown() const
{
    return ChildrenAndLines({CentredLine(kReadLineArea, MakeSkinFont("Arial Bold", 11, 700))});
}

void CLocalSearchDlg::mousePressEvent(QMouseEvent* e)
{
    ClosePickers();
    Dialog::mousePressEvent(e);
}

void CLocalSearchDlg::closeEvent(QCloseEvent* e)
{
    if (!e->spontaneous()) {
        Dialog::closeEvent(e);
        return;
    }
    // The operator can always leave, a folder read or not.
    e->ignore();
    End();
}
