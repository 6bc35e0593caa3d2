#include "search/RemoteSearchDlg.h"

#include "net/BackupWriter.h"
#include "net/NetClient.h"
#include "net/NetMessages.h"
#include "net/ResIds.h"
#include "platform/ResourceLibrary.h"
#include "platform/Skin.h"
#include "platform/Trace.h"
#include "search/EventPages.h"
#include "search/RemoteLog.h"
#include "search/ResIds.h"
#include "search/SearchPopups.h"
#include "search/SearchTabPage.h"
#include "ui/SkinDraw.h"
#include "ui/SkinListCtrl.h"
#include "ui/UiMessages.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <algorithm>

namespace {

constexpr UINT kCloseTimer = 1, kTurnTimer = 2;
constexpr int kIdTabFirst = 430, kIdClose = 435, kIdCancel = 436;
constexpr COLORREF kTextButton[4] = {0xFFFFFF, 0xF1EB62, 0xF1EB62, 0xBEB9B3};

std::size_t Index(SearchSlot slot)
{
    return static_cast<std::size_t>(slot);
}

} // namespace

// ---------------------------------------------------------------------------
// The link

void CSearchFrameLink::ClearRequestPending(std::uint16_t reply, int reason)
{
    PostMessage(m_frame, WM_SEARCH_CLEAR_PENDING, reply, reason);
}

void CSearchFrameLink::EndWait(COwedAnswers::Kind kind, std::uint32_t wait)
{
    PostMessage(m_frame, WM_SEARCH_WAIT_OVER, static_cast<WPARAM>(kind), static_cast<LPARAM>(wait));
}

void CSearchFrameLink::ClearDayRecords()
{
    PostMessage(m_frame, WM_SEARCH_CLEAR_DAYS, 0, 0);
}

void CSearchFrameLink::DeliverAnswer(std::unique_ptr<SearchAnswer> answer)
{
    if (!answer)
        return;
    const SearchAnswerKind kind = answer->kind;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_answers[static_cast<std::size_t>(kind)].push_back(std::move(answer));
    }
    PostMessage(m_frame, SearchAnswerMessage(kind), 0, 0);
}

void CSearchFrameLink::DeliverBackupSize(uint32_t kb, AnswerOf of, const COwedAnswers::Asked& asked)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_sizes.push_back(Size{kb, of, asked});
    }
    PostMessage(m_frame, WM_SEARCH_BACKUP_SIZE, 0, 0);
}

std::unique_ptr<SearchAnswer> CSearchFrameLink::Take(SearchAnswerKind kind)
{
    std::lock_guard<std::mutex> lock(m_lock);
    std::deque<std::unique_ptr<SearchAnswer>>& came = m_answers[static_cast<std::size_t>(kind)];
    if (came.empty())
        return nullptr;
    std::unique_ptr<SearchAnswer> answer = std::move(came.front());
    came.pop_front();
    return answer;
}

bool CSearchFrameLink::TakeBackupSize(std::uint32_t& kb, AnswerOf& of, COwedAnswers::Asked& asked)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_sizes.empty())
        return false;
    kb = m_sizes.front().kb;
    of = m_sizes.front().of;
    asked = m_sizes.front().asked;
    m_sizes.pop_front();
    return true;
}

// ---------------------------------------------------------------------------
// The window

CRemoteSearchDlg::CRemoteSearchDlg(ISearchMainWindow& main, QWidget* parent)
    : Dialog(parent), m_main(main), m_client(main.NetClient()), m_sender(m_client), m_requests(m_sender)
{
    RegisterBuiltinSearchPages();
    m_link = std::make_shared<CSearchFrameLink>(Handle());
    m_nOpacity = main.Opacity(1);
    const std::shared_ptr<CNetClient> client = Client();
    m_nChannelMask = InitialChannelMask(client ? client->SearchKeep().HandOver() : PlayHandOver(),
                                        client ? client->ChannelCount() : 16);
    setFixedSize(618, 546);
    SetDragFromBackground(true);
    for (int i = 0; i < 4; ++i) {
        m_btnTab[i].setParent(this);
        m_btnTab[i].SetDlgCtrlID(kIdTabFirst + i);
    }
    m_btnOk.setParent(this);
    m_btnOk.SetDlgCtrlID(1);
    m_btnCancel.setParent(this);
    m_btnCancel.SetDlgCtrlID(kIdCancel);
    m_btnClose.setParent(this);
    m_btnClose.SetDlgCtrlID(kIdClose);
}

CRemoteSearchDlg::~CRemoteSearchDlg()
{
    GiveUpWaits();
    m_bClosing = true;
    ClosePickers();
    for (CSearchPage*& page : m_pages) {
        delete page;
        page = nullptr;
    }
    delete m_pTabPage;
    m_pTabPage = nullptr;
}

std::shared_ptr<CNetClient> CRemoteSearchDlg::Client() const
{
    return m_client.lock();
}

PlayHandOver CRemoteSearchDlg::HandOver() const
{
    const std::shared_ptr<CNetClient> client = Client();
    return client ? client->SearchKeep().HandOver() : PlayHandOver();
}

SearchRights CRemoteSearchDlg::Rights() const
{
    SearchRights r;
    const std::shared_ptr<CNetClient> client = Client();
    r.connected = client != nullptr;
    if (client) {
        r.search = client->HasRight(RIGHT_SEARCH);
        r.backup = client->HasRight(RIGHT_BACKUP);
        r.transferRunning = client->m_bTrans;
    }
    return r;
}

bool CRemoteSearchDlg::NewerThan14() const
{
    const std::shared_ptr<CNetClient> client = Client();
    if (!client)
        return false;
    const HelloRecord hello = client->Hello();
    return hello.product_major_ver > 1 || (hello.product_major_ver == 1 && hello.product_minor_ver > 4);
}

