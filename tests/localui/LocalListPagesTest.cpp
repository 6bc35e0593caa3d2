// The local event list and file list over download folders written by the
// real download writer: which sets and events are listed and in what order,
// Play against remote and local playback, the remembered row on reopening,
// and offscreen renders probed at the layout's positions.
#include "LocalTestData.h"
#include "LocalWindowFixture.h"

#include "local/LocalCalendarPages.h"
#include "local/LocalListPages.h"
#include "local/LocalLists.h"
#include "local/LocalMenus.h"
#include "net/Wire.h"
#include "platform/Skin.h"
#include "search/EventList.h"
#include "streams/LocalSetBuilder.h"
#include "ui/SkinColors.h"
#include "ui/UiMessages.h"

#include <QCursor>
#include <QDir>
#include <QGuiApplication>
#include <QHeaderView>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <set>

using namespace k5streams;

namespace {

constexpr std::uint32_t T0 = 0x50000000;

// Segments of the given event kinds on camera 1, 3 seconds each, 10 seconds apart.
std::string Time(std::uint32_t t)
{
    return FormatEventTime(static_cast<std::int32_t>(t), 0);
}

class LocalListPages : public LocalWindowTest
{
protected:
    std::string Folder() const { return main.location + "/Download"; }

    std::array<std::string, 3> Write(const char* name, std::uint32_t start,
                                     const std::vector<std::uint8_t>& kinds, bool servedModel = true)
    {
        std::filesystem::create_directories(Folder());
        LocalSetOptions o;
        o.folder = Folder();
        o.name = name;
        o.servedModel = servedModel;
        const auto files = WriteLocalSets(o, Events(start, kinds));
        EXPECT_EQ(files.size(), 1u) << name;
        return files.empty() ? std::array<std::string, 3>{} : files[0];
    }

    // The folder the lists' edge cases need. "a_newer" is found first
    // although it is the newest; "c_other" is the sibling model's; "d_caps"
    // names the family in capitals; "b_older" holds an event of type 3 and
    // one whose end equals its start.
    void WriteMixedFolder()
    {
        Write("a_newer", T0 + 1000, {1, 2, 1});
        const auto older = Write("b_older", T0, {4, 3, 1, 1});
        Write("c_other", T0 + 2000, {1}, false);
        const auto caps = Write("d_caps", T0 + 500, {1});
        ASSERT_TRUE(PatchFile(caps[0], 0, {'K', 'O', 'L', 'A', '5', '5', '0', '0'}));
        ASSERT_TRUE(PatchFile(older[0], 192 + 256 * 3 + 28, LE(T0 + 30)));
    }

    static QStringList Column(const CSkinListCtrl& list, int column)
    {
        QStringList out;
        for (int r = 0; r < list.GetItemCount(); ++r)
            out << list.GetItemText(r, column);
        return out;
    }

    static QStringList Times(std::initializer_list<std::uint32_t> times)
    {
        QStringList out;
        for (std::uint32_t t : times)
            out << QString::fromStdString(Time(t));
        return out;
    }

    // The rows the list shows now, from the top.
    static int RowsInView(CSkinListCtrl& list)
    {
        int rows = 0;
        for (int r = 0; r < list.GetItemCount(); ++r) {
            const QRect at = list.visualItemRect(list.topLevelItem(r));
            if (at.bottom() >= 0 && at.top() < list.viewport()->height())
                ++rows;
        }
        return rows;
    }

    // Forty sets "s000".."s039" of events of kinds 1 and 2, 100 s apart,
    // held in `files`; the .vid frames of s000 and s039 from their record
    // `lostFrom` on are zeros, with the trailer, under unchanged sizes (a
    // power cut). One record a second: +0..2 and +10..12.
    static constexpr int kFortySets = 40;
    void WriteFortySets(CountingFiles& files, int lostFrom)
    {
        for (int i = 0; i < kFortySets; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "s%03d", i);
            Write(name, T0 + static_cast<std::uint32_t>(i) * 100, {1, 2});
        }
        files.Load(Folder());
        for (const char* name : {"s000", "s039"}) {
            const std::string& vih = files.File(Folder() + "/" + name + ".vih");
            std::string& vid = files.File(Folder() + "/" + name + ".vid");
            const std::uint32_t from = ReadLE32(reinterpret_cast<const std::uint8_t*>(vih.data()) + 64 +
                                                192 * static_cast<std::size_t>(lostFrom) + 44);
            std::fill(vid.begin() + from, vid.end(), '\0');
        }
    }

    CLocalEventPage* EventPage(CLocalSearchDlg& dlg)
    {
        return static_cast<CLocalEventPage*>(dlg.Page(LocalSlot::Event));
    }
    CLocalFileListPage* FilePage(CLocalSearchDlg& dlg)
    {
        return static_cast<CLocalFileListPage*>(dlg.Page(LocalSlot::FileList));
    }
    // The File List pressed: its list of `count` rows, once the folder is read.
    CSkinListCtrl* ShownFileList(CLocalSearchDlg& dlg, int count)
    {
        dlg.ShowFileListPage();
        Settle(dlg);
        CLocalFileListPage* page = FilePage(dlg);
        EXPECT_NE(page, nullptr);
        if (!page)
            return nullptr;
        EXPECT_EQ(page->m_list.GetItemCount(), count);
        return page->m_list.GetItemCount() == count ? &page->m_list : nullptr;
    }
};

} // namespace

TEST_F(LocalListPages, ListsShowTheFamilysSetsAndTheirEventsNewestFirst)
{
    WriteMixedFolder();
    auto dlg = Open();
    dlg->ShowFileListPage();
    Settle(*dlg);
    CLocalFileListPage* files = FilePage(*dlg);
    ASSERT_NE(files, nullptr);
    EXPECT_EQ(Column(files->m_list, 0), QStringList({"a_newer", "d_caps", "b_older"}));
    EXPECT_EQ(Column(files->m_list, 1), Times({T0 + 1000, T0 + 500, T0}));
    EXPECT_EQ(Column(files->m_list, 2), Times({T0 + 1022, T0 + 502, T0 + 32}));
    EXPECT_EQ(files->m_list.columnCount(), 3);
    // The columns share the list's width beside its scroll bar, the two
    // times alike.
    EXPECT_EQ(files->m_list.columnWidth(0) + files->m_list.columnWidth(1) + files->m_list.columnWidth(2),
              files->m_list.RowRoom());
    EXPECT_EQ(files->m_list.columnWidth(1), files->m_list.columnWidth(2));
    EXPECT_FALSE(files->m_btnPlay.m_bEnabled);

    dlg->ShowEventPage();
    Settle(*dlg);
    EXPECT_EQ(dlg->Page(LocalSlot::FileList), nullptr);
    CLocalEventPage* events = EventPage(*dlg);
    ASSERT_NE(events, nullptr);
    CEventListPanel& panel = events->Panel();
    EXPECT_TRUE(panel.m_btnPrev.isHidden());
    EXPECT_EQ(panel.m_list.columnCount(), 2);
    const struct
    {
        int kind;
        QStringList starts;
    } kinds[] = {
        // Type 3 and the entry ending at its start are in no tab.
        {1, Times({T0 + 1020, T0 + 1000, T0 + 500, T0 + 20})},
        {2, Times({T0 + 1010})},
        {4, Times({T0})},
    };
    for (const auto& k : kinds) {
        SendMessage(panel.Handle(), WM_COMMAND, MakeCommandWParam(470 + EventKindSlot(k.kind), BN_CLICKED),
                    0);
        EXPECT_EQ(panel.CurKind(), k.kind);
        EXPECT_EQ(Column(panel.m_list, 0), k.starts) << k.kind;
    }
    EXPECT_TRUE(main.notes.empty());
    EXPECT_TRUE(main.skipped.empty());
}

// (A set whose .idx alone is gone is found by its .vih and rebuilt.)
TEST_F(LocalListPages, ASetGoneSinceTheLastScanGivesNoEvents)
{
    WriteMixedFolder();
    ASSERT_EQ(ScanDownloadFolder(Folder(), LocalScan::Event).sets.size(), 3u);
    for (const char* extension : {".idx", ".vih", ".vid"})
        std::filesystem::remove(Folder() + "/a_newer" + extension);
    const auto sets = SortByFirstTime(ScanDownloadFolder(Folder(), LocalScan::Event).sets);
    ASSERT_EQ(sets.size(), 2u);
    const LocalEventList list = BuildLocalEvents(sets);
    EXPECT_EQ(list.Count(1), 2);
    EXPECT_EQ(list.Count(2), 0);
    EXPECT_EQ(list.Count(4), 1);
}

