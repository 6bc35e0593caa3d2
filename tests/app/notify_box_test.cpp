// The skinned message box: line and button placement for each line count and
// button mode, how a run ends, and an offscreen render of three boxes.
#include "app/SkinMessageDlg.h"

#include "SkinBundle.h"
#include "platform/ResourceLibrary.h"
#include "search/BackupFlow.h"
#include "ui/UiMessages.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

MessageBoxContent Content(int lines, int mode, std::initializer_list<int> widths = {150, 200, 120})
{
    MessageBoxContent c;
    c.lineCount = lines;
    c.buttonMode = mode;
    const char* texts[3] = {"First line", "Second line", "Third line"};
    int i = 0;
    for (int w : widths) {
        c.text[static_cast<std::size_t>(i)] = QString::fromLatin1(texts[i]);
        c.width[static_cast<std::size_t>(i)] = w;
        ++i;
    }
    return c;
}

// A host that shows nothing and does nothing; tests override what they use.
struct QuietHost : INotifyHost
{
    NotifyState NotifySnapshot() override { return {}; }
    int UserLanguageId() override { return 1033; }
    int RunNotifyBox(WndHandle, const MessageBoxContent&) override { return 0; }
    void Disconnect() override {}
    void PostNotifyEvent(int, int) override {}
    void OpenRemoteSearch() override {}
    void ClearSearchHandOver() override {}
    void ClearTransNackInfo() override {}
    void SendDBUpdateReq() override {}
    void SendDBInitReq() override {}
    void SendRebootReq() override {}
    void RunFirmwareDialog() override {}
    void DeleteFirmwareDialog() override {}
    bool RunPasswordPrompt(std::string*) override { return false; }
};

class NotifyBoxTest : public testing::Test
{
protected:
    void SetUp() override { UseBundle(); }
};

TEST_F(NotifyBoxTest, LinesAreCentredInTheirRows)
{
    struct Case
    {
        int count;
        std::vector<QRect> rects;
    };
    const Case cases[] = {
        {1, {QRect(79, 45, 150, 20)}},
        {2, {QRect(79, 22, 150, 20), QRect(54, 45, 200, 20)}},
        {3, {QRect(79, 22, 150, 20), QRect(54, 45, 200, 20), QRect(94, 68, 120, 20)}},
    };
    for (const Case& c : cases) {
        CSkinMessageDlg box(nullptr, 255);
        box.SetContent(Content(c.count, NOTIFY_BUTTONS_OK));
        box.Create();
        EXPECT_EQ(box.size(), QSize(308, 136));
        for (int i = 0; i < 3; ++i) {
            const bool used = i < c.count;
            EXPECT_EQ(box.m_lblLine[i].isVisible(), used) << c.count << " line " << i;
            if (!used)
                continue;
            EXPECT_EQ(box.m_lblLine[i].geometry(), c.rects[static_cast<std::size_t>(i)])
                << c.count << " line " << i;
            EXPECT_EQ(box.m_lblLine[i].GetWindowText(), box.m_szLine[i]);
            EXPECT_EQ(box.m_pLine[i], &box.m_lblLine[i]);
        }
        box.DestroyWindow();
    }
    // The plates: one line uses the middle plate, more lines go from the top.
    EXPECT_EQ(CSkinMessageDlg::LineBitmap(1, 0), 1642);
    EXPECT_EQ(CSkinMessageDlg::LineBitmap(2, 0), 1641);
    EXPECT_EQ(CSkinMessageDlg::LineBitmap(3, 2), 1643);
    // An odd width: x = (309 - width) / 2; a line wider than the box is cut to it.
    EXPECT_EQ(CSkinMessageDlg::LineRect(1, 0, 101).left(), 104);
    EXPECT_EQ(CSkinMessageDlg::LineRect(2, 1, 400), QRect(0, 45, 308, 20));
}

TEST_F(NotifyBoxTest, ButtonsByMode)
{
    struct Case
    {
        int mode;
        bool ok;
        QPoint okAt;
        bool cancel;
        QPoint cancelAt;
    };
    const Case cases[] = {
        {NOTIFY_BUTTONS_OK_CANCEL, true, QPoint(50, 103), true, QPoint(158, 103)},
        {NOTIFY_BUTTONS_OK, true, QPoint(111, 103), false, QPoint()},
        {NOTIFY_BUTTONS_CANCEL, false, QPoint(), true, QPoint(111, 103)},
    };
    for (const Case& c : cases) {
        CSkinMessageDlg box(nullptr, 200);
        box.SetContent(Content(1, c.mode));
        box.Create();
        EXPECT_EQ(box.m_btnOk.isVisible(), c.ok) << c.mode;
        EXPECT_EQ(box.m_btnCancel.isVisible(), c.cancel) << c.mode;
        if (c.ok) {
            EXPECT_EQ(box.m_btnOk.geometry(), QRect(c.okAt, QSize(100, 27))) << c.mode;
        }
        if (c.cancel) {
            EXPECT_EQ(box.m_btnCancel.geometry(), QRect(c.cancelAt, QSize(100, 27))) << c.mode;
        }
        EXPECT_EQ(box.m_btnOk.m_crText[2], 0xFFFF00u);
        EXPECT_EQ(box.m_btnCancel.m_crText[3], 0xA6A6A6u);
        box.DestroyWindow();
    }
}

