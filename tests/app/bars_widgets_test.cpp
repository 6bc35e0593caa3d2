// The transfer bar and the split bar as windows: layout, progress, Stop,
// snapping while moved, the split bar's show and auto-hide timers, its
// buttons, and offscreen renders of both.
#include "app/SplitBar.h"
#include "app/TransferBar.h"

#include "../WidgetInput.h"
#include "SkinBundle.h"
#include "SplitGridStandIn.h"
#include "platform/ResourceLibrary.h"
#include "ui/UiMessages.h"

#include <QCursor>
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

class FakeMain : public ITransferBarHost
{
public:
    bool TransferGridRect(BarRect* rect) override
    {
        if (!hasGrid)
            return false;
        *rect = grid;
        return true;
    }
    void TransferStop() override { ++stops; }

    QPointF TransferBarPlace() override { return place; }
    void TransferBarPlaced(QPointF wanted) override { place = wanted; }

    bool hasGrid = true;
    // Within the offscreen platform's screen (800 x 600).
    BarRect grid{20, 100, 780, 560};
    int stops = 0;
    QPointF place{0.5, 0.5};
};

// The video grid's side of the split bar.
using FakeGrid = SplitGridStandIn;

class BarsTest : public testing::Test
{
protected:
    void SetUp() override { UseBundle(); }
};

TEST_F(BarsTest, TransferBarLayoutAndProgress)
{
    FakeMain main;
    CTransferBarDlg bar(&main, nullptr);
    bar.Start(2048);
    EXPECT_TRUE(bar.isVisible());
    EXPECT_EQ(bar.size(), QSize(354, 40));
    EXPECT_EQ(bar.m_btnStop.geometry(), QRect(320, 6, 28, 28));
    EXPECT_EQ(bar.m_progress.geometry().topLeft(), QPoint(20, 11));
    EXPECT_EQ(bar.m_progress.width(), 280);
    EXPECT_EQ(bar.m_progress.m_nLower, 0);
    EXPECT_EQ(bar.m_progress.m_nUpper, 2048);
    bar.SetProgress(512);
    EXPECT_EQ(bar.m_progress.m_strText, "25.0 %");
}

// The size a download starts with is the recorder's estimate (or, answered
// late, another range's): while the download goes on the bar never reads
// 100 %, nor draws its fill to the end, however much comes.
TEST_F(BarsTest, TransferBarNeverClaimsTheEndWhileTheDownloadGoesOn)
{
    FakeMain main;
    CTransferBarDlg bar(&main, nullptr);
    bar.Start(2048);
    const struct
    {
        unsigned writtenKB;
        const char* text;
    } cases[] = {
        {0, "0.0 %"},
        {512, "25.0 %"},
        {2045, "99.9 %"},
        {2047, "99.9 %"}, // 99.95 %: not rounded up to the end
        {2048, "99.9 %"}, // all that was announced, and the end not yet told
        // Past the size: what was written, and that it is more than announced.
        {2049, "2.0 MB: more than the 2.0 MB announced"},
        {5000, "4.9 MB: more than the 2.0 MB announced"},
        {100u << 20, "102400.0 MB: more than the 2.0 MB announced"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.writtenKB);
        bar.SetProgress(c.writtenKB);
        EXPECT_EQ(bar.m_progress.ShownText(), c.text);
        EXPECT_LT(bar.m_progress.m_nPos, bar.m_progress.m_nUpper) << "the fill drawn to the end";
    }
    // Named, the line keeps what it says of the size.
    bar.m_strName = QStringLiteral("yard");
    bar.SetProgress(5000);
    EXPECT_EQ(bar.m_progress.ShownText(), "yard: 4.9 MB: more than the 2.0 MB announced");
    // Sizes past what the bar's range holds are measured all the same.
    bar.Start(0xFFFFFFFFu);
    bar.SetProgress(0xFFFFFFFEu);
    EXPECT_EQ(bar.m_progress.ShownText(), "yard: 99.9 %");
}

