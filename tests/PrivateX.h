// A private X server for the tests whose question only a real window system
// answers (which window stands over which, where the keyboard goes, where a
// click lands): the offscreen platform stacks nothing and hands the keyboard
// to any window that asks. Xvfb on a display it picks itself (-displayfd,
// never a fixed number), reached through its local socket, with or without
// a small window manager; the calling test runs again as a child on it.
#pragma once

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QScreen>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace privatex {

enum class XRun
{
    Passed,
    Failed,
    NoServer, // Xvfb (or the window manager) is not installed: tools/deps.sh installs them
};

struct XRunResult
{
    XRun result = XRun::Failed;
    std::string output; // the child's, or why it did not run
};

// True in the child that RunTestOnPrivateX started with `marker`.
inline bool InChild(const char* marker)
{
    return qEnvironmentVariableIsSet(marker);
}

// Runs `testName` of this program as a child on a private X server, with
// `marker` set in its environment; with `windowManager`, openbox manages the
// display first. `screen`: the screen's width x height x depth.
inline XRunResult RunTestOnPrivateX(const char* testName, const char* marker, bool windowManager,
                                    const char* screen = "1024x768x24")
{
    XRunResult run;
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    const QString wm = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    if (xvfb.isEmpty() || (windowManager && wm.isEmpty())) {
        run.result = XRun::NoServer;
        run.output = windowManager ? "Xvfb or openbox is not installed" : "Xvfb is not installed";
        return run;
    }
    QProcess server;
    server.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                        QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                        QString::fromLatin1(screen)});
    if (!server.waitForStarted(10000)) {
        run.output = "Xvfb did not start";
        return run;
    }
    QByteArray number;
    while (!number.contains('\n') && server.waitForReadyRead(10000))
        number += server.readAllStandardOutput();
    const auto stop = [](QProcess& p) {
        p.terminate();
        if (!p.waitForFinished(10000))
            p.kill();
    };
    if (!number.contains('\n')) {
        stop(server);
        run.output = "Xvfb named no display";
        return run;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":") + QString::fromLatin1(number.trimmed()));

    // The window manager says it manages the display by the line its
    // start-up command prints. Its own settings, but for the name of the
    // workspace it shows for a while over the middle of the screen as it
    // changes workspaces (over whatever stands there, the bar too).
    QProcess manager;
    QTemporaryDir settings;
    if (windowManager) {
        QStringList args{QStringLiteral("--sm-disable"), QStringLiteral("--startup"),
                         QStringLiteral("echo k5-window-manager-ready")};
        QFile given(QStringLiteral("/etc/xdg/openbox/rc.xml"));
        QFile own(settings.filePath(QStringLiteral("rc.xml")));
        if (settings.isValid() && given.open(QIODevice::ReadOnly) && own.open(QIODevice::WriteOnly)) {
            QByteArray rc = given.readAll();
            rc.replace(QByteArrayLiteral("<popupTime>875</popupTime>"),
                       QByteArrayLiteral("<popupTime>0</popupTime>"));
            own.write(rc);
            own.close();
            args << QStringLiteral("--config-file") << own.fileName();
        }
        manager.setProcessEnvironment(env);
        manager.setProcessChannelMode(QProcess::MergedChannels);
        manager.start(wm, args);
        QByteArray said;
        while (!said.contains("k5-window-manager-ready") && manager.waitForReadyRead(20000))
            said += manager.readAll();
        if (!said.contains("k5-window-manager-ready")) {
            stop(manager);
            stop(server);
            run.output = "openbox did not start: " + said.toStdString();
            return run;
        }
    }

    QProcess child;
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QString::fromLatin1(marker), QStringLiteral("1"));
    // The child runs this one test, whatever shard of the tests its parent runs.
    env.remove(QStringLiteral("GTEST_SHARD_INDEX"));
    env.remove(QStringLiteral("GTEST_TOTAL_SHARDS"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=") + QString::fromLatin1(testName)});
    const bool started = child.waitForStarted(10000);
    const bool finished = started && child.waitForFinished(300000);
    run.output = QString::fromLocal8Bit(child.readAll()).toStdString();
    if (started && !finished)
        child.kill();
    if (windowManager)
        stop(manager);
    stop(server);
    const bool passed = finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 &&
                        run.output.find("[  PASSED  ] 1 test") != std::string::npos;
    run.result = passed ? XRun::Passed : XRun::Failed;
    return run;
}

// The test `testName` on a private X server: in the parent, runs it as a
// child there and reports the child's result (skipped where no server is
// installed), and returns false; in the child, returns true, and the test
// goes on to its rows.
inline bool OnPrivateX(const char* testName, const char* marker, bool windowManager,
                       const char* screen = "1024x768x24")
{
    if (InChild(marker))
        return true;
    const XRunResult run = RunTestOnPrivateX(testName, marker, windowManager, screen);
    if (run.result == XRun::NoServer)
        [&run] { GTEST_SKIP() << run.output << " (tools/deps.sh installs it)"; }();
    else
        EXPECT_EQ(run.result, XRun::Passed) << run.output;
    return false;
}

// This program's connection to the X server and the root window of its
// screen; no connection off X11.
struct XLink
{
    xcb_connection_t* c = nullptr;
    xcb_window_t root = XCB_NONE;
};
inline XLink LinkToX()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11)
        return {};
    xcb_connection_t* c = x11->connection();
    return {c, xcb_setup_roots_iterator(xcb_get_setup(c)).data->root};
}

