// The notification code table: every code and sub-code, what each shows,
// with which buttons, and what is done afterwards.
#include "app/NotifyTable.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

enum class St
{
    Offline,    // no connection
    Online,     // connected and logged in, every right
    HandOver,   // Online with a play hand-over pending
    Sizes,      // Online with both stored sizes set (1536 and 500 MByte)
    OneSize,    // Online with only the needed size set
    Short,      // Online with a refusal below the spare space: 300 needed, 0 available
    NoReboot,   // Online without the reboot right
    Connecting, // connected, not logged in, with sizes
    StillsWait, // Online with still pictures waiting on a folder that does not answer
};

NotifyState MakeState(St st)
{
    NotifyState s;
    s.version = {1, 2, 3, 4};
    if (st == St::Offline)
        return s;
    s.connected = true;
    s.loggedIn = st != St::Connecting;
    s.rebootRight = st != St::NoReboot;
    s.playHandOverActive = st == St::HandOver;
    if (st == St::Sizes || st == St::Connecting) {
        s.transNackNeededMB = 1536;
        s.transNackFreeMB = 500;
    }
    if (st == St::OneSize)
        s.transNackNeededMB = 2048;
    if (st == St::Short)
        s.transNackNeededMB = 300;
    s.stills.waiting = st == St::StillsWait;
    return s;
}

struct Row
{
    int code;
    int sub;
    St state;
    std::vector<std::string> lines; // "#id" for string-table texts
    int buttons;
    NotifyAfter after;
    bool clearsSizes;
};

constexpr int OK = NOTIFY_BUTTONS_OK;
constexpr int OKC = NOTIFY_BUTTONS_OK_CANCEL;
constexpr int CAN = NOTIFY_BUTTONS_CANCEL;
using A = NotifyAfter;
const std::vector<std::string> kNone;

