// Still pictures end to end: the real main window watches sixteen live
// channels from the simulator, the operator presses Save and types a name,
// and one still per shown channel lands in the Saved folder, each showing its
// own channel's test pattern. A Saved folder that cannot be made is reported
// once, after the last worker.
#include "../../PatternProbes.h"
#include "../../WidgetInput.h"
#include "MainWindowSim.h"
#include "SimLive.h"
#include "SimLiveStreams.h"
#include "app/MainLayout.h"
#include "app/SkinMessageDlg.h"
#include "platform/FolderJob.h"
#include "streams/TestStreams.h"
#include "ui/NameEntryDlg.h"
#include "video/SaveImageThread.h"
#include "video/YuvToRgb.h"

#include <QApplication>
#include <QImage>
#include <QTimer>
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

namespace {

using namespace mainsim;
namespace sid = k5sim::id;
namespace fs = std::filesystem;

constexpr int kWidth = 352;
constexpr int kHeight = 288;

const k5sim::SimStream& PatternStream(int channel)
{
    static std::mutex m;
    static std::map<int, k5sim::SimStream> cache;
    std::lock_guard<std::mutex> lock(m);
    auto it = cache.find(channel);
    if (it == cache.end())
        it = cache.emplace(channel, k5sim::MakePatternStream(channel, kWidth, kHeight, 20, 10)).first;
    return it->second;
}

// The channel whose band colour the still shows, with how far off it is. A
// 352-wide picture's crop is (6, 6) 341 x 278, stretched to 800 x 600.
int NearestChannel(const QImage& still, int& off)
{
    k5streams::StreamSpec spec;
    spec.width = kWidth;
    spec.height = kHeight;
    spec.gop = 10;
    spec.frames = 20;
    const k5streams::Probe band = k5streams::ExpectedProbes(spec, 0).back();
    const int x = static_cast<int>((band.x - 6 + 0.5) * 800 / 341);
    const int y = static_cast<int>((band.y - 6 + 0.5) * 600 / 278);
    return NearestBandChannel(MeanAround(still, x, y, 2), band.Y, off);
}

class StillWindow : public MainWindow
{
public:
    StillWindow(const std::shared_ptr<FakeConnectDialog>& dialog, bool showBoxes)
        : MainWindow(Deps(dialog, showBoxes)), showBoxes(showBoxes)
    {
    }
    // With its notices shown, their texts are the bundle's.
    static ClientDeps Deps(const std::shared_ptr<FakeConnectDialog>& dialog, bool bundled)
    {
        ClientDeps d = DecodingDeps(dialog);
        if (bundled)
            d.loadResources = []() -> std::unique_ptr<ResourceLibrary> {
                auto lib = std::make_unique<ResourceLibrary>();
                lib->Load(K5_BINARY_DIR "/bin/MiraRes.rcc");
                return lib;
            };
        return d;
    }
    // The notices noted and also shown, as the operator meets them.
    const bool showBoxes;
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        if (showBoxes && msg == WM_NOTIFY_EVENT) {
            notifications.push_back(lParam);
            return CClientDlg::WindowProc(msg, wParam, lParam);
        }
        return MainWindow::WindowProc(msg, wParam, lParam);
    }
};

// The notice box the operator sees, if one runs.
CSkinMessageDlg* RunningBox()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<CSkinMessageDlg*>(w); box && box->IsModalRunning())
            return box;
    return nullptr;
}

// Types into the name prompt once it runs and presses OK.
void AnswerNamePrompt(const QString& name)
{
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, name] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* prompt = qobject_cast<CNameEntryDlg*>(w);
            if (prompt && prompt->IsModalRunning()) {
                prompt->m_editName.SetWindowText(name);
                prompt->EndDialog(CNameEntryDlg::kIdOk);
                timer->deleteLater();
                timer->stop();
                return;
            }
        }
    });
    timer->start();
}

