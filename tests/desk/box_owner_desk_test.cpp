// The client's boxes on a real X server, as the operator meets them, with a
// window manager (openbox) and without one: the real main window against
// the recorder simulator on loopback. Each box belongs to the window the
// operator works in (the main window, the setup window, the local search
// window, the search window), stands over it on the server and on the
// painted screen, and takes its answer at once, by a click or by Enter,
// whatever comes after it: a setup image that arrives under it opens its
// window only once the box is answered. A box of the minimised client waits
// for the client and comes back with it, and so does a setup window whose
// image comes then; the taskbar's restore brings the main window back
// whether a box was open or not. The local search window belongs to the
// main window: its boxes leave it over the main window, and it is minimised
// and restored with the client. The search window's line of why Backup is
// off is read whole, however long the download's name, wherever the
// operator drags the transfer bar.
#include "DeskClient.h"
#include "DeskHand.h"
#include "SimSetup.h"
#include "SimTransfer.h"
#include "Steps.h"
#include "streams/LocalSetBuilder.h"

#include "app/MainLayout.h"
#include "app/SkinMessageDlg.h"
#include "app/TransferBar.h"
#include "local/LocalLogPages.h"
#include "local/LocalMenus.h"
#include "local/LocalSearchDlg.h"
#include "net/NetMessages.h"
#include "search/RemoteSearchDlg.h"
#include "setup/RemoteSetupDlg.h"
#include "ui/LogPrint.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPrinter>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace {

using namespace mainsim;
using namespace desk;

constexpr const char* kChild = "K5_BOX_OWNER_DESK_CHILD";
constexpr const char* kScreen = "1280x1024x24";
const QRect kMonitor(0, 0, 1280, 1024);
// X keysyms.
constexpr std::uint32_t kKeyReturn = 0xff0d;
// A download set the client's writer never closed (a killed client).
const char* const kCutSet = "yard-killed";
// The tab buttons of the search, setup and local search windows (their
// own coordinates), which no box covers.
const QRect kTabs(22, 1, 213, 65);

// How the operator answers a box.
enum class Answer
{
    Click,
    Enter,
};

class BoxOwnerDesk : public ::testing::Test, protected DeskClient
{
protected:
    void Rows(const char* test, bool windowManager);

    CSkinMessageDlg* Box() const { return dlg ? dlg->m_pMessageDlg.data() : nullptr; }
    // What no box covers of the main window: its Setup and Search buttons.
    QRect MainSeen() const
    {
        return dlg->Button(IDC_REMOTE_SEARCH)->geometry().united(dlg->Button(IDC_REMOTE_SETUP)->geometry());
    }
    void Press(Steps& steps, const std::string& what, std::function<QWidget*()> control)
    {
        desk::Press(steps, found, what, std::move(control));
    }
    void Open(Steps& steps, const std::string& what, int button, std::function<bool()> open)
    {
        Press(steps, what + "'s button", [this, button] { return dlg->Button(button); });
        steps.Then(what + " open", std::move(open), [] {});
    }
    // The box shown says `first` first, belongs to `owner` on the server
    // and stands over it, and is seen whole; the owner is on the screen.
    bool BoxOver(QWidget* owner, const QString& first);
    // The box over `owner` is answered as `answer` says, and is gone at
    // once; the owner stays, seen (`seen`, in its own coordinates).
    void AnswerBox(Steps& steps, const std::string& where, std::function<QWidget*()> owner, QRect seen,
                   Answer answer = Answer::Click);
    // `upper` stands over `lower` on the server, both shown, and the part
    // `seen` of `upper` is seen on the screen.
    bool Over(QWidget* upper, QWidget* lower, const QRect& seen);

    void SetupImageUnderABox(Steps& steps, Answer answer);
    void BoxOverTheSetupWindow(Steps& steps);
    void MinimisedRows(Steps& steps);
    void MinimiseAskedWithoutAWindowManager(Steps& steps);
    void LocalSearchRows(Steps& steps);
    void BackupOffLineRows(Steps& steps);

    bool windowManager = false;
    Findings found;
};