TEST_F(LocalListPages, NothingFoundStillOpensAndDamagedSetsAreToldOncePerScanResult)
{
    // An empty folder: each page says so and opens empty.
    {
        auto dlg = Open();
        dlg->ShowEventPage();
        Settle(*dlg);
        ASSERT_NE(EventPage(*dlg), nullptr);
        EXPECT_EQ(EventPage(*dlg)->Panel().CurKind(), 1);
        dlg->ShowFileListPage();
        Settle(*dlg);
        ASSERT_NE(FilePage(*dlg), nullptr);
        EXPECT_EQ(FilePage(*dlg)->m_list.GetItemCount(), 0);
        EXPECT_EQ(main.notes, (std::vector<std::pair<int, int>>{{17, 0}, {17, 0}}));
    }
    // An .idx and a .vih both cut to less than their headers: nothing of
    // the set can be read. It is left out and named once for every page and
    // window that meets it, and again when the scan's result changes.
    main.notes.clear();
    Write("e_good", T0, {1, 2});
    const auto bad = Write("f_count", T0 + 100, {1});
    ASSERT_TRUE(TruncateFile(bad[0], 40));
    ASSERT_TRUE(TruncateFile(bad[1], 10));
    for (int window = 0; window < 3; ++window) {
        if (window == 2) {
            const auto other = Write("g_count", T0 + 200, {1});
            ASSERT_TRUE(TruncateFile(other[0], 40));
            ASSERT_TRUE(TruncateFile(other[1], 10));
        }
        auto dlg = Open();
        dlg->ShowEventPage();
        Settle(*dlg);
        dlg->ShowFileListPage();
        Settle(*dlg);
        dlg->ShowEventPage();
        Settle(*dlg);
        EXPECT_EQ(EventPage(*dlg)->Panel().m_list.GetItemCount(), 1);
    }
    EXPECT_EQ(main.skipped, (std::vector<std::string>{"f_count", "f_count"}));
    EXPECT_EQ(main.skippedCounts, (std::vector<int>{1, 2}));
    EXPECT_TRUE(main.notes.empty());
}

// A set its writer never closed (a killed client): the file list shows it
// marked as cut short, the notice names it as cut (not as unreadable), once
// for the pages that meet it, and Play plays it.
TEST_F(LocalListPages, ASetNeverClosedIsListedAsCutShortAndToldAsCut)
{
    Write("e_good", T0, {1, 2});
    ASSERT_TRUE(CutAsAKillDoes(Write("f_killed", T0 + 100, {1, 2})));
    auto dlg = Open();
    dlg->ShowFileListPage();
    Settle(*dlg);
    EXPECT_EQ(Column(FilePage(*dlg)->m_list, 0), QStringList({"f_killed (cut short)", "e_good"}));
    EXPECT_EQ(Column(FilePage(*dlg)->m_list, 1), Times({T0 + 100, T0}));
    dlg->ShowEventPage();
    Settle(*dlg);
    EXPECT_EQ(EventPage(*dlg)->Panel().m_list.GetItemCount(), 2) << "the events of both sets";
    EXPECT_EQ(main.cut, (std::vector<std::pair<int, std::string>>{{1, "f_killed"}}));
    EXPECT_TRUE(main.skipped.empty());
    dlg->ShowFileListPage();
    Settle(*dlg);
    FilePage(*dlg)->SelectRow(0);
    ClickWidget(&FilePage(*dlg)->m_btnPlay);
    EXPECT_TRUE(WaitFor([&] { return dlg->Ended(); }));
    ASSERT_EQ(main.startTimes.size(), 1u);
    EXPECT_EQ(main.startTimes[0], static_cast<int>(T0 + 100));
    ASSERT_FALSE(main.playlist.empty());
    EXPECT_EQ(main.playlist.back().nEntryStart, static_cast<int>(T0 + 110)) << "the entry rebuilt";
    EXPECT_TRUE(main.notes.empty());
}

TEST(LocalListPlayDecision, RemoteFirstThenTheRunningPlaylist)
{
    Playlist list;
    PlaylistNode& n = list.emplace_back();
    n.nEntryStart = 100;
    n.nEntryEnd = 200;
    const Playlist empty;
    const struct
    {
        bool remoteRuns;
        bool chosen;
        const Playlist* running;
        int t;
        LocalListPlay expected;
    } cases[] = {
        {true, true, nullptr, 50, LocalListPlay::Ignored},
        {true, false, &list, 50, LocalListPlay::Ignored},
        {false, false, nullptr, 50, LocalListPlay::CloseOnly},
        {false, true, nullptr, 500, LocalListPlay::PlayAndClose},
        {false, true, &empty, 500, LocalListPlay::PlayAndClose},
        {false, true, &list, 50, LocalListPlay::PlayAndClose},  // before the node
        {false, true, &list, 150, LocalListPlay::PlayAndClose}, // inside it
        {false, true, &list, 200, LocalListPlay::CloseOnly},    // at its end
        {false, true, &list, 500, LocalListPlay::CloseOnly},    // after every node
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecideLocalListPlay(c.remoteRuns, c.chosen, c.running, c.t), c.expected)
            << c.remoteRuns << c.chosen << c.t;
}

TEST(RemotePlaybackStateRules, BusyAndRunning)
{
    const struct
    {
        RemotePlaybackState s;
        bool busy, runs;
    } cases[] = {
        {{}, false, false},
        {{false, true, true, true, true}, false, false}, // no connection object
        {{true, true, false, false, false}, false, false},
        {{true, false, true, false, false}, true, false},
        {{true, true, true, false, false}, true, true},
        {{true, true, false, true, false}, true, false},
        {{true, true, false, false, true}, true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.s.Busy(), c.busy);
        EXPECT_EQ(c.s.Runs(), c.runs);
    }
}

TEST_F(LocalListPages, SelectionWhileRemotePlaybackIsBusyLeavesPlayDisabled)
{
    WriteMixedFolder();
    const struct
    {
        bool play, live, playReq;
    } busy[] = {{true, false, false}, {false, true, false}, {false, false, true}};
    for (const auto& b : busy) {
        main.remote = RemotePlaybackState{true, true, b.play, b.live, b.playReq};
        auto dlg = Open();
        dlg->ShowEventPage();
        Settle(*dlg);
        CEventListPanel& panel = EventPage(*dlg)->Panel();
        panel.SelectRow(1);
        EXPECT_EQ(panel.Selected(), 2);
        EXPECT_FALSE(panel.m_btnPlay.m_bEnabled) << b.play << b.live << b.playReq;
        dlg->ShowFileListPage();
        Settle(*dlg);
        CLocalFileListPage* files = FilePage(*dlg);
        files->SelectRow(0);
        EXPECT_EQ(files->Selected(), 2);
        EXPECT_FALSE(files->m_btnPlay.m_bEnabled);
    }
    // Logged in without playback: Play follows the row.
    main.remote = RemotePlaybackState{true, true, false, false, false};
    auto dlg = Open();
    dlg->ShowFileListPage();
    Settle(*dlg);
    CLocalFileListPage* files = FilePage(*dlg);
    files->SelectRow(2);
    EXPECT_EQ(files->Selected(), 0);
    EXPECT_TRUE(files->m_btnPlay.m_bEnabled);
    files->m_list.clearSelection();
    EXPECT_EQ(files->Selected(), -1);
    EXPECT_FALSE(files->m_btnPlay.m_bEnabled);
}

TEST_F(LocalListPages, FileListPlayThenReopenSelectsTheSameRow)
{
    WriteMixedFolder();
    {
        auto dlg = Open();
        dlg->ShowFileListPage();
        Settle(*dlg);
        CLocalFileListPage* files = FilePage(*dlg);
        files->SelectRow(1); // d_caps
        ASSERT_TRUE(files->m_btnPlay.m_bEnabled);
        ClickWidget(&files->m_btnPlay);
        EXPECT_TRUE(WaitFor([&] { return dlg->Ended() && !main.startTimes.empty(); }));
        EXPECT_EQ(dlg->m_nSearchMode, 0);
    }
    ASSERT_EQ(main.startTimes.size(), 1u);
    EXPECT_EQ(main.startTimes[0], static_cast<int>(T0 + 500));
    EXPECT_EQ(main.last.bValid, 1);
    EXPECT_EQ(main.last.nPage, 4);
    EXPECT_EQ(main.last.nSelectedRow, 1);
    // The Search tab comes back to the file list on that row.
    auto dlg = Open();
    EXPECT_EQ(dlg->MenuPage()->Button(454)->m_nState, 1);
    EXPECT_EQ(dlg->MenuPage()->Button(454)->m_strText, "File List");
    CLocalFileListPage* files = FilePage(*dlg);
    ASSERT_NE(files, nullptr);
    EXPECT_EQ(files->m_list.GetFocusedItem(), 1);
    EXPECT_EQ(files->Selected(), 1);
    EXPECT_TRUE(files->m_btnPlay.m_bEnabled);
    dlg.reset();

    // Another data folder with sets of its own: row 1 there is other footage,
    // so the window opens as if nothing had been searched, and Play plays
    // nothing the operator did not choose.
    const std::string first = main.location;
    main.location = first + "/other";
    WriteMixedFolder();
    dlg = Open();
    EXPECT_EQ(main.last.bValid, 0);
    EXPECT_EQ(dlg->MenuPage()->Button(454)->m_nState, 0);
    dlg->ShowFileListPage();
    Settle(*dlg);
    EXPECT_EQ(FilePage(*dlg)->Selected(), -1);
    EXPECT_FALSE(FilePage(*dlg)->m_btnPlay.m_bEnabled);
}