bool CRemoteSearchDlg::OnInitDialog()
{
    Dialog::OnInitDialog();
    const ResourceLibrary& res = ResourceLibrary::Current();
    m_bmpBackground = res.LoadBitmap(IDB_SEARCH_BACKGROUND);
    for (int i = 0; i < 4; ++i) {
        m_btnTab[i].SetBitmap(static_cast<UINT>(IDB_SEARCH_TAB_FIRST + i));
        m_btnTab[i].setGeometry(22 + 71 * i, 1, 71, 65);
    }
    m_btnClose.SetBitmap(IDB_SEARCH_CLOSE);
    m_btnClose.setGeometry(580, 12, 26, 26);
    SetupCaptionButton(m_btnCancel, IDB_SEARCH_TEXT_BUTTON,
                       QString::fromStdString(m_main.LoadResString(IDS_SEARCH_CANCEL)), kTextButton);
    m_btnCancel.setGeometry(501, 516, 97, 22);
    SetupCaptionButton(m_btnOk, IDB_SEARCH_TEXT_BUTTON,
                       QString::fromStdString(m_main.LoadResString(IDS_SEARCH_OK)), kTextButton);
    m_btnOk.setGeometry(400, 516, 97, 22);
    m_btnOk.hide();

    // Centred on the main window's screen.
    QScreen* screen = nullptr;
    if (QWidget* main = m_main.MainWidget())
        screen = main->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen)
        move(screen->availableGeometry().center() - rect().center());
    // Layered like every skinned window: the background's key-colour corners
    // become holes in the window's shape.
    SetTransparent(this, m_nOpacity, m_bmpBackground);

    const SearchRights rights = Rights();
    if (rights.connected) {
        const std::array<bool, 4> enabled = SearchTabsEnabled(rights);
        for (int i = 0; i < 4; ++i)
            m_btnTab[i].Enable(enabled[static_cast<std::size_t>(i)]);
        bool closeNow = false;
        const SearchTab tab = InitialSearchTab(rights, HandOver(), closeNow);
        if (closeNow)
            PostMessage(Handle(), WM_CLOSE, 0, 0);
        else
            ShowTab(tab);
    }
    return true;
}

LRESULT CRemoteSearchDlg::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    SearchAnswerKind kind;
    switch (msg) {
    case WM_COMMAND:
        if (CommandCode(wParam) == BN_CLICKED) {
            const int id = CommandId(wParam);
            if (id >= kIdTabFirst && id < kIdTabFirst + 4) {
                ShowTab(static_cast<SearchTab>(static_cast<int>(SearchTab::Search) + id - kIdTabFirst));
                return 0;
            }
            if (id == kIdClose) {
                OnCloseButton();
                return 0;
            }
            if (id == kIdCancel) {
                OnCancelButton();
                return 0;
            }
            if (id == 1)
                return 0; // the hidden OK
        }
        break;
    case WM_SEARCH_CLEAR_PENDING:
        // A refusal of what the window waits for (only that comes here):
        // told once, and nothing is said to wait for it after it. Another
        // request the operator has gone on to waits on.
        if (const PendingKind of = PendingKindOfReply(static_cast<std::uint16_t>(wParam));
            of == PendingKind::Status) {
            m_bStatusAwaited = false;
            update();
        } else if (of == PendingKind::None || m_pending.Kind() == of ||
                   m_pending.Kind() == PendingKind::Button) {
            ClearPending();
            if (of == PendingKind::Size)
                OnSizeRefused(static_cast<int>(lParam));
        }
        return 0;
    case WM_SEARCH_WAIT_OVER:
        OnWaitOver(static_cast<COwedAnswers::Kind>(wParam), static_cast<std::uint32_t>(lParam));
        return 0;
    case WM_SEARCH_CLEAR_DAYS:
        m_days.clear();
        return 0;
    case WM_SEARCH_BACKUP_SIZE:
        OnBackupSize();
        return 0;
    case WM_SEARCH_TRANSFER_CHANGED:
        OnTransferChanged();
        return 0;
    case WM_RIGHT_CHANGE:
        OnRightChange(static_cast<int>(wParam));
        return 0;
    case WM_CLOSE:
        // A page's Play or the connection: the window ends as cancelled.
        m_bEnded = true;
        EndDialog(2);
        return 0;
    default:
        for (int k = 0; k < static_cast<int>(kSearchAnswerKinds); ++k) {
            kind = static_cast<SearchAnswerKind>(k);
            if (msg == SearchAnswerMessage(kind)) {
                OnAnswer(kind);
                return 0;
            }
        }
        break;
    }
    return Dialog::WindowProc(msg, wParam, lParam);
}

bool CRemoteSearchDlg::DestroyWindow()
{
    GiveUpWaits();
    if (!IsDestroyed()) {
        if (const std::shared_ptr<CNetClient> client = Client())
            client->m_nChannelMask = m_nChannelMask;
        ShowOnlyPage(nullptr);
    }
    return Dialog::DestroyWindow();
}

SearchSlot CRemoteSearchDlg::SlotOfAnswer(SearchAnswerKind kind) const
{
    switch (kind) {
    case SearchAnswerKind::PlayMonth:
        return SearchSlot::SearchCalendar;
    case SearchAnswerKind::TransMonth:
        return SearchSlot::BackupCalendar;
    case SearchAnswerKind::PlayDay:
        return SearchSlot::SearchTimeline;
    case SearchAnswerKind::TransDay:
        return SearchSlot::BackupTimeline;
    case SearchAnswerKind::Event:
        return m_openTab == SearchTab::Backup ? SearchSlot::BackupEvent : SearchSlot::SearchEvent;
    case SearchAnswerKind::Log:
        return SearchSlot::LogAll;
    case SearchAnswerKind::Status:
        return SearchSlot::StatusInfo;
    case SearchAnswerKind::System:
        break;
    }
    return SearchSlot::Count;
}

