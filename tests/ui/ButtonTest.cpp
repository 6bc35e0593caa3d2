// The skinned buttons: their state tables, the frames and captions they draw,
// and what they tell their parent.
#include "TestSupport.h"

#include "ui/SkinButton.h"
#include "ui/UiMessages.h"

#include <QTest>
#include <gtest/gtest.h>
#include <memory>

using namespace uitest;

namespace {

// Each test gets a fresh TestBundle and a RecordingWnd that is the parent of every button it
// makes; the tests check the messages the buttons sent by reading the parent's log.
class ButtonTest : public ::testing::Test
{
protected:
    TestBundle bundle;
    RecordingWnd parent;
};

// Steps that drive a button, as a tiny script.
enum class Step
{
    Hover,
    Leave,
    Set0,
    Set1,
    Set3,
    Set4,
    Set9,
    Disable,
    Enable
};

// Applies the steps to one button in order. Hover moves the pointer to (5, 5), which lies inside
// the 20 x 10 size the callers give the button. Leave sends the pointer away again. Each SetN
// calls SetState with that number, including 9, which is outside the strip's frames 0-7.
void RunSteps(CSkinButton& b, const std::vector<Step>& steps)
{
    for (Step s : steps) {
        switch (s) {
        case Step::Hover:
            Move(&b, QPoint(5, 5));
            break;
        case Step::Leave:
            Leave(&b);
            break;
        case Step::Set0:
            b.SetState(0);
            break;
        case Step::Set1:
            b.SetState(1);
            break;
        case Step::Set3:
            b.SetState(3);
            break;
        case Step::Set4:
            b.SetState(4);
            break;
        case Step::Set9:
            b.SetState(9);
            break;
        case Step::Disable:
            b.Enable(false);
            break;
        case Step::Enable:
            b.Enable(true);
            break;
        }
    }
}

// One row of the state table: after the same steps, the m_nState each of the four buttons is
// expected to hold.
struct StateCase
{
    const char* name;
    std::vector<Step> steps;
    int picture;      // CSkinButton
    int text;         // CSkinTextButton
    int calendar;     // CCalendarButton without recordings
    int calendarData; // CCalendarButton with m_bHasData 1
};

} // namespace

TEST_F(ButtonTest, StateTablesOfTheThreePictureButtons)
{
    using S = Step;
    // Reading a row: "second set hover" runs SetState(4) then a hover, and only the picture button
    // moves on, to 6 (4 + 2); text and calendar buttons stay at 4. "selected ignores hover"
    // differs only for the calendar with data, which goes from 1 to 2.
    const std::vector<StateCase> cases = {
        {"fresh", {}, 0, 0, 0, 0},
        {"hover from normal", {S::Hover}, 2, 2, 0, 0},
        {"hover then leave", {S::Hover, S::Leave}, 0, 0, 0, 0},
        {"selected ignores hover", {S::Set1, S::Hover}, 1, 1, 1, 2},
        {"selected hover leave", {S::Set1, S::Hover, S::Leave}, 1, 1, 1, 1},
        {"second set hover", {S::Set4, S::Hover}, 6, 4, 4, 4},
        {"second set leave", {S::Set4, S::Hover, S::Leave}, 4, 4, 4, 4},
        {"disabled look", {S::Disable}, 3, 3, 3, 3},
        {"disabled ignores SetState", {S::Disable, S::Set1}, 3, 3, 3, 3},
        {"disabled ignores hover", {S::Disable, S::Hover}, 3, 3, 3, 3},
        {"enable returns to 0", {S::Set1, S::Disable, S::Enable}, 0, 0, 0, 0},
        {"SetState after enable", {S::Disable, S::Enable, S::Set1}, 1, 1, 1, 1},
        {"state 3 ignores hover", {S::Set3, S::Hover}, 3, 3, 3, 3},
    };
    for (const StateCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh buttons for every case, so no state from the previous case's steps carries over.
        CSkinButton pic(&parent);
        CSkinTextButton text(&parent);
        CCalendarButton cal(&parent);
        CCalendarButton calData(&parent);
        // Set before the steps run, because the hover rows expect a different state for this
        // button than for the calendar without data.
        calData.m_bHasData = 1;
        for (CSkinButton* b : {static_cast<CSkinButton*>(&pic), static_cast<CSkinButton*>(&text),
                               static_cast<CSkinButton*>(&cal), static_cast<CSkinButton*>(&calData)}) {
            // Sized so the Hover step's point (5, 5) falls inside each button.
            b->resize(20, 10);
            RunSteps(*b, c.steps);
        }
        EXPECT_EQ(pic.m_nState, c.picture);
        EXPECT_EQ(text.m_nState, c.text);
        EXPECT_EQ(cal.m_nState, c.calendar);
        EXPECT_EQ(calData.m_nState, c.calendarData);
    }
}

