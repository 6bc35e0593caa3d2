// The skinned label and the report list.
#include "TestSupport.h"

#include "ui/SkinLabel.h"
#include "ui/SkinListCtrl.h"
#include "ui/UiMessages.h"

#include <QFontMetrics>
#include <QTest>
#include <gtest/gtest.h>

using namespace uitest;

TEST(SkinLabel, HoverBitmapsShortenTheBodyByTheEndPiece)
{
    TestBundle bundle;
    RecordingWnd parent;
    CSkinLabel label(&parent);
    // The end piece is loaded into slot 1 and the body into slot 0.
    ASSERT_TRUE(label.SetBitmap(1, ids::kLabelEnd));
    ASSERT_TRUE(label.SetBitmap(0, ids::kLabelBody));
    label.resize(100, 12);
    label.SetStyle(0x00FF00, 0x783C3C, 0, 1, true, 9, "Arial Bold");

    QImage img = Render(&label);
    // While the pointer is away, the body covers even x = 95 near the right edge.
    EXPECT_EQ(Pixel(img, 95, 1), kLabelBodyColour) << "away: the body over all 100 pixels";
    Move(&label, QPoint(10, 5));
    EXPECT_EQ(label.m_bHover, 1);
    img = Render(&label);
    EXPECT_EQ(Pixel(img, 90, 1), kLabelBodyColour);
    // While hovered, the body stops at x = 90 and the end piece fills the last nine columns,
    // 91-99.
    EXPECT_EQ(Pixel(img, 91, 1), kLabelEndColour);
    EXPECT_EQ(Pixel(img, 99, 1), kLabelEndColour);
    Leave(&label);
    EXPECT_EQ(label.m_bHover, 0);

    // Without the hover-bitmap flag the body stays whole.
    label.m_bHoverBitmaps = 0;
    Move(&label, QPoint(10, 5));
    EXPECT_EQ(Pixel(Render(&label), 95, 1), kLabelBodyColour);
}

TEST(SkinLabel, StyleKeepsTheBoldFaceWhateverItIsTold)
{
    CSkinLabel label;
    label.SetLabelStyle(0x111111, 0x222222, 0, 0, false, 11, "Courier");
    // Whatever face and weight are passed, the font comes out as bold Liberation Sans.
    EXPECT_EQ(label.m_font.family(), "Liberation Sans");
    EXPECT_EQ(label.m_font.weight(), QFont::Bold);
    EXPECT_EQ(label.m_font.pixelSize(), 15); // int(11 x 1.33 + 0.5)
    // The stored height is the pixel size negated.
    EXPECT_EQ(label.m_nFontHeight, -15);
    EXPECT_EQ(label.m_crHover, 0x111111u);
    EXPECT_EQ(label.m_crText, 0x222222u);
}

// A text with a line feed: one row by default (the feed shows as a blank),
// a row each with the multi-line style.
TEST(SkinLabel, MultiLineShowsEachRowOnItsOwn)
{
    CSkinLabel label;
    label.SetLabelStyle(0xFFFFFF, 0xFFFFFF, 0, 0, true, 9, "Arial Bold");
    label.SetBkColor(0x000000);
    // Three line spacings tall, so two rows of text fit with room to spare.
    label.resize(200, 3 * QFontMetrics(label.m_font).lineSpacing());
    label.SetText(QStringLiteral("WWWW\nWWWW"));
    // The bands of pixel rows that show text, top to bottom.
    const auto bands = [&label] {
        const QImage img = Render(&label);
        int count = 0;
        bool inBand = false;
        for (int y = 0; y < img.height(); ++y) {
            bool inked = false;
            for (int x = 0; x < img.width() && !inked; ++x)
                inked = qGray(img.pixel(x, y)) > 128;
            count += inked && !inBand ? 1 : 0;
            inBand = inked;
        }
        return count;
    };
    EXPECT_EQ(bands(), 1);
    label.SetMultiLine(true);
    EXPECT_EQ(bands(), 2);
}

TEST(SkinLabel, ClicksKeepThePointAndTellTheParent)
{
    RecordingWnd parent;
    CSkinLabel label(&parent);
    label.SetDlgCtrlID(601);
    label.resize(80, 17);
    // The click at (23, 4) falls inside the 80 x 17 label.
    QTest::mouseClick(&label, Qt::LeftButton, Qt::NoModifier, QPoint(23, 4));
    EXPECT_EQ(label.m_ptClick, QPoint(23, 4));
    ASSERT_EQ(parent.Of(WM_COMMAND).size(), 1u);
    // wParam packs the control id 601 with STN_CLICKED.
    EXPECT_EQ(parent.Of(WM_COMMAND)[0].wParam, MakeCommandWParam(601, STN_CLICKED));

    // Without the notify style the mouse goes through to the window behind.
    label.SetNotify(false);
    // With notify off, the label sets the attribute that lets mouse events pass through it.
    EXPECT_TRUE(label.testAttribute(Qt::WA_TransparentForMouseEvents));
}

