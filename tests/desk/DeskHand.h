// The operator's hand and eye for the desk tests, on a real X server: where
// a widget stands on the screen, the program's window of a kind that is
// shown, a click given where the server shows a control (and given again,
// a few times at most, when a window manager kept it), what a taskbar or a
// pager asks of the window manager, and the run of a test's steps with a
// bound on each: a step that never comes fails the run with what was wrong
// and what the screen showed.
#pragma once

#include "../PrivateX.h"
#include "MainWindowSim.h"
#include "Steps.h"

#include "platform/Wnd.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QObject>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <iostream>
#include <memory>
#include <string>
#include <utility>

namespace desk {

inline QRect OnScreen(const QWidget& w)
{
    return QRect(w.mapToGlobal(QPoint(0, 0)), w.size());
}

inline QString Name(const QWidget& w)
{
    const QRect r = OnScreen(w);
    return QStringLiteral("%1 at %2,%3 %4x%5")
        .arg(QString::fromLatin1(w.metaObject()->className()))
        .arg(r.x())
        .arg(r.y())
        .arg(r.width())
        .arg(r.height());
}

// The program's shown window of kind W, or null.
template <typename W> W* Shown()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* found = qobject_cast<W*>(w); found && found->isVisible())
            return found;
    return nullptr;
}

// Whether the X server shows `w`'s window (mapped, and so are the windows
// it lies in).
inline bool Viewable(const QWidget* w)
{
    return w && privatex::ViewableOnServer(static_cast<xcb_window_t>(w->winId()));
}

// The window `w` says to the window system it belongs to and stands over
// (WM_TRANSIENT_FOR), as the server holds it: a window manager keeps it
// over that one and minimises it with it. None when it says none.
inline xcb_window_t TransientFor(const QWidget* w)
{
    const auto [c, root] = privatex::LinkToX();
    if (!c || !w)
        return XCB_NONE;
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(c,
                               xcb_get_property(c, 0, static_cast<xcb_window_t>(w->winId()),
                                                XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 0, 1),
                               nullptr);
    xcb_window_t owner = XCB_NONE;
    if (reply && reply->type == XCB_ATOM_WINDOW && xcb_get_property_value_length(reply) >= 4)
        owner = *static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
    std::free(reply);
    return owner;
}

// Sees a press reach `control`.
struct PressWatch : QObject
{
    explicit PressWatch(QWidget* control) : QObject(control) { control->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override
    {
        // A press soon after the last one on the same place comes as a
        // double click.
        seen = seen || e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick;
        return false;
    }
    bool seen = false;
};

// Sends the window manager a client message of the kind a taskbar or pager
// sends, about `window` (0: the root).
inline void TellManager(const char* type, xcb_window_t window, std::uint32_t value, std::uint32_t second = 0)
{
    const auto [c, root] = privatex::LinkToX();
    if (!c)
        return;
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(type)), type), nullptr);
    xcb_client_message_event_t e{};
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = window ? window : root;
    e.type = atom ? atom->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    e.data.data32[0] = value;
    e.data.data32[1] = second;
    std::free(atom);
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&e));
    xcb_flush(c);
}

// Asks the window manager (EWMH) to put `window` on workspace `desktop`,
// or, with window 0, to show workspace `desktop`; from a pager: the
// operator's own word.
inline void Workspace(xcb_window_t window, std::uint32_t desktop)
{
    TellManager(window ? "_NET_WM_DESKTOP" : "_NET_CURRENT_DESKTOP", window, desktop, 2);
}

// The client minimised from the taskbar (ICCCM: the window asks to be
// iconic), and restored from it (EWMH: the taskbar activates the window,
// whatever Qt has yet learnt of the minimising).
inline void MinimiseFromTaskbar(const QWidget& main)
{
    TellManager("WM_CHANGE_STATE", static_cast<xcb_window_t>(main.winId()), 3); // IconicState
}
inline void RestoreFromTaskbar(const QWidget& main)
{
    TellManager("_NET_ACTIVE_WINDOW", static_cast<xcb_window_t>(main.winId()), 2);
}

