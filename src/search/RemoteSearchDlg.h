// The remote search window: four tabs (Search, Backup, Log, Info), one
// content page at a time, the list and time pop-ups, one request outstanding
// at a time, the answers of the recorder taken over on the GUI thread, and
// the playback hand-over that the next window restores.
#pragma once

#include "net/NetHost.h"
#include "net/SearchAnswers.h"
#include "net/SearchKeep.h"
#include "search/BackupFlow.h"
#include "search/EventList.h"
#include "search/RemoteLog.h"
#include "search/SearchHost.h"
#include "search/SearchPage.h"
#include "search/SearchPopups.h"
#include "search/SearchRequests.h"
#include "search/SearchRules.h"
#include "ui/PickerRequests.h"
#include "ui/SkinButton.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPointer>
#include <array>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

class CListPickerPopup;
class CSkinListCtrl;
class CSliderPickerPopup;
class CSearchTabPage;

// Messages of the window's own (posted by its link from the receive thread).
constexpr UINT WM_SEARCH_CLEAR_PENDING = WM_USER + 20060;
constexpr UINT WM_SEARCH_CLEAR_DAYS = WM_USER + 20061;
constexpr UINT WM_SEARCH_BACKUP_SIZE = WM_USER + 20062;
// Posted by the main window: a download started, or no longer runs.
constexpr UINT WM_SEARCH_TRANSFER_CHANGED = WM_USER + 20063;
constexpr UINT WM_SEARCH_WAIT_OVER = WM_USER + 20064;

// The window's side of the connection's slot 19: any thread hands answers
// over here; the window takes them on the GUI thread.
class CSearchFrameLink : public SearchFrameLink
{
public:
    explicit CSearchFrameLink(WndHandle frame) : m_frame(frame) {}
    WndHandle Frame() const override { return m_frame; }
    WndHandle ArchivePasswordPrompt() const override { return m_archivePrompt.load(); }
    WndHandle NamePrompt() const override { return m_namePrompt.load(); }
    void ClearRequestPending(std::uint16_t reply, int reason) override;
    void ClearDayRecords() override;
    void DeliverAnswer(std::unique_ptr<SearchAnswer> answer) override;
    void DeliverBackupSize(uint32_t kb, AnswerOf of = AnswerOf::Wait,
                           const COwedAnswers::Asked& asked = {}) override;
    void EndWait(COwedAnswers::Kind kind, std::uint32_t wait) override;

    void SetArchivePrompt(WndHandle prompt) { m_archivePrompt = prompt; }
    void SetNamePrompt(WndHandle prompt) { m_namePrompt = prompt; }
    int SpaceLeftMB() const override { return m_spaceLeftMB.load(); }
    void SetSpaceLeftMB(int mb) { m_spaceLeftMB = mb; }
    std::unique_ptr<SearchAnswer> Take(SearchAnswerKind kind);
    // The size delivered first of those not taken yet, whose it is, and what it asked.
    bool TakeBackupSize(std::uint32_t& kb, AnswerOf& of, COwedAnswers::Asked& asked);

private:
    const WndHandle m_frame;
    std::atomic<WndHandle> m_archivePrompt{WndHandle()};
    std::atomic<WndHandle> m_namePrompt{WndHandle()};
    // What came, in the order it came: each post takes its own.
    std::mutex m_lock;
    std::array<std::deque<std::unique_ptr<SearchAnswer>>, kSearchAnswerKinds> m_answers;
    std::atomic<int> m_spaceLeftMB{0};
    struct Size
    {
        std::uint32_t kb = 0;
        AnswerOf of = AnswerOf::Wait;
        COwedAnswers::Asked asked;
    };
    std::deque<Size> m_sizes;
};

// What the window's line says of the last wait the operator looked at.
enum class WaitWord
{
    None,
    NoAnswer, // its bound passed: "The recorder did not answer."
    Late,     // the answer of the request given up, shown as it came
};