class StillSave : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!k5streams::HasH264Encoder())
            GTEST_SKIP() << "libavcodec has no libx264 encoder";
    }
    void TearDown() override { dlg.reset(); }

    void Start(int saveFormat, bool showBoxes = false)
    {
        RegKey key;
        ASSERT_TRUE(key.Create(std::string(CLocalSettings::kRegistryRoot) + "SaveFormat"));
        ASSERT_TRUE(key.SetDword("SaveFormat", static_cast<std::uint32_t>(saveFormat)));
        for (int ch = 0; ch < 16; ++ch)
            live.SetStream(ch, PatternStream(ch));
        sim.OnHello([](k5sim::RecorderSim& s) {
            s.Send(sid::RIGHT_CHANGE, RightsFor("admin"));
            std::array<std::array<std::uint8_t, 16>, 8> allowed{};
            for (auto& user : allowed)
                user.fill(1);
            s.Send(sid::NETLIVE_CH_CHANGE, k5sim::BuildNetliveChChange(allowed));
            s.Send(sid::DB_CHANGE, k5sim::BuildDbChange(k5sim::DbChangeConfig{}));
        });
        ASSERT_TRUE(sim.Start());
        dialog->script = TypeServer("127.0.0.1", sim.Port(), "admin", "pw", "Yard");
        dlg = std::make_unique<StillWindow>(dialog, showBoxes);
        ASSERT_TRUE(dlg->Create());
        ASSERT_TRUE(dlg->IsConnected());
        ASSERT_TRUE(dlg->m_hDecoderDll);
        ASSERT_TRUE(RunUntil(
            [&] {
                if (!dlg->m_pNetClient || !dlg->m_pNetClient->m_bLive ||
                    dlg->m_pVideoWnd->GetActiveChannels() != 0xFFFF)
                    return false;
                for (int ch = 0; ch < 16; ++ch)
                    if (dlg->m_pVideoWnd->GetPaintStats(ch).published < 3)
                        return false;
                return true;
            },
            std::chrono::seconds(30)));
    }

    bool SaveReaped()
    {
        return RunUntil(
            [&] {
                for (const auto& w : dlg->m_arrSaveThread)
                    if (w)
                        return false;
                return dlg->Button(IDC_SAVE) && dlg->Button(IDC_SAVE)->isEnabled();
            },
            std::chrono::seconds(60));
    }

    Scratch scratch;
    k5sim::RecorderSim sim;
    k5sim::SimLive live{sim};
    std::shared_ptr<FakeConnectDialog> dialog = std::make_shared<FakeConnectDialog>();
    std::unique_ptr<StillWindow> dlg;
};

TEST_F(StillSave, TypedNameWritesOneStillPerShownChannel)
{
    Start(0);
    AnswerNamePrompt(QStringLiteral("Gate"));
    dlg->Commands().OnButton(IDC_SAVE);
    EXPECT_FALSE(dlg->Button(IDC_SAVE)->isEnabled()) << "disabled while the workers run";
    ASSERT_TRUE(SaveReaped());

    const fs::path saved = fs::path(scratch.Location()) / "Saved";
    int files = 0;
    for (const auto& e : fs::directory_iterator(saved)) {
        (void)e;
        ++files;
    }
    EXPECT_EQ(files, 16);
    for (int ch = 0; ch < 16; ++ch) {
        char name[32];
        std::snprintf(name, sizeof name, "Gate_%02d.jpg", ch + 1);
        const QImage still(QString::fromStdString((saved / name).string()));
        ASSERT_EQ(still.size(), QSize(800, 600)) << name;
        int off = 0;
        EXPECT_EQ(NearestChannel(still, off), ch) << name;
        EXPECT_LE(off, 24) << name;
    }
    EXPECT_TRUE(dlg->notifications.empty());
}