TEST_F(LocalListPages, EventPlayAgainstRemoteAndLocalPlayback)
{
    WriteMixedFolder();
    // Remote playback of a logged-in connection: nothing at all.
    main.remote = RemotePlaybackState{true, true, true, false, false};
    {
        auto dlg = Open();
        dlg->ShowEventPage();
        Settle(*dlg);
        CLocalEventPage* page = EventPage(*dlg);
        page->Panel().SelectRow(0);
        page->OnPlay();
        QApplication::processEvents();
        EXPECT_FALSE(dlg->Ended());
        EXPECT_EQ(main.last.bValid, 0);
        EXPECT_TRUE(main.startTimes.empty());
    }
    main.remote = RemotePlaybackState{};
    // A local playlist ending before the event: it goes on, the window closes
    // and the search is remembered.
    main.running = true;
    main.playlist.emplace_back().nEntryStart = static_cast<int>(T0);
    main.playlist.back().nEntryEnd = static_cast<int>(T0 + 10);
    {
        auto dlg = Open();
        dlg->ShowEventPage();
        Settle(*dlg);
        CEventListPanel& panel = EventPage(*dlg)->Panel();
        SendMessage(panel.Handle(), WM_COMMAND, MakeCommandWParam(471, BN_CLICKED), 0);
        panel.SelectRow(0);
        ClickWidget(&panel.m_btnPlay);
        EXPECT_TRUE(WaitFor([&] { return dlg->Ended(); }));
    }
    EXPECT_TRUE(main.running);
    EXPECT_EQ(main.closes, 0);
    EXPECT_TRUE(main.startTimes.empty());
    EXPECT_EQ(main.last.bValid, 1);
    EXPECT_EQ(main.last.nPage, 1);
    EXPECT_EQ(main.last.nMode, 2);
    EXPECT_EQ(main.last.nSelectedRow, 0);
    // A playlist with a node after the event: closed, and the event plays.
    main.playlist.back().nEntryEnd = static_cast<int>(T0 + 3000);
    {
        auto dlg = Open();
        CLocalEventPage* page = EventPage(*dlg);
        ASSERT_NE(page, nullptr) << "the remembered event view";
        CEventListPanel& panel = page->Panel();
        EXPECT_EQ(panel.CurKind(), 2);
        EXPECT_EQ(panel.m_btnTab[1].m_nState, 1);
        EXPECT_EQ(panel.Selected(), 0);
        SendMessage(panel.Handle(), WM_COMMAND, MakeCommandWParam(470, BN_CLICKED), 0);
        // Another tab forgets the row.
        EXPECT_EQ(panel.Selected(), -1);
        EXPECT_FALSE(panel.m_btnPlay.m_bEnabled);
        panel.SelectRow(2); // d_caps's event
        page->OnPlay();
        EXPECT_TRUE(WaitFor([&] { return dlg->Ended() && !main.startTimes.empty(); }));
    }
    EXPECT_EQ(main.closes, 1);
    ASSERT_EQ(main.startTimes.size(), 1u);
    EXPECT_EQ(main.startTimes[0], static_cast<int>(T0 + 500));
    EXPECT_EQ(main.last.nMode, 1);
    EXPECT_EQ(main.last.nSelectedRow, 2);
}

TEST_F(LocalListPages, PlayWithoutARowOnlyRemembersAndCloses)
{
    WriteMixedFolder();
    auto dlg = Open();
    dlg->ShowEventPage();
    Settle(*dlg);
    EventPage(*dlg)->OnPlay();
    EXPECT_TRUE(WaitFor([&] { return dlg->Ended(); }));
    EXPECT_TRUE(main.startTimes.empty());
    EXPECT_EQ(main.last.bValid, 1);
    EXPECT_EQ(main.last.nSelectedRow, 4) << "the kind's count";
}

TEST_F(LocalListPages, ReopenedEventListScrollsTheRowToTheTop)
{
    Write("long", T0, std::vector<std::uint8_t>(60, 1));
    main.last.bValid = 1;
    main.last.strFolder = LocalDownloadFolder(main.location, false, {});
    main.last.nPage = 1;
    main.last.nMode = 1;
    main.last.nSelectedRow = 10;
    auto dlg = Open();
    CLocalEventPage* page = EventPage(*dlg);
    ASSERT_NE(page, nullptr);
    CEventListPanel& panel = page->Panel();
    ASSERT_EQ(panel.m_list.GetItemCount(), 60);
    EXPECT_EQ(panel.Selected(), 49);
    EXPECT_EQ(panel.SelectedEntry()->start, static_cast<int>(T0 + 490));
    QApplication::processEvents();
    QTreeWidgetItem* top = panel.m_list.itemAt(QPoint(4, 4));
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(panel.m_list.indexOfTopLevelItem(top), 10);
}

TEST_F(LocalListPages, RendersOfBothPagesAtTheirPositions)
{
    WriteMixedFolder();
    main.last.bValid = 1;
    main.last.nPage = 1;
    main.last.nMode = 1;
    main.last.nSelectedRow = 0;
    main.last.strFolder = LocalDownloadFolder(main.location, false, {});
    auto dlg = Open();
    const QString dir = QStringLiteral(K5_BINARY_DIR "/renders");
    QDir().mkpath(dir);
    const QImage background = ResourceLibrary::Current().LoadBitmap(1751);
    ASSERT_FALSE(background.isNull());
    const QRgb rowFill = fromColorRef(SkinColor::Highlight()).rgb();

    CLocalEventPage* events = EventPage(*dlg);
    ASSERT_NE(events, nullptr);
    EXPECT_EQ(events->geometry(), QRect(197, 83, 403, 417));
    CEventListPanel& panel = events->Panel();
    EXPECT_EQ(panel.m_btnTab[0].geometry(), QRect(2, 0, 133, 24));
    EXPECT_EQ(panel.m_btnTab[2].geometry(), QRect(268, 0, 133, 24));
    EXPECT_EQ(panel.m_list.geometry(), QRect(2, 26, 399, 366));
    EXPECT_EQ(panel.m_btnPlay.geometry(), QRect(304, 396, 97, 22));
    const QImage ev = events->grab().toImage();
    ev.save(dir + "/local-event-list-139.png");
    // The chosen tab is drawn unlike the others; the remembered row is lit;
    // the background shows between the list and Play, Play covers its place.
    EXPECT_NE(ev.pixel(68, 3), ev.pixel(201, 3));
    EXPECT_EQ(ev.pixel(201, 3), ev.pixel(334, 3));
    EXPECT_EQ(ev.pixel(300, 30), rowFill);
    EXPECT_EQ(ev.pixel(150, 394), background.pixel(150, 394));
    EXPECT_NE(ev.pixel(352, 407), background.pixel(352, 407));

    dlg->ShowFileListPage();
    Settle(*dlg);
    CLocalFileListPage* files = FilePage(*dlg);
    ASSERT_NE(files, nullptr);
    EXPECT_EQ(files->m_list.geometry(), QRect(2, 2, 399, 390));
    EXPECT_EQ(files->m_btnPlay.geometry(), QRect(304, 396, 97, 22));
    files->SelectRow(0);
    const QImage fl = files->grab().toImage();
    fl.save(dir + "/local-file-list-10028.png");
    EXPECT_EQ(fl.pixel(300, 6), rowFill);
    EXPECT_NE(fl.pixel(300, 6 + files->m_list.visualItemRect(files->m_list.topLevelItem(1)).top()), rowFill);
    EXPECT_EQ(fl.pixel(150, 394), background.pixel(150, 394));
    EXPECT_NE(fl.pixel(352, 407), background.pixel(352, 407));
}