class CRemoteSearchDlg : public Dialog, public IPickerHost, public ISearchPageHost, public SearchListRoutines
{
    Q_OBJECT
public:
    CRemoteSearchDlg(ISearchMainWindow& main, QWidget* parent = nullptr);
    ~CRemoteSearchDlg() override;

    bool OnInitDialog() override;
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    bool DestroyWindow() override;

    std::shared_ptr<CSearchFrameLink> Link() const { return m_link; }
    ISearchMainWindow& Main() const { return m_main; }
    std::shared_ptr<CNetClient> Client() const;
    CSearchRequests& Requests() { return m_requests; }

    // ---- The one-request rule ----------------------------------------------
    bool RequestPending() const override { return m_pending.IsSet(); }
    // While a request waits the window says so: a busy cursor over it and
    // its waiting line; nothing else is held up. A request waits its turn
    // while the recorder owes an earlier request of its kind, and the line
    // says so with the seconds it waits at most. A request sent is awaited
    // for the session's bound for an answer: then the session tells the
    // window, which says the recorder did not answer and works again. The
    // answer that comes after is shown, said to be late, only while the
    // operator still looks at that question.
    void SetPending(PendingKind kind);
    void ClearPending()
    {
        m_pending.Clear();
        ShowWaiting();
    }
    // The operator is told that the last request went unanswered.
    bool ToldNoAnswer() const { return m_word == WaitWord::NoAnswer; }
    // What the line says of the last wait (None: nothing).
    WaitWord Word() const { return m_word; }
    // The window says that it waits for the recorder.
    bool ToldWaiting() const { return RequestPending() || m_bStatusAwaited; }
    // What its waiting line says now (empty: nothing).
    QString WaitingLine() const;
    // A request of the window waits its turn: the seconds it waits at most.
    std::optional<int> SecondsWaiting() const;
    // Where the waiting line shows while a content page covers the middle.
    static QRect WaitingLineRect() { return QRect(197, 510, 296, 30); }
    // Its controls, its pages, and the waiting line where it may show.
    std::vector<QRect> PartsShown() const override;
    // On the Backup tab, the line that says why Backup is off while a Backup
    // pressed earlier waits for the drive, fitted to the waiting line; empty
    // when none waits.
    QString BackupWaitsLine(const QFontMetrics& metrics) const;
    PendingKind Pending() const { return m_pending.Kind(); }
    // A page that plays is shown while a local playback is open: its Play
    // stays off, and the window's line says why.
    bool PlayOffForLocalPlayback() const;
    // While a download runs Backup is off (one download at a time): the line
    // beside the tabs says so, by the download's name; empty when none runs
    // or the user may not back up.
    QString BackupOffLine() const;
    // Where that line shows: beside the tab buttons, on at most two rows.
    static QRect BackupOffLineRect() { return QRect(312, 8, 262, 56); }
    static QFont BackupOffLineFont();
    static constexpr int kBackupOffLineFlags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap;
    // The rows that line takes as drawn, in the window; empty when none.
    QRect BackupOffLineShown() const;

    // ---- What the pages read ------------------------------------------------
    std::uint32_t m_nChannelMask = 0xFFFF;
    const std::vector<YearRecord>& YearRecords() const { return m_years; }
    const std::vector<DayIntervalRecord>& DayRecords() const { return m_days; }
    void SetYearRecords(std::vector<YearRecord> records) { m_years = std::move(records); }
    void SetDayRecords(std::vector<DayIntervalRecord> records) { m_days = std::move(records); }
    // The last log and status answers (the log and information pages take them).
    const SearchAnswer* LogAnswer() const { return m_log.get(); }
    const SearchAnswer* StatusAnswer() const { return m_status.get(); }
    int m_nLogSelected = -1;
    // The log records every log page and viewer reads, by index.
    std::vector<RemoteLogRecord> m_arrLogRecord;
    int m_nLogFilter = -1;
    int m_nSpaceLeftMB = 0;
    // A refused backup size: what would remain on the drive (the main
    // window's disk-space message reads it through the link).
    void SetSpaceLeftMB(int mb)
    {
        m_nSpaceLeftMB = mb;
        m_link->SetSpaceLeftMB(mb);
    }
    // Posts WM_CLOSE to the window now (0) or after `ms` milliseconds.
    void CloseAfter(int ms);
    PlayHandOver HandOver() const;
    // The recorder answers events of a chosen period (above version 1.4).
    bool EventRangesKnown() const { return NewerThan14(); }