// The pointer moved to `global` and the left button pressed there, or let
// go, through the X server (XTEST): a click in two halves, for a test that
// lets the press arrive before it lets go. False off X11.
inline bool ButtonOnScreen(QPoint global, bool press)
{
    const auto [c, root] = LinkToX();
    if (!c)
        return false;
    // The hand comes to the control (a pointer resting where windows have
    // come and gone is not where the program last saw it), then presses.
    if (press)
        for (const QPoint& at : {global + QPoint(3, 3), global})
            xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root,
                                static_cast<std::int16_t>(at.x()), static_cast<std::int16_t>(at.y()), 0);
    xcb_test_fake_input(c, press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0,
                        0);
    xcb_flush(c);
    return true;
}

// A click as the operator's mouse gives it: the pointer moved to `global`
// and the left button pressed and let go there, through the X server
// (XTEST), so that the window the server shows there takes it, whichever
// that is. False off X11.
inline bool ClickOnScreen(QPoint global)
{
    const auto [c, root] = LinkToX();
    if (!c)
        return false;
    const auto x = static_cast<std::int16_t>(global.x());
    const auto y = static_cast<std::int16_t>(global.y());
    xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, x, y, 0);
    xcb_test_fake_input(c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(c);
    return true;
}

// The child of the root window that holds X window `w` (a window
// manager's frame, or itself); none off X11.
inline xcb_window_t TopLevelOf(xcb_window_t w)
{
    const auto [c, root] = LinkToX();
    if (!c || w == XCB_NONE)
        return XCB_NONE;
    for (;;) {
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
        if (!tree)
            return XCB_NONE;
        const xcb_window_t parent = tree->parent;
        std::free(tree);
        if (parent == root || parent == XCB_NONE)
            return w;
        w = parent;
    }
}

// No program holds the pointer (a window manager holds it for a while once
// a click began something of its own): a click now reaches the window
// under it.
inline bool PointerFree()
{
    const auto [c, root] = LinkToX();
    if (!c)
        return false;
    xcb_grab_pointer_reply_t* grab =
        xcb_grab_pointer_reply(c,
                               xcb_grab_pointer(c, 0, root, 0, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC,
                                                XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
                               nullptr);
    const bool free = grab && grab->status == XCB_GRAB_STATUS_SUCCESS;
    std::free(grab);
    if (free) {
        xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
        xcb_flush(c);
    }
    return free;
}

// The child of `parent` the server shows at `global` (none: `parent`
// itself, or nothing of it there).
inline xcb_window_t ChildAt(xcb_window_t parent, QPoint global)
{
    const auto [c, root] = LinkToX();
    if (!c)
        return XCB_NONE;
    xcb_translate_coordinates_reply_t* at = xcb_translate_coordinates_reply(
        c,
        xcb_translate_coordinates(c, root, parent, static_cast<std::int16_t>(global.x()),
                                  static_cast<std::int16_t>(global.y())),
        nullptr);
    const xcb_window_t child = at ? at->child : static_cast<xcb_window_t>(XCB_NONE);
    std::free(at);
    return child;
}

// The top-level window the server shows at `global` (a window manager's
// frame, or the window itself): the one a click there reaches.
inline xcb_window_t TopLevelAt(QPoint global)
{
    return ChildAt(LinkToX().root, global);
}

// The deepest window the server shows at `global`: the one a click there
// is given to (a window manager's frame whose client is not mapped yet
// takes the click itself).
inline xcb_window_t WindowAt(QPoint global)
{
    xcb_window_t at = LinkToX().root;
    if (at == XCB_NONE)
        return XCB_NONE;
    while (const xcb_window_t child = ChildAt(at, global))
        at = child;
    return at;
}

// Whether the X server stacks window `upper` above `lower` (each as the
// top-level window the server holds it in), whichever programs they are of.
inline bool StacksAbove(xcb_window_t upper, xcb_window_t lower)
{
    const auto [c, root] = LinkToX();
    if (!c)
        return false;
    const xcb_window_t a = TopLevelOf(upper);
    const xcb_window_t b = TopLevelOf(lower);
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
    if (!tree)
        return false;
    // Bottom to top.
    const xcb_window_t* children = xcb_query_tree_children(tree);
    int ia = -1, ib = -1;
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
        ia = children[i] == a ? i : ia;
        ib = children[i] == b ? i : ib;
    }
    std::free(tree);
    return ia >= 0 && ib >= 0 && ia > ib;
}

