// The operator's times through the real main window, in the machine's own
// zone (these tests also run under the zones of tests/CMakeLists.txt): the
// window works the PC's offset out at start, as for an operator, and a time
// picked on the remote search window, in March and in July (summer time in
// force in New York and Dublin, not in Sydney), is played from that second of
// the recorder's clock; a backup of a recorded range holds the pictures of
// that range and no others.
#include "../../WidgetInput.h"
#include "../BackupSetReader.h"
#include "MainWindowSim.h"
#include "SetupWindowSim.h"
#include "SimCatalogue.h"
#include "SimSearch.h"
#include "SimTransfer.h"

#include "app/ClockWnd.h"
#include "app/MainLayout.h"
#include "net/TimeUtil.h"
#include "search/BackupFlow.h"
#include "search/RemoteSearchDlg.h"
#include "search/SearchPages.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

using namespace mainsim;
namespace sid = k5sim::id;

std::vector<std::uint8_t> ReadFile(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The one set a backup wrote under `folder`, once its files are whole.
bool ReadTheSet(const std::string& folder, backup_reader::Set& set, std::string& error)
{
    std::error_code ec;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder, ec)) {
        if (e.path().extension() != ".idx")
            continue;
        std::filesystem::path stem = e.path();
        stem.replace_extension();
        set = backup_reader::Set();
        return backup_reader::ReadSet(ReadFile(e.path()), ReadFile(stem.string() + ".vih"),
                                      ReadFile(stem.string() + ".vid"), set, error);
    }
    error = "no set";
    return false;
}

// The remote search window while it runs (modally, from the main window's
// Search button).
CRemoteSearchDlg* ShownSearchWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* f = qobject_cast<CRemoteSearchDlg*>(w); f && f->isVisible())
            return f;
    }
    return nullptr;
}

void ClickMiddle(QWidget& w)
{
    ClickWidget(&w, w.rect().center());
}

class ZoneTimesSim : public ::testing::TestWithParam<int>
{
protected:
    void SetUp() override
    {
        search.AttachPlayback(live);
        live.SetStream(0, PlainStream(500));
        live.SetStream(1, PlainStream(500));
        live.Play().fps = 25;
        transfer.SetCatalogue(&search.Catalogue());
        sim.OnHello([](k5sim::RecorderSim& s) { s.Send(sid::RIGHT_CHANGE, RightsFor("admin")); });
        ASSERT_TRUE(sim.Start());
        dialog->script = TypeServer("127.0.0.1", sim.Port(), "admin", "pw", "Yard");
        dlg = std::make_unique<MainWindow>(BundledDeps(dialog));
        dlg->Commands().SetPause(0ms, [](std::chrono::milliseconds) {});
        ASSERT_TRUE(dlg->Create());
        ASSERT_TRUE(RunUntil([&] {
            CNetClient* net = dlg->m_pNetClient.get();
            return net && net->m_bLogin && net->HasRight(RIGHT_SEARCH) && net->HasRight(RIGHT_BACKUP);
        }));
    }
    void TearDown() override
    {
        SetBackupNamePrompt(nullptr);
        if (dlg)
            dlg->Close();
    }
    // The operator presses Search; `step` drives the window until it has
    // closed and `done` holds.
    void RunSearchWindow(const std::function<void(CRemoteSearchDlg&)>& step,
                         const std::function<bool()>& done)
    {
        QPointer<CRemoteSearchDlg> frame;
        bool opened = false;
        QTimer drive;
        QObject::connect(&drive, &QTimer::timeout, [&] {
            if (!frame) {
                frame = ShownSearchWindow();
                opened = opened || frame;
                return;
            }
            if (!frame->RequestPending())
                step(*frame);
        });
        drive.start(10);
        QTimer::singleShot(0, dlg.get(), [&] { ClickMiddle(*dlg->Button(IDC_REMOTE_SEARCH)); });
        EXPECT_TRUE(RunUntil([&] { return opened && !frame && done(); }));
        drive.stop();
    }

    Scratch scratch;
    k5sim::RecorderSim sim;
    // The month the recorder recorded in and the operator picks from (1-12).
    const int month = GetParam();
    k5sim::SimSearch search{sim, k5sim::SimCatalogue::Standard(2008, month)};
    k5sim::SimLive live{sim};
    k5sim::SimTransfer transfer{sim};
    std::shared_ptr<FakeConnectDialog> dialog = std::make_shared<FakeConnectDialog>();
    std::unique_ptr<MainWindow> dlg;
};