std::vector<Row> Rows()
{
    return {
        {0, 0, St::Offline, {"#5080"}, OK, A::None, false},
        {0, 1, St::Offline, kNone, OK, A::None, false},
        {1, 0, St::Offline, {"#5087"}, OK, A::None, false},
        {1, 1, St::Offline, {"#5053"}, OK, A::None, false},
        {1, 2, St::Offline, {"Cannot assign requested address!"}, OK, A::None, false},
        {1, 3, St::Offline, {"No route to host!"}, OK, A::None, false},
        {1, 4, St::Offline, {"No response to hello!"}, OK, A::None, false},
        {1, 5, St::Offline, {"Connect Error Code = 5"}, OK, A::None, false},
        {1, 10051, St::Offline, {"Connect Error Code = 10051"}, OK, A::None, false},
        {2, 0, St::Offline, {"#5079"}, OK, A::None, false},
        {2, 1, St::Offline, kNone, OK, A::None, false},
        {3, 0, St::Online, {"#5079", "#5084"}, OK, A::None, false},
        {3, 1, St::Online, {"#5079", "#5082"}, OK, A::None, false},
        {3, 2, St::Online, {"#5079", "#5066"}, OK, A::None, false},
        {3, 3, St::Online, {"#5079", "#5071"}, OK, A::None, false},
        {3, 4, St::Online, {"#5079", "#5057"}, OK, A::None, false},
        {3, 5, St::Online, {"#5079", "#5060"}, OK, A::None, false},
        {3, 6, St::Online, {"#5079", "#5062"}, OK, A::None, false},
        {3, 7, St::Online, {"#5079", "#5073"}, OK, A::None, false},
        {3, 8, St::Online, kNone, OK, A::None, false},
        {4, 0, St::HandOver, {"#5069", "#5078"}, OKC, A::NoDataChoice, false},
        {4, 0, St::Online, {"#5069"}, OK, A::None, false},
        {4, 0, St::Offline, {"#5069"}, OK, A::None, false},
        {4, 1, St::HandOver, kNone, OK, A::None, false},
        {5, 0, St::Online, {"#5083"}, OK, A::None, false},
        {5, 1, St::Online, {"#5070"}, OK, A::None, false},
        {5, 2, St::Online, {"#5065"}, OK, A::None, false},
        {5, 3, St::Online, kNone, OK, A::None, false},
        {6, 0, St::Online, {"#5083"}, OK, A::None, false},
        {6, 1, St::Online, {"#5081"}, OK, A::None, false},
        {6, 2, St::Online, {"#5070"}, OK, A::None, false},
        {6, 3, St::Online, {"#5054"}, OK, A::None, false},
        {6, 4, St::Online, {"#5055"}, OK, A::None, false},
        // Sizes under 1 GByte keep their decimal (500 MByte is 0.5, not 0).
        {6, 5, St::Sizes, {"#5052", "#5840 :    1.5 GByte", "#5841 :    0.5 GByte"}, OK, A::None, true},
        {6, 5, St::OneSize, {"#5052"}, OK, A::None, false},
        {6, 5, St::Offline, {"#5052"}, OK, A::None, false},
        {6, 6, St::Online, {"#5092"}, OK, A::None, false},
        {6, 7, St::Online, {"#5074"}, OK, A::None, false},
        {6, 8, St::Online, {"#5995", "#5997"}, OK, A::None, false},          // an answer dropped
        {6, 9, St::Online, {"#5588", "#5589", "#5590"}, OK, A::None, false}, // an event list cut
        {6, 10, St::Online, {"#7633"}, OK, A::None, false},                  // a request left unanswered
        {6, 12, St::Online, kNone, OK, A::None, false},
        {7, 0, St::Online, {"#5075", "#5084", "#5078"}, OKC, A::ResendDbUpdate, false},
        {7, 1, St::Online, {"#5075", "#5051", "#5078"}, OKC, A::ResendDbUpdate, false},
        {7, 2, St::Online, {"#5075", "#5056", "#5078"}, OKC, A::ResendDbUpdate, false},
        {7, 3, St::Online, {"#5075", "#5074", "#5078"}, OKC, A::ResendDbUpdate, false},
        {7, 4, St::Online, kNone, OK, A::None, false},
        {8, 0, St::Online, {"#5063", "#5084"}, OK, A::None, false},
        {8, 1, St::Online, {"#5063", "#5089"}, OK, A::None, false},
        {8, 2, St::Online, {"#5063", "#5072"}, OK, A::None, false},
        {8, 3, St::Online, {"#5063", "#5059"}, OK, A::None, false},
        {8, 4, St::Online, {"#5063", "#5058"}, OK, A::None, false},
        {8, 5, St::Online, {"#5064", "#5077"}, OKC, A::OfferReboot, false},
        {8, 6, St::Online, {"#5063", "#5088"}, OK, A::None, false},
        {8, 7, St::Online, kNone, OK, A::None, false},
        {9, 0, St::Online, {"#5050"}, OK, A::None, false},
        {9, 1, St::Online, kNone, OK, A::None, false},
        {10, 0, St::Online, {"#5076"}, OK, A::None, false},
        {10, 1, St::Online, kNone, OK, A::None, false},
        {11, 0, St::Online, {"#5067"}, OKC, A::FirmwareDialog, false},
        {11, 1, St::Online, {"#5068"}, CAN, A::FirmwareDialog, false},
        {11, 2, St::Online, kNone, OK, A::FirmwareDialog, false},
        {12, 0, St::Online, {"#5085"}, OK, A::None, false},
        {12, 1, St::Online, {"#5086"}, OK, A::None, false},
        {12, 2, St::Online, kNone, OK, A::None, false},
        {13, 0, St::Sizes, {"#5061", "#5840 :    1.5 GByte", "#5841 :    0.5 GByte"}, OK, A::None, true},
        // A drive already below the spare space: nothing available, still both lines.
        {13, 0, St::Short, {"#5061", "#5840 :    0.3 GByte", "#5841 :    0.0 GByte"}, OK, A::None, true},
        {13, 0, St::Online, {"#5061", "#5840 :    0.0 GByte", "#5841 :    0.0 GByte"}, OK, A::None, true},
        {13, 0, St::Connecting, {"#5061", "#5840 :    1.5 GByte", "#5841 :    0.5 GByte"}, OK, A::None, true},
        {13, 0, St::Offline, {"#5061"}, OK, A::None, false},
        {13, 1, St::Sizes, kNone, OK, A::None, false},
        {14, 0, St::Online, {"#5996", "#5091"}, OKC, A::SendDbInit, false},
        {14, 1, St::Online, kNone, OK, A::None, false},
        {15, 0, St::Online, {"#5093"}, CAN, A::None, false},
        {15, 1, St::Online, kNone, OK, A::None, false},
        {16, 0, St::Online, {"#5821", "#5822", "#5823"}, OKC, A::SendDbInit, false},
        {16, 1, St::Online, kNone, OK, A::None, false},
        {17, 0, St::Offline, {"#5069"}, OK, A::None, false},
        {17, 1, St::Offline, {"#5549 1", "#5587", ""}, OK, A::None, false},
        {18, 0, St::Online, kNone, OK, A::None, false},
        {19, 0, St::Offline, {"#5410", " 1.2.3.4"}, OK, A::None, false},
        {19, 9, St::Online, {"#5410", " 1.2.3.4"}, OK, A::None, false},
        {20, 0, St::Online, kNone, OK, A::RebootPrompt, false},
        {20, 0, St::NoReboot, kNone, OK, A::PostNoPermission, false},
        {20, 0, St::Connecting, kNone, OK, A::None, false},
        {20, 0, St::Offline, kNone, OK, A::None, false},
        {21, 0, St::Online, {"#7592", "#7006"}, OK, A::None, false},
        {21, 1, St::Offline, {"#7593", "#7006"}, OK, A::None, false},
        {21, 2, St::Online, {"#7594", "#7006"}, OK, A::None, false},
        {21, 3, St::Online, {"#7002", "#7003"}, OK, A::None, false},
        {21, 4, St::Offline, {"#7002", "#7004"}, OK, A::None, false},
        {21, 5, St::Online, {"#7002", "#7005"}, OK, A::None, false},
        {21, 6, St::Online, {"#7220", "#7221"}, OK, A::None, false},
        // Nothing named: nothing reset, no copy made.
        {23, 0, St::Offline, {"#7450", "#7452", "#7454"}, OK, A::None, false},
        {23, 1, St::Offline, kNone, OK, A::None, false},
        // A picture not taken while its camera's earlier one waits for a
        // folder that does not answer; and that lateness told while it waits.
        {21, 7, St::Online, {"#7002", "#7571"}, OK, A::None, false},
        {21, 8, St::StillsWait, {"#7551", "", "#7572"}, OK, A::None, false},
        // The pictures were written before the notice came to be shown.
        {21, 8, St::Online, {}, OK, A::None, false},
        {21, 9, St::Online, kNone, OK, A::None, false},
        {22, 0, St::Online, {"#7048"}, OK, A::None, false},
        // A log's Print that made nothing: no printer, a page refused.
        {34, 0, St::Offline, {"#8240", "#8241"}, OK, A::None, false},
        {34, 1, St::Online, {"#8240", "#8242"}, OK, A::None, false},
        {34, 2, St::Online, kNone, OK, A::None, false},
        {0xFFFF, 0xFFFF, St::Online, kNone, OK, A::None, false},
    };
}