bool CRemoteSearchDlg::SameAsShown(const SearchAnswer& answer) const
{
    const auto sameYears = [](const std::vector<YearRecord>& a, const std::vector<YearRecord>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                          [](const YearRecord& x, const YearRecord& y) {
                              return x.year == y.year && x.dayFlags == y.dayFlags;
                          });
    };
    const auto sameDays = [](const std::vector<DayIntervalRecord>& a,
                             const std::vector<DayIntervalRecord>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                          [](const DayIntervalRecord& x, const DayIntervalRecord& y) {
                              return x.channelMask == y.channelMask && x.eventKinds == y.eventKinds &&
                                     x.startTime == y.startTime && x.endTime == y.endTime;
                          });
    };
    switch (answer.kind) {
    case SearchAnswerKind::PlayMonth:
    case SearchAnswerKind::TransMonth:
        return sameYears(answer.years, m_years);
    case SearchAnswerKind::PlayDay:
    case SearchAnswerKind::TransDay:
    case SearchAnswerKind::Event:
        return sameDays(answer.days, m_days);
    case SearchAnswerKind::Log:
        return m_log && m_log->raw == answer.raw;
    case SearchAnswerKind::Status:
        return m_status && m_status->raw == answer.raw;
    case SearchAnswerKind::System:
        break;
    }
    return true;
}

void CRemoteSearchDlg::OnAnswer(SearchAnswerKind kind)
{
    std::unique_ptr<SearchAnswer> answer = m_link->Take(kind);
    // The answer of a request given up is shown only while the line still
    // says that it went unanswered, about the same question.
    COwedAnswers::Kind owed{};
    const bool late = answer && answer->late;
    if (late && !(OwedKindOfAnswer(kind, owed) && LateShown(PendingKindOfOwed(owed), answer->asked)))
        return;
    // An answer this window did not ask for belongs to nobody here.
    if (!late && !m_asked[static_cast<std::size_t>(kind)])
        return;
    if (answer && answer->again) {
        // A further answer of the question answered already (asked twice):
        // the newest, shown only while its view still is, and nothing else
        // is asked.
        CSearchPage* shown = Page(SlotOfAnswer(kind));
        if (RequestPending() || m_word != WaitWord::None || !shown || !shown->isVisible() ||
            SameAsShown(*answer))
            return;
        // The view is made anew from it (the timelines read the day's
        // records as they paint); a pick of the event list stays where the
        // new list holds the same event.
        if (kind != SearchAnswerKind::PlayDay && kind != SearchAnswerKind::TransDay) {
            m_keptPick.reset();
            if (kind == SearchAnswerKind::Event)
                m_keptPick = static_cast<CSearchEventPage*>(shown)->PickedEntry();
            ShowOnlyPage(nullptr);
        }
    }
    // Shown, said to be late, whatever the view it opens.
    struct LateWord
    {
        CRemoteSearchDlg& dlg;
        bool late;
        ~LateWord()
        {
            if (late)
                dlg.SayLate();
        }
    } lateWord{*this, late};
    switch (kind) {
    case SearchAnswerKind::PlayMonth:
    case SearchAnswerKind::TransMonth: {
        ClearPending();
        m_years = answer ? std::move(answer->years) : std::vector<YearRecord>();
        const SearchSlot slot =
            kind == SearchAnswerKind::PlayMonth ? SearchSlot::SearchCalendar : SearchSlot::BackupCalendar;
        if (!Page(slot))
            ShowPage(slot);
        break;
    }
    case SearchAnswerKind::PlayDay:
    case SearchAnswerKind::TransDay: {
        const bool backup = kind == SearchAnswerKind::TransDay;
        CSearchPage* calendar = Page(backup ? SearchSlot::BackupCalendar : SearchSlot::SearchCalendar);
        int y = 0, m = 0, d = 0;
        if (!calendar || !calendar->CalendarDay(y, m, d)) {
            // No calendar to say which day it was: nothing to show.
            ClearPending();
            break;
        }
        if (!answer || answer->days.empty()) {
            ClearPending();
            m_main.Notify(NetNotify::NO_DATA, 0, Handle());
            break;
        }
        m_days = std::move(answer->days);
        backup ? ShowBackupTimelinePage(y, m, d) : ShowSearchTimelinePage(y, m, d);
        break;
    }
    case SearchAnswerKind::Event: {
        ClearPending();
        m_days = answer ? std::move(answer->days) : std::vector<DayIntervalRecord>();
        CSearchPage* list = nullptr;
        if (m_openTab == SearchTab::Search)
            list = ShowPage(SearchSlot::SearchEvent);
        else if (m_openTab == SearchTab::Backup)
            list = ShowPage(SearchSlot::BackupEvent);
        if (list && m_keptPick)
            static_cast<CSearchEventPage*>(list)->KeepPick(*m_keptPick);
        m_keptPick.reset();
        if (answer && answer->cut)
            m_main.Notify(NetNotify::NACK, NetNotify::NACK_EVENTS_CUT, Handle());
        break;
    }
    case SearchAnswerKind::Log: {
        ClearPending();
        std::vector<RemoteLogRecord> records;
        if (answer && ParseRemoteLog(answer->raw.data(), answer->raw.size(), records) != LogParse::Ok) {
            // Unreadable: the operator is told, the window stays as it was.
            m_main.Notify(NetNotify::NACK, kNackAnswerUnreadable, Handle());
            break;
        }
        m_log = std::move(answer);
        ShowPage(SearchSlot::LogAll);
        break;
    }
    case SearchAnswerKind::Status: {
        m_bStatusAwaited = false;
        update();
        StatusInfoRecord status;
        if (answer && !ReadStatusRecord(answer->raw.data(), answer->raw.size(), status)) {
            m_main.Notify(NetNotify::NACK, kNackAnswerUnreadable, Handle());
            break;
        }
        m_status = std::move(answer);
        ShowPage(SearchSlot::StatusInfo);
        break;
    }
    case SearchAnswerKind::System:
        break;
    }
}

