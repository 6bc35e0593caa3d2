// A private X server for the tests whose question only a real window system
// answers (which window stands over which, where the keyboard goes, where a
// click lands): the offscreen platform stacks nothing and hands the keyboard
// to any window that asks. Xvfb on a display it picks itself (-displayfd,
// never a fixed number), reached through its local socket, with or without
// a small window manager; the calling test runs again as a child on it.
#pragma once

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPoint>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QWindow>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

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
// display first.
inline XRunResult RunTestOnPrivateX(const char* testName, const char* marker, bool windowManager)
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
                        QStringLiteral("1024x768x24")});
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
    // start-up command prints.
    QProcess manager;
    if (windowManager) {
        manager.setProcessEnvironment(env);
        manager.setProcessChannelMode(QProcess::MergedChannels);
        manager.start(wm, {QStringLiteral("--sm-disable"), QStringLiteral("--startup"),
                           QStringLiteral("echo k5-window-manager-ready")});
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

// A click as the operator's mouse gives it: the pointer moved to `global`
// and the left button pressed and let go there, through the X server
// (XTEST), so that the window the server shows there takes it, whichever
// that is. False off X11.
inline bool ClickOnScreen(QPoint global)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11)
        return false;
    xcb_connection_t* c = x11->connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const auto x = static_cast<std::int16_t>(global.x());
    const auto y = static_cast<std::int16_t>(global.y());
    xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, x, y, 0);
    xcb_test_fake_input(c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(c);
    return true;
}

// Whether the X server stacks `upper` above `lower` (each as the top-level
// window the server holds it in: a window manager's frame, or itself).
inline bool StacksAbove(QWindow* upper, QWindow* lower)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !upper || !lower)
        return false;
    xcb_connection_t* c = x11->connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // The child of the root window that holds `w`.
    const auto topOf = [&](xcb_window_t w) {
        for (;;) {
            xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
            if (!tree)
                return xcb_window_t(XCB_NONE);
            const xcb_window_t parent = tree->parent;
            std::free(tree);
            if (parent == root || parent == XCB_NONE)
                return w;
            w = parent;
        }
    };
    const xcb_window_t a = topOf(static_cast<xcb_window_t>(upper->winId()));
    const xcb_window_t b = topOf(static_cast<xcb_window_t>(lower->winId()));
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

} // namespace privatex