// How a modal run ends: a button's click, or Enter and Esc (a box without OK
// does not let Enter confirm).
TEST_F(NotifyBoxTest, RunEndsOnButtonsAndKeys)
{
    struct Case
    {
        int mode;
        int id;
        bool fromKey;
        int result;
    };
    const Case cases[] = {
        {NOTIFY_BUTTONS_OK_CANCEL, 1, false, kNotifyBoxOk},
        {NOTIFY_BUTTONS_OK_CANCEL, 2, false, kNotifyBoxCancel},
        {NOTIFY_BUTTONS_OK_CANCEL, 1, true, kNotifyBoxOk},
        {NOTIFY_BUTTONS_OK, 2, true, kNotifyBoxCancel},
        {NOTIFY_BUTTONS_CANCEL, 1, true, kNotifyBoxCancel},
        {NOTIFY_BUTTONS_CANCEL, 2, false, kNotifyBoxCancel},
    };
    for (const Case& c : cases) {
        CSkinMessageDlg* seen = nullptr;
        QPointer<CSkinMessageDlg> slot;
        QTimer::singleShot(0, [&] {
            seen = slot;
            ASSERT_NE(slot, nullptr);
            const LPARAM from = c.fromKey ? 0 : static_cast<LPARAM>(slot->m_btnOk.Handle().Id());
            PostMessage(slot->Handle(), WM_COMMAND, MakeCommandWParam(c.id, BN_CLICKED), from);
        });
        const int result = RunSkinMessageBox(nullptr, 255, Content(1, c.mode), &slot);
        EXPECT_EQ(result, c.result) << "mode " << c.mode << " id " << c.id;
        EXPECT_NE(seen, nullptr);
        EXPECT_EQ(slot, nullptr);
    }
}

