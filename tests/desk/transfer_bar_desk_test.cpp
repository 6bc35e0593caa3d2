// The download's transfer bar on a real X server, as the operator meets it,
// with a window manager (openbox) and without one: the real main window
// against the recorder simulator on loopback, its download running (the
// recorder holds the stream after its first pictures), and the operator
// everywhere he may look meanwhile: the main window windowed, moved,
// minimised and restored, on another workspace and back; full screen
// entered and left, a box that comes in full screen; each window he opens
// over the main window (search, setup with its summer-time question, local
// search, local setup, the picture file dialog, the picture viewer), opened
// before the download and after it; a line the grid says across its
// middle; another program's window over the bar. Each row reads what the
// server stacks and what the screen shows, types where a window has a
// field, and clicks the Stop where the screen shows it, through the server:
// what it ends is told. A row that waits for what never comes fails with
// what the screen showed instead.
#include "../net/BackupTestFiles.h"
#include "DeskClient.h"
#include "DeskHand.h"
#include "MainWindowSim.h"
#include "SetupWindowSim.h"
#include "SimLog.h"
#include "SimSearch.h"
#include "SimSetup.h"
#include "SimTransfer.h"
#include "Steps.h"

#include "app/ImageViewDlg.h"
#include "app/LocalSetupDlg.h"
#include "app/LocalSetupPages.h"
#include "app/MainLayout.h"
#include "app/SkinMessageDlg.h"
#include "app/TransferBar.h"
#include "local/LocalSearchDlg.h"
#include "platform/ModalRun.h"
#include "search/RemoteSearchDlg.h"
#include "setup/CameraNamePage.h"
#include "setup/DstSetupPage.h"
#include "setup/RemoteSetupDlg.h"
#include "setup/SetupMenuPage.h"
#include "setup/SetupPageIds.h"
#include "video/VideoGridDlg.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace mainsim;
using namespace desk;
namespace sid = k5sim::id;

constexpr const char* kChild = "K5_TRANSFER_BAR_DESK_CHILD";
// Room for the picture file dialog (918 pixels tall) beside the main window.
constexpr const char* kScreen = "1280x1024x24";
const QRect kMonitor(0, 0, 1280, 1024);
// X keysyms.
constexpr std::uint32_t kKeyReturn = 0xff0d, kKeyEscape = 0xff1b, kKeyTab = 0xff09;

// What a window shows the operator to read or use: each visible widget in
// it that holds none of its own; a window that holds none is all it shows.
void Controls(const QWidget& w, std::vector<const QWidget*>& out)
{
    bool holds = false;
    for (QObject* o : w.children()) {
        const auto* c = qobject_cast<const QWidget*>(o);
        if (c && !c->isWindow() && c->isVisible()) {
            holds = true;
            Controls(*c, out);
        }
    }
    if (!holds)
        out.push_back(&w);
}

bool Asks(const QWidget* w)
{
    const auto* d = qobject_cast<const Dialog*>(w);
    return d && d->Asks();
}

// Where the bar may stand against the window it stands over.
enum class Room
{
    InTheGrid, // in the grid's area (room is left there)
    // Anywhere in the main window (on the screen) the window over the grid
    // leaves free; over that window only where it leaves no room.
    InTheMainWindow,
};

// Another program: a plain window of its own over `where`.
class OtherProgram
{
public:
    explicit OtherProgram(const QRect& where)
    {
        m_process.start(QStringLiteral(K5_OTHER_WINDOW),
                        {QString::number(where.x()), QString::number(where.y()),
                         QString::number(where.width()), QString::number(where.height())});
    }
    ~OtherProgram()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
    }
    // Its window once the server shows it (0 until then).
    xcb_window_t Window()
    {
        Read();
        return m_window;
    }
    int Presses()
    {
        Read();
        return m_presses;
    }

private:
    void Read()
    {
        m_said += m_process.readAllStandardOutput();
        while (m_said.contains('\n')) {
            const QByteArray line = m_said.left(m_said.indexOf('\n'));
            m_said.remove(0, line.size() + 1);
            if (line.startsWith("shown "))
                m_window = static_cast<xcb_window_t>(line.mid(6).toUInt());
            else if (line.startsWith("press "))
                ++m_presses;
        }
    }
    QProcess m_process;
    QByteArray m_said;
    xcb_window_t m_window = 0;
    int m_presses = 0;
};

class TransferBarDesk : public ::testing::Test, protected DeskClient
{
protected:
    void Rows(const char* test, bool windowManager);

    void Start();
    QRect GridArea() const { return OnScreen(*Grid()); }
    QRect StopOnScreen() const { return OnScreen(Bar()->m_btnStop); }

    // What is wrong with where the bar stands over `owner` (empty: nothing):
    // it stands right over it on the server, its Stop is seen, it covers
    // nothing the operator must see of the windows over the grid, nor the
    // grid's middle lines, nor (in the grid's area, with no window over
    // it) the cells' captions, nor the place of full screen's split bar,
    // and never takes the keyboard.
    std::string Wrong(QWidget* owner, Room room) const;
    // Whether every part holds; those that do not are kept for the report
    // of a step that never comes.
    bool Holds(std::initializer_list<std::pair<bool, const char*>> parts) const { return found.Holds(parts); }