// LSearch over a few hundred sets: the event list, the file list and the
// calendar read each .idx once between them, and the look that follows the
// first read reads the end of each set's .vih and .vid once (a row in view
// may be looked at once more meanwhile); a Play from the file list opens
// only the files of the set it starts in.
TEST_F(LocalListPages, PagesOverManySetsOpenNoVidAndPlayOpensOnlyItsSet)
{
    constexpr int kSets = 300;
    for (int i = 0; i < kSets; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "s%03d", i);
        Write(name, T0 + static_cast<std::uint32_t>(i) * 100, {1, 2});
    }
    CountingFiles files;
    files.Load(Folder());
    SetLocalFileSourceForTesting(&files);
    {
        auto dlg = Open();
        dlg->ShowEventPage();
        Settle(*dlg);
        ASSERT_NE(EventPage(*dlg), nullptr);
        EXPECT_EQ(EventPage(*dlg)->Panel().m_list.GetItemCount(), kSets);
        dlg->ShowFileListPage();
        Settle(*dlg);
        ASSERT_NE(FilePage(*dlg), nullptr);
        EXPECT_EQ(FilePage(*dlg)->m_list.GetItemCount(), kSets);
        dlg->ShowCalendarPage();
        Settle(*dlg);
        dlg->ShowEventPage();
        Settle(*dlg);
        dlg->ShowFileListPage();
        Settle(*dlg);
        EXPECT_EQ(files.opens[".idx"], kSets);
        // (A row more may be looked at before the list's scroll bars are
        // laid out.)
        const int shown = RowsInView(FilePage(*dlg)->m_list);
        EXPECT_GT(shown, 0);
        EXPECT_LT(shown, kSets / 4);
        for (const char* extension : {".vih", ".vid"}) {
            EXPECT_GE(files.opens[extension], kSets) << extension;
            EXPECT_LE(files.opens[extension], kSets + shown + 1) << extension;
        }

        CLocalFileListPage* list = FilePage(*dlg);
        list->SelectRow(kSets / 2);
        // The rows the selection brings into view are looked at.
        Settle(*dlg);
        files.opens.clear();
        ClickWidget(&list->m_btnPlay);
        EXPECT_TRUE(WaitFor([&] { return dlg->Ended() && !main.startTimes.empty(); }));
    }
    SetLocalFileSourceForTesting(nullptr);
    ASSERT_EQ(main.startTimes.size(), 1u);
    EXPECT_EQ(main.startTimes[0], static_cast<int>(T0 + (kSets - 1 - kSets / 2) * 100));
    EXPECT_LE(files.opens[".vid"], 2) << "the set played, not the folder";
    EXPECT_TRUE(main.skipped.empty());
}