TEST_F(StillSave, SavedFolderThatCannotBeMadeIsReportedOnce)
{
    Start(1);
    fs::create_directories(scratch.Location());
    std::ofstream(fs::path(scratch.Location()) / "Saved") << "a file where the folder goes";
    AnswerNamePrompt(QString());
    dlg->Commands().OnButton(IDC_SAVE);
    ASSERT_TRUE(SaveReaped());
    // A few more poll ticks report nothing more.
    RunUntil([] { return false; }, std::chrono::milliseconds(1500));
    int reports = 0;
    for (LPARAM l : dlg->notifications)
        if (l == MakeNotifyParam(NOTIFY_WRITE_FAILED, WRITE_FAILED_PICTURE_NOT_CREATABLE))
            ++reports;
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(dlg->notifications.size(), 1u);
    EXPECT_TRUE(dlg->m_pNetClient) << "the client lives on";
}

// The Saved folder stops answering (the test holds every picture's write):
// the operator presses Save, and past the bound of work aside the window says
// that the folder does not answer, with Save pressable again. A second press
// is answered the same way and takes no second set of pictures (no thread
// and no copy of a picture per camera); once the folder answers, the first
// set is written whole and one report counts the pictures not taken.
TEST_F(StillSave, ASaveOnAFolderThatDoesNotAnswerIsToldAndTakesNoSecondSet)
{
    Start(1);
    struct Gate
    {
        std::mutex lock;
        std::condition_variable open;
        bool released = false;
    };
    auto gate = std::make_shared<Gate>();
    SetSaveWorkerHookForTesting([gate](int) {
        std::unique_lock<std::mutex> hold(gate->lock);
        gate->open.wait_for(hold, std::chrono::seconds(120), [&] { return gate->released; });
    });
    SetFolderAnswerBoundForTesting(std::chrono::milliseconds(300));
    const LPARAM late = MakeNotifyParam(NOTIFY_WRITE_FAILED, WRITE_FAILED_PICTURES_WAIT);
    const auto press = [&](const QString& name) {
        CSkinButton* save = dlg->Button(IDC_SAVE);
        ASSERT_TRUE(save && save->isEnabled());
        AnswerNamePrompt(name);
        ClickWidget(save, QPoint(save->width() / 2, save->height() / 2));
    };
    const auto toldLate = [&](std::size_t times) {
        return RunUntil(
            [&] {
                return static_cast<std::size_t>(
                           std::count(dlg->notifications.begin(), dlg->notifications.end(), late)) == times &&
                       dlg->Button(IDC_SAVE)->isEnabled();
            },
            std::chrono::seconds(30));
    };

    ASSERT_NO_FATAL_FAILURE(press(QStringLiteral("first")));
    ASSERT_TRUE(toldLate(1)) << "the folder's lateness is told, and Save can be pressed again";
    EXPECT_EQ(CSaveImageDrain::Instance().Running(), 16u);
    // The first late picture is told; the next press finds every camera's
    // late once the last worker (started a little after the first) is too.
    ASSERT_TRUE(RunUntil([] { return CSaveImageDrain::Instance().Late() == 16u; }, std::chrono::seconds(30)));

    ASSERT_NO_FATAL_FAILURE(press(QStringLiteral("second")));
    ASSERT_TRUE(toldLate(2)) << "the second press is answered: told "
                             << std::count(dlg->notifications.begin(), dlg->notifications.end(), late)
                             << " times, Save "
                             << (dlg->Button(IDC_SAVE)->isEnabled() ? "enabled" : "disabled");
    EXPECT_EQ(CSaveImageDrain::Instance().Running(), 16u) << "a second set of threads and pictures";

    {
        std::lock_guard<std::mutex> hold(gate->lock);
        gate->released = true;
        gate->open.notify_all();
    }
    ASSERT_TRUE(SaveReaped());
    SetSaveWorkerHookForTesting(nullptr);
    SetFolderAnswerBoundForTesting(std::chrono::milliseconds(5000));
    const fs::path saved = fs::path(scratch.Location()) / "Saved";
    int first = 0, second = 0;
    for (const auto& e : fs::directory_iterator(saved)) {
        const std::string name = e.path().filename().string();
        first += name.rfind("first_", 0) == 0;
        second += name.rfind("second_", 0) == 0;
    }
    EXPECT_EQ(first, 16);
    EXPECT_EQ(second, 0);
    // Posted by the poll that read the last worker: handled after it.
    EXPECT_TRUE(RunUntil(
        [&] { return dlg->Notified(MakeNotifyParam(NOTIFY_WRITE_FAILED, WRITE_FAILED_PICTURE_NO_ANSWER)); }))
        << "the pictures not taken are counted in the Save's report";
}