    // The steps of the rows.
    void SeenOver(Steps& steps, const std::string& where, std::function<QWidget*()> owner,
                  Room room = Room::InTheGrid);
    // `clicked` runs once the Stop is clicked.
    void StopWhereSeen(Steps& steps, const std::string& where, std::function<void()> clicked = nullptr);
    void Press(Steps& steps, const std::string& what, std::function<QWidget*()> control);
    void Key(Steps& steps, const std::string& what, std::uint32_t keysym);
    // `keys` typed once the keyboard is with `field`, as the operator sees
    // its caret.
    void TypeInto(Steps& steps, const std::string& what, std::function<QWidget*()> field,
                  std::function<void()> keys);
    // Esc, once the keyboard is with the window the operator sees.
    void EscWhereSeen(Steps& steps, const std::string& where, std::function<QWidget*()> window);
    void Open(Steps& steps, const std::string& what, int button, std::function<bool()> open);

    // The row sets, each leaving the main window as it found it.
    void MainWindowRows(Steps& steps);
    void FullScreenRows(Steps& steps);
    void WindowRows(Steps& steps);
    void LineRow(Steps& steps);
    void SetupTyping(Steps& steps);
    void LocalSetupTyping(Steps& steps);
    void OtherProgramRows(Steps& steps);
    // The search window opened and a download started, in either order.
    void SearchWindowAndDownload(Steps& steps, const std::string& name, bool downloadFirst);
    void LatePageRows(Steps& steps);
    void AwayWithAWindowRows(Steps& steps);

    bool windowManager = false;
    std::unique_ptr<OtherProgram> other;
    mutable Findings found;
};

void TransferBarDesk::Start()
{
    ASSERT_NO_FATAL_FAILURE(DeskClient::Start(kMonitor));
    // The pictures the Load button finds.
    const QString saved = QString::fromStdString(scratch.Location()) + QStringLiteral("/Saved");
    QDir().mkpath(saved);
    QImage picture(480, 360, QImage::Format_RGB32);
    picture.fill(QColor(200, 40, 40));
    ASSERT_TRUE(picture.save(saved + QStringLiteral("/yard.jpg")));
}

std::string TransferBarDesk::Wrong(QWidget* owner, Room room) const
{
    CTransferBarDlg* bar = Bar();
    if (!bar || !bar->isVisible())
        return "no bar";
    if (!owner || !owner->isVisible())
        return "nothing to stand over";
    QString wrong;
    const QRect at = bar->frameGeometry();
    if (!privatex::StacksAbove(bar->windowHandle(), owner->windowHandle()))
        wrong += QStringLiteral("; under ") + Name(*owner);
    if (QGuiApplication::focusWindow() == bar->windowHandle() ||
        privatex::TopLevelOf(privatex::KeyboardGoesTo()) ==
            privatex::TopLevelOf(static_cast<xcb_window_t>(bar->winId())))
        wrong += QStringLiteral("; it has the keyboard");
    // The main window as the screen shows it, and whether the window over
    // the grid leaves the bar room in it.
    const QRect main = dlg->frameGeometry().intersected(kMonitor);
    const QRect over = owner->frameGeometry();
    const bool roomBeside = over.left() - main.left() >= CTransferBarDlg::kWidth ||
                            main.right() - over.right() >= CTransferBarDlg::kWidth ||
                            over.top() - main.top() >= CTransferBarDlg::kHeight ||
                            main.bottom() - over.bottom() >= CTransferBarDlg::kHeight;
    if (room == Room::InTheMainWindow && !main.contains(at))
        wrong += QStringLiteral("; out of the main window on the screen");
    // What the windows over the grid show the operator.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible() || w == dlg.get() || w == Grid() || qobject_cast<CTransferBarDlg*>(w) || Asks(w))
            continue;
        if (room == Room::InTheMainWindow && w == owner && !roomBeside)
            continue;
        std::vector<const QWidget*> controls;
        Controls(*w, controls);
        for (const QWidget* c : controls)
            if (OnScreen(*c).intersects(at))
                wrong += QStringLiteral("; covers ") + Name(*c);
        if (room == Room::InTheMainWindow && w == owner && w->frameGeometry().intersects(at))
            wrong += QStringLiteral("; over ") + Name(*w);
    }
    if (auto* search = qobject_cast<CRemoteSearchDlg*>(owner);
        search &&
        CRemoteSearchDlg::WaitingLineRect().translated(search->mapToGlobal(QPoint(0, 0))).intersects(at))
        wrong += QStringLiteral("; covers the search window's waiting line");
    // The grid's own: its middle lines, the split bar's place, the captions.
    const QPoint origin = Grid()->mapToGlobal(QPoint(0, 0));
    for (const QRect& zone : Grid()->KeepClearZones())
        if (zone.translated(origin).intersects(at))
            wrong += QStringLiteral("; covers the grid's middle or the split bar's place");
    if (room == Room::InTheGrid) {
        if (!GridArea().contains(at))
            wrong += QStringLiteral("; out of the grid's area");
        // Moved off a window's controls by the least distance, the bar may
        // come onto a caption: going round it as well would take it far.
        const bool pushed = owner != dlg.get() && owner != Grid();
        for (const QRect& zone : pushed ? std::vector<QRect>() : Grid()->OverlayZones(false))
            if (zone.translated(origin).intersects(at))
                wrong += QStringLiteral("; covers a cell's caption");
    }
    // Qt's own word that its window is on the screen: a press that comes
    // before that is not its.
    if (!bar->windowHandle()->isExposed())
        wrong += QStringLiteral("; not yet exposed");
    if (!privatex::SeenOnScreen(*bar, bar->m_btnStop.geometry()))
        wrong += QStringLiteral("; its Stop is not seen");
    found.last =
        wrong.isEmpty()
            ? std::string()
            : (wrong.mid(2) + QStringLiteral(" (bar at %1,%2)").arg(at.x()).arg(at.y())).toStdString();
    return found.last;
}

