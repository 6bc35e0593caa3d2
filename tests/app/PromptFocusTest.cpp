// The password prompt takes the keyboard when it opens. The archive log's
// gate opens it over the modal remote search window with the main window as
// its owner; on a desktop without a window manager the keyboard then stayed
// with the search window. The offscreen platform activates every window it
// shows, so the check runs on a private X server (Xvfb, no window manager):
// the test starts one and runs itself again as a child on it.
#include "../PrivateX.h"
#include "../WidgetInput.h"
#include "app/PasswordDlg.h"
#include "platform/Wnd.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWindow>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

constexpr const char* kChildMarker = "K5_PROMPT_FOCUS_CHILD";
constexpr const char* kTestName = "PromptFocus.ArchivePasswordPromptOverAModalWindowTakesTheKeyboard";

// Types `keys` and Return where the keyboard is, as an operator would; keys
// that went elsewhere leave the prompt open, so it is closed.
void TypeWhereTheKeyboardIs(const char* keys, const QPointer<CPasswordDlg>& alive)
{
    if (QWindow* focus = QGuiApplication::focusWindow()) {
        for (const char* c = keys; *c; ++c)
            QTest::keyClick(focus, *c);
        QTest::keyClick(focus, Qt::Key_Return);
    }
    if (alive && alive->isVisible())
        PostMessage(alive->Handle(), WM_CLOSE, 0, 0);
}

// The window the prompt's owner stands for (the main window), shown and
// active; false when it never became active.
bool ShowActive(QWidget& owner)
{
    owner.resize(800, 600);
    owner.show();
    owner.activateWindow();
    return PumpUntil([&] { return owner.isActiveWindow(); });
}

// The child's part: an owner, a modal window over it, and the prompt opened
// from that modal window with the owner as its parent. Keys go where the X
// server's keyboard focus is.
void RunOnX()
{
    QWidget owner;
    ASSERT_TRUE(ShowActive(owner));
    Dialog modal(&owner);
    modal.resize(618, 546);
    int result = -1;
    QString typed;
    bool hadKeyboard = false;
    QTimer::singleShot(0, &modal, [&] {
        // The operator presses Archive in the active search window.
        EXPECT_TRUE(PumpUntil([&] { return modal.isActiveWindow(); }));
        CPasswordDlg prompt(&owner, 255);
        QPointer<CPasswordDlg> alive(&prompt);
        QTimer::singleShot(0, &prompt, [&] {
            // The prompt's activation is the event waited for; the bound
            // only ends a run whose keyboard never came.
            hadKeyboard = PumpUntil(
                [&] {
                    return prompt.isActiveWindow() && QApplication::focusWidget() == &prompt.m_editPassword;
                },
                std::chrono::seconds(60));
            TypeWhereTheKeyboardIs("4321", alive);
        });
        result = prompt.DoModal();
        typed = prompt.m_strPassword;
        modal.EndDialog(2);
    });
    modal.DoModal();
    EXPECT_TRUE(hadKeyboard);
    EXPECT_EQ(result, CPromptDlg::kIdOk);
    EXPECT_EQ(typed, QStringLiteral("4321"));
}

} // namespace

// The window the prompt was opened from takes the keyboard after the prompt
// had it (a late activation of its own, in whatever order the window system
// delivers them): the prompt, which blocks it, takes the keyboard back, and
// the password typed next reaches the prompt's edit box. On the offscreen
// platform, which hands the keyboard to any window that asks.
TEST(PromptFocus, PromptTakesTheKeyboardBackFromAWindowItBlocks)
{
    QWidget owner;
    ASSERT_TRUE(ShowActive(owner));
    Dialog modal(&owner);
    modal.resize(618, 546);
    std::vector<QWindow*> focusSeen;
    int result = -1;
    QString typed;
    bool hadKeyboard = false, modalHadIt = false, tookItBack = false;
    QTimer::singleShot(0, &modal, [&] {
        EXPECT_TRUE(PumpUntil([&] { return modal.isActiveWindow(); }));
        CPasswordDlg prompt(&owner, 255);
        QPointer<CPasswordDlg> alive(&prompt);
        QTimer::singleShot(0, &prompt, [&] {
            hadKeyboard = PumpUntil([&] { return prompt.isActiveWindow(); }, std::chrono::seconds(60));
            const QMetaObject::Connection watch = QObject::connect(
                qApp, &QGuiApplication::focusWindowChanged, [&](QWindow* w) { focusSeen.push_back(w); });
            // The blocked window's own activation comes late.
            modal.windowHandle()->requestActivate();
            modalHadIt = PumpUntil([&] {
                return std::find(focusSeen.begin(), focusSeen.end(), modal.windowHandle()) != focusSeen.end();
            });
            tookItBack = PumpUntil(
                [&] {
                    return modalHadIt && prompt.isActiveWindow() &&
                           QApplication::focusWidget() == &prompt.m_editPassword;
                },
                std::chrono::seconds(60));
            QObject::disconnect(watch);
            TypeWhereTheKeyboardIs("8642", alive);
        });
        result = prompt.DoModal();
        typed = prompt.m_strPassword;
        modal.EndDialog(2);
    });
    modal.DoModal();
    EXPECT_TRUE(hadKeyboard);
    EXPECT_TRUE(modalHadIt) << "the blocked window never took the keyboard: nothing was tried";
    EXPECT_TRUE(tookItBack) << "the keyboard stayed with the window the prompt blocks";
    EXPECT_EQ(result, CPromptDlg::kIdOk);
    EXPECT_EQ(typed, QStringLiteral("8642"));
}

TEST(PromptFocus, ArchivePasswordPromptOverAModalWindowTakesTheKeyboard)
{
    if (privatex::InChild(kChildMarker)) {
        RunOnX();
        return;
    }
    const privatex::XRunResult run = privatex::RunTestOnPrivateX(kTestName, kChildMarker, false);
    if (run.result == privatex::XRun::NoServer)
        GTEST_SKIP() << run.output << " (tools/deps.sh installs it)";
    EXPECT_EQ(run.result, privatex::XRun::Passed) << run.output;
}