void CRemoteSearchDlg::OnBackupSize()
{
    std::uint32_t kb = 0;
    SearchFrameLink::AnswerOf of = SearchFrameLink::AnswerOf::Wait;
    COwedAnswers::Asked asked;
    if (!m_link->TakeBackupSize(kb, of, asked))
        return;
    const bool late = of == SearchFrameLink::AnswerOf::Late;
    if (late && !LateShown(PendingKind::Size, asked))
        return;
    // The newest size of the range sized already: while nothing else is asked.
    if (of == SearchFrameLink::AnswerOf::Again && (RequestPending() || m_word != WaitWord::None))
        return;
    if (of == SearchFrameLink::AnswerOf::Wait && m_pending.Kind() == PendingKind::Size)
        ClearPending();
    for (SearchSlot slot :
         {SearchSlot::BackupDateTime, SearchSlot::BackupEvent, SearchSlot::BackupTimeline}) {
        CSearchPage* page = Page(slot);
        if (!page)
            continue;
        BackupPageState* state = page->BackupState();
        if (of != SearchFrameLink::AnswerOf::Wait) {
            // The range asked, if the page still shows it (it checks).
            if (!state)
                return;
            state->asked = true;
        }
        page->OnBackupSizeAnswer(kb);
        if (late && state && (state->sized || state->diskCheck))
            SayLate();
        return;
    }
}

void CRemoteSearchDlg::OnSizeRefused(int reason)
{
    // Asked again, the recorder may answer: Calculate is on again. A range
    // that does not fit would be refused again, until it changes.
    constexpr int kDoesNotFit = 87;
    if (reason == kDoesNotFit)
        return;
    for (SearchSlot slot :
         {SearchSlot::BackupDateTime, SearchSlot::BackupEvent, SearchSlot::BackupTimeline}) {
        CSearchPage* page = Page(slot);
        if (BackupPageState* state = page ? page->BackupState() : nullptr) {
            state->asked = false;
            CBackupFlow::ResetSize(*state);
            return;
        }
    }
}

void CRemoteSearchDlg::PlayAndHandOver(const PlayHandOver& block, std::uint8_t kinds, std::uint32_t end,
                                       bool keepLists)
{
    PlayAndHandOver(block, kinds, end, keepLists, block.channelMask);
}

void CRemoteSearchDlg::PlayAndHandOver(const PlayHandOver& block, std::uint8_t kinds, std::uint32_t end,
                                       bool keepLists, std::uint32_t requestMask)
{
    TRACE("Send... PLAY_ON_REQ...%u\n", block.startTime);
    // The connection marks the request pending as it goes out, before an
    // answer can clear it.
    m_requests.SendPlayOnReq(requestMask, kinds, block.startTime, end);
    if (const std::shared_ptr<CNetClient> client = Client())
        client->SearchKeep().WriteHandOver(block, keepLists);
    m_main.InvalidatePlaybackStrip();
    // A short pause so the request leaves before the window goes.
    SetTimer(kCloseTimer, 50);
}

void CRemoteSearchDlg::CloseAfter(int ms)
{
    if (ms <= 0)
        PostMessage(Handle(), WM_CLOSE, 0, 0);
    else
        SetTimer(kCloseTimer, static_cast<UINT>(ms));
}

void CRemoteSearchDlg::OnTimer(UINT id)
{
    if (id == kCloseTimer) {
        KillTimer(kCloseTimer);
        PostMessage(Handle(), WM_CLOSE, 0, 0);
        return;
    }
    if (id == kTurnTimer) {
        WatchWaitingTurn();
        return;
    }
    Dialog::OnTimer(id);
}

// ---------------------------------------------------------------------------
// Answers awaited

void CRemoteSearchDlg::SetPending(PendingKind kind)
{
    m_pending.Set(kind);
    switch (kind) {
    case PendingKind::Month:
    case PendingKind::Day:
    case PendingKind::Event:
    case PendingKind::Log:
    case PendingKind::Size:
        Await(kind);
        break;
    default:
        break;
    }
    ShowWaiting();
}

void CRemoteSearchDlg::Await(PendingKind kind)
{
    ForgetWord();
    // The request just sent is what the wait is for: the session's wait it
    // opened, which the session ends at its bound (or on an answer that
    // cannot be told) and tells. As the send said: read from the session
    // now, it could already have ended, its end told before the window knew
    // it, and the window would wait for good.
    const std::size_t k = static_cast<std::size_t>(kind);
    COwedAnswers::Kind owed;
    if (!COwedAnswers::KindOfRequest(m_requests.LastSent(), owed))
        return;
    m_waitsFor[k] = owed;
    m_waitIds[k] = m_requests.LastWait();
    m_waitAsked[k] = m_requests.LastAsked();
}

void CRemoteSearchDlg::GiveUpWaits()
{
    // What the window still waits for as it goes is for no one: an answer
    // that comes changes nothing, and a window opened next never takes it
    // for its own.
    const std::shared_ptr<CNetClient> client = Client();
    if (!client)
        return;
    for (std::optional<COwedAnswers::Kind>& owed : m_waitsFor) {
        if (owed)
            client->OwedAnswers().Abandon(*owed);
        owed.reset();
    }
    m_waitIds.fill(0);
}