void TransferBarDesk::SeenOver(Steps& steps, const std::string& where, std::function<QWidget*()> owner,
                               Room room)
{
    steps.Then(
        "the bar over " + where, [this, owner, room] { return Wrong(owner(), room).empty(); }, [] {});
}

void TransferBarDesk::StopWhereSeen(Steps& steps, const std::string& where, std::function<void()> clicked)
{
    auto stops = std::make_shared<std::size_t>();
    steps.Then("over " + where, [this, stops] { *stops = sim->Count(sid::TRANS_OFF_REQ); });
    Press(steps, "the Stop clicked over " + where,
          [this]() -> QWidget* { return Bar() ? &Bar()->m_btnStop : nullptr; });
    if (clicked)
        steps.Then(
            "taken", [this, stops] { return sim->Count(sid::TRANS_OFF_REQ) > *stops; }, clicked);
    // Its end told in a box that stands over the bar, its lines whole.
    steps.Then(
        "the stop told over " + where,
        [this, stops] {
            CSkinMessageDlg* box = dlg->m_pMessageDlg;
            const std::string said = box ? "no stop sent; the box says " + box->m_szLine[0].toStdString() +
                                               " / " + box->m_szLine[1].toStdString()
                                         : std::string("no stop sent");
            return Holds({{sim->Count(sid::TRANS_OFF_REQ) > *stops, said.c_str()},
                          {Bar() == nullptr, "the bar stays"},
                          {box && box->isVisible(), "no box"},
                          {box && privatex::SeenOnScreen(*box, box->rect()), "the box not seen"}});
        },
        [this, stops, where] {
            CSkinMessageDlg* box = dlg->m_pMessageDlg;
            EXPECT_EQ(box->m_szLine[0], QStringLiteral("Download stopped (Stop).")) << where;
            EXPECT_EQ(sim->Count(sid::TRANS_OFF_REQ), *stops + 1) << where;
        });
    Press(steps, "its OK",
          [this]() -> QWidget* { return dlg->m_pMessageDlg ? &dlg->m_pMessageDlg->m_btnOk : nullptr; });
    steps.Then(
        "the box gone over " + where, [this] { return !dlg->m_pMessageDlg; }, [] {});
}

void TransferBarDesk::Press(Steps& steps, const std::string& what, std::function<QWidget*()> control)
{
    desk::Press(steps, found, what, std::move(control));
}

void TransferBarDesk::Key(Steps& steps, const std::string& what, std::uint32_t keysym)
{
    steps.Then(what, [keysym] { ASSERT_TRUE(privatex::PressKeyOnScreen(keysym)); });
}

void TransferBarDesk::TypeInto(Steps& steps, const std::string& what, std::function<QWidget*()> field,
                               std::function<void()> keys)
{
    steps.Then(
        what,
        [field] {
            QWidget* f = field();
            return f && f->hasFocus() &&
                   privatex::TopLevelOf(privatex::KeyboardGoesTo()) ==
                       privatex::TopLevelOf(static_cast<xcb_window_t>(f->window()->winId()));
        },
        keys);
}

void TransferBarDesk::EscWhereSeen(Steps& steps, const std::string& where, std::function<QWidget*()> window)
{
    steps.Then(
        "the keyboard with " + where,
        [window] {
            QWidget* w = window();
            return w && privatex::TopLevelOf(privatex::KeyboardGoesTo()) ==
                            privatex::TopLevelOf(static_cast<xcb_window_t>(w->winId()));
        },
        [] { ASSERT_TRUE(privatex::PressKeyOnScreen(kKeyEscape)); });
}

void TransferBarDesk::Open(Steps& steps, const std::string& what, int button, std::function<bool()> open)
{
    Press(steps, what + "'s button", [this, button] { return dlg->Button(button); });
    steps.Then(what + " open", std::move(open), [] {});
}

// ---------------------------------------------------------------------------