// A set left out as unreadable and a set kept though never closed (a power
// cut) are told apart, each with its own count and first name.
TEST(NotifyTable, SkippedAndCutDownloadedSetsAreNamedApart)
{
    NotifyState state;
    state.skippedSet = "a1b2c3";
    state.skippedCount = 4;
    state.cutSet = "park_001";
    state.cutCount = 2;
    const NotifyBox skipped = BuildNotifyBox(17, 1, state);
    const NotifyBox cut = BuildNotifyBox(17, 2, state);
    state.skippedSet = "gone"; // the boxes hold their own copies
    state.cutSet = "gone too";
    const auto load = [](int id) { return QStringLiteral("#%1").arg(id); };
    const struct
    {
        const NotifyBox& box;
        QString count, name;
    } cases[] = {{skipped, "#5549 4", "a1b2c3"}, {cut, "#5598 2", "park_001"}};
    for (const auto& c : cases) {
        ASSERT_EQ(c.box.lineCount, 3);
        EXPECT_EQ(FormatNotifyLine(c.box.lines[0], load), c.count);
        EXPECT_EQ(FormatNotifyLine(c.box.lines[1], load), QStringLiteral("#5587"));
        EXPECT_EQ(FormatNotifyLine(c.box.lines[2], load), c.name);
    }
}

TEST(NotifyTable, DownloadClosedNamesTheSetAndCountsDroppedFrames)
{
    const auto load = [](int id) {
        if (id == 7041)
            return QStringLiteral("done %1");
        if (id == 7047)
            return QStringLiteral("kept %1 %2");
        return QStringLiteral("#%1").arg(id);
    };
    NotifyState state;
    state.downloadName = "park-2";
    state.downloadSets = 2;
    state.downloadFrames = 300;
    NotifyBox box = BuildNotifyBox(NOTIFY_DOWNLOAD_CLOSED, 0, state);
    state.downloadName = "gone"; // the box holds its own copy
    ASSERT_EQ(box.lineCount, 1);
    EXPECT_EQ(FormatNotifyLine(box.lines[0], load), QStringLiteral("done park-2"));
    EXPECT_EQ(box.buttons, NOTIFY_BUTTONS_OK);

    // A typed name in the local encoding is shown as typed, even one that
    // looks like a place holder; drops are counted.
    state.downloadName = QStringLiteral("Tor s\u00fcd %2").toLocal8Bit().toStdString();
    state.downloadDropped = 12;
    state.downloadEnd = TransferEnd::ConnectionLost;
    box = BuildNotifyBox(NOTIFY_DOWNLOAD_CLOSED, 0, state);
    ASSERT_EQ(box.lineCount, 3);
    EXPECT_EQ(FormatNotifyLine(box.lines[0], load), QStringLiteral("#7044"));
    EXPECT_EQ(FormatNotifyLine(box.lines[1], load), QStringLiteral("kept Tor s\u00fcd %2 2"));
    EXPECT_EQ(FormatNotifyLine(box.lines[2], load), QStringLiteral("#7008 12"));
}