// Every read of a page scan or a Play's first set runs under the busy
// cursor, and the cursor is back once the page is open.
TEST_F(LocalListPages, ScansAndPlayReadUnderTheBusyCursor)
{
    WriteMixedFolder();
    struct CursorFiles : CountingFiles
    {
        std::unique_ptr<ILocalReadable> Open(const std::string& path) override
        {
            const QCursor* cursor = QGuiApplication::overrideCursor();
            (cursor && (cursor->shape() == Qt::WaitCursor || cursor->shape() == Qt::BusyCursor) ? busy
                                                                                                : idle)++;
            return CountingFiles::Open(path);
        }
        int busy = 0, idle = 0;
    } files;
    files.Load(Folder());
    SetLocalFileSourceForTesting(&files);
    {
        auto dlg = Open();
        dlg->ShowEventPage();
        Settle(*dlg);
        dlg->ShowFileListPage();
        Settle(*dlg);
        dlg->ShowCalendarPage();
        Settle(*dlg);
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
        dlg->ShowFileListPage();
        Settle(*dlg);
        FilePage(*dlg)->SelectRow(0);
        ClickWidget(&FilePage(*dlg)->m_btnPlay);
        EXPECT_TRUE(WaitFor([&] { return dlg->Ended() && !main.startTimes.empty(); }));
    }
    SetLocalFileSourceForTesting(nullptr);
    EXPECT_GT(files.busy, 0);
    EXPECT_EQ(files.idle, 0);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

namespace {

// What a page shows, to compare an open over a slow folder with a plain one.
QStringList Shown(CLocalSearchDlg& dlg, LocalSlot slot)
{
    QStringList out;
    if (auto* events = dynamic_cast<CLocalEventPage*>(dlg.Page(slot))) {
        for (int r = 0; r < events->Panel().m_list.GetItemCount(); ++r)
            out << events->Panel().m_list.GetItemText(r, 0);
    } else if (auto* files = dynamic_cast<CLocalFileListPage*>(dlg.Page(slot))) {
        for (int r = 0; r < files->m_list.GetItemCount(); ++r)
            out << files->m_list.GetItemText(r, 0) + " " + files->m_list.GetItemText(r, 1);
    } else if (auto* calendar = dynamic_cast<CLocalCalendarPage*>(dlg.Page(slot))) {
        out << QString::number(calendar->Model().Year());
        for (const auto& month : calendar->YearMap().day_flags)
            for (std::uint8_t flags : month)
                out << QString::number(flags);
    }
    return out;
}

void ShowSlot(CLocalSearchDlg& dlg, LocalSlot slot)
{
    if (slot == LocalSlot::Event)
        dlg.ShowEventPage();
    else if (slot == LocalSlot::FileList)
        dlg.ShowFileListPage();
    else
        dlg.ShowCalendarPage();
}

} // namespace

// A page whose folder read is held shows at once, with the window's own line
// for a local read; clicks and keys made on it meanwhile act on nothing, and
// once the read is done the page shows what it shows over a folder that
// answers at once, with nothing selected, played or told.
TEST_F(LocalListPages, AHeldReadShowsTheLocalLineAndInputMeanwhileActsOnNothing)
{
    WriteMixedFolder();
    for (LocalSlot slot : {LocalSlot::Event, LocalSlot::FileList, LocalSlot::Calendar}) {
        const int name = static_cast<int>(slot);
        QStringList plain;
        {
            auto dlg = Open();
            ShowSlot(*dlg, slot);
            Settle(*dlg);
            plain = Shown(*dlg, slot);
        }
        ASSERT_FALSE(plain.isEmpty()) << name;

        GatedFiles files;
        files.Load(Folder());
        SetLocalFileSourceForTesting(&files);
        auto dlg = Open();
        dlg->show();
        ShowSlot(*dlg, slot);
        CSearchPage* page = dlg->Page(slot);
        ASSERT_NE(page, nullptr) << name;
        EXPECT_TRUE(dlg->Reading()) << name;
        ASSERT_TRUE(WaitFor([&] { return files.Waiting() > 0; })) << name;
        EXPECT_TRUE(dlg->ReadLine().startsWith("Reading the download folder"))
            << dlg->ReadLine().toStdString();
        EXPECT_FALSE(dlg->ReadLine().contains("recorder")) << name;
        // The line is drawn where the page stands, in the window's text colour.
        {
            const QImage shot = dlg->grab(QRect(197, 83, 403, 417)).toImage();
            int lit = 0;
            for (int y = 0; y < shot.height(); ++y)
                for (int x = 0; x < shot.width(); ++x) {
                    const QColor c = shot.pixelColor(x, y);
                    lit += c.red() < 60 && c.green() > 170 && c.blue() > 170;
                }
            EXPECT_GT(lit, 50) << "the read line is not seen " << name;
        }
        // Clicks where the rows, the kinds, the months and Play will be, and
        // the keys that choose and play a row.
        for (const QPoint& at : {QPoint(100, 40), QPoint(100, 60), QPoint(350, 406), QPoint(120, 36),
                                 QPoint(200, 12), QPoint(150, 200)}) {
            QWidget* target = page->childAt(at) ? page->childAt(at) : page;
            ClickWidget(target, target->mapFrom(page, at));
        }
        for (int key : {Qt::Key_Down, Qt::Key_Return, Qt::Key_Space}) {
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            QApplication::sendEvent(page, &press);
        }
        QApplication::processEvents();
        EXPECT_EQ(files.TimedOut(), 0) << name;
        files.Release();
        Settle(*dlg);
        EXPECT_TRUE(dlg->ReadLine().isEmpty()) << name;
        EXPECT_EQ(Shown(*dlg, slot), plain) << name;
        if (auto* list = dynamic_cast<CLocalFileListPage*>(dlg->Page(slot))) {
            EXPECT_EQ(list->Selected(), -1) << name;
        }
        if (auto* events = dynamic_cast<CLocalEventPage*>(dlg->Page(slot))) {
            EXPECT_EQ(events->Panel().Selected(), -1) << name;
        }
        EXPECT_FALSE(dlg->Ended()) << name;
        EXPECT_TRUE(main.startTimes.empty()) << name;
        dlg.reset();
        ReleaseAndDrain(files);
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << name;
    }
    EXPECT_TRUE(main.notes.empty());
}

// Close, Cancel and a posted close end the window while its read is held;
// the worker finishes later on its own and its result reaches nobody.
TEST_F(LocalListPages, CloseDuringAHeldReadEndsTheWindowAndDropsTheResult)
{
    WriteMixedFolder();
    for (int way = 0; way < 4; ++way) {
        GatedFiles files;
        files.Load(Folder());
        SetLocalFileSourceForTesting(&files);
        auto dlg = Open();
        dlg->show();
        if (way == 3) {
            // A Play's read: the window closes with it, and nothing plays.
            dlg->PostPlayAndClose(0, static_cast<int>(T0), 0);
        } else {
            dlg->ShowFileListPage();
        }
        ASSERT_TRUE(WaitFor([&] { return files.Waiting() > 0; })) << way;
        CloseLocalWindow(*dlg, way);
        EXPECT_TRUE(WaitFor([&] { return dlg->Ended(); })) << way;
        EXPECT_FALSE(dlg->Reading()) << way;
        EXPECT_EQ(files.TimedOut(), 0) << "ended while the read was held " << way;
        dlg->DestroyWindow();
        dlg.reset();
        ReleaseAndDrain(files);
        QApplication::processEvents();
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << way;
    }
    EXPECT_TRUE(main.startTimes.empty());
    EXPECT_TRUE(main.notes.empty());
}

// A set whose .vid came back cut short, and one whose .vih came back at its
// full size with its last records and trailer zeros (a crash on a file
// system that grows the size before the data): the file list marks each
// cut short, with the end its frames reach in its row, not the index's.
TEST_F(LocalListPages, SetsThatEndEarlyShowTheEndTheyReachInTheirRows)
{
    Write("a_whole", T0, {1, 2});
    const auto shortVid = Write("b_shortvid", T0 + 100, {1, 2});
    const auto zeroVih = Write("c_zerovih", T0 + 200, {1, 2});
    namespace fs = std::filesystem;
    // One record a second: +0..2 and +10..12. Both keep their frames up to
    // +10: the .vid loses the frame of +11 from its middle on, the .vih its
    // records of +11 and +12 and its trailer.
    auto vidOf = [](const std::string& vih, int record) {
        std::ifstream in(vih, std::ios::binary);
        in.seekg(64 + 192 * record + 44);
        std::uint8_t b[4] = {};
        in.read(reinterpret_cast<char*>(b), 4);
        return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
               std::uint32_t(b[3]) << 24;
    };
    ASSERT_TRUE(TruncateFile(shortVid[2], vidOf(shortVid[1], 4) + 100));
    const std::uint64_t from = 64 + 4 * 192;
    ASSERT_TRUE(PatchFile(zeroVih[1], from, std::vector<std::uint8_t>(fs::file_size(zeroVih[1]) - from, 0)));
    auto dlg = Open();
    dlg->ShowFileListPage();
    Settle(*dlg);
    CLocalFileListPage* files = FilePage(*dlg);
    ASSERT_NE(files, nullptr);
    EXPECT_EQ(Column(files->m_list, 0),
              QStringList({"c_zerovih (cut short)", "b_shortvid (cut short)", "a_whole"}));
    EXPECT_EQ(Column(files->m_list, 1), Times({T0 + 200, T0 + 100, T0}));
    EXPECT_EQ(Column(files->m_list, 2), Times({T0 + 210, T0 + 110, T0 + 12}));
    EXPECT_EQ(main.cut, (std::vector<std::pair<int, std::string>>{{2, "b_shortvid"}}));
    EXPECT_TRUE(main.skipped.empty());
}

// Sets whose .vid came back at full size with a tail of zeros, their times
// as the writer left them (a power cut): the scan has no reason to read
// their ends, and lists them as their index says. Every row is then looked
// at aside and corrected (cut short, with the end its frames reach), in
// view or not.
TEST_F(LocalListPages, ARowInViewIsLookedAtAndCorrected)
{
    constexpr int kSets = kFortySets;
    CountingFiles files;
    WriteFortySets(files, 4); // the frames from +11 on lost
    SetLocalFileSourceForTesting(&files);
    {
        auto dlg = Open();
        dlg->ShowFileListPage();
        Settle(*dlg);
        CLocalFileListPage* page = FilePage(*dlg);
        ASSERT_NE(page, nullptr);
        CSkinListCtrl& list = page->m_list;
        ASSERT_EQ(list.GetItemCount(), kSets);
        ASSERT_LT(RowsInView(list), kSets) << "the oldest row is out of view";
        EXPECT_EQ(list.GetItemText(0, 0), "s039 (cut short)");
        EXPECT_EQ(list.GetItemText(0, 2), QString::fromStdString(Time(T0 + 3900 + 10)));
        EXPECT_EQ(list.GetItemText(1, 0), "s038");
        EXPECT_EQ(list.GetItemText(kSets - 1, 0), "s000 (cut short)")
            << "out of view, corrected by the look that follows the read";
        list.verticalScrollBar()->setValue(list.verticalScrollBar()->maximum());
        Settle(*dlg);
        EXPECT_EQ(list.GetItemText(kSets - 1, 0), "s000 (cut short)");
        EXPECT_EQ(list.GetItemText(kSets - 1, 2), QString::fromStdString(Time(T0 + 10)));
    }
    ASSERT_TRUE(WaitFor([] { return LocalFolderReadsRunning() == 0; }));
    SetLocalFileSourceForTesting(nullptr);
}

// Sets whose .vid lost its last second under unchanged stamps (a power
// cut): the event list first shows what the folder's read gave; once the
// look at every set's ends is done, each cut set's event ends where its
// frames do, in view or not, on the kind shown or on the one picked after.
// The row the operator selected stays selected, and its Play plays it.
TEST_F(LocalListPages, TheEventListEndsEachEventWhereItsSetsFramesDo)
{
    constexpr int kSets = kFortySets;
    struct Case
    {
        const char* name;
        bool kind2Shown; // kind 2 is shown, its newest row selected, when the look ends
    };
    for (const Case& c : {Case{"stays on the row", true}, Case{"picks the kind after", false}}) {
        SCOPED_TRACE(c.name);
        main = FakeLocalMain();
        main.location = LocalScratch();
        std::filesystem::create_directories(Folder());
        GatedFiles files(true);
        WriteFortySets(files, 5); // the frame of +12 lost
        SetLocalFileSourceForTesting(&files);
        {
            auto dlg = std::make_unique<CLocalSearchDlg>(&main, 255);
            dlg->Create();
            dlg->ShowEventPage();
            ASSERT_TRUE(WaitFor([&] {
                CLocalEventPage* page = EventPage(*dlg);
                return page && page->Panel().m_list.GetItemCount() == kSets && files.Waiting() > 0;
            }));
            CEventListPanel& panel = EventPage(*dlg)->Panel();
            if (c.kind2Shown) {
                ClickWidget(&panel.m_btnTab[1]);
                panel.SelectRow(0);
                EXPECT_EQ(panel.m_list.GetItemText(0, 1).toStdString(), Time(T0 + 3912))
                    << "what the read gave";
            }
            files.Release();
            Settle(*dlg);
            if (!c.kind2Shown)
                ClickWidget(&panel.m_btnTab[1]);
            ASSERT_EQ(panel.CurKind(), 2);
            ASSERT_EQ(panel.m_list.GetItemCount(), kSets);
            EXPECT_EQ(panel.m_list.GetItemText(0, 1).toStdString(), Time(T0 + 3911));
            EXPECT_EQ(panel.m_list.GetItemText(1, 1).toStdString(), Time(T0 + 3812)) << "a whole set";
            EXPECT_EQ(panel.m_list.GetItemText(kSets - 1, 1).toStdString(), Time(T0 + 11)) << "out of view";
            if (c.kind2Shown) {
                EXPECT_EQ(panel.Selected(), panel.IndexOfRow(0));
                EXPECT_TRUE(panel.m_btnPlay.m_bEnabled);
                ClickWidget(&panel.m_btnPlay);
                EXPECT_TRUE(WaitFor([&] { return dlg->Ended() && !main.startTimes.empty(); }));
                EXPECT_EQ(main.startTimes, std::vector<int>{static_cast<int>(T0 + 3910)});
            }
        }
        ASSERT_TRUE(WaitFor([] { return LocalFolderReadsRunning() == 0; }));
        SetLocalFileSourceForTesting(nullptr);
    }
}

// A set whose .vih came back short under a whole .idx, and one whose .idx is
// missing (a power cut just after the files were made, a copy that dropped
// it): the file list shows the first cut short with the time it really
// reaches, the second as one whose index was damaged and that lost nothing
// (only the first is in the folder's notice), and each row's Play plays it
// from its records without writing a byte.
TEST_F(LocalListPages, SetsWithAShortVihOrNoIdxAreListedAsWhatTheyAreAndPlay)
{
    Write("a_whole", T0, {1, 2});
    const auto shortVih = Write("b_shortvih", T0 + 100, {1, 2});
    const auto noIdx = Write("c_noidx", T0 + 200, {1, 2});
    namespace fs = std::filesystem;
    // One record a second: T0+100..102 and T0+110..112. The .vih loses the
    // last record's end.
    ASSERT_TRUE(TruncateFile(shortVih[1], 64 + 5 * 192 + 100));
    ASSERT_TRUE(fs::remove(noIdx[0]));
    auto bytes = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string before[2] = {bytes(shortVih[0]), bytes(shortVih[1])};
    {
        auto dlg = Open();
        dlg->ShowFileListPage();
        Settle(*dlg);
        CLocalFileListPage* files = FilePage(*dlg);
        ASSERT_NE(files, nullptr);
        EXPECT_EQ(Column(files->m_list, 0),
                  QStringList({"c_noidx (whole, bad index)", "b_shortvih (cut short)", "a_whole"}));
        EXPECT_EQ(Column(files->m_list, 1), Times({T0 + 200, T0 + 100, T0}));
        EXPECT_EQ(Column(files->m_list, 2), Times({T0 + 212, T0 + 111, T0 + 12}));
        EXPECT_EQ(main.cut, (std::vector<std::pair<int, std::string>>{{1, "b_shortvih"}}));
        EXPECT_TRUE(main.skipped.empty());
    }

    struct Played
    {
        int row;
        std::uint32_t start, lastEnd;
    };
    for (const Played& p : {Played{0, T0 + 200, T0 + 212}, Played{1, T0 + 100, T0 + 111}}) {
        SCOPED_TRACE(p.row);
        main.CloseLocalPlayer();
        main.startTimes.clear();
        auto window = Open();
        window->ShowFileListPage();
        Settle(*window);
        FilePage(*window)->SelectRow(p.row);
        ClickWidget(&FilePage(*window)->m_btnPlay);
        EXPECT_TRUE(WaitFor([&] { return window->Ended(); }));
        ASSERT_EQ(main.startTimes.size(), 1u);
        EXPECT_EQ(main.startTimes[0], static_cast<int>(p.start));
        ASSERT_EQ(main.playlist.size(), 2u) << "both segments";
        EXPECT_EQ(main.playlist.back().nEntryEnd, static_cast<int>(p.lastEnd));
    }
    EXPECT_TRUE(main.skipped.empty());
    EXPECT_FALSE(fs::exists(noIdx[0])) << "no .idx was made";
    EXPECT_EQ(bytes(shortVih[0]), before[0]);
    EXPECT_EQ(bytes(shortVih[1]), before[1]);
}

// Sets of long and short names in every state a row tells: each row shows
// its name readably (its first ten characters at least, and its end where
// room is left) and its state whole; where the row cannot hold both on one
// line, the state has a line of its own under the name (a cut across both
// once read "idxBig (in…g missing)" for a set whose index alone was damaged,
// and a name cut to its first and last letter "a…d (whole, bad index)" left
// two sets of one camera group alike). The painted row shows those lines;
// the whole name is the row's tooltip; every column stays in sight.
TEST_F(LocalListPages, EachRowShowsItsNameReadablyAndItsStateWhole)
{
    const std::string stem = "warehouse-north-loading-bay-cam1-4-";
    struct Set
    {
        std::string name;
        QString state;
    };
    std::vector<Set> sets;
    std::uint32_t at = T0;
    std::vector<std::array<std::string, 3>> files;
    for (const bool longName : {false, true}) {
        for (const char* state : {"", " (cut short)", " (whole, bad index)", " (files missing)"}) {
            const std::string name = (longName ? stem : std::string("s_")) + std::to_string(sets.size());
            files.push_back(Write(name.c_str(), at, {1, 2}));
            at += 100;
            sets.push_back({name, QString::fromLatin1(state)});
        }
    }
    for (std::size_t i = 0; i < sets.size(); ++i) {
        if (sets[i].state == " (cut short)") {
            ASSERT_TRUE(TruncateFile(files[i][1], 64 + 5 * 192 + 100));
        } else if (sets[i].state == " (whole, bad index)") {
            ASSERT_TRUE(std::filesystem::remove(files[i][0]));
        } else if (sets[i].state == " (files missing)") {
            ASSERT_TRUE(std::filesystem::remove(files[i][2]));
        }
    }
    // One more of each kind of name that our own writer still holds.
    std::vector<std::unique_ptr<CBackupSetWriter>> writers;
    for (const std::string& name : {std::string("s_run"), stem + "run"}) {
        auto writer = std::make_unique<CBackupSetWriter>([&] {
            BackupSetOptions o;
            o.folder = Folder();
            o.name = name;
            o.servedModel = true;
            return o;
        }());
        ASSERT_TRUE(writer->Open());
        for (const auto& f : MakeLocalRun(at, 3, 1)) {
            const auto frame = MakeLocalFrame(f);
            ASSERT_TRUE(writer->WriteFrame(frame.data(), frame.size()));
        }
        at += 100;
        sets.push_back({name, QStringLiteral(" (being written)")});
        writers.push_back(std::move(writer));
    }
    auto dlg = Open();
    CSkinListCtrl* shownList = ShownFileList(*dlg, static_cast<int>(sets.size()));
    ASSERT_NE(shownList, nullptr);
    CSkinListCtrl& list = *shownList;
    EXPECT_EQ(list.RowLines(), 2) << "the long names' states need a line of their own";
    const QFontMetrics metrics(list.m_font);
    const QImage shown = list.viewport()->grab().toImage();
    QDir().mkpath(QStringLiteral(K5_BINARY_DIR "/renders"));
    shown.save(QStringLiteral(K5_BINARY_DIR "/renders/file_list_states.png"));
    const QColor ground = fromColorRef(SkinColor::Window());
    // The extent of the ink in a band of a row's name cell.
    const auto inkRight = [&](int top, int bottom) {
        int right = -1;
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < list.columnWidth(0); ++x)
                if (QColor(shown.pixel(x, y)) != ground)
                    right = std::max(right, x);
        return right;
    };
    const int count = static_cast<int>(sets.size());
    for (int i = 0; i < count; ++i) {
        const Set& set = sets[static_cast<std::size_t>(i)];
        const int row = count - 1 - i; // newest first
        SCOPED_TRACE(set.name + set.state.toStdString());
        const QString name = QString::fromStdString(set.name);
        ASSERT_EQ(list.GetItemText(row, 0), name + set.state) << "the item keeps its whole text";
        EXPECT_EQ(list.topLevelItem(row)->toolTip(0), name + set.state) << "the whole name on hover";
        const QStringList lines = list.DrawnLines(row, 0);
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_TRUE(lines[0].startsWith(name.left(10))) << lines[0].toStdString();
        for (const QString& line : lines)
            EXPECT_LE(metrics.horizontalAdvance(line), list.TextRoom(row, 0)) << line.toStdString();
        if (set.state.isEmpty()) {
            EXPECT_EQ(lines.size(), 1);
        } else if (lines.size() == 1) {
            EXPECT_TRUE(lines[0].endsWith(set.state)) << lines[0].toStdString();
        } else {
            ASSERT_EQ(lines.size(), 2);
            EXPECT_EQ(lines[1], set.state.trimmed());
            // The name's end tells the sets of a group apart.
            EXPECT_TRUE(lines[0].endsWith(name.right(1))) << lines[0].toStdString();
        }
        const bool longName = set.name.starts_with(stem);
        EXPECT_EQ(lines.size(), longName && !set.state.isEmpty() ? 2 : 1) << lines.join('|').toStdString();
        if (!longName) {
            EXPECT_EQ(lines[0], name + set.state) << "a short name and its state on one line, whole";
        }
        // Painted: the name's line over the state's, each as wide as its text.
        const QRect r = list.visualItemRect(list.topLevelItem(row));
        if (r.bottom() >= shown.height())
            continue; // below the list's end: scrolled to in another look
        EXPECT_GE(r.height(), 2 * metrics.height());
        if (lines.size() == 2) {
            const int half = r.top() + r.height() / 2;
            EXPECT_NEAR(inkRight(r.top(), half), metrics.horizontalAdvance(lines[0]), 3);
            EXPECT_NEAR(inkRight(half, r.bottom()), metrics.horizontalAdvance(lines[1]), 3);
        } else {
            EXPECT_NEAR(inkRight(r.top(), r.bottom() + 1), metrics.horizontalAdvance(lines[0]), 3);
        }
    }
    // The two time columns in sight beside the names.
    EXPECT_LE(list.columnWidth(0) + list.columnWidth(1) + list.columnWidth(2), list.RowRoom());
}