void TransferBarDesk::MainWindowRows(Steps& steps)
{
    const auto main = [this] { return static_cast<QWidget*>(dlg.get()); };
    // Windowed, then the window moved: the bar goes with the grid and keeps
    // its place in it.
    Download(steps, "moved");
    SeenOver(steps, "the main window", main);
    auto offset = std::make_shared<QPoint>();
    steps.Then("the main window moved", [this, offset] {
        *offset = Bar()->pos() - GridArea().topLeft();
        dlg->move(dlg->pos() + QPoint(170, 130));
    });
    SeenOver(steps, "the moved main window", main);
    steps.Then(
        "its place in the grid kept", [this] { return dlg->pos() == QPoint(210, 160); },
        [this, offset] { EXPECT_EQ(Bar()->pos() - GridArea().topLeft(), *offset); });
    StopWhereSeen(steps, "the moved main window");
    steps.Then("moved back", [this] { dlg->move(40, 30); });

    // Moved mostly off the screen's left edge: the Stop stays on the
    // screen, on what it shows of the main window; back in the grid's
    // middle once the window is back.
    Download(steps, "off the screen");
    SeenOver(steps, "the main window", main);
    auto middle = std::make_shared<QPoint>();
    steps.Then("the main window mostly off the screen", [this, middle] {
        *middle = Bar()->pos() - GridArea().topLeft();
        dlg->move(-700, 30);
    });
    steps.Then(
        "its Stop on the screen in it",
        [this] {
            const QRect stop = StopOnScreen();
            return dlg->frameGeometry().left() < -300 &&
                   Holds(
                       {{kMonitor.contains(stop), "the Stop off the screen"},
                        {dlg->frameGeometry().contains(stop), "the Stop out of the main window"},
                        {privatex::StacksAbove(Bar()->windowHandle(), dlg->windowHandle()), "under it"},
                        {privatex::SeenOnScreen(*Bar(), Bar()->m_btnStop.geometry()), "the Stop not seen"}});
        },
        [] {});
    StopWhereSeen(steps, "the main window mostly off the screen");
    Download(steps, "back on the screen");
    steps.Then("moved back again", [this] { dlg->move(40, 30); });
    SeenOver(steps, "the main window back", main);
    steps.Then(
        "in the grid's middle again", [this] { return dlg->pos() == QPoint(40, 30); },
        [this, middle] { EXPECT_EQ(Bar()->pos() - GridArea().topLeft(), *middle); });
    StopWhereSeen(steps, "the main window back");

    // Minimised with its own button, then restored.
    Download(steps, "minimised");
    SeenOver(steps, "the main window", main);
    Press(steps, "minimise", [this] { return dlg->Button(IDC_MIN); });
    if (windowManager) {
        steps.Then(
            "minimised with the main window",
            [this] {
                return dlg->isMinimized() &&
                       !privatex::ViewableOnServer(static_cast<xcb_window_t>(Bar()->winId()));
            },
            [] {});
    }
    steps.Then("restored", [this] {
        dlg->showNormal();
        dlg->activateWindow();
    });
    SeenOver(steps, "the restored main window", main);
    StopWhereSeen(steps, "the restored main window");

    // On another workspace and back: the bar goes with the main window.
    if (windowManager) {
        Download(steps, "workspace");
        SeenOver(steps, "the main window", main);
        steps.Then("the main window to workspace 2",
                   [this] { Workspace(static_cast<xcb_window_t>(dlg->winId()), 1); });
        steps.Then(
            "gone with it",
            [this] {
                return !privatex::ViewableOnServer(static_cast<xcb_window_t>(dlg->winId())) &&
                       !privatex::ViewableOnServer(static_cast<xcb_window_t>(Bar()->winId()));
            },
            [] {});
        steps.Then("workspace 2 shown", [] { Workspace(0, 1); });
        SeenOver(steps, "the main window on workspace 2", main);
        steps.Then("back to workspace 1", [this] {
            Workspace(static_cast<xcb_window_t>(dlg->winId()), 0);
            Workspace(0, 0);
        });
        SeenOver(steps, "the main window back on workspace 1", main);
        StopWhereSeen(steps, "the main window back on workspace 1");
    }

    LineRow(steps);
}

void TransferBarDesk::FullScreenRows(Steps& steps)
{
    const auto grid = [this] { return static_cast<QWidget*>(Grid()); };
    const auto main = [this] { return static_cast<QWidget*>(dlg.get()); };
    const auto full = [this] { return Grid()->IsFullScreen() && Grid()->geometry() == kMonitor; };
    Download(steps, "full");
    Press(steps, "Full", [this] { return dlg->Button(IDC_FULL); });
    steps.Then("full screen", full, [] {});
    SeenOver(steps, "the full-screen grid", grid);
    EscWhereSeen(steps, "full screen", grid);
    steps.Then(
        "windowed", [this] { return !Grid()->IsFullScreen(); }, [] {});
    SeenOver(steps, "the main window after full screen", main);
    Press(steps, "Full again", [this] { return dlg->Button(IDC_FULL); });
    steps.Then("full screen again", full, [] {});
    SeenOver(steps, "the full-screen grid again", grid);
    // The Stop's box comes in full screen: full screen stays as it was, the
    // box over it.
    Press(steps, "the Stop clicked in full screen",
          [this]() -> QWidget* { return Bar() ? &Bar()->m_btnStop : nullptr; });
    steps.Then(
        "its box over full screen",
        [this, full] {
            CSkinMessageDlg* box = dlg->m_pMessageDlg;
            if (!box || !box->isVisible() || Bar())
                return false;
            return Holds(
                {{full(), "full screen left"},
                 {privatex::StacksAbove(box->windowHandle(), Grid()->windowHandle()), "the box under it"},
                 {privatex::StacksAbove(Grid()->windowHandle(), dlg->windowHandle()),
                  "the main window over full screen"},
                 {privatex::SeenOnScreen(*box, box->rect()), "the box not seen whole"},
                 {privatex::SeenOnScreen(*Grid(), QRect(0, 0, 200, 200)), "full screen not seen"}});
        },
        [this] { EXPECT_EQ(dlg->m_pMessageDlg->m_szLine[0], QStringLiteral("Download stopped (Stop).")); });
    Press(steps, "its OK",
          [this]() -> QWidget* { return dlg->m_pMessageDlg ? &dlg->m_pMessageDlg->m_btnOk : nullptr; });
    steps.Then(
        "full screen as it was",
        [this, full] {
            return !dlg->m_pMessageDlg &&
                   Holds({{full(), "full screen left"},
                          {privatex::StacksAbove(Grid()->windowHandle(), dlg->windowHandle()),
                           "the main window over full screen"},
                          {privatex::SeenOnScreen(*Grid(), QRect(0, 0, 200, 200)), "full screen not seen"}});
        },
        [] {});
    EscWhereSeen(steps, "full screen", [this] { return static_cast<QWidget*>(Grid()); });
    steps.Then(
        "windowed again", [this] { return !Grid()->IsFullScreen(); }, [] {});
}

