// What the X server knows of the program's top-level windows that Qt does
// not say: which window of the program one stands over once it is shown (Qt
// writes WM_TRANSIENT_FOR only as a window is first shown, and only for
// dialogs and tool windows), the server's stacking of every program's
// windows, and a place right above one window of the program (Qt's raise
// puts a window above every program's windows). Off X11 (the offscreen
// platform, which stacks nothing) each does nothing and reads nothing.
#pragma once

#include <QObject>
#include <QRect>

#include <cstdint>
#include <functional>
#include <vector>

class QWindow;

namespace deskstack {

// The program's windows are on an X server.
bool OnX11();
// A window manager manages the screen: it says so on the root window, and
// the window it names there says it too (a manager that has gone leaves the
// first word behind).
bool WindowManagerRuns();

// Tells the window system that `window` never takes the keyboard (the
// ICCCM's "no input" model): a window manager then neither gives it the
// keyboard as it is shown nor offers it when it is clicked (a click it
// first answers with an offer of the keyboard can reach the window as a
// release alone). Qt says it takes no keyboard, but offers to take it.
void TakesNoKeyboard(QWindow* window);

// A window manager has minimised `window` (ICCCM: its WM_STATE on the
// server is iconic), whatever Qt has yet learnt of it; false where none
// runs, which minimises nothing.
bool Iconic(QWindow* window);

// Tells the window system that `window` belongs to `owner` and stands over
// it (null: to no window). Under a window manager such a window is kept
// above its owner, goes with it to another workspace, and is minimised
// with it.
void SetTransientFor(QWindow* window, QWindow* owner);

// One child of the root window, as the server stacks them.
struct StackedWindow
{
    std::uint32_t id = 0;
    bool viewable = false; // mapped, and so are its ancestors
    bool ours = false;     // holds one of this program's windows
    QRect rect;            // on the screen
};

// The root's children, bottom to top; `ours` marks those that hold one of
// `windows` (each itself, or the frame a window manager put it in).
std::vector<StackedWindow> ReadStacking(const std::vector<QWindow*>& windows);
// The child of the root that holds `window` (0 when it has none yet).
std::uint32_t TopLevelOf(QWindow* window);

// Puts `window` right above `sibling` in the server's stacking, where no
// window manager stacks windows (under one the request is the manager's to
// judge, and it may raise the window above all).
void StackRightAbove(QWindow* window, QWindow* sibling);

// Calls `changed` on the GUI thread, from the server's own events, whenever
// a top-level window of any program is mapped, unmapped, moved, resized or
// restacked. One watch per program; it lives as long as the object that
// asked.
class CStackingWatch : public QObject
{
    Q_OBJECT
public:
    explicit CStackingWatch(std::function<void()> changed, QObject* parent = nullptr);
    ~CStackingWatch() override;

private:
    class Filter;
    Filter* m_pFilter = nullptr;
};

} // namespace deskstack
