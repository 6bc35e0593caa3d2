// The full-screen layout bar under the operator's pointer on a real X
// server, with and without a window manager: while the pointer rests on the
// bar, the end of its show period keeps it, so a click meant for its Esc
// lands on Esc and not on the grid behind; once the pointer has left, the
// bar hides. The offscreen platform has
// no pointer of its own, so the check runs on a private Xvfb: the test
// starts one and runs itself again as a child on it.
#include "../PrivateX.h"
#include "../WidgetInput.h"
#include "SkinBundle.h"
#include "SplitGridStandIn.h"
#include "app/SplitBar.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

constexpr const char* kChildMarker = "K5_SPLIT_BAR_X_CHILD";

// The pointer moved to `global` through the X server, as the operator's
// mouse moves it (no button).
bool MovePointerTo(QPoint global)
{
    const auto [c, root] = privatex::LinkToX();
    if (!c)
        return false;
    xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root,
                        static_cast<std::int16_t>(global.x()), static_cast<std::int16_t>(global.y()), 0);
    xcb_flush(c);
    return PumpUntil([&] { return QCursor::pos() == global; });
}

void RunOnX()
{
    UseBundle();
    SplitGridStandIn grid;
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    grid.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    grid.setGeometry(screen);
    grid.show();
    ASSERT_TRUE(PumpUntil([&] { return grid.windowHandle() && grid.windowHandle()->isExposed(); }));

    auto* bar = new CSplitSelectDlg(&grid);
    bar->Create();
    bar->resize(CSplitSelectDlg::kWidth, CSplitSelectDlg::kHeight);
    bar->PopupAt(screen.left(), screen.top(), screen.right() + 1, screen.bottom() + 1, 150);
    bar->ShowAutoHide(1);
    ASSERT_TRUE(PumpUntil([&] { return bar->windowHandle() && bar->windowHandle()->isExposed(); }));
    ASSERT_TRUE(PumpUntil([&] { return privatex::StacksAbove(bar->windowHandle(), grid.windowHandle()); }))
        << "the bar is not over the grid";
    CSkinButton& esc = bar->Button(CSplitSelectDlg::kEscButton);
    // Where the X server shows Esc: the bar's place and Esc's within it (a
    // window manager's framing may leave Qt's mapping of inner points
    // behind for a while).
    const QPoint onEsc = bar->geometry().topLeft() + esc.geometry().center();

    // The pointer comes to rest on Esc; the show period ends, again and again.
    ASSERT_TRUE(MovePointerTo(onEsc));
    for (int period = 0; period < 3; ++period) {
        bar->OnTimer(CSplitSelectDlg::kTimerAutoHide);
        QCoreApplication::processEvents();
        ASSERT_TRUE(bar->isVisible()) << "hidden under the resting pointer, period " << period;
    }
    EXPECT_TRUE(privatex::ViewableOnServer(static_cast<xcb_window_t>(bar->winId())));
    // The click meant for Esc lands on Esc.
    ASSERT_TRUE(privatex::ClickOnScreen(onEsc));
    EXPECT_TRUE(PumpUntil([&] { return !grid.selected.empty(); }));
    EXPECT_EQ(grid.selected, std::vector<int>{CSplitSelectDlg::kEscButton});
    EXPECT_EQ(grid.clicks, 0) << "the click went through to the grid";

    // The pointer leaves the bar: the next end of the period hides it, on
    // the X server too.
    ASSERT_TRUE(MovePointerTo(QPoint(onEsc.x(), screen.top() + screen.height() / 3)));
    // The client has heard that the pointer left the bar.
    ASSERT_TRUE(PumpUntil([&] { return !bar->underMouse(); }));
    bar->OnTimer(CSplitSelectDlg::kTimerAutoHide);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_TRUE(
        PumpUntil([&] { return !privatex::ViewableOnServer(static_cast<xcb_window_t>(bar->winId())); }));
    delete bar;
}

void RunRow(const char* test, bool windowManager)
{
    if (privatex::InChild(kChildMarker)) {
        RunOnX();
        return;
    }
    const privatex::XRunResult run = privatex::RunTestOnPrivateX(test, kChildMarker, windowManager);
    if (run.result == privatex::XRun::NoServer)
        GTEST_SKIP() << run.output << " (tools/deps.sh installs it)";
    EXPECT_EQ(run.result, privatex::XRun::Passed) << run.output;
}

} // namespace

TEST(SplitBarOnX, ThePointerRestingOnTheBarKeepsItWithoutAWindowManager)
{
    RunRow("SplitBarOnX.ThePointerRestingOnTheBarKeepsItWithoutAWindowManager", false);
}

TEST(SplitBarOnX, ThePointerRestingOnTheBarKeepsItWithAWindowManager)
{
    RunRow("SplitBarOnX.ThePointerRestingOnTheBarKeepsItWithAWindowManager", true);
}