void TransferBarDesk::WindowRows(Steps& steps)
{
    struct Kind
    {
        std::string name;
        int button;
        std::function<QWidget*()> window;
        std::function<QWidget*()> close;
    };
    const Kind kinds[] = {
        {"the search window", IDC_REMOTE_SEARCH,
         [] {
             CRemoteSearchDlg* w = Shown<CRemoteSearchDlg>();
             return w && !w->RequestPending() ? w : nullptr;
         },
         [] { return &Shown<CRemoteSearchDlg>()->m_btnClose; }},
        {"the setup window", IDC_REMOTE_SETUP, [] { return Shown<CRemoteSetupDlg>(); },
         [] { return &Shown<CRemoteSetupDlg>()->m_btnCancel; }},
        {"the local search window", IDC_LOCAL_SEARCH, [] { return Shown<CLocalSearchDlg>(); },
         [] { return &Shown<CLocalSearchDlg>()->m_btnClose; }},
        {"the local setup window", IDC_LOCAL_SETUP, [] { return Shown<CLocalSetupDlg>(); },
         [] { return &Shown<CLocalSetupDlg>()->m_btnCancel; }},
    };
    for (const Kind& kind : kinds) {
        const auto gone = [window = kind.window] { return window() == nullptr; };
        // Opened over a download that runs: the bar stands over it.
        Download(steps, "over");
        SeenOver(steps, "the main window", [this] { return dlg.get(); });
        Open(steps, kind.name, kind.button, [window = kind.window] { return window() != nullptr; });
        SeenOver(steps, kind.name, kind.window);
        if (kind.button == IDC_REMOTE_SETUP)
            SetupTyping(steps);
        if (kind.button == IDC_LOCAL_SETUP)
            LocalSetupTyping(steps);
        StopWhereSeen(steps, kind.name);
        Press(steps, kind.name + " closed", kind.close);
        steps.Then(kind.name + " gone", gone, [] {});
        // Opened first, the download after: the bar stands over it as well.
        Open(steps, kind.name, kind.button, [window = kind.window] { return window() != nullptr; });
        Download(steps, "under");
        SeenOver(steps, kind.name + " opened first", kind.window);
        StopWhereSeen(steps, kind.name + " opened first");
        Press(steps, kind.name + " closed", kind.close);
        steps.Then(kind.name + " gone", gone, [] {});
    }

    // The picture file dialog and the viewer: the operator names the
    // picture where he sees what he types, with the download running
    // before, or started while the dialog is open; the viewer opened over a
    // download, or a download started over the viewer.
    const auto files = [] { return static_cast<QWidget*>(Shown<QFileDialog>()); };
    const auto viewer = [] { return static_cast<QWidget*>(Shown<CImageViewDlg>()); };
    for (const bool downloadFirst : {true, false}) {
        if (downloadFirst)
            Download(steps, "files");
        Open(steps, "the file dialog", IDC_LOAD, [files] { return files() != nullptr; });
        if (!downloadFirst)
            Download(steps, "files");
        SeenOver(steps, "the file dialog", files, Room::InTheMainWindow);
        TypeInto(
            steps, "its name typed",
            [] {
                QFileDialog* d = Shown<QFileDialog>();
                return d ? static_cast<QWidget*>(d->findChild<QLineEdit*>()) : nullptr;
            },
            [] { ASSERT_TRUE(privatex::TypeOnScreen("yard.jpg")); });
        steps.Then(
            "seen as typed",
            [this, files] {
                QFileDialog* d = Shown<QFileDialog>();
                QLineEdit* name = d ? d->findChild<QLineEdit*>() : nullptr;
                return name && name->text() == QStringLiteral("yard.jpg") &&
                       privatex::SeenOnScreen(*d, QRect(name->mapTo(d, QPoint()), name->size())) &&
                       Wrong(files(), Room::InTheMainWindow).empty();
            },
            [] {});
        Key(steps, "Enter", kKeyReturn);
        steps.Then(
            "the picture viewer", [viewer] { return viewer() != nullptr; }, [] {});
        if (!downloadFirst) {
            // Stopped over the viewer, and another started over it.
            SeenOver(steps, "the picture viewer", viewer, Room::InTheMainWindow);
            StopWhereSeen(steps, "the picture viewer");
            Download(steps, "viewer");
        }
        SeenOver(steps, "the picture viewer", viewer, Room::InTheMainWindow);
        StopWhereSeen(steps, "the picture viewer");
        EscWhereSeen(steps, "the picture viewer", viewer);
        steps.Then(
            "the viewer gone", [viewer] { return viewer() == nullptr; }, [] {});
    }
}

void TransferBarDesk::LineRow(Steps& steps)
{
    // Live view behind a download whose drive takes nothing: the line the
    // grid says across its middle is read whole on the screen, the bar
    // clear of it.
    auto drive = std::make_shared<CMemoryBackupFileSystem>();
    steps.Then("the download's drive held", [this, drive] {
        drive->HoldWrites(true);
        dlg->m_pNetClient->SetBackupQueueBytes(32u << 10);
    });
    Download(steps, "line", drive);
    steps.Then(
        "the grid's line read whole",
        [this] {
            if (!SaysLiveWaitsForTheDrive(GridSays(*dlg)))
                return false;
            const QRect band = Grid()->KeepClearZones().front();
            return privatex::SeenOnScreen(*Grid(), band) && Wrong(dlg.get(), Room::InTheGrid).empty();
        },
        [this] {
            // Its strokes on the painted screen.
            const QRect band = Grid()->KeepClearZones().front().translated(Grid()->mapToGlobal(QPoint()));
            const QImage shot =
                Grid()->screen()->grabWindow(0, band.x(), band.y(), band.width(), band.height()).toImage();
            int strokes = 0;
            for (int y = 0; y < shot.height(); ++y)
                for (int x = 0; x < shot.width(); ++x)
                    strokes += shot.pixel(x, y) == qRgb(0x00, 0xD7, 0xD7);
            EXPECT_GT(strokes, 100);
        });
    StopWhereSeen(steps, "the grid's line", [this, drive] {
        drive->HoldWrites(false);
        dlg->m_pNetClient->SetBackupQueueBytes(CBackupWriter::kDefaultQueueBytes);
    });
}