// A size of 0 KB: the bar shows and closes normally; whatever comes is more
// than was announced, and the bar says so rather than stay at 0 %.
TEST_F(BarsTest, TransferOfZeroKByteShowsAndCloses)
{
    FakeMain main;
    auto* bar = new CTransferBarDlg(&main, nullptr);
    bar->Start(0);
    EXPECT_TRUE(bar->isVisible());
    bar->SetProgress(0);
    EXPECT_EQ(bar->m_progress.ShownText(), "0.0 %");
    bar->SetProgress(17);
    EXPECT_EQ(bar->m_progress.m_nPos, 0);
    EXPECT_EQ(bar->m_progress.ShownText(), "17 KB: more than the 0 KB announced");
    bar->SetProgress(3000);
    EXPECT_EQ(bar->m_progress.ShownText(), "2.9 MB: more than the 0 KB announced");
    EXPECT_FALSE(bar->grab().isNull()); // paints without trouble
    delete bar;
}

namespace {

// The columns of `image` holding the bar's text: pixels of its colour
// (0xFEFE, a yellow no track bitmap holds), drawn smoothed, so near it.
std::pair<int, int> TextColumns(const QImage& image)
{
    int left = image.width(), right = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qRed(p) > 150 && qGreen(p) > 150 && qBlue(p) < 90 && qRed(p) - qBlue(p) > 110) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    return {left, right};
}

} // namespace

// Every line the bar can show, under a short name, a long one and none: the
// state and the amount stay whole (a long name gives way in its middle) and
// the painted text stays on the track, off its caps and the bar's frame.
TEST_F(BarsTest, TheBarsLineStaysOnItsTrackWhole)
{
    FakeMain main;
    CTransferBarDlg bar(&main, nullptr);
    bar.Start(2048);
    const QString names[] = {QString(), QStringLiteral("ck10a"),
                             QStringLiteral("warehouse-north-loading-bay-the-whole-night-shift-2025")};
    const struct
    {
        const char* name;
        QString state; // what the writer's state says, or empty
        unsigned writtenKB;
        QString shown; // the part the line keeps whole
    } states[] = {
        {"percent", QString(), 512, QStringLiteral("25.0 %")},
        {"past the size", QString(), 11111111, QStringLiteral("10850.7 MB: more than the 2.0 MB announced")},
        {"disk", CTransferBarDlg::WaitingText(11219763), 512,
         QStringLiteral("Waiting for the disk... 10.7 MB left")},
        {"a big rest", CTransferBarDlg::WaitingText(std::uint64_t{98765} << 20), 512,
         QStringLiteral("Waiting for the disk... 98765.0 MB left")},
        {"closing", QStringLiteral("Closing the file set..."), 512,
         QStringLiteral("Closing the file set...")},
        {"the last download", QStringLiteral("waiting for the last download to end"), 0,
         QStringLiteral("waiting for the last download to end")},
    };
    CSkinProgress& track = bar.m_progress;
    const int cap = track.m_bmBack.width() / track.m_nFrames;
    ASSERT_GT(cap, 0) << "no track bitmap";
    for (const QString& name : names)
        for (const auto& st : states) {
            SCOPED_TRACE(st.name + (" under \"" + name.toStdString() + "\""));
            bar.m_strName = name;
            bar.m_strState = st.state;
            bar.SetProgress(st.writtenKB);
            if (name.isEmpty())
                track.SetStateText(st.state);
            const QString line = track.ShownText();
            EXPECT_TRUE(line.endsWith(st.shown)) << line.toStdString();
            if (!name.isEmpty()) {
                EXPECT_TRUE(line.startsWith(name.left(2))) << line.toStdString();
                EXPECT_TRUE(line.contains(name) || line.contains(QChar(0x2026))) << line.toStdString();
            }
            const auto [left, right] = TextColumns(track.grab().toImage());
            ASSERT_LE(left, right) << "no text painted";
            EXPECT_GE(left, cap) << line.toStdString();
            EXPECT_LT(right, track.width() - cap) << line.toStdString();
        }
}