    // Every Play of the window's pages ends here: PLAY_ON_REQ for `mask`,
    // `kinds`, `start`, `end`, the hand-over block (with the lists kept when
    // `keepLists`), the playback request flagged, the strip redrawn and the
    // window closed after a short pause.
    void PlayAndHandOver(const PlayHandOver& block, std::uint8_t kinds, std::uint32_t end, bool keepLists);
    // The same with a request for `requestMask` while the note keeps the
    // block's own mask (a log entry's cameras).
    void PlayAndHandOver(const PlayHandOver& block, std::uint8_t kinds, std::uint32_t end, bool keepLists,
                         std::uint32_t requestMask);

    // ---- Pages ------------------------------------------------------------------
    CSearchPage* Page(SearchSlot slot) const;
    // Shows the slot's page (created with `args` when none is open), after
    // closing every other page and the pop-ups; null when no page class is
    // registered for it.
    CSearchPage* ShowPage(SearchSlot slot, const SearchPageArgs& args = SearchPageArgs());
    void ShowOnlyPage(CSearchPage* keep);
    // Called by a page as it goes.
    void PageGone(CSearchPage* page) override;
    QWidget* PageParent() override { return this; }
    std::string PageText(int id) const override { return m_main.LoadResString(id); }
    int PageDateFormat() const override { return m_main.DateFormat(); }
    std::time_t PageNow() const override { return m_main.Now(); }

    void ShowSearchTab();
    void ShowBackupTab();
    void ShowLogTab();
    void ShowInfoTab();
    SearchTab OpenTab() const { return m_openTab; }
    CSearchTabPage* TabPage() const { return m_pTabPage; }
    void TabPageGone(CSearchTabPage* page);

    // Requesting openers.
    void RequestPlayInfoMonth();
    void RequestTransInfoMonth();
    void RequestSearchEvents();
    void RequestBackupEvents();
    void RequestLogInfo();
    void RequestStatusInfo();
    void ShowSearchTimelinePage(int year, int month, int day);
    void ShowBackupTimelinePage(int year, int month, int day);
    void ShowLogPage(SearchSlot slot, int filter);
    // The calendars' day requests and the event pages' ranged request.
    bool SendDayRequest(bool backup, int year, int month1, int day1);
    bool SendEventTimeRequest(std::uint8_t kinds, std::uint32_t start, std::uint32_t end);

    // ---- Pop-ups ------------------------------------------------------------------
    void OpenListPicker(CSearchPage* owner, int itemId, const ListPickerRequest& request, int firstSelectable,
                        bool fourPerRow) override;
    void OpenTimePicker(CSearchPage* owner, int itemId, const SliderPickerRequest& request) override;
    void ClosePickers() override;
    CListPickerPopup* ListPicker() const { return m_pickers.List(); }
    CSliderPickerPopup* TimePicker() const { return m_pickers.Time(); }
    void OnListPicked(QWidget* owner, int itemId, int index) override;
    void OnSliderPicked(QWidget* owner, int itemId, int h, int m, int s) override;
    void OnPickerGone(Wnd* popup) override;