void TransferBarDesk::SetupTyping(Steps& steps)
{
    // Tab from CH07 to CH08 and typed there: seen where typed.
    steps.Then("the camera names", [] { Shown<CRemoteSetupDlg>()->Menu(0)->OnMenuButton(452); });
    const auto names = [] {
        CRemoteSetupDlg* s = Shown<CRemoteSetupDlg>();
        return s ? dynamic_cast<CCameraNamePage*>(s->Page(SetupPage::kCameraName)) : nullptr;
    };
    Press(steps, "CH07's name", [names] { return names() ? &names()->m_edit[6] : nullptr; });
    TypeInto(
        steps, "Tab", [names] { return names() ? &names()->m_edit[6] : nullptr; },
        [] { ASSERT_TRUE(privatex::PressKeyOnScreen(kKeyTab)); });
    TypeInto(
        steps, "qq typed", [names] { return names() ? &names()->m_edit[7] : nullptr; },
        [] { ASSERT_TRUE(privatex::TypeOnScreen("qq")); });
    steps.Then(
        "CH08's name seen as typed",
        [this, names] {
            CCameraNamePage* page = names();
            CRemoteSetupDlg* s = Shown<CRemoteSetupDlg>();
            if (!page)
                return false;
            const std::string texts = "CH07 reads '" + page->m_edit[6].text().toStdString() + "', CH08 '" +
                                      page->m_edit[7].text().toStdString() + "'";
            return Holds({{page->m_edit[7].text().contains(QStringLiteral("QQ")), texts.c_str()},
                          {privatex::SeenOnScreen(
                               *s, QRect(page->m_edit[7].mapTo(s, QPoint()), page->m_edit[7].size())),
                           "CH08 not seen"}}) &&
                   Wrong(s, Room::InTheGrid).empty();
        },
        [] {});
    // The summer-time question of the date page stands over the bar, whole.
    steps.Then("the summer-time question", [] {
        auto* question = new CDstConfirmDlg(Shown<CRemoteSetupDlg>(), 255);
        QTimer::singleShot(0, question, [question] { RunModal(question); });
    });
    steps.Then(
        "asked over the bar, whole",
        [this] {
            CDstConfirmDlg* q = Shown<CDstConfirmDlg>();
            return q && q->IsModalRunning() &&
                   privatex::StacksAbove(q->windowHandle(), Bar()->windowHandle()) &&
                   privatex::SeenOnScreen(*q, q->rect());
        },
        [] {});
    Press(steps, "its Cancel", []() -> QWidget* {
        CDstConfirmDlg* q = Shown<CDstConfirmDlg>();
        return q ? &q->m_btnCancel : nullptr;
    });
    steps.Then(
        "answered", [] { return !Shown<CDstConfirmDlg>(); }, [] {});
}

void TransferBarDesk::LocalSetupTyping(Steps& steps)
{
    steps.Then("its camera names", [] { Shown<CLocalSetupDlg>()->ShowCameraNamePage(); });
    const auto name = []() -> QWidget* {
        CLocalSetupDlg* s = Shown<CLocalSetupDlg>();
        return s && s->m_pCameraNamePage ? &s->m_pCameraNamePage->m_editName[0] : nullptr;
    };
    Press(steps, "camera 1's name", name);
    TypeInto(steps, "qq typed", name, [] { ASSERT_TRUE(privatex::TypeOnScreen("qq")); });
    steps.Then(
        "seen as typed",
        [this] {
            CLocalSetupDlg* s = Shown<CLocalSetupDlg>();
            QLineEdit& edit = s->m_pCameraNamePage->m_editName[0];
            return edit.text().contains(QStringLiteral("qq")) &&
                   privatex::SeenOnScreen(*s, QRect(edit.mapTo(s, QPoint()), edit.size())) &&
                   Wrong(s, Room::InTheGrid).empty();
        },
        [] {});
}