TEST_F(BarsTest, TransferBarStopAndSnapping)
{
    FakeMain main;
    CTransferBarDlg bar(&main, nullptr);
    bar.Start(100);
    ASSERT_TRUE(PressControl(bar.m_btnStop));
    QCoreApplication::processEvents();
    EXPECT_EQ(main.stops, 1);

    EXPECT_EQ(bar.MoveBar(QPoint(39, 400)), QPoint(20, 400));
    EXPECT_EQ(bar.pos(), QPoint(20, 400));
    EXPECT_EQ(bar.MoveBar(QPoint(2000, 400)), QPoint(426, 400));
    EXPECT_EQ(bar.pos(), QPoint(426, 400));
    // The next download's bar stands where the operator put this one.
    CTransferBarDlg next(&main, nullptr);
    next.Start(100);
    EXPECT_EQ(next.pos(), QPoint(426, 400));
    // Without a grid the bar goes where it is moved.
    main.hasGrid = false;
    EXPECT_EQ(bar.MoveBar(QPoint(2000, 400)), QPoint(2000, 400));
}

namespace {

void Pump()
{
    for (int i = 0; i < 4; ++i)
        QCoreApplication::processEvents();
}

} // namespace

// A window opened over the grid that shows nothing where the bar stands
// leaves it there; a page of it that comes later (the recorder's answer)
// moves it by the least distance the moment it is shown, and it comes back
// when the page goes; a move of the page within its window is looked at
// too. Each is looked at once its events have been handled.
TEST_F(BarsTest, TransferBarLooksAgainWhenAWindowShowsAPageLater)
{
    FakeMain host;
    QWidget main;
    main.setGeometry(0, 60, 800, 540);
    main.show();
    CTransferBarDlg bar(&host, &main);
    bar.Start(100);
    Pump();
    const QPoint middle(20 + (760 - 354) / 2, 100 + (460 - 40) / 2); // (223, 310)
    ASSERT_EQ(bar.pos(), middle);

    // A window that says what it shows: its children, each whole.
    struct PagedWindow : Wnd
    {
        using Wnd::Wnd;
        std::vector<QRect> PartsShown() const override { return ChildrenAndLines({}); }
    } over(&main, Qt::Window);
    over.setGeometry(150, 150, 500, 400);
    QWidget tabs(&over);
    tabs.setGeometry(0, 0, 500, 30); // over.y 150 ... 180: clear of the bar
    over.show();
    Pump();
    EXPECT_EQ(bar.pos(), middle) << "moved for a window it covers nothing of";

    // The page comes later, under the bar: 200 ... 499 x 290 ... 389 on the
    // screen. The nearest place clear of it is above it.
    QWidget page(&over);
    page.setGeometry(50, 140, 300, 100);
    page.show();
    Pump();
    EXPECT_EQ(bar.pos(), QPoint(223, 250)) << "not moved off the page that came";
    // The page shrinks to 290 ... 339: below it is nearer now.
    page.resize(300, 50);
    Pump();
    EXPECT_EQ(bar.pos(), QPoint(223, 340));
    // Moved down in its window, out from under the bar's place.
    page.move(50, 250);
    Pump();
    EXPECT_EQ(bar.pos(), middle) << "not back once the page left its place";
    page.move(50, 140);
    Pump();
    EXPECT_EQ(bar.pos(), QPoint(223, 340));
    page.hide();
    Pump();
    EXPECT_EQ(bar.pos(), middle) << "not back once the page was hidden";
}