TEST_F(ButtonTest, EachStateDrawsItsFrameOfTheStrip)
{
    CSkinButton b(&parent);
    // The eight-frame strip is 160 pixels wide, so each frame is 20 pixels and state n is drawn
    // from x = 20n.
    ASSERT_TRUE(b.SetBitmap(ids::kStrip8));
    EXPECT_EQ(b.size(), QSize(160, 10)); // the whole strip until the owner sizes it
    b.resize(20, 10);
    for (int state = 0; state <= 7; ++state) {
        b.SetState(state);
        // (10, 5) is the middle of the 20 x 10 button, well inside whichever frame is drawn.
        EXPECT_EQ(Pixel(Render(&b), 10, 5), FrameColour(state)) << "state " << state;
    }
    b.SetState(9);
    EXPECT_EQ(Pixel(Render(&b), 10, 5), FrameColour(0)) << "a state outside 0-7 draws frame 0";

    // An id with no bitmap makes SetBitmap return false and leaves the strip empty.
    EXPECT_FALSE(b.SetBitmap(4242));
    EXPECT_TRUE(b.m_bmpStrip.isNull());
}

TEST_F(ButtonTest, PressAndReleaseReachTheParentBeforeTheClick)
{
    CSkinButton b(&parent);
    b.SetDlgCtrlID(421);
    b.resize(20, 10);
    // The button's handle id goes in wParam of the press messages and in lParam of the click.
    const auto h = static_cast<WPARAM>(b.Handle().Id());

    Press(&b, QPoint(5, 5));
    // (6, 6) is still inside the 20 x 10 button, so the release counts as a click even though the
    // pointer moved.
    Release(&b, QPoint(6, 6));
    // Press gives WM_BUTTON_UPDOWN with lParam 0 and release gives lParam 1. Only after these does
    // WM_COMMAND follow, with the control id 421 and BN_CLICKED packed into wParam.
    const std::vector<Msg> expected = {
        {WM_BUTTON_UPDOWN, h, 0},
        {WM_BUTTON_UPDOWN, h, 1},
        {WM_COMMAND, MakeCommandWParam(421, BN_CLICKED), static_cast<LPARAM>(h)},
    };
    EXPECT_EQ(parent.log, expected);

    // Released outside: both halves of the press, no click.
    parent.log.clear();
    Press(&b, QPoint(5, 5));
    // x = 50 lies beyond the button's width of 20.
    Release(&b, QPoint(50, 5));
    EXPECT_EQ(parent.Of(WM_BUTTON_UPDOWN).size(), 2u);
    EXPECT_TRUE(parent.Of(WM_COMMAND).empty());

    // Disabled: nothing at all.
    parent.log.clear();
    // The flag is cleared directly instead of through Enable, so only the mouse handling's check
    // of it is tested.
    b.m_bEnabled = false;
    Press(&b, QPoint(5, 5));
    Release(&b, QPoint(5, 5));
    EXPECT_TRUE(parent.log.empty());
}