TEST_F(NotifyBoxTest, RenderToPng)
{
    const QString dir = RenderDir();
    // A host that only measures and loads texts (its defaults).
    QuietHost host;
    CNotifyHandler handler(host);
    NotifyState sizes;
    sizes.connected = sizes.loggedIn = true;
    sizes.transNackNeededMB = 3000;
    sizes.transNackFreeMB = 700;
    const struct
    {
        const char* file;
        NotifyBox box;
    } shots[] = {
        {"notify_box_1_ok.png", BuildNotifyBox(NOTIFY_DISCONNECTED, 0, sizes)},
        {"notify_box_2_okcancel.png", BuildNotifyBox(NOTIFY_FW_UPGRADE, 5, sizes)},
        {"notify_box_3_sizes.png", BuildNotifyBox(NOTIFY_NACK, 5, sizes)},
        {"notify_box_1_cancel.png", BuildNotifyBox(NOTIFY_NO_PERMISSION, 0, sizes)},
    };
    for (const auto& shot : shots) {
        CSkinMessageDlg box(nullptr, 255);
        box.SetContent(handler.MakeContent(shot.box, 1.2));
        box.Create();
        const QImage image = box.grab().toImage();
        EXPECT_EQ(image.size(), QSize(308, 136));
        EXPECT_TRUE(image.save(dir + "/" + shot.file)) << shot.file;
        box.DestroyWindow();
    }
    // Boxes with long names, each built as it is shown (they hold their names until the next).
    NotifyState names;
    names.settingsReset = "Data folder, Picture format, Watermark check, Alarm to front, Opacity";
    names.settingsKeptAs = "/home/operator/.config/Varo/KOLA5500.conf.bak.2";
    names.stills = {16, 5, "1-3, 5, 7-9, 16", "/home/operator/H264K5/Saved/"};
    const struct
    {
        const char* file;
        int code;
        int sub;
    } named[] = {
        {"notify_box_settings_damaged.png", NOTIFY_SETTINGS_DAMAGED, 0},
        {"notify_box_pictures_not_saved.png", NOTIFY_WRITE_FAILED, WRITE_FAILED_PICTURE_DISK_FULL},
    };
    for (const auto& shot : named) {
        CSkinMessageDlg box(nullptr, 255);
        const MessageBoxContent content =
            handler.MakeContent(BuildNotifyBox(shot.code, shot.sub, names), 1.2);
        for (int i = 0; i < content.lineCount; ++i)
            EXPECT_LE(content.width[static_cast<std::size_t>(i)], 308) << shot.file << " line " << i;
        box.SetContent(content);
        box.Create();
        EXPECT_TRUE(box.grab().toImage().save(dir + "/" + shot.file)) << shot.file;
        box.DestroyWindow();
    }

    // The skipped-set notice: how many sets, and one named, whatever its
    // length, inside the box with both ends of the name showing.
    NotifyState skipped;
    std::string name;
    for (int i = 0; i < 80; ++i)
        name += "\xE5\xB1\xB1"; // a CJK character, three bytes
    skipped.skippedSet = "park-" + name + "-end";
    skipped.skippedCount = 4;
    const MessageBoxContent content =
        handler.MakeContent(BuildNotifyBox(NOTIFY_NO_LOCAL_DATA, 1, skipped), 1.2);
    ASSERT_EQ(content.lineCount, 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_LE(content.width[static_cast<std::size_t>(i)], kNotifyLineRoom)
            << content.text[static_cast<std::size_t>(i)].toStdString();
    EXPECT_TRUE(content.text[0].endsWith(QStringLiteral(" 4")));
    EXPECT_TRUE(content.text[2].startsWith(QStringLiteral("park-")));
    EXPECT_TRUE(content.text[2].endsWith(QStringLiteral("-end")));
    EXPECT_TRUE(content.text[2].contains(QStringLiteral("...")));
    CSkinMessageDlg box(nullptr, 255);
    box.SetContent(content);
    box.Create();
    EXPECT_TRUE(box.grab().toImage().save(dir + "/notify_box_3_skipped.png"));
    box.DestroyWindow();

    // A set left out for a file that is missing names the file, as the
    // operator reads it; the cut-set notice has no such line.
    NotifyState missing;
    missing.skippedSet = "novih";
    missing.skippedCount = 1;
    missing.skippedMissing = "novih.vih";
    missing.cutSet = "cut";
    const MessageBoxContent told = handler.MakeContent(BuildNotifyBox(NOTIFY_NO_LOCAL_DATA, 1, missing), 1.2);
    ASSERT_EQ(told.lineCount, 3);
    const QStringList lines = {told.text[0], told.text[1], told.text[2]};
    EXPECT_EQ(lines, QStringList({"Unreadable file sets left out: 1", "The first of them: novih",
                                  "Files missing: novih.vih"}));
    EXPECT_EQ(handler.MakeContent(BuildNotifyBox(NOTIFY_NO_LOCAL_DATA, 2, missing), 1.2).lineCount, 3);

    // The folder told again names the first set cut short since; a Play's
    // cut end says how far the set reaches, then where play goes on, that
    // nothing follows, or nothing when play stands there.
    NotifyState cut;
    cut.cutSet = "e_w";
    cut.cutCount = 7;
    cut.cutAgain = true;
    cut.playCutSet = "c_d";
    cut.playCutReach = 1214906534; // 10:02:14
    cut.playCutFrom = 1214906580;
    const auto shown = [&](int code, int then) {
        cut.playCutThen = then;
        const MessageBoxContent c =
            handler.MakeContent(BuildNotifyBox(code, code == NOTIFY_PLAY_CUT ? 0 : 2, cut), 1.2);
        QStringList out;
        for (int i = 0; i < c.lineCount; ++i)
            out << c.text[static_cast<std::size_t>(i)];
        return out;
    };
    EXPECT_EQ(shown(NOTIFY_NO_LOCAL_DATA, 0),
              QStringList({"File sets cut short, kept as far as they were written: 7",
                           "The first cut short since:", "e_w"}));
    EXPECT_EQ(shown(NOTIFY_PLAY_CUT, 0), QStringList({"c_d holds pictures only up to 10:02:14."}));
    EXPECT_EQ(shown(NOTIFY_PLAY_CUT, 1),
              QStringList({"c_d holds pictures only up to 10:02:14;", "playing from 10:03:00"}));
    EXPECT_EQ(shown(NOTIFY_PLAY_CUT, 2),
              QStringList({"c_d holds pictures only up to 10:02:14;", "No recorded data found."}));
}

// The local notices' long lines ("File sets cut short, kept as far as they
// were written: 8", a long set name) keep a margin to the box's edges: each line's plate and its text lie
// inside the box with room on both sides, the box grown when the text needs
// it, and short lines sit where they always did.
TEST_F(NotifyBoxTest, LongLinesKeepAMarginToTheBoxEdges)
{
    QuietHost host;
    CNotifyHandler handler(host);
    NotifyState state;
    state.cutSet = "20261213-event-backup";
    state.cutCount = 8;
    state.skippedSet = "park-" + std::string(200, 'w') + "-end";
    state.skippedCount = 4;
    const struct
    {
        const char* file;
        int sub;
    } shots[] = {
        {"notify_box_local_skipped.png", 1},
        {"notify_box_local_cut.png", 2},
    };
    const QString dir = RenderDir();
    for (const auto& shot : shots) {
        SCOPED_TRACE(shot.file);
        CSkinMessageDlg box(nullptr, 255);
        box.SetContent(handler.MakeContent(BuildNotifyBox(NOTIFY_NO_LOCAL_DATA, shot.sub, state), 1.2));
        box.Create();
        EXPECT_GE(box.width(), CSkinMessageDlg::kWidth);
        for (int i = 0; i < box.m_nLineCount; ++i) {
            const CSkinLabel& label = box.m_lblLine[i];
            const QFontMetrics metrics(label.m_font);
            const int text = metrics.horizontalAdvance(box.m_szLine[i]);
            EXPECT_GE(label.x(), 10) << box.m_szLine[i].toStdString();
            EXPECT_LE(label.geometry().right(), box.width() - 1 - 10) << box.m_szLine[i].toStdString();
            EXPECT_GE(label.width(), text) << box.m_szLine[i].toStdString();
        }
        EXPECT_TRUE(box.grab().toImage().save(dir + "/" + shot.file));
        box.DestroyWindow();
    }
}

// What a shown box shows: each label inside the box, every row of it inside
// its label, and the rows put together giving the line's whole text.
void ExpectShownWhole(const CSkinMessageDlg& box)
{
    const QRect inside(QPoint(0, 0), box.size());
    int lowest = 0;
    for (int i = 0; i < box.m_nLineCount; ++i) {
        SCOPED_TRACE(box.m_szLine[i].toStdString());
        const CSkinLabel& label = box.m_lblLine[i];
        ASSERT_TRUE(label.isVisible());
        EXPECT_TRUE(inside.contains(label.geometry())) << label.geometry().x() << "," << label.geometry().y();
        const QFontMetrics metrics(label.m_font);
        const QStringList rows = label.GetWindowText().split(QLatin1Char('\n'));
        EXPECT_EQ(rows.size(), box.m_nRows[i]);
        EXPECT_LE(rows.size() * metrics.lineSpacing(), label.height());
        for (const QString& row : rows)
            EXPECT_LE(metrics.horizontalAdvance(row.trimmed()), label.width()) << row.toStdString();
        EXPECT_EQ(rows.join(QString()), QString(box.m_szLine[i]).remove(QLatin1Char('\n')));
        EXPECT_FALSE(label.GetWindowText().contains(QStringLiteral("...")));
        lowest = std::max(lowest, label.geometry().bottom());
    }
    for (const CSkinTextButton* button : {&box.m_btnOk, &box.m_btnCancel}) {
        if (!button->isVisible())
            continue;
        EXPECT_TRUE(inside.contains(button->geometry()));
        EXPECT_GT(button->y(), lowest) << "the buttons lie below the lines";
    }
}

// The settings notice with every setting reset, a long home folder and a long
// data folder: each name and both paths whole on rows between words, the box
// grown to hold them; a path longer than the screen is tall makes the box
// wider instead, and it stays on the screen.
TEST_F(NotifyBoxTest, WrappedLinesShowEveryNameWholeAndTheBoxGrowsWithinTheScreen)
{
    QuietHost host;
    CNotifyHandler handler(host);
    const std::string home = "/home/" + std::string(60, 'o') + "/operator-with-a-long-name/and more folders";
    NotifyState state;
    state.settingsReset =
        "Data folder, Draw mode, Date format, Picture format, Hour system, Watermark check, "
        "Alarm to front, Opacity, Audio buffer, Camera name, Deinterlace";
    state.settingsFolder = home + "/H264K5";
    state.settingsKeptAs = home + "/.config/Varo/KOLA5500.conf.bak.12";
    state.settingsRepaired = true;
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();

    NotifyState huge = state;
    // Taller than the screen at the first width: some 2000 characters.
    huge.settingsKeptAs = "/" + std::string(2000, 'x') + ".bak";
    // A Play's cut end of a set with a long name: the name whole, the time
    // and where play goes on after it.
    NotifyState played;
    played.playCutSet = "park-" + std::string(200, 'c') + "-end";
    played.playCutReach = 1214906474; // 10:01:14
    played.playCutThen = 1;
    played.playCutFrom = 1214906520;
    // Each box built as it is shown: it holds its names until the next.
    struct Case
    {
        const char* file;
        std::function<NotifyBox()> build;
        bool wider; // than the first size
    };
    const Case cases[] = {
        {"notify_box_settings_damaged_whole.png",
         [&] { return BuildNotifyBox(NOTIFY_SETTINGS_DAMAGED, 0, state); }, false},
        {"notify_box_folder_unwritable.png", [&] { return BuildUnwritableFolderBox(state.settingsFolder); },
         false},
        {"notify_box_settings_huge_path.png",
         [&] { return BuildNotifyBox(NOTIFY_SETTINGS_DAMAGED, 0, huge); }, true},
        {"notify_box_play_cut_long_name.png", [&] { return BuildNotifyBox(NOTIFY_PLAY_CUT, 0, played); },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        CSkinMessageDlg box(nullptr, 255);
        box.SetContent(handler.MakeContent(c.build(), 1.2));
        box.Create();
        ExpectShownWhole(box);
        EXPECT_GT(box.height(), CSkinMessageDlg::kHeight);
        EXPECT_EQ(box.width() > CSkinMessageDlg::kWidth, c.wider) << box.width();
        EXPECT_TRUE(screen.contains(box.frameGeometry()))
            << box.x() << "," << box.y() << " " << box.width() << "x" << box.height();
        const QImage shot = box.grab().toImage();
        EXPECT_EQ(shot.size(), box.size());
        EXPECT_TRUE(shot.save(RenderDir() + "/" + c.file));
        box.DestroyWindow();
    }
    // The notice as built: every name of the list and both paths whole in its text.
    const MessageBoxContent content =
        handler.MakeContent(BuildNotifyBox(NOTIFY_SETTINGS_DAMAGED, 0, state), 1.2);
    for (const char* name :
         {"Data folder", "Draw mode", "Date format", "Picture format", "Hour system", "Watermark check",
          "Alarm to front", "Opacity", "Audio buffer", "Camera name", "Deinterlace"})
        EXPECT_TRUE(content.text[1].contains(QLatin1String(name))) << name;
    EXPECT_TRUE(content.text[1].contains(QString::fromStdString(state.settingsFolder)));
    EXPECT_TRUE(content.text[2].contains(QString::fromStdString(state.settingsKeptAs)));
}

// A backup refused with less than 100 MB free on this PC, as the handler
// shows it: needed and available, available never below nothing.
TEST_F(NotifyBoxTest, ABackupRefusedBelowTheSpareSpaceShowsNeededAndAvailable)
{
    struct Shows : QuietHost
    {
        NotifyState state;
        std::vector<QString> lines;
        NotifyState NotifySnapshot() override { return state; }
        int RunNotifyBox(WndHandle, const MessageBoxContent& content) override
        {
            QPointer<CSkinMessageDlg> slot;
            QTimer::singleShot(0, [&] {
                ASSERT_NE(slot, nullptr);
                ASSERT_TRUE(slot->isVisible());
                for (const CSkinLabel& line : slot->m_lblLine)
                    if (line.isVisible())
                        lines.push_back(line.GetWindowText());
                PostMessage(slot->Handle(), WM_COMMAND, MakeCommandWParam(kNotifyBoxOk, BN_CLICKED),
                            static_cast<LPARAM>(slot->m_btnOk.Handle().Id()));
            });
            return RunSkinMessageBox(nullptr, 255, content, &slot);
        }
        void ClearTransNackInfo() override { state.transNackNeededMB = state.transNackFreeMB = 0; }
    } host;
    // 300 MB asked with 85 MB free: what the backup page stores.
    const BackupSizeDecision d = SizeDecision(300 * 1024, 85, false);
    ASSERT_TRUE(d.refused);
    host.state.connected = host.state.loggedIn = true;
    host.state.transNackNeededMB = d.nackNeedMB;
    host.state.transNackFreeMB = d.nackFreeMB;
    CNotifyHandler handler(host);
    handler.OnNotifyEvent(WndHandle(), NOTIFY_BACKUP_SIZE, 0);
    const std::vector<QString> want = {"Not enough disk space on this PC.", "Needed :    0.3 GByte",
                                       "Available :    0.0 GByte"};
    EXPECT_EQ(host.lines, want);
    EXPECT_EQ(host.state.transNackNeededMB, 0) << "the sizes are used up by the box";
}

} // namespace
