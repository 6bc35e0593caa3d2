// Mouse input sent straight to a widget, as the platform would deliver it.
#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>

// A left press and release at `pos` (widget coordinates).
inline void ClickWidget(QWidget* w, QPoint pos = QPoint(3, 3))
{
    QMouseEvent press(QEvent::MouseButtonPress, pos, w->mapToGlobal(pos), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, pos, w->mapToGlobal(pos), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

// Keys typed into `w` (a focused field), one character each.
inline void TypeKeys(QWidget* w, const QString& text)
{
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
    }
}

// A key pressed and released on `w`, travelling on to its window as a real
// key does when `w` leaves it.
inline void PressKey(QWidget* w, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

// Presses `control` as an operator does, with a left click in its middle,
// and only when an operator could: it is on screen, enabled, and the topmost
// control there. Otherwise nothing is pressed and the failure says why, so
// that a test never reaches a command the window does not offer.
inline testing::AssertionResult PressControl(QWidget& control)
{
    const auto name = [&] {
        return std::string(control.metaObject()->className()) + " at (" + std::to_string(control.x()) + ", " +
               std::to_string(control.y()) + ")";
    };
    if (!control.isVisible())
        return testing::AssertionFailure() << name() << " is not shown";
    if (!control.isEnabled())
        return testing::AssertionFailure() << name() << " is disabled";
    QWidget* window = control.window();
    const QPoint middle = control.rect().center();
    QWidget* top = window->childAt(control.mapTo(window, middle));
    if (top != &control && !control.isAncestorOf(top))
        return testing::AssertionFailure()
               << name() << " is covered by " << (top ? top->metaObject()->className() : "nothing");
    ClickWidget(&control, middle);
    return testing::AssertionSuccess();
}

// Runs the event loop until `done` holds or `limit` has passed; false then.
// The bound only turns a hang into a failure: a two-core machine under load
// can take many seconds over a folder read or a sized range.
inline bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(30))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}