    // ---- Window buttons ------------------------------------------------------------
    void OnCloseButton();
    void OnCancelButton();
    void OnRightChange(int value);
    // A download started or no longer runs: the Backup tab's button follows
    // (off while one runs, unless it is the open tab) and so does the line.
    void OnTransferChanged();
    // The Backup tab's button for the rights of a user with the search right.
    bool BackupTabOn(const SearchRights& rights) const;
    // The window has ended (Close, Cancel, WM_CLOSE); its modal run returns.
    bool Ended() const { return m_bEnded; }
    // What a backup page left undone when it went (see BackupFlow.h).
    BackupLeftWork& LeftBackupWork() { return m_leftBackupWork; }
    // A Backup pressed and named waits for the drive: it is the session's
    // from the press (CBackupFlow::CarryOn).
    bool BackupCarried() const { return CBackupFlow::Carried(Client()); }

    CSkinButton m_btnTab[4];
    CSkinTextButton m_btnOk, m_btnCancel;
    CSkinButton m_btnClose;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void OnTimer(UINT id) override;

private:
    void ShowWaiting();
    // A request of `kind` went out: the session's wait it opened is the window's.
    void Await(PendingKind kind);
    // The session ended the window's wait `wait` of `owed` without an answer to show.
    void OnWaitOver(COwedAnswers::Kind owed, std::uint32_t wait);
    // While a request waits its turn, its line counts the seconds down.
    void WatchWaitingTurn();
    void GiveUpWaits();
    void ForgetWord();
    // A late answer of `kind` that asked `asked` is shown: the line still
    // says that its request went unanswered, about that question.
    bool LateShown(PendingKind kind, const COwedAnswers::Asked& asked) const;
    void SayLate();
    // A refused size: Calculate may be pressed again, unless the range does not fit.
    void OnSizeRefused(int reason);
    void OnAnswer(SearchAnswerKind kind);
    // The page an answer of `kind` opens (Count: none).
    SearchSlot SlotOfAnswer(SearchAnswerKind kind) const;
    // A further answer says what the window shows already.
    bool SameAsShown(const SearchAnswer& answer) const;
    void OnBackupSize();
    bool RequestingOpener(SearchSlot slot, PendingKind kind, bool (CSearchRequests::*send)());
    // The Event buttons of the Search and Backup tabs; `list` is the tab's event list.
    void RequestEvents(SearchSlot list);
    void ShowTab(SearchTab tab);
    SearchRights Rights() const;
    bool NewerThan14() const;

    ISearchMainWindow& m_main;
    std::weak_ptr<CNetClient> m_client;
    CNetSearchSender m_sender;
    CSearchRequests m_requests;
    std::shared_ptr<CSearchFrameLink> m_link;
    CSearchPending m_pending;
    // What each wait of the window waits for on the wire: the session's
    // wait and what it asks.
    std::array<std::optional<COwedAnswers::Kind>, kPendingKinds> m_waitsFor{};
    std::array<std::uint32_t, kPendingKinds> m_waitIds{};
    std::array<COwedAnswers::Asked, kPendingKinds> m_waitAsked{};
    std::array<bool, kSearchAnswerKinds> m_asked{};
    std::vector<YearRecord> m_years;
    std::vector<DayIntervalRecord> m_days;
    std::unique_ptr<SearchAnswer> m_log, m_status;
    std::array<CSearchPage*, kSearchSlotCount> m_pages{};
    CSearchTabPage* m_pTabPage = nullptr;
    SearchTab m_openTab = SearchTab::None;
    CSearchPickerSlots m_pickers;
    QImage m_bmpBackground;
    std::uint8_t m_nOpacity = 255;
    bool m_bClosing = false;
    bool m_bEnded = false;
    // The line about the last wait, the kind it is about and what was asked.
    WaitWord m_word = WaitWord::None;
    PendingKind m_wordKind = PendingKind::None;
    COwedAnswers::Asked m_wordAsked;
    // A status answer is awaited (it holds nothing up, but is said to wait).
    bool m_bStatusAwaited = false;
    // The event picked on a list the newest answer of its question replaces.
    std::optional<EventEntry> m_keptPick;
    BackupLeftWork m_leftBackupWork;
};

// The window made for the main window's RSearch.
std::unique_ptr<CRemoteSearchDlg> CreateRemoteSearchDlg(ISearchMainWindow& main);