// The image of row `row`'s name cell as the list paints it: the row
// scrolled into view and the list's viewport grabbed.
QImage NameCellShown(CSkinListCtrl& list, int row)
{
    QTreeWidgetItem* item = list.topLevelItem(row);
    list.scrollToItem(item);
    const QRect r = list.visualItemRect(item);
    return list.viewport()->grab().toImage().copy(QRect(0, r.top(), list.columnWidth(0), r.height()));
}

// Rows of one camera group: downloads whose names share their start and
// end, cut short or whole, of the same times, the names of two rows beside
// each other differing at their end, in their middle, or by one character.
// Each row's name cell, as painted, reads differently from the rows beside
// it; a row's name starts with its first ten characters, keeps its state
// whole, and stays within its cell. A table of the operator's cases, then
// folders drawn at random (the seed is printed), 30 sets each.
TEST_F(LocalListPages, EachRowTellsItsSetFromTheRowsBesideIt)
{
    struct Set
    {
        std::string name;
        bool cut;
        std::uint32_t start;
    };
    const auto check = [&](const std::vector<Set>& sets) {
        std::filesystem::remove_all(Folder());
        for (const Set& set : sets) {
            const auto files = Write(set.name.c_str(), set.start, {1, 2});
            if (set.cut)
                ASSERT_TRUE(TruncateFile(files[1], 64 + 5 * 192 + 100));
        }
        auto dlg = Open();
        CSkinListCtrl* shownList = ShownFileList(*dlg, static_cast<int>(sets.size()));
        ASSERT_NE(shownList, nullptr);
        CSkinListCtrl& list = *shownList;
        const QFontMetrics metrics(list.m_font);
        std::vector<QImage> shown;
        for (int row = 0; row < list.GetItemCount(); ++row) {
            const QString text = list.GetItemText(row, 0);
            const QStringList lines = list.DrawnLines(row, 0);
            SCOPED_TRACE(text.toStdString() + " drawn as " + lines.join('|').toStdString());
            ASSERT_FALSE(lines.isEmpty());
            EXPECT_TRUE(lines[0].startsWith(text.left(10)));
            for (const QString& line : lines)
                EXPECT_LE(metrics.horizontalAdvance(line), list.TextRoom(row, 0));
            if (text.endsWith(QStringLiteral(" (cut short)")))
                EXPECT_TRUE(lines.back().endsWith(QStringLiteral("(cut short)")));
            shown.push_back(NameCellShown(list, row));
            if (std::getenv("K5_SHOW_ROWS"))
                std::printf("%s\n", lines.join(QStringLiteral(" | ")).toStdString().c_str());
        }
        for (int row = 0; row + 1 < list.GetItemCount(); ++row) {
            EXPECT_NE(list.DrawnText(row, 0).toStdString(), list.DrawnText(row + 1, 0).toStdString())
                << list.GetItemText(row, 0).toStdString() << " beside "
                << list.GetItemText(row + 1, 0).toStdString();
            EXPECT_TRUE(shown[static_cast<std::size_t>(row)] != shown[static_cast<std::size_t>(row) + 1])
                << "rows " << row << " and " << row + 1 << " are painted alike";
        }
    };
    const struct
    {
        const char* what;
        std::vector<Set> sets;
    } cases[] = {
        {"two sets of a group cut short, at the same times",
         {{"Entrance-cameras-1", true, T0}, {"Entrance-cameras-2", true, T0}}},
        {"names that differ in their middle",
         {{"Entrance-cameras-2008-03-20-morning", false, T0},
          {"Entrance-cameras-2008-03-21-morning", false, T0},
          {"Entrance-cameras-2008-03-22-morning", true, T0}}},
        {"one character apart, among others",
         {{"Loading-bay-north-cam1-4-a", true, T0 + 100},
          {"Loading-bay-north-cam1-4-b", true, T0 + 100},
          {"Loading-bay-south-cam1-4-a", true, T0 + 100},
          {"Loading-bay-north-cam5-8-a", false, T0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(check(c.sets));
    }
    const std::uint32_t firstSeed =
        static_cast<std::uint32_t>(::testing::UnitTest::GetInstance()->random_seed());
    for (std::uint32_t draw = 0; draw < 3; ++draw) {
        const std::uint32_t seed = firstSeed * 7919u + draw;
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        const auto pick = [&random](int n) {
            return static_cast<int>(random() % static_cast<std::uint32_t>(n));
        };
        const char* places[] = {"Entrance", "Loading-bay", "Warehouse-north", "Car-park-level-2"};
        const char* shifts[] = {"morning", "night", "late"};
        std::vector<Set> sets;
        std::set<std::string> names;
        while (sets.size() < 30) {
            const std::string name = std::string(places[pick(2)]) + "-cameras-2008-03-" +
                                     std::to_string(10 + pick(3)) + "-" + shifts[pick(3)] + "-" +
                                     std::to_string(1 + pick(3));
            if (!names.insert(name).second)
                continue;
            sets.push_back({name, pick(2) == 0, T0 + 100 * static_cast<std::uint32_t>(pick(3))});
        }
        ASSERT_NO_FATAL_FAILURE(check(sets));
    }
}

// A set whose .vih is gone beside a set the scan cannot read at all and a
// later download: the list marks the first, and its Play names it although
// the folder's notice named another, and plays nothing in its place.
TEST_F(LocalListPages, PlayOfASetThatCannotBePlayedNamesItAndPlaysNothingElse)
{
    const auto novih = Write("a_novih", T0, {1});
    std::filesystem::remove(novih[1]);
    const auto broken = Write("b_broken", T0 + 10, {1});
    ASSERT_TRUE(TruncateFile(broken[0], 40));
    ASSERT_TRUE(TruncateFile(broken[1], 10));
    Write("c_later", T0 + 25, {1});
    auto dlg = Open();
    dlg->ShowFileListPage();
    Settle(*dlg);
    CLocalFileListPage* files = FilePage(*dlg);
    ASSERT_NE(files, nullptr);
    EXPECT_EQ(Column(files->m_list, 0), QStringList({"c_later", "a_novih (files missing)"}));
    EXPECT_EQ(main.skipped, (std::vector<std::string>{"b_broken"}));
    files->SelectRow(1);
    ClickWidget(&files->m_btnPlay);
    EXPECT_TRUE(WaitFor([&] { return dlg->Ended(); }));
    EXPECT_EQ(main.skipped, (std::vector<std::string>{"b_broken", "a_novih"}));
    EXPECT_EQ(main.skippedMissing.back(), "a_novih.vih") << "the notice names the missing file";
    EXPECT_TRUE(main.startTimes.empty()) << "another set played in its place";
    EXPECT_FALSE(main.running);
    EXPECT_TRUE(main.notes.empty()) << "the set's own notice says why";
}

// Two downloads of one start time from two recorders (other cameras): each
// row's Play plays its own set and its own cameras.
TEST_F(LocalListPages, DownloadsOfTheSameTimeFromTwoRecordersEachPlayTheirOwn)
{
    std::filesystem::create_directories(Folder());
    for (const auto& [name, mask] : {std::pair<const char*, std::uint16_t>{"a_first", 0x3},
                                     std::pair<const char*, std::uint16_t>{"b_second", 0x80}}) {
        LocalSetOptions o;
        o.folder = Folder();
        o.name = name;
        ASSERT_EQ(WriteLocalSets(o, MakeLocalRun(T0, 10, mask)).size(), 1u);
    }
    for (int row = 0; row < 2; ++row) {
        main.CloseLocalPlayer();
        main.startTimes.clear();
        auto dlg = Open();
        dlg->ShowFileListPage();
        Settle(*dlg);
        CLocalFileListPage* files = FilePage(*dlg);
        ASSERT_NE(files, nullptr);
        const std::string name = files->m_list.GetItemText(row, 0).toStdString();
        files->SelectRow(row);
        ClickWidget(&files->m_btnPlay);
        ASSERT_TRUE(WaitFor([&] { return dlg->Ended() && !main.startTimes.empty(); })) << name;
        EXPECT_EQ(main.startTimes[0], static_cast<int>(T0));
        ASSERT_FALSE(main.playlist.empty());
        const PlaylistNode& first = main.playlist.front();
        EXPECT_EQ(std::filesystem::path(first.strIdxPath).stem().string(), name);
        EXPECT_EQ(first.nChannelMask, name == "a_first" ? 0x3u : 0x80u) << name;
    }
    EXPECT_TRUE(main.skipped.empty());
}

// LSearch while a download of this client writes a set: the set is listed
// as being written, never as cut, and no cut notice is given.
TEST_F(LocalListPages, ASetOurWriterHoldsIsBeingWrittenNotCut)
{
    Write("a_done", T0, {1});
    BackupSetOptions o;
    o.folder = Folder();
    o.name = "b_running";
    o.servedModel = true;
    CBackupSetWriter writer(o);
    ASSERT_TRUE(writer.Open());
    for (const auto& s : MakeLocalRun(T0 + 100, 3, 1)) {
        const auto f = MakeLocalFrame(s);
        ASSERT_TRUE(writer.WriteFrame(f.data(), f.size()));
    }
    {
        auto dlg = Open();
        dlg->ShowFileListPage();
        Settle(*dlg);
        ASSERT_NE(FilePage(*dlg), nullptr);
        EXPECT_EQ(Column(FilePage(*dlg)->m_list, 0), QStringList({"b_running (being written)", "a_done"}));
        dlg->ShowEventPage();
        Settle(*dlg);
    }
    EXPECT_TRUE(main.cut.empty());
    EXPECT_TRUE(main.skipped.empty());
    // Closed, the set is whole; a writer that is gone says nothing either.
    writer.Close();
    auto dlg = Open();
    dlg->ShowFileListPage();
    Settle(*dlg);
    EXPECT_EQ(Column(FilePage(*dlg)->m_list, 0), QStringList({"b_running", "a_done"}));
    EXPECT_TRUE(main.cut.empty());
}

// A page opened while the folder's read is held by a share that stopped
// answering joins that read instead of starting another behind it.
TEST_F(LocalListPages, ASecondReadOfAHeldFolderJoinsTheFirst)
{
    WriteMixedFolder();
    GatedFiles files;
    files.Load(Folder());
    SetLocalFileSourceForTesting(&files);
    auto dlg = Open();
    dlg->ShowFileListPage();
    ASSERT_TRUE(WaitFor([&] { return files.Waiting() > 0; }));
    // The file list is left for the event list, and a second window opens
    // the file list: every read is of the same held folder.
    dlg->ShowEventPage();
    auto second = Open();
    second->ShowFileListPage();
    EXPECT_TRUE(dlg->Reading());
    EXPECT_TRUE(second->Reading());
    EXPECT_EQ(LocalFolderReadsRunning(), 1);
    files.Release();
    Settle(*dlg);
    Settle(*second);
    EXPECT_EQ(files.Waiting(), 1) << "the folder was listed once";
    EXPECT_EQ(files.TimedOut(), 0);
    ASSERT_NE(EventPage(*dlg), nullptr);
    EXPECT_EQ(EventPage(*dlg)->Panel().m_list.GetItemCount(), 4);
    ASSERT_NE(FilePage(*second), nullptr);
    EXPECT_EQ(Column(FilePage(*second)->m_list, 0), QStringList({"a_newer", "d_caps", "b_older"}));
    dlg.reset();
    second.reset();
    ReleaseAndDrain(files);
}

// A folder damaged as a power cut leaves it: the list marks every damaged
// set once the looks that follow its read are done, and Play of such a set's
// row plays it as far as its frames reach, its last node marked with that
// end for the player to tell; the folder's notice stays the folder's.
TEST_F(LocalListPages, PlayOfAPowerCutSetsRowTellsIt)
{
    PowerCutFolder f;
    ASSERT_TRUE(f.Make(Folder(), T0));
    SetLocalFileSourceForTesting(&f.files);
    {
        auto dlg = Open();
        dlg->ShowFileListPage();
        Settle(*dlg);
        CLocalFileListPage* page = FilePage(*dlg);
        ASSERT_NE(page, nullptr);
        ASSERT_EQ(page->m_list.GetItemCount(), 9);
        for (int index = 0; index < 9; ++index) {
            const LocalSetRef& set = page->FileSets()[static_cast<std::size_t>(index)];
            const bool damaged = f.reached.count(set.name) != 0;
            EXPECT_EQ(page->m_list.GetItemText(page->RowOfIndex(index), 0),
                      QString::fromStdString(set.name + (damaged ? " (cut short)" : "")));
        }
        EXPECT_EQ(main.cut, (std::vector<std::pair<int, std::string>>{{7, "b_h"}}));
        page->SelectRow(page->RowOfIndex(2));
        ASSERT_EQ(page->FileSets()[2].name, "c_d");
        ClickWidget(&page->m_btnPlay);
        EXPECT_TRUE(WaitFor([&] { return dlg->Ended(); }));
        // The folder's notice counts the folder's sets alone; the set played
        // holds its first time, so its end is told as play reaches it.
        EXPECT_EQ(main.cut, (std::vector<std::pair<int, std::string>>{{7, "b_h"}}));
        EXPECT_TRUE(main.playCuts.empty());
        ASSERT_EQ(main.startTimes.size(), 1u);
        EXPECT_EQ(main.startTimes[0], static_cast<int>(f.first["c_d"]));
        ASSERT_FALSE(main.playlist.empty());
        EXPECT_LE(main.playlist.back().nEntryEnd, static_cast<int>(f.reached["c_d"]));
        EXPECT_EQ(main.playlist.back().nSetReach, f.reached["c_d"]) << "where the player tells its end";
    }
    ASSERT_TRUE(WaitFor([] { return LocalFolderReadsRunning() == 0; }));
    SetLocalFileSourceForTesting(nullptr);
}

// The file list's end column, which tells where a cut set ends, is in sight
// as the page opens, in every date order: no column lies past the list's
// right edge beside its scroll bar, nothing scrolls sideways, each time is
// drawn whole in its own cell, and a long name is shortened in its middle
// (its start and its mark stay in sight) rather than pushing the times out.
TEST_F(LocalListPages, TheEndColumnIsInSightWithoutScrolling)
{
    constexpr int kSets = 30; // more rows than the list shows: its scroll bar is there
    const std::string stem = "night_shift_entrance_and_car_park_";
    for (int i = 0; i < kSets; ++i)
        Write((stem + std::to_string(10 + i)).c_str(), T0 + static_cast<std::uint32_t>(i) * 100, {1, 2});
    const std::string newest = Folder() + "/" + stem + std::to_string(10 + kSets - 1);
    ASSERT_TRUE(TruncateFile(newest + ".vid", std::filesystem::file_size(newest + ".vid") / 2));
    for (const int format : {0, 1, 2}) {
        SCOPED_TRACE(format);
        main.dateFormat = format;
        auto dlg = Open();
        dlg->ShowFileListPage();
        Settle(*dlg);
        CLocalFileListPage* files = FilePage(*dlg);
        ASSERT_NE(files, nullptr);
        CSkinListCtrl& list = files->m_list;
        ASSERT_EQ(list.GetItemCount(), kSets);
        ASSERT_TRUE(list.verticalScrollBar()->isVisible());
        const QString name = list.GetItemText(0, 0);
        ASSERT_TRUE(name.endsWith(" (cut short)")) << name.toStdString();
        const int right = list.viewport()->width();
        EXPECT_EQ(list.horizontalScrollBar()->maximum(), 0) << "nothing to scroll sideways";
        const QFontMetrics metrics(list.m_font);
        for (int c = 0; c < 3; ++c) {
            SCOPED_TRACE(c);
            EXPECT_LE(list.header()->sectionViewportPosition(c) + list.columnWidth(c), right);
        }
        for (int c = 1; c < 3; ++c)
            EXPECT_LT(metrics.horizontalAdvance(list.GetItemText(0, c)), list.columnWidth(c))
                << "drawn whole";

        // Drawn: the row's text ink in the end column and none past it; the
        // name drawn up to its cell's end, shortened.
        const QImage shown = list.grab().toImage();
        const QRect row = list.visualItemRect(list.topLevelItem(0));
        const QColor ground = fromColorRef(SkinColor::Window());
        const auto inkBetween = [&](int from, int to) {
            int ink = 0;
            for (int y = row.top(); y <= row.bottom(); ++y)
                for (int x = from; x < to; ++x)
                    ink += QColor(shown.pixel(x, y)) != ground;
            return ink;
        };
        const int end = list.header()->sectionViewportPosition(2);
        EXPECT_GT(inkBetween(end, end + list.columnWidth(2)), 0) << "the end time is drawn";
        EXPECT_EQ(inkBetween(end + metrics.horizontalAdvance(list.GetItemText(0, 2)) + 2, right), 0);
        const QString drawnName = metrics.elidedText(name, Qt::ElideMiddle, list.columnWidth(0));
        EXPECT_NE(drawnName, name) << "the name is longer than its cell";
        EXPECT_TRUE(drawnName.startsWith("night")) << drawnName.toStdString();
        EXPECT_TRUE(drawnName.endsWith("short)")) << drawnName.toStdString();
    }
}