TEST_F(BarsTest, SplitBarShowsThenHidesByItsTimers)
{
    FakeGrid grid;
    auto* bar = new CSplitSelectDlg(&grid);
    bar->Create();
    bar->resize(350, 44);
    bar->PopupAt(0, 0, 1280, 1024, 150);
    EXPECT_TRUE(bar->isWindow());
    EXPECT_EQ(bar->parentWidget(), &grid);
    EXPECT_EQ(bar->pos(), QPoint(465, 980));
    EXPECT_FALSE(bar->isVisible());
    EXPECT_TRUE(bar->HasTimer(CSplitSelectDlg::kTimerFirstShow));

    // First show, 100 ms after creation: shown, and the 4 s hide runs.
    bar->OnTimer(CSplitSelectDlg::kTimerFirstShow);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_FALSE(bar->HasTimer(CSplitSelectDlg::kTimerFirstShow));
    EXPECT_TRUE(bar->HasTimer(CSplitSelectDlg::kTimerAutoHide));

    bar->OnTimer(CSplitSelectDlg::kTimerAutoHide);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_FALSE(bar->HasTimer(CSplitSelectDlg::kTimerAutoHide));

    // Shown again on request, hidden on request.
    bar->ShowAutoHide(1);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_TRUE(bar->HasTimer(CSplitSelectDlg::kTimerAutoHide));
    bar->ShowAutoHide(1); // while visible: the period starts again
    EXPECT_TRUE(bar->HasTimer(CSplitSelectDlg::kTimerAutoHide));
    bar->ShowAutoHide(0);
    EXPECT_FALSE(bar->isVisible());

    // The pointer resting on the bar, on its way to a button: the period
    // ends and starts again, however often; once the pointer has left it,
    // the next end hides the bar.
    bar->ShowAutoHide(1);
    QCursor::setPos(bar->mapToGlobal(bar->Button(CSplitSelectDlg::kEscButton).geometry().center()));
    for (int period = 0; period < 3; ++period) {
        bar->OnTimer(CSplitSelectDlg::kTimerAutoHide);
        EXPECT_TRUE(bar->isVisible()) << period;
        EXPECT_TRUE(bar->HasTimer(CSplitSelectDlg::kTimerAutoHide)) << period;
    }
    QCursor::setPos(bar->mapToGlobal(QPoint(bar->width() / 2, -40)));
    bar->OnTimer(CSplitSelectDlg::kTimerAutoHide);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_FALSE(bar->HasTimer(CSplitSelectDlg::kTimerAutoHide));
    delete bar;
}

TEST_F(BarsTest, SplitBarButtonsTellTheGrid)
{
    FakeGrid grid;
    CSplitSelectDlg bar(&grid);
    bar.Create();
    for (int i = 0; i < 10; ++i) {
        const int id = 400 + i;
        EXPECT_EQ(bar.Button(id).GetDlgCtrlID(), id);
        EXPECT_EQ(bar.Button(id).geometry(), QRect(4 + 34 * i, 4, 34, 34)) << id;
    }
    // Member order is the reverse of the ids.
    EXPECT_EQ(bar.m_btnSplit[0].GetDlgCtrlID(), 409);
    EXPECT_EQ(bar.m_btnSplit[9].GetDlgCtrlID(), 400);

    // Popped up over the full-screen grid and shown, as the grid shows it.
    bar.resize(350, 44);
    bar.PopupAt(0, 0, 1280, 1024, 150);
    bar.ShowAutoHide(1);
    for (int id : {401, 409, 400})
        ASSERT_TRUE(PressControl(bar.Button(id)));
    bar.OnSplitButton(410); // not a button of the bar
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(grid.selected, (std::vector<int>{401, 409, 400}));
}

// Esc makes the grid destroy the bar; the bar's click handling must be over by then.
TEST_F(BarsTest, GridMayDeleteTheBarOnItsSelection)
{
    struct DeletingGrid : Wnd
    {
        CSplitSelectDlg* bar = nullptr;
        LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override
        {
            if (msg == WM_SPLIT_SELECT && wParam == 409) {
                delete bar;
                bar = nullptr;
            }
            return Wnd::WindowProc(msg, wParam, lParam);
        }
    } grid;
    grid.bar = new CSplitSelectDlg(&grid);
    grid.bar->Create();
    grid.bar->resize(350, 44);
    grid.bar->PopupAt(0, 0, 1280, 1024, 150);
    grid.bar->ShowAutoHide(1);
    ASSERT_TRUE(PressControl(grid.bar->Button(409)));
    EXPECT_NE(grid.bar, nullptr);
    QCoreApplication::processEvents();
    EXPECT_EQ(grid.bar, nullptr);
}

TEST_F(BarsTest, RenderToPng)
{
    FakeMain main;
    CTransferBarDlg transfer(&main, nullptr);
    transfer.Start(4096);
    transfer.SetProgress(1536);
    EXPECT_TRUE(transfer.grab().toImage().save(RenderDir() + "/transfer_bar.png"));

    FakeGrid grid;
    CSplitSelectDlg split(&grid);
    split.Create();
    split.resize(350, 44);
    split.Button(401).SetState(1); // the chosen layout
    EXPECT_TRUE(split.grab().toImage().save(RenderDir() + "/split_bar.png"));
}

} // namespace