// What a step waiting for its condition found wrong, kept for the report of
// a step that never comes.
class Findings
{
public:
    // Whether every part holds; those that do not are kept.
    bool Holds(std::initializer_list<std::pair<bool, const char*>> parts)
    {
        last.clear();
        for (const auto& [holds, what] : parts)
            if (!holds)
                last += std::string(last.empty() ? "" : "; ") + what;
        return last.empty();
    }
    std::string last;
};

// As a hand clicks: pressed where the server shows the control, and let go
// once the press has reached it (the press may end the control's window:
// then it was taken too). A window manager may keep a click to itself while
// it settles a window it has just shown again (a workspace switched back);
// a hand that saw nothing happen clicks again, a few times at most, so a
// control that never takes a press still fails.
inline void Press(mainsim::Steps& steps, Findings& found, const std::string& what,
                  std::function<QWidget*()> control)
{
    struct Hand
    {
        QPointer<PressWatch> watch;
        std::chrono::steady_clock::time_point at;
        int presses = 0;
        bool held = false;
    };
    auto hand = std::make_shared<Hand>();
    const auto inReach = [&found](QWidget* c) {
        return c && c->isVisible() &&
               found.Holds({{privatex::PointerFree(), "the pointer held"},
                            {privatex::TopLevelAt(OnScreen(*c).center()) ==
                                 privatex::TopLevelOf(static_cast<xcb_window_t>(c->window()->winId())),
                             "another window shown there"},
                            {privatex::WindowAt(OnScreen(*c).center()) ==
                                 static_cast<xcb_window_t>(c->effectiveWinId()),
                             "its window not shown there yet"}});
    };
    const auto press = [hand](QWidget* c) {
        delete hand->watch.data();
        hand->watch = new PressWatch(c);
        hand->at = std::chrono::steady_clock::now();
        ++hand->presses;
        hand->held = true;
        return privatex::ButtonOnScreen(OnScreen(*c).center(), true);
    };
    steps.Then(
        what, [control, inReach] { return inReach(control()); },
        [control, press] { ASSERT_TRUE(press(control())); });
    steps.Then(
        what + ": the press taken",
        [hand, control, inReach, press, what] {
            if (!hand->watch || hand->watch->seen)
                return true;
            if (std::chrono::steady_clock::now() - hand->at <
                    std::chrono::seconds(3) * mainsim::kDeadlineStretch ||
                hand->presses >= 4)
                return false;
            if (hand->held)
                privatex::ButtonOnScreen(QPoint(), false);
            hand->held = false;
            if (QWidget* c = control(); inReach(c)) {
                std::cerr << what << ": the press not taken, pressed again\n";
                press(c);
            }
            return false;
        },
        [hand] {
            delete hand->watch.data();
            if (hand->held) {
                ASSERT_TRUE(privatex::ButtonOnScreen(QPoint(), false));
            }
        });
}

// Runs `steps` to their end. A step that never comes within a minute fails
// the run with what was wrong (`found`) and a picture of the screen (kept
// beside the tests' scratch files as `shot`.png), and every window run
// modally is closed, so that the run ends.
inline void RunSteps(mainsim::Steps& steps, const Findings& found, const QString& shot)
{
    QObject guard;
    bool stuck = false;
    std::string waiting;
    auto since = std::chrono::steady_clock::now();
    QTimer watchdog;
    QObject::connect(&watchdog, &QTimer::timeout, &guard, [&] {
        if (stuck) {
            if (QWidget* w = QApplication::activeModalWidget())
                w->close();
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<Dialog*>(w); d && d->IsModalRunning())
                    d->EndDialog(2);
            return;
        }
        if (steps.Waiting() != waiting) {
            waiting = steps.Waiting();
            since = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - since >
                   std::chrono::seconds(60) * mainsim::kDeadlineStretch) {
            stuck = true;
            const QString file = mainsim::ScratchRoot() + QStringLiteral("/") + shot + QStringLiteral(".png");
            QGuiApplication::primaryScreen()->grabWindow(0).save(file);
            ADD_FAILURE() << "stuck at: " << waiting << "; " << found.last
                          << " (the screen: " << file.toStdString() << ")";
        }
    });
    watchdog.start(200);
    ASSERT_TRUE(mainsim::RunUntil([&] { return steps.Done() || stuck; }, std::chrono::seconds(600)));
}

} // namespace desk