bool BoxOwnerDesk::Over(QWidget* upper, QWidget* lower, const QRect& seen)
{
    return upper && lower && upper->isVisible() &&
           found.Holds(
               {{Viewable(upper), "the upper window not on the screen"},
                {Viewable(lower), "the lower window not on the screen"},
                {privatex::StacksAbove(upper->windowHandle(), lower->windowHandle()), "stacked under"},
                {privatex::SeenOnScreen(*upper, seen), "the upper window not seen"}});
}

bool BoxOwnerDesk::BoxOver(QWidget* owner, const QString& first)
{
    CSkinMessageDlg* box = Box();
    if (!box || !owner)
        return false;
    const std::string says = "the box says " + box->m_szLine[0].toStdString();
    return found.Holds({{box->isVisible(), "the box not shown"},
                        {box->m_szLine[0] == first, says.c_str()},
                        {TransientFor(box) == static_cast<xcb_window_t>(owner->winId()),
                         "the box belongs to another window"}}) &&
           Over(box, owner, box->rect());
}

void BoxOwnerDesk::AnswerBox(Steps& steps, const std::string& where, std::function<QWidget*()> owner,
                             QRect seen, Answer answer)
{
    auto box = std::make_shared<QPointer<CSkinMessageDlg>>();
    if (answer == Answer::Click) {
        Press(steps, "its OK over " + where, [this, box]() -> QWidget* {
            *box = Box();
            return Box() ? &Box()->m_btnOk : nullptr;
        });
    } else {
        steps.Then(
            "the keyboard with the box over " + where,
            [this, box] {
                *box = Box();
                return Box() &&
                       found.Holds({{privatex::TopLevelOf(privatex::KeyboardGoesTo()) ==
                                         privatex::TopLevelOf(static_cast<xcb_window_t>(Box()->winId())),
                                     "the keyboard elsewhere"}});
            },
            [] { ASSERT_TRUE(privatex::PressKeyOnScreen(kKeyReturn)); });
    }
    steps.Then(
        "answered at once over " + where,
        [this, box] {
            return found.Holds({{!*box || !(*box)->isVisible(), "the box stays"}});
        },
        [] {});
    steps.Then(
        where + " seen after the box",
        [this, owner, seen] {
            QWidget* w = owner();
            return w && w != Box() &&
                   found.Holds(
                       {{Viewable(w), "not on the screen"}, {privatex::SeenOnScreen(*w, seen), "not seen"}});
        },
        [] {});
}

void BoxOwnerDesk::SetupImageUnderABox(Steps& steps, Answer answer)
{
    // As an operator met it: Setup pressed, the recorder slow with its image, a
    // download stopped meanwhile; the image comes while its notice is open.
    const std::string how = answer == Answer::Click ? " (OK clicked)" : " (Enter)";
    const auto main = [this] { return static_cast<QWidget*>(dlg.get()); };
    Download(steps, "k001");
    steps.Then("the recorder slow with its setup image", [this] { setup->HoldInfo(); });
    Press(steps, "Setup" + how, [this] { return dlg->Button(IDC_REMOTE_SETUP); });
    steps.Then(
        "its image asked" + how, [this] { return setup->FetchesHeld() == 1; }, [] {});
    Press(steps, "the bar's Stop" + how,
          [this]() -> QWidget* { return Bar() ? &Bar()->m_btnStop : nullptr; });
    steps.Then(
        "the stop told over the main window" + how,
        [this] { return BoxOver(dlg.get(), QStringLiteral("Download stopped (Stop).")); }, [] {});
    auto arrived = std::make_shared<std::size_t>();
    steps.Then("the setup image comes" + how, [this, arrived] {
        *arrived = dlg->Arrived(WM_SETUP_DB_READY);
        setup->ReleaseInfo();
    });
    steps.Then(
        "the image here" + how, [this, arrived] { return dlg->Arrived(WM_SETUP_DB_READY) > *arrived; },
        [this] { EXPECT_EQ(Shown<CRemoteSetupDlg>(), nullptr) << "the setup window opened over the box"; });
    steps.Then(
        "the box still over the main window" + how,
        [this] { return BoxOver(dlg.get(), QStringLiteral("Download stopped (Stop).")); }, [] {});
    AnswerBox(steps, "the main window" + how, main, MainSeen(), answer);
    // The window the operator asked for opens once he has answered.
    steps.Then(
        "the setup window after the box" + how,
        [this] {
            CRemoteSetupDlg* s = Shown<CRemoteSetupDlg>();
            return s && s->IsModalRunning() && !Box() && Over(s, dlg.get(), s->m_btnCancel.geometry());
        },
        [] {});
    Press(steps, "its Cancel" + how, [] { return &Shown<CRemoteSetupDlg>()->m_btnCancel; });
    steps.Then(
        "the setup window gone" + how,
        [this] { return !Shown<CRemoteSetupDlg>() && !dlg->m_pNetClient->m_bDbBusy; }, [] {});
}