void CRemoteSearchDlg::OnWaitOver(COwedAnswers::Kind owed, std::uint32_t wait)
{
    const PendingKind kind = PendingKindOfOwed(owed);
    if (kind == PendingKind::None)
        return;
    const std::size_t k = static_cast<std::size_t>(kind);
    // Only a wait of this window's, and the one it waits for now.
    if (wait == 0 || m_waitIds[k] != wait || m_waitsFor[k] != owed)
        return;
    m_waitIds[k] = 0;
    // Whatever of the kind comes now is no longer this window's to show.
    for (std::size_t a = 0; a < kSearchAnswerKinds; ++a) {
        COwedAnswers::Kind of;
        if (const auto answer = static_cast<SearchAnswerKind>(a); OwedKindOfAnswer(answer, of) && of == owed)
            m_asked[a] = false;
    }
    if (kind == PendingKind::Status)
        m_bStatusAwaited = false;
    // Told only while the operator waits for it: a wait he left (a Prev, a
    // new view) ends in silence, its late answer dropped all the same.
    const bool waited = m_pending.Kind() == kind || kind == PendingKind::Status;
    if (!waited) {
        update();
        return;
    }
    if (kind == PendingKind::Size) {
        // The page asks again from the start: Calculate on, nothing sized.
        for (SearchSlot slot :
             {SearchSlot::BackupDateTime, SearchSlot::BackupEvent, SearchSlot::BackupTimeline}) {
            CSearchPage* page = Page(slot);
            if (BackupPageState* state = page ? page->BackupState() : nullptr) {
                if (state->asked) {
                    state->asked = false;
                    CBackupFlow::ResetSize(*state);
                }
            }
        }
    }
    if (kind != PendingKind::Status)
        m_pending.Clear();
    m_word = WaitWord::NoAnswer;
    m_wordKind = kind;
    m_wordAsked = m_waitAsked[k];
    ShowWaiting();
}

bool CRemoteSearchDlg::LateShown(PendingKind kind, const COwedAnswers::Asked& asked) const
{
    return m_word == WaitWord::NoAnswer && m_wordKind == kind && m_wordAsked.SameQuestion(asked) &&
           !RequestPending();
}

void CRemoteSearchDlg::SayLate()
{
    m_word = WaitWord::Late;
    update();
}

void CRemoteSearchDlg::ForgetWord()
{
    // The line was about the view the operator has now left.
    if (m_word == WaitWord::None)
        return;
    m_word = WaitWord::None;
    m_wordKind = PendingKind::None;
    update();
}

// ---------------------------------------------------------------------------
// Pages

CSearchPage* CRemoteSearchDlg::Page(SearchSlot slot) const
{
    return slot < SearchSlot::Count ? m_pages[Index(slot)] : nullptr;
}

CSearchPage* CRemoteSearchDlg::ShowPage(SearchSlot slot, const SearchPageArgs& args)
{
    if (slot >= SearchSlot::Count || m_bClosing)
        return nullptr;
    ForgetWord();
    ShowOnlyPage(Page(slot));
    CSearchPage* page = Page(slot);
    if (!page) {
        const SearchPageFactory* factory = SearchPageFactoryOf(slot);
        if (!factory)
            return nullptr;
        page = (*factory)(*this, args);
        if (!page)
            return nullptr;
        m_pages[Index(slot)] = page;
        page->OnInitPage();
    }
    page->show();
    page->raise();
    return page;
}

void CRemoteSearchDlg::ShowOnlyPage(CSearchPage* keep)
{
    ClosePickers();
    for (CSearchPage* page : m_pages) {
        if (page && page != keep)
            page->DestroyWindow();
    }
}

void CRemoteSearchDlg::PageGone(CSearchPage* page)
{
    // A backup page that goes while the drive is asked leaves its work here.
    if (BackupPageState* backup = page ? page->BackupState() : nullptr)
        CBackupFlow::Leave(*this, *backup);
    for (CSearchPage*& p : m_pages) {
        if (p == page)
            p = nullptr;
    }
}

void CRemoteSearchDlg::TabPageGone(CSearchTabPage* page)
{
    if (m_pTabPage == page) {
        m_pTabPage = nullptr;
        m_openTab = SearchTab::None;
    }
}

void CRemoteSearchDlg::ShowTab(SearchTab tab)
{
    if (tab == SearchTab::None || RequestPending())
        return;
    ForgetWord();
    for (int i = 0; i < 4; ++i)
        m_btnTab[i].SetState(0);
    m_btnTab[static_cast<int>(tab) - static_cast<int>(SearchTab::Search)].SetState(1);
    if (m_pTabPage && m_pTabPage->Tab() == tab) {
        m_pTabPage->show();
        // Nothing shown (its request went unanswered): the tab asks again,
        // as it did when it opened, rather than leave an empty view that
        // reads as a recorder with nothing to show.
        if (std::none_of(m_pages.begin(), m_pages.end(),
                         [](const CSearchPage* page) { return page != nullptr; }))
            m_pTabPage->OpenFirstView();
        return;
    }
    if (m_pTabPage)
        m_pTabPage->DestroyWindow();
    auto* page = new CSearchTabPage(*this, tab);
    m_pTabPage = page;
    m_openTab = tab;
    // The column is built before the page goes on screen, so its buttons show
    // with it; once the window is up, children made later would stay hidden.
    page->Layout();
    page->show();
    // The mask first: the tab's first view may send it.
    if (tab == SearchTab::Search || tab == SearchTab::Backup) {
        const std::shared_ptr<CNetClient> client = Client();
        const int channels = client ? client->ChannelCount() : 16;
        m_nChannelMask =
            tab == SearchTab::Search ? InitialChannelMask(HandOver(), channels) : AllCamerasMask(channels);
    }
    page->OpenFirstView();
    // The background's line depends on the tab (a Backup that waits for the
    // drive is said on the Backup tab): it is drawn anew.
    update();
}

void CRemoteSearchDlg::ShowSearchTab()
{
    ShowTab(SearchTab::Search);
}
void CRemoteSearchDlg::ShowBackupTab()
{
    ShowTab(SearchTab::Backup);
}
void CRemoteSearchDlg::ShowLogTab()
{
    ShowTab(SearchTab::Log);
}
void CRemoteSearchDlg::ShowInfoTab()
{
    ShowTab(SearchTab::Info);
}

bool CRemoteSearchDlg::RequestingOpener(SearchSlot slot, PendingKind kind, bool (CSearchRequests::*send)())
{
    ShowOnlyPage(Page(slot));
    if (CSearchPage* page = Page(slot)) {
        page->show();
        if (kind != PendingKind::None)
            ClearPending();
        return false;
    }
    m_years.clear();
    if (!(m_requests.*send)()) {
        // Nothing went out, so nothing will come back.
        if (kind != PendingKind::None)
            ClearPending();
        return false;
    }
    if (kind != PendingKind::None)
        SetPending(kind);
    return true;
}

