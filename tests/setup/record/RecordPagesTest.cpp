// The record days, weekly schedule and mode ranking pages offscreen on the
// real window, pressing their controls and checking the image.
#include "RecordTestSupport.h"

#include "setup/SetupMenuPage.h"
#include "setup/record/RecordDaysPage.h"
#include "setup/record/RecordModeRankPage.h"
#include "setup/record/RecordPage.h"
#include "setup/record/WeeklySchedulePage.h"
#include "ui/ListPickerPopup.h"

using namespace rectest;

namespace {

// Byte offsets of the fields these tests read and write. Each per-channel field holds one byte per
// channel from its offset on, which is how DaysImage, Recording and the checks index it as offset
// + ch.
constexpr std::size_t kOn = SetupDb::DaysRecordOn.offset;
constexpr std::size_t kAudio = SetupDb::DaysAudio.offset;
constexpr std::size_t kRes = SetupDb::DaysResolution.offset;
constexpr std::size_t kDays = SetupDb::DaysValue.offset;
constexpr std::size_t kSchedule = SetupDb::WeeklySchedule.offset;
constexpr std::size_t kRank = SetupDb::RecordModeRank.offset;

// Starts from a default image. For all 16 channels it clears the record-on and audio bytes, writes
// the given resolution byte and enables the camera, then sets record-on only for the listed
// channels. The days value starts at 30, the slider position DaysSliderSnaps expects first.
// Example: DaysImage({5}) leaves kOn + 5 as the only record byte that is set.
SetupDbImage DaysImage(std::initializer_list<int> recording, int resolution = 0)
{
    SetupDbImage im = ImageBuilder().Build();
    for (int ch = 0; ch < 16; ++ch) {
        im[kOn + ch] = 0;
        im[kAudio + ch] = 0;
        im[kRes + ch] = static_cast<std::uint8_t>(resolution);
        im[SetupDb::CameraEnable.offset + ch] = 1;
    }
    for (int ch : recording)
        im[kOn + ch] = 1;
    im[kDays] = 30;
    return im;
}

} // namespace

class RecordDays : public RecordWindow
{
protected:
    // Opens the window on the given caps and image, then shows the record days page. The returned
    // pointer can be null, which the first tests assert against before using it.
    CRecordDaysPage* Open168(const RecorderCaps& caps, const SetupDbImage& im)
    {
        Open(caps, im);
        return Show<CRecordDaysPage>(SetupPage::kRecordDays);
    }
    // Lists, in ascending order, the channels whose record byte in the current image is exactly 1,
    // so tests can compare the whole set of recording channels at once.
    std::vector<int> Recording() const
    {
        std::vector<int> out;
        for (int ch = 0; ch < 16; ++ch)
            if (At(kOn + ch) == 1)
                out.push_back(ch);
        return out;
    }
};

// Tab 3 shows the days slider and hides the row boxes. Each dragged position snaps to a step that
// is written to kDays and shown on both the slider and the label. Switching to another tab hides
// the slider again.
TEST_F(RecordDays, DaysSliderSnaps)
{
    CRecordDaysPage* p = Open168(Kind(16), DaysImage({}));
    ASSERT_NE(p, nullptr);
    Click(&p->m_tabs.Button(3));
    EXPECT_EQ(p->CurTab(), 3);
    EXPECT_TRUE(p->DaysSlider().isVisible());
    EXPECT_EQ(p->DaysSlider().GetPos(), 30);
    EXPECT_FALSE(p->m_rowCheck[0].isVisible());
    // Pairs of dragged position and expected stored days, placed on both sides of each step. For
    // example 5 stays 5 while 6 becomes 10, 14 is still 10 while 15 is 20, and 84 gives 80 while
    // 85 gives 90.
    const std::pair<int, int> table[] = {{0, 5},   {3, 5},   {5, 5},   {6, 10},  {10, 10}, {14, 10},
                                         {15, 20}, {24, 20}, {84, 80}, {85, 90}, {90, 90}};
    for (auto [pos, days] : table) {
        ASSERT_TRUE(MoveSlider(p->DaysSlider(), pos)) << pos;
        EXPECT_EQ(At(kDays), days) << pos;
        EXPECT_EQ(p->DaysSlider().GetPos(), days) << pos;
        EXPECT_EQ(p->DaysLabel().GetWindowText(), QString("%1 Days").arg(days));
    }
    // Away from the Days tab the slider is hidden and writes nothing.
    Click(&p->m_tabs.Button(1));
    EXPECT_FALSE(p->DaysSlider().isVisible());
    // Over the whole test the only byte that differs from the opening image is the days value, so
    // neither tab switch wrote anything.
    EXPECT_TRUE(ChangedExactly({kDays}));
}