void BoxOwnerDesk::BoxOverTheSetupWindow(Steps& steps)
{
    // The setup window open first; a download stopped over it: its notice
    // belongs to the setup window, over it, and is answered there.
    const auto setupWindow = [] { return static_cast<QWidget*>(Shown<CRemoteSetupDlg>()); };
    Open(steps, "the setup window", IDC_REMOTE_SETUP, [] {
        CRemoteSetupDlg* s = Shown<CRemoteSetupDlg>();
        return s && s->IsModalRunning();
    });
    Download(steps, "k002");
    Press(steps, "the bar's Stop over the setup window",
          [this]() -> QWidget* { return Bar() ? &Bar()->m_btnStop : nullptr; });
    steps.Then(
        "the stop told over the setup window",
        [this, setupWindow] {
            return BoxOver(setupWindow(), QStringLiteral("Download stopped (Stop).")) &&
                   Over(setupWindow(), dlg.get(), kTabs);
        },
        [] {});
    AnswerBox(steps, "the setup window", setupWindow, kTabs);
    steps.Then(
        "the setup window still over the main window",
        [this, setupWindow] { return Over(setupWindow(), dlg.get(), kTabs); }, [] {});
    Press(steps, "its Cancel", [] { return &Shown<CRemoteSetupDlg>()->m_btnCancel; });
    steps.Then(
        "the setup window gone",
        [this] { return !Shown<CRemoteSetupDlg>() && !dlg->m_pNetClient->m_bDbBusy; }, [] {});
}