namespace {

// A 300 x 120 list with five 60-pixel columns and four filled rows. SetStyle's first argument, 3,
// is the column count that ColumnsBeyondTheStyleCountStayEmpty checks against.
struct ListFixture
{
    RecordingWnd parent;
    CSkinListCtrl list{&parent};

    ListFixture()
    {
        list.setGeometry(0, 0, 300, 120);
        list.setHeaderHidden(true);
        for (int c = 0; c < 5; ++c)
            list.InsertColumn(c, QString("C%1").arg(c), 60);
        for (int r = 0; r < 4; ++r) {
            list.InsertItem(r, QString("WWW%1").arg(r));
            for (int c = 1; c < 5; ++c)
                list.SetItemText(r, c, "WWWWW");
        }
        list.SetStyle(3, 0x783C3C, true, 9, "Arial Bold");
        // Extended selection lets rows 1 and 2 be selected together.
        list.setSelectionMode(QAbstractItemView::ExtendedSelection);
    }
};

} // namespace

TEST(SkinListCtrl, OnlyTheFocusedRowLooksSelectedInAFocusedList)
{
    ListFixture f;
    // The parent is shown so the list can take the keyboard focus.
    f.parent.show();
    f.list.topLevelItem(1)->setSelected(true);
    f.list.topLevelItem(2)->setSelected(true);
    // Makes row 2 current without changing which rows are selected.
    f.list.setCurrentItem(f.list.topLevelItem(2), 0, QItemSelectionModel::NoUpdate);
    f.list.setFocus();
    // Focus arrives only once events are processed, and qWaitFor processes them while it waits.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.list.hasFocus(); }));
    EXPECT_FALSE(f.list.DrawsSelected(1));
    EXPECT_TRUE(f.list.DrawsSelected(2));

    const QImage img = f.list.viewport()->grab().toImage();
    const QRect row1 = f.list.visualItemRect(f.list.topLevelItem(1));
    const QRect row2 = f.list.visualItemRect(f.list.topLevelItem(2));
    // x = 295 is near the right edge of the 300-pixel viewport, where row text does not reach, so
    // only the row's background shows.
    EXPECT_EQ(Pixel(img, 295, row2.center().y()), 0xff2f9bffu) << "the accent";
    EXPECT_EQ(Pixel(img, 295, row1.center().y()), 0xffeef0f3u);

    // Without the focus: the focused row, and the selected ones only with
    // show-selection-always.
    f.list.clearFocus();
    EXPECT_TRUE(f.list.DrawsSelected(2));
    EXPECT_FALSE(f.list.DrawsSelected(1));
    f.list.SetShowSelAlways(true);
    EXPECT_TRUE(f.list.DrawsSelected(1));
    EXPECT_FALSE(f.list.DrawsSelected(0));
}

TEST(SkinListCtrl, ColumnsBeyondTheStyleCountStayEmpty)
{
    ListFixture f;
    f.parent.show();
    const QImage img = f.list.viewport()->grab().toImage();
    const QRect row = f.list.visualItemRect(f.list.topLevelItem(0));
    // True when any pixel between x0 and x1 in row 0 has blue below 0xB0, meaning darker ink over
    // the light background.
    auto inked = [&](int x0, int x1) {
        for (int x = x0; x < x1; ++x)
            for (int y = row.top(); y <= row.bottom(); ++y)
                if (qBlue(img.pixel(x, y)) < 0xB0)
                    return true;
        return false;
    };
    // With 60-pixel columns, column 2 spans x 120-180.
    EXPECT_TRUE(inked(120, 180)) << "column 2 has text";
    EXPECT_FALSE(inked(180, img.width())) << "columns 3 and 4 are filled but empty";
    EXPECT_EQ(f.list.columnWidth(0), 60);
    // Columns past the style count still store their text; they are only not drawn.
    EXPECT_EQ(f.list.GetItemText(0, 4), "WWWWW");
    EXPECT_EQ(f.list.GetItemCount(), 4);
    f.list.DeleteAllItems();
    EXPECT_EQ(f.list.GetItemCount(), 0);
}