void TransferBarDesk::OtherProgramRows(Steps& steps)
{
    // Another program's window over the Stop: the bar stays under it, its
    // click is the program's, the download runs on; a click in the client
    // lifts the bar over it only with the client's window (a window manager
    // raises what is clicked).
    const auto overStop = [this] { return StopOnScreen().adjusted(-60, -60, 60, 60); };
    const auto keptUnder = [this](const std::string& when) {
        return [this, when] {
            const QRect stop = StopOnScreen();
            EXPECT_TRUE(privatex::StacksAbove(other->Window(), static_cast<xcb_window_t>(Bar()->winId())))
                << when;
            const QImage shot =
                Grid()->screen()->grabWindow(0, stop.center().x(), stop.center().y(), 1, 1).toImage();
            EXPECT_EQ(shot.pixel(0, 0), qRgb(0x00, 0xC0, 0x00))
                << "the other program shown at the Stop " << when;
        };
    };
    const auto otherShown = [this] {
        return other->Window() != 0 &&
               privatex::StacksAbove(other->Window(), static_cast<xcb_window_t>(Bar()->winId()));
    };
    for (const bool searchWindow : {false, true}) {
        const std::string where = searchWindow ? "the search window" : "the main window";
        const auto owner = [this, searchWindow]() -> QWidget* {
            return searchWindow ? static_cast<QWidget*>(Shown<CRemoteSearchDlg>()) : dlg.get();
        };
        Download(steps, "beside");
        if (searchWindow)
            Open(steps, where, IDC_REMOTE_SEARCH, [] {
                CRemoteSearchDlg* w = Shown<CRemoteSearchDlg>();
                return w && !w->RequestPending();
            });
        SeenOver(steps, where, owner);
        steps.Then("another program over the Stop",
                   [this, overStop] { other = std::make_unique<OtherProgram>(overStop()); });
        steps.Then("shown over the bar", otherShown, keptUnder("as it opens"));
        auto stops = std::make_shared<std::size_t>();
        steps.Then("its window clicked where the Stop is", [this, stops] {
            *stops = sim->Count(sid::TRANS_OFF_REQ);
            ASSERT_TRUE(privatex::ClickOnScreen(StopOnScreen().center()));
        });
        steps.Then(
            "the click the program's", [this] { return other->Presses() == 1; },
            [this, stops, keptUnder] {
                EXPECT_EQ(sim->Count(sid::TRANS_OFF_REQ), *stops) << "the download stopped";
                EXPECT_TRUE(Bar() != nullptr);
                keptUnder("after its click")();
            });
        // A click in the client, away from the other window: on the grid, or
        // on the search window's Search tab. A window manager brings the
        // client over the other program, the bar with it; without one
        // nothing is raised.
        Press(steps, "the client clicked", [this, searchWindow]() -> QWidget* {
            return searchWindow ? static_cast<QWidget*>(&Shown<CRemoteSearchDlg>()->m_btnTab[0]) : Grid();
        });
        steps.Then(
            "the client's click taken",
            [this, owner] {
                return !windowManager ||
                       privatex::StacksAbove(static_cast<xcb_window_t>(owner()->winId()), other->Window());
            },
            [this, keptUnder] {
                if (!windowManager)
                    keptUnder("after the client's click")();
            });
        steps.Then("the other program gone", [this] { other.reset(); });
        SeenOver(steps, where + " again", owner);
        StopWhereSeen(steps, where);
        if (searchWindow) {
            Press(steps, "the search window closed", [] { return &Shown<CRemoteSearchDlg>()->m_btnClose; });
            steps.Then(
                "gone", [] { return !Shown<CRemoteSearchDlg>(); }, [] {});
        }
    }
}

void TransferBarDesk::SearchWindowAndDownload(Steps& steps, const std::string& name, bool downloadFirst)
{
    const std::string order = downloadFirst ? " (download first)" : " (window first)";
    if (downloadFirst)
        Download(steps, name);
    Open(steps, "the search window" + order, IDC_REMOTE_SEARCH, [] {
        CRemoteSearchDlg* w = Shown<CRemoteSearchDlg>();
        return w && !w->RequestPending();
    });
    if (!downloadFirst)
        Download(steps, name);
    SeenOver(steps, "the search window" + order,
             [] { return static_cast<QWidget*>(Shown<CRemoteSearchDlg>()); });
}

void TransferBarDesk::LatePageRows(Steps& steps)
{
    // The search window's Log tab pressed with the download running (or
    // the download started once the window is open), its list asked and
    // answered late; the Info tab pressed meanwhile, and another program's
    // window mapped in the screen's far corner: the bar stays where it
    // stood until the page comes, then stands clear of it, the Stop seen.
    const auto owner = [] { return static_cast<QWidget*>(Shown<CRemoteSearchDlg>()); };
    const auto logPage = []() -> CSearchPage* {
        CRemoteSearchDlg* w = Shown<CRemoteSearchDlg>();
        CSearchPage* page = w ? w->Page(SearchSlot::LogAll) : nullptr;
        return page && page->isVisible() ? page : nullptr;
    };
    for (const bool downloadFirst : {true, false}) {
        const std::string order = downloadFirst ? " (download first)" : " (window first)";
        SearchWindowAndDownload(steps, "late", downloadFirst);
        // The operator drags the bar onto the page area: the page there
        // keeps it off, and once the Log tab has emptied the area it comes
        // back to where it was put, until the list comes there.
        steps.Then("the bar dragged onto the page area" + order, [this] {
            for (CSearchPage* page : Shown<CRemoteSearchDlg>()->findChildren<CSearchPage*>())
                if (page->isVisible() && page->width() > CTransferBarDlg::kWidth) {
                    Bar()->MoveBar(OnScreen(*page).center() -
                                   QPoint(CTransferBarDlg::kWidth / 2, CTransferBarDlg::kHeight / 2));
                    return;
                }
            ADD_FAILURE() << "no page in the search window";
        });
        SeenOver(steps, "the search window, dragged" + order, owner);
        steps.Then("the recorder answers late", [this] {
            k5sim::SearchScript script = search->Script();
            script.log = k5sim::BuildLog(k5sim::LongLog(kRecordings, 60));
            script.hold = true;
            search->SetScript(script);
        });
        Press(steps, "the Log tab" + order, [] { return &Shown<CRemoteSearchDlg>()->m_btnTab[2]; });
        auto before = std::make_shared<QPoint>();
        steps.Then(
            "its list asked", [] { return Shown<CRemoteSearchDlg>()->RequestPending(); }, [] {});
        Press(steps, "the Info tab meanwhile", [] { return &Shown<CRemoteSearchDlg>()->m_btnTab[3]; });
        SeenOver(steps, "the search window waiting" + order, owner);
        steps.Then(
            "back on the emptied page area",
            [logPage, owner] {
                for (CSearchPage* page : owner()->findChildren<CSearchPage*>())
                    if (page->isVisible() && page->width() > CTransferBarDlg::kWidth)
                        return false;
                return logPage() == nullptr;
            },
            [this, before] {
                QCoreApplication::processEvents();
                *before = Bar()->pos();
            });
        steps.Then("another program's window in the far corner",
                   [this] { other = std::make_unique<OtherProgram>(QRect(1130, 880, 140, 130)); });
        steps.Then(
            "shown there",
            [this] { return other->Window() != 0 && privatex::ViewableOnServer(other->Window()); },
            [this, before] {
                QCoreApplication::processEvents();
                EXPECT_EQ(Bar()->pos(), *before) << "moved for another program's window";
            });
        steps.Then("the other program gone", [this] { other.reset(); });
        steps.Then("the answer comes", [this] { search->ReleaseHeld(); });
        steps.Then(
            "the Log list shown", [logPage] { return logPage() != nullptr; }, [] {});
        SeenOver(steps, "the Log list come late" + order, owner);
        steps.Then(
            "the list seen whole",
            [this, logPage, owner] {
                CSearchPage* page = logPage();
                return page && Wrong(owner(), Room::InTheGrid).empty() &&
                       Holds(
                           {{privatex::SeenOnScreen(
                                 *page->window(), QRect(page->mapTo(page->window(), QPoint()), page->size())),
                             "the list not seen whole"}});
            },
            [] {});
        StopWhereSeen(steps, "the Log list" + order);
        Press(steps, "the search window closed" + order,
              [] { return &Shown<CRemoteSearchDlg>()->m_btnClose; });
        steps.Then(
            "gone" + order, [] { return !Shown<CRemoteSearchDlg>(); },
            // The next rows' bars in the grid's middle again.
            [this] { dlg->TransferBarPlaced(QPointF(0.5, 0.5)); });
    }
}