void BoxOwnerDesk::MinimisedRows(Steps& steps)
{
    const auto main = [this] { return static_cast<QWidget*>(dlg.get()); };
    const QRect mainSeen = MainSeen();
    // The setup image comes while the client is minimised: its window
    // waits for the client, and comes back with it over the main window.
    steps.Then("the recorder slow with its setup image", [this] { setup->HoldInfo(); });
    Press(steps, "Setup", [this] { return dlg->Button(IDC_REMOTE_SETUP); });
    steps.Then(
        "its image asked", [this] { return setup->FetchesHeld() == 1; }, [] {});
    steps.Then("minimised from the taskbar before it comes", [this] { MinimiseFromTaskbar(*dlg); });
    auto arrived = std::make_shared<std::size_t>();
    steps.Then(
        "gone from the screen", [this] { return !Viewable(dlg.get()); },
        [this, arrived] {
            *arrived = dlg->Arrived(WM_SETUP_DB_READY);
            setup->ReleaseInfo();
        });
    steps.Then(
        "the setup window waiting for the client",
        [this, arrived] {
            CRemoteSetupDlg* s = OpenSetupWindow();
            return dlg->Arrived(WM_SETUP_DB_READY) > *arrived && s &&
                   found.Holds({{!s->isVisible() && !Viewable(s), "the setup window on the desktop alone"},
                                {!Viewable(dlg.get()), "the main window shown"}});
        },
        [] {});
    steps.Then("restored from the taskbar for it", [this] { RestoreFromTaskbar(*dlg); });
    steps.Then(
        "the main window back, the setup window over it",
        [this] {
            CRemoteSetupDlg* s = OpenSetupWindow();
            return s && Over(s, dlg.get(), s->m_btnCancel.geometry());
        },
        [] {});
    Press(steps, "its Cancel", [] { return &Shown<CRemoteSetupDlg>()->m_btnCancel; });
    steps.Then(
        "the setup window gone", [this] { return !OpenSetupWindow() && !dlg->m_pNetClient->m_bDbBusy; },
        [] {});
    // A download completes while the client is minimised: nothing of the
    // client comes onto the desktop; the taskbar's restore brings the main
    // window back with the box over it.
    Download(steps, "k012");
    steps.Then("minimised from the taskbar", [this] { MinimiseFromTaskbar(*dlg); });
    steps.Then(
        "nothing of the client on the screen",
        [this] {
            return found.Holds(
                {{!Viewable(dlg.get()), "the main window shown"}, {!Viewable(Bar()), "the bar"}});
        },
        [] {});
    steps.Then("the recorder sends the rest", [this] { transfer->Release(); });
    steps.Then(
        "its end told, waiting for the client",
        [this] {
            CSkinMessageDlg* box = Box();
            const std::string says =
                box ? "the box says " + box->m_szLine[0].toStdString() : std::string("no box");
            return box && found.Holds({{box->m_szLine[0].startsWith(QStringLiteral("Download complete")),
                                        says.c_str()},
                                       {!box->isVisible() && !Viewable(box), "the box on the desktop alone"},
                                       {!Viewable(dlg.get()), "the main window shown"}});
        },
        [] {});
    steps.Then("restored from the taskbar", [this] { RestoreFromTaskbar(*dlg); });
    steps.Then(
        "the main window back, the box over it",
        [this] {
            return BoxOver(dlg.get(), Box() ? Box()->m_szLine[0] : QString()) &&
                   privatex::SeenOnScreen(*dlg, MainSeen());
        },
        [this] { EXPECT_TRUE(Box()->m_szLine[0].startsWith(QStringLiteral("Download complete"))); });
    AnswerBox(steps, "the restored main window", main, mainSeen);

    // A box open as the client is minimised goes with it, and comes back
    // with the main window.
    Download(steps, "k013");
    Press(steps, "the bar's Stop", [this]() -> QWidget* { return Bar() ? &Bar()->m_btnStop : nullptr; });
    steps.Then(
        "the stop told", [this] { return BoxOver(dlg.get(), QStringLiteral("Download stopped (Stop).")); },
        [] {});
    steps.Then("minimised from the taskbar with the box open", [this] { MinimiseFromTaskbar(*dlg); });
    steps.Then(
        "the box gone with it",
        [this] {
            return found.Holds(
                {{!Viewable(dlg.get()), "the main window shown"}, {!Viewable(Box()), "the box shown"}});
        },
        [] {});
    steps.Then("restored from the taskbar again", [this] { RestoreFromTaskbar(*dlg); });
    steps.Then(
        "both back", [this] { return BoxOver(dlg.get(), QStringLiteral("Download stopped (Stop).")); },
        [] {});
    AnswerBox(steps, "the main window restored again", main, mainSeen);
}

void BoxOwnerDesk::MinimiseAskedWithoutAWindowManager(Steps& steps)
{
    // Nobody takes the client away: the main window stays, and the notice
    // of a download that ends then comes over it at once.
    const auto main = [this] { return static_cast<QWidget*>(dlg.get()); };
    Download(steps, "k014");
    Press(steps, "minimise", [this] { return dlg->Button(IDC_MIN); });
    steps.Then("the recorder sends the rest", [this] { transfer->Release(); });
    steps.Then(
        "its end told over the main window",
        [this] { return Box() && BoxOver(dlg.get(), Box()->m_szLine[0]); },
        [this] { EXPECT_TRUE(Box()->m_szLine[0].startsWith(QStringLiteral("Download complete"))); });
    AnswerBox(steps, "the main window", main, MainSeen());
    steps.Then("shown as before", [this] { dlg->showNormal(); });
}