void CRemoteSearchDlg::RequestPlayInfoMonth()
{
    m_asked[static_cast<std::size_t>(SearchAnswerKind::PlayMonth)] = true;
    RequestingOpener(SearchSlot::SearchCalendar, PendingKind::Month, &CSearchRequests::SendPlayInfoMonthReq);
}

void CRemoteSearchDlg::RequestTransInfoMonth()
{
    m_asked[static_cast<std::size_t>(SearchAnswerKind::TransMonth)] = true;
    RequestingOpener(SearchSlot::BackupCalendar, PendingKind::Month, &CSearchRequests::SendTransInfoMonthReq);
}

void CRemoteSearchDlg::RequestSearchEvents()
{
    RequestEvents(SearchSlot::SearchEvent);
}

void CRemoteSearchDlg::RequestBackupEvents()
{
    RequestEvents(SearchSlot::BackupEvent);
}

void CRemoteSearchDlg::RequestEvents(SearchSlot list)
{
    m_asked[static_cast<std::size_t>(SearchAnswerKind::Event)] = true;
    // An open list is shown again whatever the recorder's version: asking
    // anew would throw away the list and the range it came from.
    if (Page(list)) {
        RequestingOpener(list, PendingKind::Event, &CSearchRequests::SendEventInfoReq);
        return;
    }
    if (NewerThan14()) {
        ShowOnlyPage(nullptr);
        ClearPending();
        ShowPage(SearchSlot::EventTimeRange);
        return;
    }
    RequestingOpener(list, PendingKind::Event, &CSearchRequests::SendEventInfoReq);
}

void CRemoteSearchDlg::RequestLogInfo()
{
    if (m_nLogFilter != 0)
        m_nLogSelected = -1;
    m_nLogFilter = 0;
    m_asked[static_cast<std::size_t>(SearchAnswerKind::Log)] = true;
    RequestingOpener(SearchSlot::LogAll, PendingKind::Log, &CSearchRequests::SendLogInfoReq);
}

void CRemoteSearchDlg::RequestStatusInfo()
{
    m_asked[static_cast<std::size_t>(SearchAnswerKind::Status)] = true;
    // It holds nothing up, but it is awaited all the same, and the page's
    // place says so meanwhile.
    if (RequestingOpener(SearchSlot::StatusInfo, PendingKind::None, &CSearchRequests::SendStatusInfoReq)) {
        Await(PendingKind::Status);
        m_bStatusAwaited = true;
        update();
    }
}

void CRemoteSearchDlg::ShowSearchTimelinePage(int year, int month, int day)
{
    ClearPending();
    ShowPage(SearchSlot::SearchTimeline, SearchPageArgs{{year, month, day}});
}

void CRemoteSearchDlg::ShowBackupTimelinePage(int year, int month, int day)
{
    ClearPending();
    ShowPage(SearchSlot::BackupTimeline, SearchPageArgs{{year, month, day}});
}

void CRemoteSearchDlg::ShowLogPage(SearchSlot slot, int filter)
{
    if (m_nLogFilter != filter)
        m_nLogSelected = -1;
    m_nLogFilter = filter;
    ShowPage(slot);
}

bool CRemoteSearchDlg::SendDayRequest(bool backup, int year, int month1, int day1)
{
    if (RequestPending())
        return false;
    m_days.clear();
    const bool sent = backup ? m_requests.SendTransInfoDayReq(year, month1, day1)
                             : m_requests.SendPlayInfoDayReq(year, month1, day1);
    if (!sent)
        return false;
    m_asked[static_cast<std::size_t>(backup ? SearchAnswerKind::TransDay : SearchAnswerKind::PlayDay)] = true;
    SetPending(PendingKind::Day);
    if (!backup) {
        if (const std::shared_ptr<CNetClient> client = Client())
            client->SearchKeep().ClearHandOver();
    }
    return true;
}

bool CRemoteSearchDlg::SendEventTimeRequest(std::uint8_t kinds, std::uint32_t start, std::uint32_t end)
{
    if (RequestPending() || !m_requests.SendEventTimeReq(m_nChannelMask, kinds, start, end))
        return false;
    m_asked[static_cast<std::size_t>(SearchAnswerKind::Event)] = true;
    SetPending(PendingKind::Event);
    if (const std::shared_ptr<CNetClient> client = Client())
        client->SearchKeep().ClearHandOver();
    return true;
}

// ---------------------------------------------------------------------------
// Pop-ups

void CRemoteSearchDlg::OpenListPicker(CSearchPage* owner, int itemId, const ListPickerRequest& request,
                                      int firstSelectable, bool fourPerRow)
{
    m_pickers.OpenList(this, this, owner, itemId, request, firstSelectable, fourPerRow);
}

void CRemoteSearchDlg::OpenTimePicker(CSearchPage* owner, int itemId, const SliderPickerRequest& request)
{
    m_pickers.OpenTime(this, this, owner, itemId, request);
}

void CRemoteSearchDlg::ClosePickers()
{
    m_pickers.Close();
}

void CRemoteSearchDlg::OnListPicked(QWidget* owner, int itemId, int index)
{
    if (index < 0 || !owner)
        return;
    for (CSearchPage* page : m_pages) {
        if (page && page == owner && !page->IsDestroyed()) {
            page->OnListPicked(itemId, index);
            return;
        }
    }
}

void CRemoteSearchDlg::OnSliderPicked(QWidget* owner, int itemId, int h, int m, int s)
{
    if (!owner)
        return;
    const TimeOfDay t = ClampTimeResult(h, m, s);
    for (CSearchPage* page : m_pages) {
        if (page && page == owner && !page->IsDestroyed()) {
            page->OnTimePicked(itemId, t.hour, t.minute, t.second);
            return;
        }
    }
}