// The folder stops answering, the window says so in a box, and the operator
// leaves it open; then the folder answers and every picture is written: the
// box goes by itself, and no report follows (nothing failed).
TEST_F(StillSave, TheBoxSayingThePicturesWaitGoesOnceTheyAreWritten)
{
    Start(1, true);
    struct Gate
    {
        std::mutex lock;
        std::condition_variable open;
        bool released = false;
    };
    auto gate = std::make_shared<Gate>();
    const auto release = [gate] {
        std::lock_guard<std::mutex> hold(gate->lock);
        gate->released = true;
        gate->open.notify_all();
    };
    SetSaveWorkerHookForTesting([gate](int) {
        std::unique_lock<std::mutex> hold(gate->lock);
        gate->open.wait_for(hold, std::chrono::seconds(120), [&] { return gate->released; });
    });
    SetFolderAnswerBoundForTesting(std::chrono::milliseconds(300));

    // The box runs its own loop: it is watched from a timer. Once it shows,
    // the folder answers; a box still there long after is closed by the
    // watch, so that a failure ends the test rather than holding it.
    bool boxSeen = false;
    bool boxClosedByWatch = false;
    QString shownLine;
    QTimer watch;
    auto seenAt = std::chrono::steady_clock::time_point();
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        CSkinMessageDlg* box = RunningBox();
        if (!box)
            return;
        if (!boxSeen) {
            boxSeen = true;
            shownLine = box->m_lblLine[0].ShownText();
            seenAt = std::chrono::steady_clock::now();
            release();
        } else if (std::chrono::steady_clock::now() - seenAt > std::chrono::seconds(60)) {
            boxClosedByWatch = true;
            box->EndDialog(kNotifyBoxOk);
        }
    });
    watch.start();

    AnswerNamePrompt(QStringLiteral("late"));
    CSkinButton* save = dlg->Button(IDC_SAVE);
    ASSERT_TRUE(save && save->isEnabled());
    ClickWidget(save, QPoint(save->width() / 2, save->height() / 2));
    ASSERT_TRUE(RunUntil([&] { return boxSeen && !RunningBox(); }, std::chrono::seconds(90)));
    EXPECT_FALSE(boxClosedByWatch) << "the box stayed after the pictures were written";
    EXPECT_TRUE(shownLine.contains(QStringLiteral("does not answer"))) << shownLine.toStdString();
    ASSERT_TRUE(SaveReaped());
    SetSaveWorkerHookForTesting(nullptr);
    SetFolderAnswerBoundForTesting(std::chrono::milliseconds(5000));
    int written = 0;
    for (const auto& e : fs::directory_iterator(fs::path(scratch.Location()) / "Saved"))
        written += e.path().filename().string().rfind("late_", 0) == 0;
    EXPECT_EQ(written, 16);
    // A few more poll ticks: no report of a failure, and no box again.
    RunUntil([] { return false; }, std::chrono::milliseconds(1000));
    EXPECT_EQ(std::count(dlg->notifications.begin(), dlg->notifications.end(),
                         MakeNotifyParam(NOTIFY_WRITE_FAILED, WRITE_FAILED_PICTURES_WAIT)),
              1);
    EXPECT_EQ(dlg->notifications.size(), 1u);
    EXPECT_EQ(RunningBox(), nullptr);
}

} // namespace