void BoxOwnerDesk::LocalSearchRows(Steps& steps)
{
    const auto local = [] { return static_cast<QWidget*>(Shown<CLocalSearchDlg>()); };
    const auto tabs = [] {
        CLocalSearchDlg* w = Shown<CLocalSearchDlg>();
        return w ? w->m_btnSearch.geometry().united(w->m_btnInfo.geometry()) : QRect();
    };
    const auto stands = [this, local, tabs] { return Over(local(), dlg.get(), tabs()); };
    Open(steps, "the local search window", IDC_LOCAL_SEARCH, [local] { return local() != nullptr; });
    // The file list reads the folder, and tells of a set cut short: the
    // notice belongs to the local search window, and after its answer that
    // window stays over the main window.
    Press(steps, "File List", []() -> QWidget* {
        CLocalSearchDlg* w = Shown<CLocalSearchDlg>();
        return w && w->MenuPage() ? w->MenuPage()->Button(454) : nullptr;
    });
    steps.Then(
        "the cut set told over it",
        [this, local] {
            const QString first = Box() ? Box()->m_szLine[0] : QString();
            return Box() && BoxOver(local(), first) &&
                   found.Holds(
                       {{Box()->m_szLine[Box()->m_nLineCount - 1].contains(QString::fromLatin1(kCutSet)),
                         "the box names another set"}});
        },
        [] {});
    AnswerBox(steps, "the local search window", local, kTabs);
    steps.Then("still over the main window", stands, [] {});
    // Print with no printer on its Log tab.
    Press(steps, "its Log tab", [] { return &Shown<CLocalSearchDlg>()->m_btnLog; });
    const auto print = []() -> QWidget* {
        CLocalSearchDlg* w = Shown<CLocalSearchDlg>();
        auto* page = w ? dynamic_cast<CLocalLogPage*>(w->Page(LocalSlot::Log)) : nullptr;
        return page && page->isVisible() ? &page->m_btnPrint : nullptr;
    };
    steps.Then("no printer",
               [] { CLogPrint::SetPrinterFactory([] { return std::unique_ptr<QPrinter>(); }); });
    Press(steps, "Print", print);
    steps.Then(
        "told over the local search window",
        [this, local] {
            return BoxOver(local(), Box() ? Box()->m_szLine[0] : QString()) &&
                   found.Holds(
                       {{Box()->m_szLine[1] == QStringLiteral("No printer is set up."), "another box"}});
        },
        [] {});
    AnswerBox(steps, "the local search window", local, kTabs, Answer::Enter);
    steps.Then("over the main window after Print", stands, [] { CLogPrint::SetPrinterFactory(nullptr); });
    if (windowManager) {
        // It goes with the client, and comes back with it, over the main
        // window.
        steps.Then("minimised from the taskbar", [this] { MinimiseFromTaskbar(*dlg); });
        steps.Then(
            "nothing of the client on the screen",
            [this, local] {
                return found.Holds({{!Viewable(dlg.get()), "the main window shown"},
                                    {!Viewable(local()), "the local search window shown"}});
            },
            [] {});
        steps.Then("restored from the taskbar", [this] { RestoreFromTaskbar(*dlg); });
        steps.Then("both back", stands, [] {});
    }
    Press(steps, "its Close", [] { return &Shown<CLocalSearchDlg>()->m_btnClose; });
    steps.Then(
        "the local search window gone", [local] { return local() == nullptr; }, [] {});
}