void CRemoteSearchDlg::OnPickerGone(Wnd* popup)
{
    m_pickers.Gone(popup);
}

// ---------------------------------------------------------------------------
// Lists of the log and information pages

void SearchListRoutines::InitLogListColumns(CSkinListCtrl& list, int nColumns, int w0, int w1, int w2, int w3,
                                            int w4)
{
    list.SetTextColor(0x783C3C);
    list.setRootIsDecorated(false);
    list.setSelectionBehavior(QAbstractItemView::SelectRows);
    // The columns have no headings: an empty header strip would only push the
    // rows down.
    list.header()->hide();
    const int widths[5] = {w0, w1, w2, w3, w4};
    for (int i = 0; i < std::clamp(nColumns, 0, 5); ++i)
        list.InsertColumn(i, QString(), widths[i]);
}

void SearchListRoutines::AddLogListItem(CSkinListCtrl& list, int nColumn, const std::string& text)
{
    // Recorder texts are bytes: shown as Latin-1, never cut to a buffer. A
    // control byte has no picture in the font: it shows as "?".
    QString cell = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
    for (QChar& c : cell)
        if (c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() < 0xA0))
            c = QLatin1Char('?');
    if (nColumn == 0)
        list.InsertItem(list.GetItemCount(), cell);
    else if (list.GetItemCount() > 0)
        list.SetItemText(list.GetItemCount() - 1, nColumn, cell);
}

// ---------------------------------------------------------------------------
// Buttons and rights

void CRemoteSearchDlg::OnCloseButton()
{
    // During a remote playback the hand-over stays for the next window.
    if (m_main.ViewMode() != 2) {
        if (const std::shared_ptr<CNetClient> client = Client())
            client->SearchKeep().ClearHandOver();
    }
    m_bEnded = true;
    EndDialog(2);
}

void CRemoteSearchDlg::OnCancelButton()
{
    m_requests.SendCapaCalCancel();
    OnCloseButton();
}

void CRemoteSearchDlg::OnRightChange(int value)
{
    if (!Client())
        return;
    if (value == 1) {
        m_btnTab[0].Enable(false);
        m_btnTab[1].Enable(true);
        m_btnTab[2].Enable(false);
        m_btnTab[3].Enable(false);
        if (Client()->m_bTrans) {
            PostMessage(Handle(), WM_CLOSE, 0, 0);
        } else {
            ClearPending();
            ShowTab(SearchTab::Backup);
        }
        return;
    }
    const bool both = value == 0;
    for (int i = 0; i < 4; ++i)
        m_btnTab[i].Enable(i != 1 || (both && BackupTabOn(Rights())));
    if (!both && m_openTab == SearchTab::Backup) {
        const PlayHandOver h = HandOver();
        ClearPending();
        ShowTab(h.active && h.fromLog ? SearchTab::Log : SearchTab::Search);
        return;
    }
    for (int i = 0; i < 4; ++i) {
        if (i == 1 && !both)
            continue;
        m_btnTab[i].SetState(m_pTabPage && static_cast<int>(m_openTab) - 1 == i ? 1 : 0);
    }
}

bool CRemoteSearchDlg::BackupTabOn(const SearchRights& rights) const
{
    // The open tab stays as it is: its pages say themselves what is off.
    return SearchTabsEnabled(rights)[1] || (m_pTabPage && m_openTab == SearchTab::Backup);
}

void CRemoteSearchDlg::OnTransferChanged()
{
    const SearchRights rights = Rights();
    // A user with the backup right alone sees only the Backup tab, which
    // the window leaves as it is.
    if (rights.connected && rights.search)
        m_btnTab[1].Enable(BackupTabOn(rights));
    update(BackupOffLineRect());
    // The line beside the tabs came, went or names another download.
    PartsShownChanged();
}

QString CRemoteSearchDlg::BackupOffLine() const
{
    const std::shared_ptr<CNetClient> client = Client();
    if (!client || !client->HasRight(RIGHT_BACKUP) || !client->m_bTrans)
        return QString();
    const std::shared_ptr<CBackupQueue> queue = client->BackupQueue();
    const std::string name = queue ? queue->SetName() : std::string();
    if (name.empty())
        return QString::fromStdString(m_main.LoadResString(IDS_BACKUP_OFF_WHILE_ONE_RUNS));
    const QString format = QString::fromStdString(m_main.LoadResString(IDS_BACKUP_OFF_WHILE_NAMED_RUNS));
    // A long name gives way in its middle: the line keeps to its two rows,
    // the second of which the name and the words after it may take.
    const QFontMetrics metrics(BackupOffLineFont());
    const qsizetype at = format.indexOf(QLatin1String("%1"));
    const QString after = at < 0 ? QString() : format.mid(at + 2);
    const int room = BackupOffLineRect().width() - metrics.horizontalAdvance(after);
    return format.arg(
        metrics.elidedText(QString::fromLocal8Bit(name.data(), static_cast<qsizetype>(name.size())),
                           Qt::ElideMiddle, std::max(room, 0)));
}

QFont CRemoteSearchDlg::BackupOffLineFont()
{
    return MakeSkinFont("Arial Bold", 9, 700);
}

// ---------------------------------------------------------------------------
// Drawing and the background

void CRemoteSearchDlg::ShowWaiting()
{
    if (RequestPending())
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
    WatchWaitingTurn();
}

namespace {

// Where the window's own line shows while no page covers the middle.
const QRect kMiddleLine(QPoint(194, 78), QPoint(602, 500));

} // namespace