void TransferBarDesk::AwayWithAWindowRows(Steps& steps)
{
    // The client minimised (as a taskbar asks) and the desktop shown with
    // the search window open, opened before the download and after it:
    // nothing of the client on the screen meanwhile, the bar and its Stop
    // back with it. Without a window manager nobody takes the client away,
    // and the bar stays over the search window.
    const auto owner = [] { return static_cast<QWidget*>(Shown<CRemoteSearchDlg>()); };
    const auto viewable = [](QWidget* w) {
        return w && privatex::ViewableOnServer(static_cast<xcb_window_t>(w->winId()));
    };
    for (const bool downloadFirst : {true, false}) {
        const std::string order = downloadFirst ? " (download first)" : " (window first)";
        SearchWindowAndDownload(steps, "away", downloadFirst);
        // What the screen shows where the Stop stands, to tell it from what
        // shows there while the client is away.
        auto stop = std::make_shared<QRect>();
        auto stopPixels = std::make_shared<QImage>();
        const auto shownAt = [this](const QRect& r) {
            return Grid()->screen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage();
        };
        steps.Then("the client minimised" + order, [this, stop, stopPixels, shownAt] {
            *stop = StopOnScreen();
            *stopPixels = shownAt(*stop);
            MinimiseFromTaskbar(*dlg);
        });
        if (windowManager) {
            steps.Then(
                "nothing of it on the screen" + order,
                [this, owner, viewable, stop, stopPixels, shownAt] {
                    return Holds({{!viewable(dlg.get()), "the main window shown"},
                                  {!viewable(owner()), "the search window shown"},
                                  {!viewable(Bar()), "the bar shown"},
                                  {shownAt(*stop) != *stopPixels, "the Stop seen"}});
                },
                [] {});
            steps.Then("restored" + order, [this] { RestoreFromTaskbar(*dlg); });
        } else {
            steps.Then(
                "left as it was" + order,
                [this, owner, viewable] {
                    QCoreApplication::processEvents();
                    return viewable(dlg.get()) && viewable(owner()) && viewable(Bar());
                },
                [] {});
        }
        SeenOver(steps, "the search window restored" + order, owner);
        if (windowManager) {
            steps.Then("the desktop shown" + order, [] { TellManager("_NET_SHOWING_DESKTOP", 0, 1); });
            steps.Then(
                "nothing of the client on it" + order,
                [this, owner, viewable] {
                    return Holds({{!viewable(dlg.get()), "the main window shown"},
                                  {!viewable(owner()), "the search window shown"},
                                  {!viewable(Bar()), "the bar shown"}});
                },
                [] {});
            steps.Then("the client back" + order, [] { TellManager("_NET_SHOWING_DESKTOP", 0, 0); });
            SeenOver(steps, "the search window back from the desktop" + order, owner);
        }
        StopWhereSeen(steps, "the search window back" + order);
        Press(steps, "the search window closed" + order,
              [] { return &Shown<CRemoteSearchDlg>()->m_btnClose; });
        steps.Then(
            "gone" + order, [] { return !Shown<CRemoteSearchDlg>(); }, [] {});
    }
}

void TransferBarDesk::Rows(const char* test, bool manager)
{
    if (!privatex::OnPrivateX(test, kChild, manager, kScreen))
        return;
    windowManager = manager;
    ASSERT_NO_FATAL_FAILURE(Start());
    Steps steps;
    MainWindowRows(steps);
    FullScreenRows(steps);
    WindowRows(steps);
    LatePageRows(steps);
    AwayWithAWindowRows(steps);
    OtherProgramRows(steps);
    RunSteps(steps, found,
             QStringLiteral("transfer-bar-desk-%1")
                 .arg(windowManager ? QStringLiteral("wm") : QStringLiteral("nowm")));
    other.reset();
    Stop();
}

} // namespace

TEST_F(TransferBarDesk, InSightAndInReachEverywhereWithoutAWindowManager)
{
    Rows("TransferBarDesk.InSightAndInReachEverywhereWithoutAWindowManager", false);
}

TEST_F(TransferBarDesk, InSightAndInReachEverywhereWithAWindowManager)
{
    Rows("TransferBarDesk.InSightAndInReachEverywhereWithAWindowManager", true);
}