TEST(NotifyTable, ChannelRangesAndNamesInTheirTexts)
{
    const struct
    {
        std::vector<int> channels;
        const char* text;
    } ranges[] = {
        {{}, ""},
        {{4}, "4"},
        {{1, 2}, "1, 2"},
        {{1, 2, 3, 5, 7, 8, 9, 16}, "1-3, 5, 7-9, 16"},
    };
    for (const auto& r : ranges)
        EXPECT_EQ(ChannelRanges(r.channels), r.text);

    // Names and counts take their places in the texts; the held names
    // outlive the state they came from.
    const auto load = [](int id) {
        return QStringLiteral("#") + QString::number(id) + QStringLiteral(" %1 of %2");
    };
    NotifyState state;
    state.stills.asked = 16;
    state.stills.failed = 5;
    state.stills.saved = "1-11";
    state.stills.folder = "/data/Saved/";
    state.downloadFolder = "/data/Download/";
    NotifyBox box = BuildNotifyBox(NOTIFY_WRITE_FAILED, WRITE_FAILED_PICTURE_DISK_FULL, state);
    state = NotifyState();
    ASSERT_EQ(box.lineCount, 3);
    EXPECT_EQ(FormatNotifyLine(box.lines[0], load), "#7457 5 of 16");
    EXPECT_EQ(FormatNotifyLine(box.lines[1], load), "#7003 /data/Saved/ of %2");
    EXPECT_EQ(FormatNotifyLine(box.lines[2], load), "#7458 1-11 of %2");
    EXPECT_TRUE(box.lines[1].fit);
    state.downloadFolder = "/data/Download/";
    box = BuildNotifyBox(NOTIFY_WRITE_FAILED, WRITE_FAILED_DOWNLOAD_NOT_CREATABLE, state);
    ASSERT_EQ(box.lineCount, 2);
    EXPECT_EQ(FormatNotifyLine(box.lines[0], load), "#7593 /data/Download/ of %2");
}