QString CRemoteSearchDlg::WaitingLine() const
{
    const auto text = [this](int id) { return QString::fromStdString(m_main.LoadResString(id)); };
    if (RequestPending() || m_bStatusAwaited) {
        if (const std::optional<int> seconds = SecondsWaiting())
            return text(IDS_RECORDER_EARLIER_OWED).arg(*seconds);
        return text(IDS_SEARCH_WAITING);
    }
    switch (m_word) {
    case WaitWord::NoAnswer:
        return text(IDS_RECORDER_NO_ANSWER);
    case WaitWord::Late:
        return text(IDS_RECORDER_ANSWERED_LATE);
    case WaitWord::None:
        break;
    }
    // Why Backup stays off: the one pressed before still waits for the
    // drive (its bar in the main window says so too).
    const QString backup = BackupWaitsLine(QFontMetrics(MakeSkinFont("Arial Bold", 11, 700)));
    if (!backup.isEmpty())
        return backup;
    return PlayOffForLocalPlayback() ? text(IDS_SEARCH_LOCAL_PLAY_OPEN) : QString();
}

std::optional<int> CRemoteSearchDlg::SecondsWaiting() const
{
    const std::shared_ptr<CNetClient> client = Client();
    const std::size_t k = static_cast<std::size_t>(m_pending.Kind());
    if (!client || !RequestPending() || k >= kPendingKinds || !m_waitsFor[k] || m_waitIds[k] == 0)
        return std::nullopt;
    return client->SecondsWaiting(*m_waitsFor[k]);
}

void CRemoteSearchDlg::WatchWaitingTurn()
{
    // Looked at once a second: the line counts down, and says what it
    // waits for once the request has gone.
    if (SecondsWaiting())
        SetTimer(kTurnTimer, 1000);
    else
        KillTimer(kTurnTimer);
    update();
}

void CRemoteSearchDlg::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    DrawBitmap(p, m_bmpBackground, 0, 0, 618, 546, false, 0);
    const QString text = WaitingLine();
    // A Backup that waits for the drive is watched while its line shows.
    if (!text.isEmpty() && text == BackupWaitsLine(QFontMetrics(MakeSkinFont("Arial Bold", 11, 700))))
        CBackupFlow::WatchCarried(this);
    // Why the Backup tab is off, beside it.
    if (const QString off = BackupOffLine(); !off.isEmpty()) {
        p.setPen(fromColorRef(0xD7D700));
        p.setFont(BackupOffLineFont());
        p.drawText(BackupOffLineRect(), kBackupOffLineFlags, off);
    }
    if (!text.isEmpty()) {
        p.setPen(fromColorRef(0xD7D700));
        // In the middle between two views; a page that stays open while its
        // own request waits (a calendar's day, the event range's Next)
        // covers the middle, and the line shows below the pages instead, on
        // two rows in a smaller type where one row does not hold it.
        const bool covered = std::any_of(m_pages.begin(), m_pages.end(),
                                         [](const CSearchPage* page) { return page && page->isVisible(); });
        const QRect area = covered ? WaitingLineRect() : kMiddleLine;
        QFont font = MakeSkinFont("Arial Bold", 11, 700);
        if (QFontMetrics(font).horizontalAdvance(text) > area.width())
            font = MakeSkinFont("Arial Bold", covered ? 8 : 11, 700);
        p.setFont(font);
        p.drawText(area, Qt::AlignCenter | Qt::TextWordWrap, text);
    }
}

std::vector<QRect> CRemoteSearchDlg::PartsShown() const
{
    // The middle's line may take two rows.
    const QRect middle = CentredLine(kMiddleLine, MakeSkinFont("Arial Bold", 11, 700));
    std::vector<QRect> lines{WaitingLineRect(), middle.adjusted(0, -middle.height() / 2, 0, middle.height() / 2)};
    // Every row of why Backup is off, as it is drawn (a long name puts the
    // end of the line on a second row).
    if (const QRect off = BackupOffLineShown(); !off.isEmpty())
        lines.push_back(off);
    return ChildrenAndLines(lines);
}

QRect CRemoteSearchDlg::BackupOffLineShown() const
{
    const QString off = BackupOffLine();
    if (off.isEmpty())
        return QRect();
    return QFontMetrics(BackupOffLineFont()).boundingRect(BackupOffLineRect(), kBackupOffLineFlags, off);
}

bool CRemoteSearchDlg::PlayOffForLocalPlayback() const
{
    // The local playback holds the grid: the pages that play keep Play off
    // meanwhile, and the line says what frees it.
    static constexpr SearchSlot kPlaying[] = {SearchSlot::SearchDateTime, SearchSlot::SearchTimeline,
                                              SearchSlot::SearchEvent, SearchSlot::LogAll,
                                              SearchSlot::LogEvent};
    if (!m_main.LocalPlayerRunning())
        return false;
    return std::any_of(std::begin(kPlaying), std::end(kPlaying), [this](SearchSlot slot) {
        const CSearchPage* page = Page(slot);
        return page && page->isVisible();
    });
}

QString CRemoteSearchDlg::BackupWaitsLine(const QFontMetrics& metrics) const
{
    if (m_openTab != SearchTab::Backup || !BackupCarried())
        return QString();
    const std::string name = CBackupFlow::CarriedName();
    if (name.empty())
        return QString::fromStdString(m_main.LoadResString(IDS_BACKUP_ONE_WAITS_UNNAMED));
    const QString format = QString::fromStdString(m_main.LoadResString(IDS_BACKUP_ONE_WAITS));
    // A long name gives way in its middle: the reason stays whole.
    const int room = WaitingLineRect().width() - metrics.horizontalAdvance(format.arg(QString()));
    return format.arg(
        metrics.elidedText(QString::fromLocal8Bit(name.data(), static_cast<qsizetype>(name.size())),
                           Qt::ElideMiddle, std::max(room, 0)));
}

void CRemoteSearchDlg::mousePressEvent(QMouseEvent* e)
{
    ClosePickers();
    Dialog::mousePressEvent(e);
}

std::unique_ptr<CRemoteSearchDlg> CreateRemoteSearchDlg(ISearchMainWindow& main)
{
    return std::make_unique<CRemoteSearchDlg>(main, main.MainWidget());
}