void BoxOwnerDesk::BackupOffLineRows(Steps& steps)
{
    const auto search = [] {
        CRemoteSearchDlg* w = Shown<CRemoteSearchDlg>();
        return w && !w->RequestPending() ? w : nullptr;
    };
    // The main window to the right of the screen's middle, where the
    // search window opens: its top right corner, beside the tabs and under
    // Close, lies in the grid's area.
    steps.Then("the main window moved right", [this] { dlg->move(300, 30); });
    Open(steps, "the search window", IDC_REMOTE_SEARCH, [this, search] {
        return search() && dlg->pos() == QPoint(300, 30) &&
               OnScreen(*Grid()).contains(OnScreen(search()->m_btnClose).bottomLeft() + QPoint(0, 60));
    });
    // A short name and one past what one row holds: the line is read whole
    // on the screen wherever the operator drags the bar onto it.
    for (const std::string name : {"k12", "entrance-north-gate-camera-1"}) {
        Download(steps, name);
        steps.Then(
            "why Backup is off, naming " + name,
            [search, name] {
                return search() &&
                       search()->BackupOffLine().contains(QString::fromStdString(name.substr(0, 8)));
            },
            [search, name] {
                // The long name takes the line onto its second row.
                const int rows = search()->BackupOffLineShown().height() /
                                 QFontMetrics(CRemoteSearchDlg::BackupOffLineFont()).lineSpacing();
                EXPECT_EQ(rows, name.size() > 12 ? 2 : 1) << search()->BackupOffLine().toStdString();
            });
        // Dragged onto the line's middle, and right under the window's
        // Close, where nothing else it keeps clear of stands.
        for (const bool underClose : {false, true}) {
            const std::string onto = name + (underClose ? ", under Close" : ", its middle");
            steps.Then("the bar dragged onto the line of " + onto, [this, search, underClose] {
                CRemoteSearchDlg* w = search();
                const QRect line = w->BackupOffLineShown().translated(w->mapToGlobal(QPoint()));
                const QRect close = OnScreen(w->m_btnClose);
                Bar()->MoveBar(underClose ? QPoint(line.left(), close.bottom() + 2)
                                          : line.center() - QPoint(CTransferBarDlg::kWidth / 2,
                                                                   CTransferBarDlg::kHeight / 2));
            });
            steps.Then(
                "the line of " + onto + " read whole",
                [this, search] {
                    CRemoteSearchDlg* w = search();
                    const QRect line = w->BackupOffLineShown();
                    return Bar() &&
                           found.Holds({{!Bar()->frameGeometry().intersects(
                                             line.translated(w->mapToGlobal(QPoint()))),
                                         "the bar over the line"},
                                        {privatex::SeenOnScreen(*w, line), "the line not seen whole"},
                                        {privatex::SeenOnScreen(*Bar(), Bar()->m_btnStop.geometry()),
                                         "the Stop not seen"}});
                },
                [] {});
        }
        Press(steps, "the bar's Stop over the search window",
              [this]() -> QWidget* { return Bar() ? &Bar()->m_btnStop : nullptr; });
        steps.Then(
            "the stop told over the search window",
            [this, search] { return BoxOver(search(), QStringLiteral("Download stopped (Stop).")); }, [] {});
        AnswerBox(
            steps, "the search window", [search] { return static_cast<QWidget*>(search()); }, kTabs);
    }
    Press(steps, "the search window closed", [] { return &Shown<CRemoteSearchDlg>()->m_btnClose; });
    steps.Then(
        "gone", [] { return !Shown<CRemoteSearchDlg>(); }, [this] { dlg->move(40, 30); });
}

void BoxOwnerDesk::Rows(const char* test, bool manager)
{
    if (!privatex::OnPrivateX(test, kChild, manager, kScreen))
        return;
    windowManager = manager;
    // A set cut short waits in the Download folder for the local search.
    {
        k5streams::LocalSetOptions o;
        o.folder = scratch.Location() + "/Download";
        o.name = kCutSet;
        std::filesystem::create_directories(o.folder);
        const auto sets = k5streams::WriteLocalSets(o, k5streams::MakeLocalRun(kRecordings, 4, 0x3));
        ASSERT_EQ(sets.size(), 1u);
        ASSERT_TRUE(k5streams::CutAsAKillDoes(sets[0]));
    }
    ASSERT_NO_FATAL_FAILURE(Start(kMonitor));
    Steps steps;
    SetupImageUnderABox(steps, Answer::Click);
    SetupImageUnderABox(steps, Answer::Enter);
    BoxOverTheSetupWindow(steps);
    LocalSearchRows(steps);
    BackupOffLineRows(steps);
    if (windowManager)
        MinimisedRows(steps);
    else
        MinimiseAskedWithoutAWindowManager(steps);
    RunSteps(steps, found,
             QStringLiteral("box-owner-desk-%1")
                 .arg(windowManager ? QStringLiteral("wm") : QStringLiteral("nowm")));
    CLogPrint::SetPrinterFactory(nullptr);
    Stop();
}

} // namespace

TEST_F(BoxOwnerDesk, EveryBoxStandsWithItsWindowAndTakesItsAnswerWithoutAWindowManager)
{
    Rows("BoxOwnerDesk.EveryBoxStandsWithItsWindowAndTakesItsAnswerWithoutAWindowManager", false);
}

TEST_F(BoxOwnerDesk, EveryBoxStandsWithItsWindowAndTakesItsAnswerWithAWindowManager)
{
    Rows("BoxOwnerDesk.EveryBoxStandsWithItsWindowAndTakesItsAnswerWithAWindowManager", true);
}