TEST_F(ButtonTest, TextAndCalendarButtonsOnlyClick)
{
    CSkinTextButton text(&parent);
    text.SetDlgCtrlID(1);
    CCalendarButton cal(&parent);
    cal.SetDlgCtrlID(700);
    for (CSkinButton* b : {static_cast<CSkinButton*>(&text), static_cast<CSkinButton*>(&cal)}) {
        b->resize(40, 20);
        // The same point for press and release, inside the 40 x 20 size.
        Press(b, QPoint(7, 9));
        Release(b, QPoint(7, 9));
    }
    const std::vector<Msg> expected = {
        {WM_COMMAND, MakeCommandWParam(1, BN_CLICKED), static_cast<LPARAM>(text.Handle().Id())},
        {WM_COMMAND, MakeCommandWParam(700, BN_CLICKED), static_cast<LPARAM>(cal.Handle().Id())},
    };
    EXPECT_EQ(parent.log, expected);
    // The text button keeps the point of the last click for its owner to read.
    EXPECT_EQ(text.m_ptClick, QPoint(7, 9));
}

TEST_F(ButtonTest, SpaceClicksAFocusedButton)
{
    CSkinButton b(&parent);
    b.SetDlgCtrlID(5);
    b.resize(20, 10);
    // A space key click sends exactly one WM_COMMAND and neither half of WM_BUTTON_UPDOWN, which
    // only the mouse sends.
    QTest::keyClick(&b, Qt::Key_Space);
    ASSERT_EQ(parent.Of(WM_COMMAND).size(), 1u);
    EXPECT_TRUE(parent.Of(WM_BUTTON_UPDOWN).empty());
}