// A download left cut says first what cut it (a file error with its whole
// folder, Quit now, the system's shutdown), then what its sets hold and how
// far they reach, as wall time; the operator's own Stop keeps its words.
TEST(NotifyTable, ACutDownloadSaysItsCauseFirstAndHowFarItsSetsReach)
{
    const auto load = [](int id) {
        return QStringLiteral("#") + QString::number(id) + QStringLiteral(" %1 %2 %3");
    };
    // 2008-01-01 15:03:12, as the recorder counts it.
    constexpr std::uint32_t kReach = 1199145600u + 15 * 3600 + 3 * 60 + 12;
    struct Case
    {
        const char* name;
        TransferEnd end;
        int failure;
        std::string set;
        std::size_t sets;
        std::uint32_t reach;
        std::vector<QString> lines;
    };
    const Case cases[] = {
        {"disk full",
         TransferEnd::Failed,
         0,
         "big",
         1,
         kReach,
         {"#7592 /d/Download/ %2 %3", "#7597 big 15:03:12 1"}},
        {"not creatable, nothing made",
         TransferEnd::Failed,
         1,
         "",
         0,
         0,
         {"#7593 /d/Download/ %2 %3", "#7048 %1 %2 %3"}},
        {"write error, no frame whole",
         TransferEnd::Failed,
         2,
         "park",
         1,
         0,
         {"#7594 /d/Download/ %2 %3", "#7047 park 1 %3"}},
        {"an unknown failure reads as a write error",
         TransferEnd::Failed,
         9,
         "park",
         2,
         kReach,
         {"#7594 /d/Download/ %2 %3", "#7597 park 15:03:12 2"}},
        {"Quit now",
         TransferEnd::CutByQuitNow,
         -1,
         "term",
         3,
         kReach + 1,
         {"#7595 %1 %2 %3", "#7597 term 15:03:13 3"}},
        {"the shutdown, nothing written",
         TransferEnd::CutByShutdown,
         -1,
         "term",
         0,
         0,
         {"#7596 %1 %2 %3", "#7598 term %2 %3"}},
        {"the bar's Stop cuts it too",
         TransferEnd::Stopped,
         -1,
         "park",
         1,
         kReach,
         {"#7042 %1 %2 %3", "#7597 park 15:03:12 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NotifyState state;
        state.downloadFolder = "/d/Download/";
        state.downloadEnd = c.end;
        state.downloadFailure = c.failure;
        state.downloadName = c.set;
        state.downloadSets = c.sets;
        state.downloadFrames = c.sets > 0 ? 100 : 0; // sets made here hold pictures
        state.downloadReach = c.reach;
        const NotifyBox box = BuildNotifyBox(NOTIFY_DOWNLOAD_CLOSED, 0, state);
        state = NotifyState(); // the box holds its own copies
        ASSERT_EQ(box.lineCount, static_cast<int>(c.lines.size()));
        for (std::size_t i = 0; i < c.lines.size(); ++i)
            EXPECT_EQ(FormatNotifyLine(box.lines[i], load), c.lines[i]) << i;
        if (c.end != TransferEnd::Stopped) {
            EXPECT_TRUE(box.lines[0].wrap) << "the cause is shown whole";
        }
    }
}

// The settings notices name everything whole: no line of them is shortened,
// each is broken onto rows instead; the data folder now used follows the
// reset list on a row of its own.
TEST(NotifyTable, SettingsNoticesShowEveryNameWhole)
{
    const auto load = [](int id) {
        return QStringLiteral("#") + QString::number(id) + QStringLiteral(" %1");
    };
    const std::string names = "Data folder, Draw mode, Date format, Picture format, Deinterlace";
    struct Case
    {
        const char* name;
        bool repaired;
        std::string folder;
        std::string keptAs;
        std::vector<QString> lines;
    };
    const Case cases[] = {
        {"repaired, folder reset",
         true,
         "/home/op/H264K5",
         "/home/op/.config/Varo/KOLA5500.conf.bak",
         {"#7475 %1", QString::fromStdString("#7451 " + names + "\n#7476 /home/op/H264K5"),
          "#7453 /home/op/.config/Varo/KOLA5500.conf.bak"}},
        {"not written anew, folder kept",
         false,
         "",
         "/c.bak",
         {"#7450 %1", QString::fromStdString("#7451 " + names), "#7453 /c.bak"}},
        {"no copy", false, "", "", {"#7450 %1", QString::fromStdString("#7451 " + names), "#7454 %1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NotifyState state;
        state.settingsReset = names;
        state.settingsRepaired = c.repaired;
        state.settingsFolder = c.folder;
        state.settingsKeptAs = c.keptAs;
        const NotifyBox box = BuildNotifyBox(NOTIFY_SETTINGS_DAMAGED, 0, state);
        state = NotifyState(); // the box holds its own copies
        ASSERT_EQ(box.lineCount, 3);
        for (int i = 0; i < 3; ++i) {
            const NotifyLine& line = box.lines[static_cast<std::size_t>(i)];
            EXPECT_EQ(FormatNotifyLine(line, load), c.lines[static_cast<std::size_t>(i)]) << i;
            EXPECT_TRUE(line.wrap) << i;
            EXPECT_FALSE(line.fit) << i;
        }
    }

    // The unwritable folder: that it cannot be written, the path, what
    // would not be saved there, then the choice.
    const NotifyBox folder = BuildUnwritableFolderBox("/media/usb/evidence");
    ASSERT_EQ(folder.lineCount, 3);
    EXPECT_EQ(folder.buttons, NOTIFY_BUTTONS_OK_CANCEL);
    const QString want[3] = {"#7455 %1", "/media/usb/evidence", "#7477 %1\n#7456 "};
    for (int i = 0; i < 3; ++i) {
        const NotifyLine& line = folder.lines[static_cast<std::size_t>(i)];
        EXPECT_EQ(FormatNotifyLine(line, load), want[i]) << i;
        EXPECT_TRUE(line.wrap) << i;
    }
}

// Rows of a wrapped line, measured one pixel a character: broken after
// blanks (kept at the row's end) and after a path's separators, at line
// feeds, and inside a word only when the word alone is wider than a row.
TEST(NotifyTable, WrappedRows)
{
    const auto measure = [](const QString& text) { return static_cast<int>(text.size()); };
    const struct
    {
        QString text;
        int width;
        QStringList rows;
    } cases[] = {
        {"", 10, {""}},
        {"short", 10, {"short"}},
        {"Data folder, Draw mode, Opacity", 12, {"Data folder, ", "Draw mode, ", "Opacity"}},
        // The blank at a row's end takes no room.
        {"abcdefghij klm", 10, {"abcdefghij ", "klm"}},
        {"/home/operator/H264K5/Log/", 12, {"/home/", "operator/", "H264K5/Log/"}},
        {"Kept as /a/bb/KOLA5500.conf.bak.2", 12, {"Kept as /a/", "bb/", "KOLA5500.con", "f.bak.2"}},
        {"one\ntwo three", 20, {"one", "two three"}},
        {"abc", 0, {"a", "b", "c"}},
        // A pair of surrogates (one character) is never split.
        {QString::fromUtf8("\xF0\x9F\x93\xB7\xF0\x9F\x93\xB7"),
         1,
         {QString::fromUtf8("\xF0\x9F\x93\xB7"), QString::fromUtf8("\xF0\x9F\x93\xB7")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const QStringList rows = WrapNotifyText(c.text, c.width, measure);
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(rows.join(QString()), QString(c.text).remove(QLatin1Char('\n')));
    }
}

TEST(NotifyTable, EveryCodeAndSubCode)
{
    const auto load = [](int id) { return QStringLiteral("#%1").arg(id); };
    for (const Row& row : Rows()) {
        SCOPED_TRACE(testing::Message() << "code " << row.code << " sub " << row.sub << " state "
                                        << static_cast<int>(row.state));
        const NotifyBox box = BuildNotifyBox(row.code, row.sub, MakeState(row.state));
        std::vector<std::string> lines;
        for (int i = 0; i < box.lineCount; ++i)
            lines.push_back(FormatNotifyLine(box.lines[static_cast<std::size_t>(i)], load).toStdString());
        EXPECT_EQ(lines, row.lines);
        if (!row.lines.empty()) {
            EXPECT_EQ(box.buttons, row.buttons);
        }
        EXPECT_EQ(static_cast<int>(box.after), static_cast<int>(row.after));
        EXPECT_EQ(box.clearTransNack, row.clearsSizes);
        // Every question whose OK acts on the session goes with the session.
        EXPECT_EQ(box.asksSession, !row.lines.empty() && row.buttons == OKC && row.after != A::None);
        // The box saying that pictures wait goes when they are written.
        EXPECT_EQ(box.stillsWait, !row.lines.empty() && row.code == NOTIFY_WRITE_FAILED &&
                                      row.sub == WRITE_FAILED_PICTURES_WAIT);
    }
}

// The end of a session the client ended itself says why on a second line;
// the operator's own Disconnect (no cause recorded) shows only the first.
TEST(NotifyTable, SessionEndNamesItsCause)
{
    const auto load = [](int id) { return QStringLiteral("#%1").arg(id); };
    const struct
    {
        SessionEnd end;
        std::vector<std::string> lines;
        bool restartCut = false; // a restart the operator asked cut a download
    } cases[] = {
        {SessionEnd::None, {"#5079"}},
        {SessionEnd::NotAnswering, {"#5079", "#5073"}},
        {SessionEnd::ConnectionLost, {"#5079", "#7071"}},
        {SessionEnd::RecorderClosed, {"#5079", "#7072"}},
        // The operator's restart, not the recorder's doing; once it cut a
        // download, that download's notice tells it, and this one is not shown.
        {SessionEnd::RestartAsked, {"#5079", "#5062"}},
        {SessionEnd::RestartAsked, {}, true},
    };
    for (const auto& c : cases) {
        NotifyState state;
        state.sessionEnd = c.end;
        state.restartAsked = c.end == SessionEnd::RestartAsked;
        state.restartCutDownload = c.restartCut;
        const NotifyBox box = BuildNotifyBox(NOTIFY_DISCONNECTED, 0, state);
        std::vector<std::string> lines;
        for (int i = 0; i < box.lineCount; ++i)
            lines.push_back(FormatNotifyLine(box.lines[static_cast<std::size_t>(i)], load).toStdString());
        EXPECT_EQ(lines, c.lines) << static_cast<int>(c.end);
        EXPECT_EQ(box.buttons, NOTIFY_BUTTONS_OK);
        EXPECT_FALSE(box.asksSession);
        EXPECT_EQ(BuildNotifyBox(NOTIFY_DISCONNECTED, 1, state).lineCount, 0);
    }
}

// A firmware upload cut by the session's end: its component, how far it got
// and that the old firmware may still run; told after an open box.
TEST(NotifyTable, CutFirmwareUploadIsNamed)
{
    const auto load = [](int id) {
        if (id == 7074)
            return QStringLiteral("cut: %1");
        if (id == 7075)
            return QStringLiteral("%1 % of %2 KB");
        return QStringLiteral("#%1").arg(id);
    };
    NotifyState state;
    EXPECT_EQ(BuildNotifyBox(NOTIFY_FIRMWARE_CUT, 0, state).lineCount, 0) << "nothing was cut";
    state.firmwareCutName = "app";
    state.firmwareCutPercent = 40;
    state.firmwareCutKB = 20;
    const NotifyBox box = BuildNotifyBox(NOTIFY_FIRMWARE_CUT, 0, state);
    state.firmwareCutName = "gone"; // the box holds its own copy
    ASSERT_EQ(box.lineCount, 3);
    EXPECT_EQ(FormatNotifyLine(box.lines[0], load), QStringLiteral("cut: app"));
    EXPECT_EQ(FormatNotifyLine(box.lines[1], load), QStringLiteral("40 % of 20 KB"));
    EXPECT_EQ(FormatNotifyLine(box.lines[2], load), QStringLiteral("#7076"));
    EXPECT_EQ(box.buttons, NOTIFY_BUTTONS_OK);
    EXPECT_EQ(BuildNotifyBox(NOTIFY_FIRMWARE_CUT, 1, state).lineCount, 0);
    EXPECT_TRUE(IsToldLater(NOTIFY_FIRMWARE_CUT));
    EXPECT_TRUE(BuildRebootConfirmBox().asksSession);
}

// The end of a download: complete on its own end message when its sets hold
// a picture of its range; the pictures its stream brought outside the range
// asked are told left out, as far as the box has room.
// An end the program's end made says how far the sets reach; one
// that wrote nothing, or a Backup dropped before it asked anything, is
// named.
TEST(NotifyTable, ADownloadsEndSaysWhatItsSetsHoldByName)
{
    // Each line: its text and, for a count, the number it shows (else -1).
    using Line = std::pair<int, std::int64_t>;
    struct Case
    {
        const char* name;
        TransferEnd end;
        std::uint64_t frames;
        bool noneOfRange;
        std::uint64_t outside;
        std::uint64_t dropped;
        bool backupDropped;
        std::vector<Line> lines;
    };
    const Case cases[] = {
        {"complete", TransferEnd::Completed, 200, false, 0, 0, false, {{7041, -1}}},
        {"complete, some left out",
         TransferEnd::Completed,
         200,
         false,
         180,
         3,
         false,
         {{7041, -1}, {7008, 3}, {7181, 180}}},
        {"none of its range",
         TransferEnd::Completed,
         200,
         true,
         80,
         0,
         false,
         {{7183, -1}, {7181, 80}}},
        {"nothing written", TransferEnd::Completed, 0, false, 0, 0, false, {{7598, -1}}},
        {"stopped, some left out",
         TransferEnd::Stopped,
         200,
         false,
         7,
         0,
         false,
         {{7042, -1}, {7597, -1}, {7181, 7}}},
        // No room for a fourth line: the damaged frames are said first.
        {"stopped, dropped, left out",
         TransferEnd::Stopped,
         200,
         false,
         7,
         2,
         false,
         {{7042, -1}, {7597, -1}, {7008, 2}}},
        {"stopped, nothing written",
         TransferEnd::Stopped,
         0,
         false,
         0,
         0,
         false,
         {{7042, -1}, {7598, -1}}},
        {"a waiting Backup stopped",
         TransferEnd::Stopped,
         0,
         false,
         0,
         0,
         true,
         {{7042, -1}, {7653, -1}}},
        // Nothing began that the connection's end could cut.
        {"a waiting Backup dropped by the connection's end",
         TransferEnd::ConnectionLost,
         0,
         false,
         0,
         0,
         true,
         {{7961, -1}, {7653, -1}}},
        // Every cut says how far its sets reach, as Quit's does.
        {"stopped", TransferEnd::Stopped, 200, false, 0, 0, false, {{7042, -1}, {7597, -1}}},
        // Cut by the restart of the recorder the operator confirmed: named so.
        {"restarted", TransferEnd::Restarted, 200, false, 0, 0, false, {{8243, -1}, {7597, -1}}},
        {"disconnected",
         TransferEnd::Disconnected,
         200,
         false,
         0,
         0,
         false,
         {{7043, -1}, {7597, -1}}},
        {"cut by the connection",
         TransferEnd::ConnectionLost,
         200,
         false,
         0,
         0,
         false,
         {{7044, -1}, {7597, -1}}},
        {"refused", TransferEnd::Refused, 200, false, 0, 0, false, {{7046, -1}, {7597, -1}}},
        {"not allowed",
         TransferEnd::RightWithdrawn,
         200,
         false,
         0,
         0,
         false,
         {{7045, -1}, {7597, -1}}},
        {"never served", TransferEnd::NotServed, 0, false, 0, 0, false, {{7655, -1}, {7598, -1}}},
        {"stopped by Quit", TransferEnd::Quit, 200, false, 0, 0, false, {{7651, -1}, {7597, -1}}},
        {"a waiting Backup dropped by Quit",
         TransferEnd::Quit,
         0,
         false,
         0,
         0,
         true,
         {{7651, -1}, {7653, -1}}},
        {"stopped by the system",
         TransferEnd::Shutdown,
         200,
         false,
         0,
         0,
         false,
         {{7652, -1}, {7597, -1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NotifyState state;
        state.downloadName = "next";
        state.downloadSets = c.frames > 0 ? 1 : 0;
        state.downloadFrames = c.frames;
        state.downloadReach = c.frames > 0 ? 1199145700u : 0;
        state.downloadEnd = c.end;
        state.downloadNoneOfRange = c.noneOfRange;
        state.downloadOutside = c.outside;
        state.downloadDropped = c.dropped;
        state.downloadBackupDropped = c.backupDropped;
        const NotifyBox box = BuildNotifyBox(NOTIFY_DOWNLOAD_CLOSED, 0, state);
        std::vector<Line> lines;
        bool named = false;
        for (int i = 0; i < box.lineCount; ++i) {
            const NotifyLine& line = box.lines[static_cast<std::size_t>(i)];
            const bool count = line.kind == NotifyLineKind::Count;
            lines.emplace_back(line.id, count ? line.value[0] : -1);
            named = named || (line.literal && std::string(line.literal) == "next");
        }
        EXPECT_EQ(lines, c.lines);
        EXPECT_TRUE(named) << "every end names the download";
    }

    // A Backup with no name typed is told as one.
    NotifyState unnamed;
    unnamed.downloadEnd = TransferEnd::Stopped;
    unnamed.downloadBackupDropped = true;
    const NotifyBox box = BuildNotifyBox(NOTIFY_DOWNLOAD_CLOSED, 0, unnamed);
    ASSERT_EQ(box.lineCount, 2);
    EXPECT_EQ(box.lines[1].id, 7654);
}

// Lines that use 1.2 whatever the language: literal connect errors, the
// version box and the reboot confirmation; every other line follows it.
TEST(NotifyTable, FixedWidthFactorLines)
{
    const NotifyState s = MakeState(St::Online);
    for (int sub : {2, 3, 4, 77})
        EXPECT_TRUE(BuildNotifyBox(NOTIFY_CONNECT_FAILED, sub, s).lines[0].fixedFactor) << sub;
    EXPECT_FALSE(BuildNotifyBox(NOTIFY_CONNECT_FAILED, 0, s).lines[0].fixedFactor);
    const NotifyBox version = BuildNotifyBox(NOTIFY_VERSION, 0, s);
    EXPECT_TRUE(version.lines[0].fixedFactor);
    EXPECT_TRUE(version.lines[1].fixedFactor);
    const NotifyBox reboot = BuildRebootConfirmBox();
    ASSERT_EQ(reboot.lineCount, 1);
    EXPECT_EQ(reboot.lines[0].id, 5077);
    EXPECT_TRUE(reboot.lines[0].fixedFactor);
    EXPECT_EQ(reboot.buttons, NOTIFY_BUTTONS_OK_CANCEL);
    const NotifyBox bye = BuildNotifyBox(NOTIFY_BYE, 0, s);
    EXPECT_FALSE(bye.lines[0].fixedFactor);
    EXPECT_FALSE(bye.lines[1].fixedFactor);
}

TEST(NotifyTable, WidthFactorByLanguage)
{
    EXPECT_DOUBLE_EQ(NotifyWidthFactor(1041), 0.9);
    EXPECT_DOUBLE_EQ(NotifyWidthFactor(1042), 1.0);
    EXPECT_DOUBLE_EQ(NotifyWidthFactor(1033), 1.2);
    EXPECT_DOUBLE_EQ(NotifyWidthFactor(0), 1.2);
    // Truncated, not rounded.
    EXPECT_EQ(NotifyLineWidth(101, 0.9), 90);
    EXPECT_EQ(NotifyLineWidth(101, 1.2), 121);
    EXPECT_EQ(NotifyLineWidth(99, 1.0), 99);
}

TEST(NotifyTable, ParamPacking)
{
    EXPECT_EQ(MakeNotifyParam(NOTIFY_NACK, 5), 0x60005);
    EXPECT_EQ(NotifyCodeOf(0xF0000), NOTIFY_NO_PERMISSION);
    EXPECT_EQ(NotifySubOf(0x12763), 0x2763);
    EXPECT_EQ(NotifyCodeOf(MakeNotifyParam(20, 0xFFFF)), 20);
    EXPECT_EQ(NotifySubOf(MakeNotifyParam(20, 0xFFFF)), 0xFFFF);
}

} // namespace