TEST_P(ZoneTimesSim, ThePickedHourIsPlayedAndTheBackedUpRangeHoldsItsPictures)
{
    // The offset the window worked out at start is the machine's standard
    // one, and the one the conversions use.
    EXPECT_EQ(dlg->ZoneOffsetSeconds(), ComputeZoneOffset(std::time(nullptr)).Seconds());
    EXPECT_EQ(ClientZoneOffset().Seconds(), dlg->ZoneOffsetSeconds());

    // Search > Date/Time: the 2nd of the month, 08:30:00, Play (cameras 1 and 2 recorded then).
    bool played = false;
    RunSearchWindow(
        [&](CRemoteSearchDlg& frame) {
            auto* page = static_cast<CSearchDateTimePage*>(frame.Page(SearchSlot::SearchDateTime));
            if (played || !page || !page->m_btnPlay.m_bEnabled)
                return;
            page->Model().Row(0) = Usertime{2008, month - 1, 1, 8, 30, 0};
            played = true;
            ClickMiddle(page->m_btnPlay);
        },
        [&] { return sim.Count(sid::PLAY_ON_REQ) >= 1; });
    ASSERT_TRUE(played);
    const k5sim::Bytes play = sim.ReceivedOf(sid::PLAY_ON_REQ)[0].payload;
    const std::uint32_t picked = k5sim::RecorderTime(2008, month, 2, 8, 30);
    EXPECT_EQ(k5sim::GetBE32(play, 16), picked)
        << "sent " << std::int64_t(k5sim::GetBE32(play, 16)) - picked << " s away from the picked time";
    // The playback clock shows the recorder's pictures of that hour.
    ASSERT_TRUE(RunUntil([&] { return dlg->m_pPlayClockWnd && dlg->m_pPlayClockWnd->m_nTime.load() > 0; }));
    const std::int64_t shown = dlg->m_pPlayClockWnd->m_nTime.load();
    EXPECT_GE(shown, picked);
    EXPECT_LT(shown, picked + 600);
    ASSERT_TRUE(dlg->m_pNetClient->SendRPlayStop());
    ASSERT_TRUE(RunUntil([&] { return dlg->m_pPlayClockWnd == nullptr; }));

    // Backup > Date/Time: the 2nd, 19:58:00 to 20:01:00, where only camera 2
    // has recorded, from 20:00:00. Calculate, then Backup (the name prompt
    // left with Esc: the writer names the set).
    SetBackupNamePrompt([](QWidget*, std::uint8_t, std::string&) { return false; });
    bool sized = false;
    bool backedUp = false;
    RunSearchWindow(
        [&](CRemoteSearchDlg& frame) {
            if (backedUp)
                return;
            if (frame.OpenTab() != SearchTab::Backup) {
                frame.ShowBackupTab();
                return;
            }
            auto* page = static_cast<CSearchDateTimePage*>(frame.Page(SearchSlot::BackupDateTime));
            if (!page)
                return;
            if (!sized) {
                page->Model().Row(0) = Usertime{2008, month - 1, 1, 19, 58, 0};
                page->Model().Row(1) = Usertime{2008, month - 1, 1, 20, 1, 0};
                sized = true;
                ClickMiddle(page->m_btnCalculate);
            } else if (page->m_btnPlay.m_bEnabled && page->m_backup.m_nSizeKB > 0) {
                backedUp = true;
                ClickMiddle(page->m_btnPlay);
            }
        },
        [&] { return backedUp; });
    ASSERT_TRUE(backedUp) << "the range was sized as empty";
    const k5sim::Bytes range = sim.ReceivedOf(sid::TRANS_ON_REQ).at(0).payload;
    const std::uint32_t from = k5sim::RecorderTime(2008, month, 2, 19, 58);
    const std::uint32_t to = k5sim::RecorderTime(2008, month, 2, 20, 1);
    EXPECT_EQ(k5sim::GetBE32(range, 16), from);
    EXPECT_EQ(k5sim::GetBE32(range, 20), to);
    ASSERT_TRUE(transfer.WaitStreamEnd());
    backup_reader::Set set;
    std::string error;
    ASSERT_TRUE(RunUntil([&] { return ReadTheSet(scratch.Location(), set, error); })) << error;
    ASSERT_FALSE(set.entries.empty());
    ASSERT_FALSE(set.recordTimes.empty());
    for (const backup_reader::Entry& e : set.entries) {
        EXPECT_EQ(e.mask, 0x2u) << "pictures of camera 2 only";
        EXPECT_GE(e.start, k5sim::RecorderTime(2008, month, 2, 20));
        EXPECT_LE(e.end, to);
    }
    EXPECT_EQ(set.recordTimes.front(), k5sim::RecorderTime(2008, month, 2, 20));
    EXPECT_LE(set.recordTimes.back(), to);
}

INSTANTIATE_TEST_SUITE_P(MarchAndJuly, ZoneTimesSim, ::testing::Values(3, 7),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == 3 ? "March" : "July";
                         });

} // namespace