// The keyboard leaves the button between press and release. Its window
// losing the keyboard for a moment (without a window manager, a window shown
// or closed elsewhere takes it and gives it back) does not lose the mouse's
// click; the keyboard going to another control, or the space bar's press,
// ends the press.
TEST_F(ButtonTest, APressEndsWithTheKeyboardOnlyWhenItWasNotTheMouses)
{
    // clicked is whether the release that follows the focus loss still produces one WM_COMMAND.
    struct Case
    {
        const char* name;
        bool mouse; // pressed with the mouse, else with the space bar
        Qt::FocusReason reason;
        bool clicked;
    };
    const Case cases[] = {
        {"mouse, its window loses the keyboard", true, Qt::ActiveWindowFocusReason, true},
        {"mouse, Tab to another control", true, Qt::TabFocusReason, false},
        {"mouse, another control takes the keyboard", true, Qt::OtherFocusReason, false},
        {"space bar, its window loses the keyboard", false, Qt::ActiveWindowFocusReason, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        parent.log.clear();
        CSkinButton b(&parent);
        b.SetDlgCtrlID(6);
        b.resize(20, 10);
        if (c.mouse)
            Press(&b, QPoint(5, 5));
        else
            QTest::keyPress(&b, Qt::Key_Space);
        // Sent straight to the button between press and release, with the case's reason, so no
        // real focus change is needed.
        QFocusEvent out(QEvent::FocusOut, c.reason);
        QApplication::sendEvent(&b, &out);
        if (c.mouse)
            Release(&b, QPoint(5, 5));
        else
            QTest::keyRelease(&b, Qt::Key_Space);
        EXPECT_EQ(parent.Of(WM_COMMAND).size(), c.clicked ? 1u : 0u);
    }
}

TEST_F(ButtonTest, TextButtonCaptionFollowsMarginAndCentring)
{
    CSkinTextButton b(&parent);
    ASSERT_TRUE(b.SetBitmap(ids::kStrip4));
    b.resize(160, 26);
    b.SetFont(9, 0, 700, "Arial Bold");
    // All four state colours are white, so the caption is the only ink that firstInk looks for.
    const COLORREF white[4] = {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF};
    std::copy(std::begin(white), std::end(white), b.m_crText);

    // Scans column by column from the left and returns the first x where a pixel's green is above
    // 0x80, or -1 when no pixel is.
    auto firstInk = [](const QImage& img) {
        for (int x = 0; x < img.width(); ++x)
            for (int y = 0; y < img.height(); ++y)
                if (qGreen(img.pixel(x, y)) > 0x80)
                    return x;
        return -1;
    };
    // With margin 34 and no centring, the ink starts at 34 or a few pixels later, allowing for the
    // glyph's own side bearing.
    b.SetText(34, "Wg", false);
    const int left = firstInk(Render(&b));
    EXPECT_GE(left, 34);
    EXPECT_LE(left, 37);

    // Centred on the 160-pixel width, a short caption begins roughly a third of the way in, hence
    // 60-80.
    b.SetText(0, "Wg", true);
    const int centred = firstInk(Render(&b));
    EXPECT_GT(centred, 60);
    EXPECT_LT(centred, 80);

    // Each of states 0-3 has its colour; other states take state 0's.
    b.m_crText[3] = 0x0000FF;
    // A long caption makes sure row 13, the middle of the 26-pixel height, crosses ink.
    b.SetText(0, "WWWWWWWW", true);
    // Disabling puts the button in state 3, so the caption takes m_crText[3]. COLORREF stores
    // 0x00BBGGRR, so 0x0000FF is red, which the scan below looks for.
    b.Enable(false);
    const QImage disabled = Render(&b);
    bool red = false;
    for (int x = 0; x < disabled.width(); ++x)
        red = red || (qRed(disabled.pixel(x, 13)) > 0xC0 && qGreen(disabled.pixel(x, 13)) < 0x60);
    EXPECT_TRUE(red);
}

TEST_F(ButtonTest, CalendarDotsShowOnlyOnDaysWithRecordings)
{
    CCalendarButton cal(&parent);
    ASSERT_TRUE(cal.SetBitmap(ids::kStrip4));
    cal.resize(160, 26);
    // Marks 0 and 2 are set and mark 1 is not. Without m_bHasData no dot is drawn, which the
    // background at (11, 21) shows.
    cal.m_bMark[0] = cal.m_bMark[2] = 1;
    const QRgb back = FrameColour(0);
    EXPECT_EQ(Pixel(Render(&cal), 11, 21), back);
    EXPECT_EQ(cal.cursor().shape(), Qt::ArrowCursor);

    cal.m_bHasData = 1;
    const QImage img = Render(&cal);
    // With data the dots appear: mark 0's dot at x 11 and mark 2's at x 31. The slot at x 21 stays
    // background because mark 1 is unset.
    EXPECT_EQ(Pixel(img, 11, 21), 0xffff0000u); // red
    EXPECT_EQ(Pixel(img, 21, 21), back);        // no green flag
    EXPECT_EQ(Pixel(img, 31, 21), 0xff0000ffu); // blue
    // Only with data does the pointer over the button become a pointing hand.
    Move(&cal, QPoint(3, 3));
    EXPECT_EQ(cal.cursor().shape(), Qt::PointingHandCursor);

    // States 1 and 2 share frame 1.
    cal.SetState(1);
    EXPECT_EQ(Pixel(Render(&cal), 2, 2), FrameColour(1));
    // Hover turns the selected state 1 into 2, yet the drawn frame stays frame 1.
    Move(&cal, QPoint(3, 3));
    EXPECT_EQ(cal.m_nState, 2);
    EXPECT_EQ(Pixel(Render(&cal), 2, 2), FrameColour(1));
}

TEST_F(ButtonTest, CursorsFollowTheEnabledState)
{
    CSkinButton b(&parent);
    // An enabled picture button shows the pointing hand, a disabled one the forbidden sign. The
    // text button keeps the arrow.
    EXPECT_EQ(b.cursor().shape(), Qt::PointingHandCursor);
    b.Enable(false);
    EXPECT_EQ(b.cursor().shape(), Qt::ForbiddenCursor);
    CSkinTextButton t(&parent);
    EXPECT_EQ(t.cursor().shape(), Qt::ArrowCursor);
}