// The same for two windows of this program.
inline bool StacksAbove(QWindow* upper, QWindow* lower)
{
    if (!upper || !lower)
        return false;
    return StacksAbove(static_cast<xcb_window_t>(upper->winId()), static_cast<xcb_window_t>(lower->winId()));
}

// Whether the server shows window `w`: it and every window it lies in are
// mapped (a window left on another workspace, or minimised, is not).
inline bool ViewableOnServer(xcb_window_t w)
{
    const auto [c, root] = LinkToX();
    if (!c)
        return false;
    xcb_get_window_attributes_reply_t* a =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
    const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(a);
    return viewable;
}

// The X window the keyboard goes to: the one that has the input focus, or
// (a focus that follows the pointer, as without a window manager) the
// top-level window under the pointer; none off X11.
inline xcb_window_t KeyboardGoesTo()
{
    const auto [c, root] = LinkToX();
    if (!c)
        return XCB_NONE;
    xcb_get_input_focus_reply_t* focus = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    xcb_window_t w = focus ? focus->focus : static_cast<xcb_window_t>(XCB_NONE);
    std::free(focus);
    if (w == XCB_INPUT_FOCUS_POINTER_ROOT || w == root) {
        xcb_query_pointer_reply_t* pointer = xcb_query_pointer_reply(c, xcb_query_pointer(c, root), nullptr);
        w = pointer ? pointer->child : static_cast<xcb_window_t>(XCB_NONE);
        std::free(pointer);
    }
    return w;
}

// A key pressed and let go as the operator's keyboard gives it, through the
// X server (XTEST), to the window that has the keyboard: `keysym` is an X
// keysym (a lower-case letter or a digit is its own character). False off
// X11 or when no key makes it.
inline bool PressKeyOnScreen(std::uint32_t keysym)
{
    const auto [c, root] = LinkToX();
    if (!c)
        return false;
    const xcb_setup_t* setup = xcb_get_setup(c);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t* map = xcb_get_keyboard_mapping_reply(
        c, xcb_get_keyboard_mapping(c, setup->min_keycode, static_cast<std::uint8_t>(count)), nullptr);
    if (!map)
        return false;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
    std::uint8_t code = 0;
    for (int k = 0; k < count && code == 0; ++k)
        if (syms[k * map->keysyms_per_keycode] == keysym)
            code = static_cast<std::uint8_t>(setup->min_keycode + k);
    std::free(map);
    if (code == 0)
        return false;
    xcb_test_fake_input(c, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c, XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(c);
    return true;
}

// Types `text` key by key: characters that need no Shift (lower-case
// letters, digits, '.', '/', '-').
inline bool TypeOnScreen(const std::string& text)
{
    for (char ch : text)
        if (!PressKeyOnScreen(static_cast<unsigned char>(ch)))
            return false;
    return true;
}

// Whether the screen shows `window`'s own pixels in `part` of it: nothing
// stands over that part, and the window has painted it (a window the X
// server has just mapped shows what lay there before until it paints).
inline bool SeenOnScreen(QWidget& window, const QRect& part)
{
    if (!window.isVisible())
        return false;
    const QPoint at = window.mapToGlobal(part.topLeft());
    const QImage shown =
        window.screen()->grabWindow(0, at.x(), at.y(), part.width(), part.height()).toImage();
    const QImage own = window.grab(part).toImage();
    if (shown.size() != part.size() || own.size() != part.size())
        return false;
    int same = 0;
    for (int y = 0; y < part.height(); ++y)
        for (int x = 0; x < part.width(); ++x) {
            const QColor a = shown.pixelColor(x, y);
            const QColor b = own.pixelColor(x, y);
            same += std::abs(a.red() - b.red()) <= 16 && std::abs(a.green() - b.green()) <= 16 &&
                    std::abs(a.blue() - b.blue()) <= 16;
        }
    return same * 10 >= part.width() * part.height() * 9;
}

} // namespace privatex