TEST_F(RecordDays, CifMergesGroupsAndSwitchesActOnGroups)
{
    // 16 channels, minor 0: CIF turns 4-7 on; On for 9 turns 8-11 on; Off for
    // 10 turns them off again, on the record and on the audio tab.
    CRecordDaysPage* p = Open168(Kind(16, 0, 0), DaysImage({5}));
    ASSERT_NE(p, nullptr);
    Click(&p->m_arrCifButton[0]);
    EXPECT_EQ(Recording(), (std::vector<int>{4, 5, 6, 7}));
    Click(&p->m_tabs.Button(1));
    // On tab 1 this 16-channel kind hides the per-row boxes and the all-check button, so groups
    // are switched only through the On and Off buttons. The 4-channel case in the next test keeps
    // them.
    EXPECT_FALSE(p->m_rowCheck[0].isVisible());
    EXPECT_FALSE(p->m_btnAllCheck.isVisible());
    Click(&p->m_arrOnButton[9]);
    EXPECT_EQ(Recording(), (std::vector<int>{4, 5, 6, 7, 8, 9, 10, 11}));
    // The On state shows on every button of the group, checked here on its last channel, 11.
    EXPECT_EQ(p->m_arrOnButton[11].m_nState, 1);
    Click(&p->m_arrOffButton[10]);
    EXPECT_EQ(Recording(), (std::vector<int>{4, 5, 6, 7}));
    // Later ChangedExactly checks compare against the image as it stands here.
    Rebase();
    Click(&p->m_tabs.Button(2));
    // Without sub product 6 one pair for channel 0, which does not record.
    EXPECT_FALSE(p->m_arrOnButton[0].isEnabled());
    EXPECT_FALSE(p->m_arrOnButton[1].isVisible());

    // With it, On for channel 1 on the audio tab reaches the channels of its
    // group that may carry audio: 0 does not record, 2 is locked, 3 has no
    // input; only 1 gets audio. Off reaches the whole group.
    SetupDbImage im = DaysImage({1, 2, 3, 5}, 2);
    // The audio input bytes for channels 0 to 3 become 0, 1, 2 and 8. The 8 given to channel 3 is
    // what the comment above calls no input.
    for (int k = 0; k < 4; ++k)
        im[SetupDb::AudioInputChannel.offset + k] = static_cast<std::uint8_t>(k == 3 ? 8 : k);
    // Switching camera 2 off is the lock named in the comment above.
    im[SetupDb::CameraEnable.offset + 2] = 0;
    p = Open168(Kind(16, 6, 0), im);
    Click(&p->m_tabs.Button(2));
    Rebase();
    Click(&p->m_arrOnButton[1]);
    // Only channel 1's audio byte changes. Channels 0, 2 and 3 of its group are passed over for
    // the reasons given above.
    EXPECT_TRUE(ChangedExactly({kAudio + 1}));
    for (int ch : {0, 2, 3})
        EXPECT_NE(p->m_arrOnButton[ch].m_nState, 1) << ch;
    EXPECT_EQ(p->m_arrOnButton[1].m_nState, 1);
    // There is no Rebase after On, so an empty change set means Off put channel 1's audio byte
    // back and left the rest of the group as it was.
    Click(&p->m_arrOffButton[1]);
    EXPECT_TRUE(ChangedExactly({}));
}

// With 4 channels, CIF still merges all four into one group, yet the row boxes stay visible on tab
// 1. On 16 channels without a CIF press first, On for channel 9 changes only that channel's record
// byte, unlike the earlier test where it reached 8 to 11.
TEST_F(RecordDays, FourChannelsMergeButKeepTheirBoxesAnd4CifChangesOneRow)
{
    CRecordDaysPage* p = Open168(Kind(4, 0, 0), DaysImage({2}));
    Click(&p->m_arrCifButton[0]);
    EXPECT_EQ(Recording(), (std::vector<int>{0, 1, 2, 3}));
    Click(&p->m_tabs.Button(1));
    EXPECT_TRUE(p->m_rowCheck[0].isVisible());

    p = Open168(Kind(16, 0, 0), DaysImage({}));
    Click(&p->m_tabs.Button(1));
    Click(&p->m_arrOnButton[9]);
    EXPECT_TRUE(ChangedExactly({kOn + 9}));
}

// Just opening tab 1 already changes the record byte of the switched-off camera 3, and that
// camera's box is disabled. The all-check button then checks box 2 but leaves box 3 unchecked.
TEST_F(RecordDays, SwitchedOffCameraIsLockedOnTheRecordTab)
{
    SetupDbImage im = DaysImage({3});
    im[SetupDb::CameraEnable.offset + 3] = 0;
    CRecordDaysPage* p = Open168(Kind(16, 6), im);
    Click(&p->m_tabs.Button(1));
    EXPECT_TRUE(ChangedExactly({kOn + 3}));
    EXPECT_FALSE(p->m_rowCheck[3].isEnabled());
    Click(&p->m_btnAllCheck);
    EXPECT_EQ(p->m_rowCheck[3].GetCheck(), 0);
    EXPECT_EQ(p->m_rowCheck[2].GetCheck(), 1);
}

class WeeklySchedule : public RecordWindow
{
protected:
    CWeeklySchedulePage* Open171(const RecorderCaps& caps, SetupDbImage im)
    {
        Open(caps, im);
        return Show<CWeeklySchedulePage>(SetupPage::kWeeklySchedule);
    }
    // An image whose 168 schedule bytes all hold fill. The tests index that block as day * 24 +
    // hour, so for example day 2, hour 8 is byte 56.
    static SetupDbImage Image(std::uint8_t fill)
    {
        SetupDbImage im = ImageBuilder().Build();
        for (std::size_t i = 0; i < 168; ++i)
            im[kSchedule + i] = fill;
        return im;
    }
    // Centre of a grid cell in the grid's own coordinates, with 50 pixels per day across and 15
    // per hour down. For example Cell(2, 8) is (125, 127).
    static QPoint Cell(int day, int hour) { return QPoint(50 * day + 25, 15 * hour + 7); }
    // A band from the middle of one cell to the middle of another, 20 pixels wide.
    void Drag(QWidget* w, QPoint from, QPoint to)
    {
        // The press and release points are pushed 10 pixels outward from the cell centres. So
        // Cell(2, 8) to Cell(2, 11) presses at (115, 127) and releases at (135, 172).
        from -= QPoint(10, 0);
        to += QPoint(10, 0);
        QMouseEvent press(QEvent::MouseButtonPress, from, w->mapToGlobal(from), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w, &press);
        // The move has no button of its own but carries LeftButton as the held state, as a drag
        // does.
        QMouseEvent move(QEvent::MouseMove, to, w->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(w, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, to, w->mapToGlobal(to), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(w, &release);
        Pump();
    }
};

// Opening writes back bytes that are out of range. In the two-value form, Kind(16), 2 and 255
// become 1 and 9 changes as well, and the third button is hidden. In the four-value form, Kind(16,
// 4), 2 stays 2 while 255 and 9 become 3, and the first button shows as pressed.
TEST_F(WeeklySchedule, OpeningClampsInBothForms)
{
    SetupDbImage im = Image(0);
    im[kSchedule + 5] = 2;
    im[kSchedule + 6] = 255;
    im[kSchedule + 7] = 9;
    CWeeklySchedulePage* p = Open171(Kind(16), im);
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(p->FourValues());
    EXPECT_TRUE(ChangedExactly({kSchedule + 5, kSchedule + 6, kSchedule + 7}));
    EXPECT_EQ(At(kSchedule + 5), 1);
    EXPECT_EQ(At(kSchedule + 6), 1);
    EXPECT_EQ(At(kSchedule + 0), 0);
    EXPECT_FALSE(p->m_btn[2].isVisible());

    // im still holds the raw 2, 255 and 9, so the four-value form starts from the same bytes as
    // the two-value form.
    p = Open171(Kind(16, 4), im);
    EXPECT_TRUE(p->FourValues());
    EXPECT_EQ(At(kSchedule + 5), 2);
    EXPECT_EQ(At(kSchedule + 6), 3);
    EXPECT_EQ(At(kSchedule + 7), 3);
    EXPECT_EQ(p->m_btn[0].m_nState, 1);
}

// A drag over empty cells sets them to 1, and the same drag again changes nothing. A click clears
// one cell, the first and second buttons set all 168 bytes to 1 and then to 0, and the fourth
// button leaves for the schedule record page and closes this one.
TEST_F(WeeklySchedule, BandsClicksAndAllOnOff)
{
    CWeeklySchedulePage* p = Open171(Kind(16), Image(0));
    // A band over hours 8-11 of Tuesday (day 2).
    Drag(&p->m_grid, Cell(2, 8), Cell(2, 11));
    // Range gives the four bytes for day 2, hours 8 to 11, which are 56 to 59 bytes past
    // kSchedule.
    EXPECT_TRUE(ChangedExactly(Range(kSchedule + 2 * 24 + 8, 4)));
    Rebase();
    Drag(&p->m_grid, Cell(2, 8), Cell(2, 11));
    EXPECT_TRUE(ChangedExactly({}));
    Click(&p->m_grid, Cell(2, 9));
    EXPECT_EQ(At(kSchedule + 2 * 24 + 9), 0);
    Click(&p->m_btn[0]);
    EXPECT_TRUE(std::all_of(m_image.begin() + kSchedule, m_image.begin() + kSchedule + 168,
                            [](std::uint8_t b) { return b == 1; }));
    Click(&p->m_btn[1]);
    EXPECT_TRUE(std::all_of(m_image.begin() + kSchedule, m_image.begin() + kSchedule + 168,
                            [](std::uint8_t b) { return b == 0; }));
    // Back to the schedule record page.
    Click(&p->m_btn[3]);
    EXPECT_NE(dlg->Page(SetupPage::kScheduleRecord), nullptr);
    EXPECT_EQ(dlg->Page(SetupPage::kWeeklySchedule), nullptr);
}

// In the four-value form the third button selects brush 2 and becomes the only pressed button. A
// click on a cell holding 3 clears it to 0, while a drag paints brush 2 over both hours, including
// the cell just cleared. Here the fourth button selects brush 3 and stays on this page instead of
// leaving.
TEST_F(WeeklySchedule, FourValuePaintAndStep)
{
    SetupDbImage im = Image(0);
    im[kSchedule + 24 * 3 + 4] = 3;
    CWeeklySchedulePage* p = Open171(Kind(16, 3), im);
    Click(&p->m_btn[2]);
    EXPECT_EQ(p->m_grid.m_nBrush, 2);
    EXPECT_EQ(p->m_btn[2].m_nState, 1);
    EXPECT_EQ(p->m_btn[0].m_nState, 0);
    Click(&p->m_grid, Cell(3, 4));
    EXPECT_EQ(At(kSchedule + 24 * 3 + 4), 0);
    Drag(&p->m_grid, Cell(3, 4), Cell(3, 5));
    EXPECT_EQ(At(kSchedule + 24 * 3 + 4), 2);
    EXPECT_EQ(At(kSchedule + 24 * 3 + 5), 2);
    Click(&p->m_btn[3]);
    EXPECT_EQ(p->m_grid.m_nBrush, 3);
    EXPECT_EQ(dlg->Page(SetupPage::kWeeklySchedule), p);
}

// With Kind(16, 0, 0, false) the grid is hidden and opening writes nothing, even for the
// out-of-range 7. The all-on button still sets every byte, including that one and the last one,
// 167.
TEST_F(WeeklySchedule, WithoutConnectionNoGridButAllOnOff)
{
    SetupDbImage im = Image(0);
    im[kSchedule + 1] = 7;
    CWeeklySchedulePage* p = Open171(Kind(16, 0, 0, false), im);
    EXPECT_FALSE(p->m_grid.isVisible());
    EXPECT_TRUE(ChangedExactly({}));
    Click(&p->m_btn[0]);
    EXPECT_EQ(At(kSchedule + 1), 1);
    EXPECT_EQ(At(kSchedule + 167), 1);
}

class ModeRank : public RecordWindow
{
protected:
    // Writes the given values into consecutive rank bytes starting at kRank, keeps the rest of a
    // default image, then opens the window and shows the rank page.
    CRecordModeRankPage* Open169(const RecorderCaps& caps, std::initializer_list<std::uint8_t> rows)
    {
        SetupDbImage im = ImageBuilder().Build();
        std::size_t i = kRank;
        for (std::uint8_t v : rows)
            im[i++] = v;
        Open(caps, im);
        return Show<CRecordModeRankPage>(SetupPage::kRecordModeRank);
    }
    // A click on the row's cell opens the dialog's list picker, and choosing the given position in
    // it acts as the user's pick. Pump then lets the page take in the choice before the checks.
    void PickRow(CRecordModeRankPage* p, int row, int position)
    {
        Click(&p->m_cell[row]);
        ASSERT_NE(dlg->ListPicker(), nullptr);
        dlg->ListPicker()->OnCellClicked(position);
        Pump();
    }
    // The five rank bytes, in row order.
    std::vector<int> Rows() const
    {
        return {At(kRank), At(kRank + 1), At(kRank + 2), At(kRank + 3), At(kRank + 4)};
    }
};

// A value moves rather than being duplicated. Picking position 2 for row 4 stores 2 there and
// turns row 1, which held 2, into 6. On rows 1 to 4, position 4 stores 6; on row 0 it stores 5,
// shown as Days, and position 0 is shown as Continuous.
TEST_F(ModeRank, PicksMoveModesAndMapPositions)
{
    CRecordModeRankPage* p = Open169(Kind(16, 5), {1, 2, 3, 6, 6});
    ASSERT_NE(p, nullptr);
    PickRow(p, 4, 2);
    EXPECT_EQ(Rows(), (std::vector<int>{1, 6, 3, 6, 2}));
    PickRow(p, 1, 4); // rows 1-4: position 4 is none
    PickRow(p, 2, 4);
    EXPECT_EQ(Rows(), (std::vector<int>{1, 6, 6, 6, 2}));
    PickRow(p, 0, 4); // row 0: position 4 is value 5
    EXPECT_EQ(Rows()[0], 5);
    EXPECT_EQ(p->m_cell[0].GetWindowText(), "Days");
    PickRow(p, 0, 0);
    EXPECT_EQ(p->m_cell[0].GetWindowText(), "Continuous");
    // A press on the page closes the picker.
    Click(&p->m_cell[1]);
    ASSERT_NE(dlg->ListPicker(), nullptr);
    // Row 1's picker lists five entries.
    EXPECT_EQ(dlg->ListPicker()->ShownCount(), 5);
    Click(p, QPoint(380, 300));
    EXPECT_EQ(dlg->ListPicker(), nullptr);
}

// Stored values show their names: row 0's 0 as Normal and row 3's 4 as Sensitivity. A value past
// the names, such as 9, shows as the number. Picking position 1 for row 1 and position 3 for row 3
// stores 1 and 3, so only those two bytes change.
TEST_F(ModeRank, StoredFourAndBytesBeyondTheNames)
{
    CRecordModeRankPage* p = Open169(Kind(16, 3), {0, 9, 2, 4, 6});
    EXPECT_EQ(p->m_cell[0].GetWindowText(), "Normal");
    EXPECT_EQ(p->m_cell[3].GetWindowText(), "Sensitivity");
    EXPECT_EQ(p->m_cell[1].GetWindowText(), "9");
    PickRow(p, 1, 1);
    EXPECT_EQ(Rows(), (std::vector<int>{0, 1, 2, 4, 6}));
    PickRow(p, 3, 3);
    EXPECT_EQ(Rows(), (std::vector<int>{0, 1, 2, 3, 6}));
    EXPECT_TRUE(ChangedExactly({kRank + 1, kRank + 3}));
}

class RecMenu : public RecordWindow
{
};

// For each kind, Kind(16, major), the Rec tab is opened and each listed menu button id is passed
// to OnMenuButton. The page it names must then exist and be the current page.
TEST_F(RecMenu, EveryButtonReachesItsPage)
{
    struct Case
    {
        int major;
        std::vector<std::pair<int, int>> buttons; // menu button, page opened
    };
    // With major 0, button 454 opens the schedule record page. With majors 3 and 4, the same
    // button opens the weekly schedule page directly.
    const Case cases[] = {
        {0,
         {{451, SetupPage::kPlainRecord},
          {454, SetupPage::kScheduleRecord},
          {456, SetupPage::kRecordDays},
          {457, SetupPage::kRecordModeRank},
          {450, SetupPage::kRecordConfig}}},
        {3, {{454, SetupPage::kWeeklySchedule}}},
        {4, {{454, SetupPage::kWeeklySchedule}}},
    };
    for (const Case& c : cases) {
        Open(Kind(16, c.major), ImageBuilder().Build());
        dlg->OnTab(1);
        Pump();
        // The Rec tab opens on the record configuration page.
        EXPECT_NE(dlg->Page(SetupPage::kRecordConfig), nullptr) << c.major;
        ASSERT_NE(dlg->Menu(1), nullptr);
        for (auto [button, page] : c.buttons) {
            dlg->Menu(1)->OnMenuButton(button);
            Pump();
            EXPECT_EQ(dlg->CurrentPage(), dlg->Page(page)) << c.major << " " << button;
            EXPECT_NE(dlg->Page(page), nullptr) << c.major << " " << button;
        }
    }
    // 166's Set and 171's back.
    Open(Kind(16), ImageBuilder().Build());
    auto* schedule = Show<CRecordPage>(SetupPage::kScheduleRecord);
    Click(&schedule->m_btn482);
    auto* weekly = dynamic_cast<CWeeklySchedulePage*>(dlg->Page(SetupPage::kWeeklySchedule));
    ASSERT_NE(weekly, nullptr);
    Click(&weekly->m_btn[3]);
    EXPECT_NE(dlg->Page(SetupPage::kScheduleRecord), nullptr);
}
