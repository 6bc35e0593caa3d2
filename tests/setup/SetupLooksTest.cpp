// What the operator sees of the setup pages on the shown window: tabs drawn
// from one frame each that follow which tab is open, strips whose frames are
// as wide as the buttons drawing them, the world map under the zone
// highlights, edits that look disabled while they take no typing, and the
// sensor rows' labels clear of their buttons.
#include "../SkinLooks.h"
#include "../WidgetInput.h"
#include "PageFixture.h"

#include "setup/ChannelOnOffPage.h"
#include "setup/ClientAccountPage.h"
#include "setup/NtpSetupPage.h"
#include "setup/RemoteSetupDlg.h"
#include "setup/SetupPageIds.h"
#include "setup/SetupPageRegistry.h"
#include "setup/TimeClient.h"
#include "ui/ListPickerPopup.h"
#include "ui/SkinDraw.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPointer>
#include <cmath>
#include <memory>
#include <set>
#include <sstream>

using namespace setuptest;

namespace {

RecorderCaps NewFormat(bool archive, bool logout)
{
    RecorderCaps c = Caps();
    c.userIndex = 0;
    c.userMatched = true;
    c.archiveSupport = archive;
    c.autoLogoutSupport = logout;
    return c;
}

class SetupLooks : public pagetest::PageTest
{
protected:
    // The window as the operator has it: created over the image and shown.
    void OpenShown(RecorderCaps caps, SetupDbImage image)
    {
        Open(image, caps);
        dlg->show();
        pagetest::Pump();
    }
    CSetupPage* ShowPage(int id) { return Show<CSetupPage>(id); }
    static QImage Seen(QWidget& w) { return w.grab().toImage().convertToFormat(QImage::Format_RGB32); }

    looks::StripIndex strips;
};

// --- Tabs ----------------------------------------------------------------------

struct TabPage
{
    const char* name;
    int page;
    RecorderCaps caps;
    SetupDbImage image;
    std::size_t tabs; // shown at once
};

bool IsTabStrip(int id)
{
    return id >= 2250 && id <= 2257;
}

// Every shown tab of the page is drawn from the one frame of its state: its
// pixels along both ends (clear of the centred caption) are that frame's, and
// the open tab's differ from a closed one's.
void ExpectTabsFollowTheirStates(QWidget& page, looks::StripIndex& strips, const std::string& when)
{
    SCOPED_TRACE(when);
    const QImage seen = page.grab().toImage().convertToFormat(QImage::Format_RGB32);
    int open = 0;
    QRgb openFace = 0, closedFace = 0;
    for (CSkinTextButton* tab : page.findChildren<CSkinTextButton*>()) {
        const int id = strips.IdOf(*tab);
        if (!tab->isVisible() || !IsTabStrip(id))
            continue;
        const int fw = strips.Row(id).FrameWidth();
        const QImage& strip = strips.Loaded(id);
        const int state = tab->m_nState;
        const QPoint at = tab->mapTo(&page, QPoint(0, 0));
        for (int x : {3, 4, 5, 6, tab->width() - 7, tab->width() - 6, tab->width() - 5, tab->width() - 4})
            for (int y = 4; y < tab->height() - 4; y += 3)
                ASSERT_EQ(seen.pixel(at + QPoint(x, y)), strip.pixel(state * fw + x, y))
                    << "tab " << tab->GetDlgCtrlID() << " in state " << state << " at " << x << "," << y
                    << ": not its frame";
        const QRgb face = seen.pixel(at + QPoint(4, tab->height() / 2));
        if (state == 1) {
            ++open;
            openFace = face;
        } else if (state == 0) {
            closedFace = face;
        }
    }
    EXPECT_EQ(open, 1) << "exactly one tab shows open";
    if (closedFace != 0) {
        EXPECT_NE(openFace, closedFace) << "the open tab looks like a closed one";
    }
}

TEST_F(SetupLooks, EachTabIsDrawnFromTheFrameOfItsState)
{
    const std::vector<TabPage> pages = {
        {"NTP", SetupPage::kNtpSetup, Caps(), ImageBuilder().Bytes(4140, {5, 1}).Build(), 2},
        {"account, archive only", SetupPage::kClientAccount, NewFormat(true, false),
         ImageBuilder().Version(4, 8).Build(), 2},
        {"account, logout only", SetupPage::kClientAccount, NewFormat(false, true),
         ImageBuilder().Version(4, 8).Build(), 2},
        {"account, three tabs", SetupPage::kClientAccount, NewFormat(true, true),
         ImageBuilder().Version(4, 8).Build(), 3},
        {"spot sequence", SetupPage::kSpotSequence, Caps(), ImageBuilder().Build(), 2},
        {"plain record, three tabs", SetupPage::kPlainRecord, Caps(), ImageBuilder().Build(), 3},
        {"sensor link, four tabs", SetupPage::kSensorLink, Caps(), ImageBuilder().Build(), 4},
    };
    for (const TabPage& t : pages) {
        SCOPED_TRACE(t.name);
        OpenShown(t.caps, t.image);
        CSetupPage* page = ShowPage(t.page);
        ASSERT_NE(page, nullptr);
        std::vector<QPointer<CSkinTextButton>> tabs;
        for (CSkinTextButton* b : page->findChildren<CSkinTextButton*>())
            if (b->isVisible() && IsTabStrip(strips.IdOf(*b)))
                tabs.push_back(b);
        ASSERT_EQ(tabs.size(), t.tabs);
        ExpectTabsFollowTheirStates(*page, strips, "as opened");
        // Open each tab in turn, then the first again: what the last click
        // left behind is drawn too.
        for (std::size_t k = 0; k <= tabs.size(); ++k) {
            CSkinTextButton* tab = tabs[k % tabs.size()];
            if (!tab || !tab->m_bEnabled || !tab->isVisible())
                continue;
            ClickWidget(tab, QPoint(tab->width() / 2, tab->height() / 2));
            pagetest::Pump();
            ASSERT_EQ(tab->m_nState, 1);
            ExpectTabsFollowTheirStates(*page, strips, "after opening tab " + std::to_string(k));
        }
    }
}

// --- Strips and the buttons that draw them ---------------------------------------

// Every button of every page, for recorders of the old and the new formats:
// a strip of several frames is cut into frames as wide as the button, so
// each state shows one whole frame.
TEST_F(SetupLooks, EveryStripFrameIsAsWideAsTheButtonsDrawingIt)
{
    struct Recorder
    {
        const char* name;
        RecorderCaps caps;
        SetupDbImage image;
    };
    const std::vector<Recorder> recorders = {
        {"2.0, 16 channels", Caps(), ImageBuilder().Version(2, 0).Bytes(4140, {3, 1}).Build()},
        {"4.8, archive and logout", NewFormat(true, true),
         ImageBuilder().Version(4, 8).Bytes(4140, {3, 1}).Build()},
        {"4.8, archive", NewFormat(true, false), ImageBuilder().Version(4, 8).Build()},
        {"4 channels, sub product 6", Caps(4, true), ImageBuilder().Version(4, 2).Build()},
    };
    std::set<int> seen;
    for (const Recorder& r : recorders) {
        SCOPED_TRACE(r.name);
        OpenShown(r.caps, r.image);
        for (int id = 0; id < 0x10000; ++id) {
            if (!registry.Has(id))
                continue;
            CSetupPage* page = ShowPage(id);
            if (page == nullptr)
                continue;
            // The page with the window's own buttons and menus around it.
            looks::ExpectWholeFrames(*dlg, strips, seen,
                                     std::string(r.name) + ", page " + std::to_string(id));
        }
    }
    // The walk reached the tab bars of two, three and four tabs and the
    // choice pairs (strips drawn alike are known by the first of them).
    for (int strip : {2250, 2252, 2255, 2136, 2258})
        EXPECT_TRUE(seen.count(strip)) << "no shown button drew bitmap " << strip;
}

// --- World map -------------------------------------------------------------------

struct Place
{
    const char* name;
    double lon, lat;
    bool land;
};

// The map's pixel of a place: the map spans the world from 17 degrees west,
// pole to pole, over its rectangle.
QPoint MapPixel(double lon, double lat)
{
    double x = (lon + 17) * kWorldMapRect.width() / 360.0;
    x -= std::floor(x / kWorldMapRect.width()) * kWorldMapRect.width();
    const double y = (90 - lat) * kWorldMapRect.height() / 180.0;
    return kWorldMapRect.topLeft() + QPoint(int(x), int(y));
}

int Distinct(const QImage& img, const QRect& r)
{
    std::set<QRgb> colours;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            colours.insert(img.pixel(x, y));
    return static_cast<int>(colours.size());
}

TEST_F(SetupLooks, TheZoneTabShowsAWorldMapAndLightsTheZoneOverItsHours)
{
    OpenShown(Caps(), ImageBuilder().Version(4, 0).Bytes(4140, {0, 1}).Build());
    auto* page = Show<CNtpSetupPage>(SetupPage::kNtpSetup);
    ASSERT_NE(page, nullptr);
    ClickWidget(&page->m_tabs.Button(1), QPoint(100, 12));
    pagetest::Pump();
    ASSERT_TRUE(page->ZoneTabShown());
    const QImage plain = Seen(*page);
    // Land and sea, not a flat panel.
    const QRgb land = plain.pixel(MapPixel(25, 10)); // central Africa
    const QRgb sea = plain.pixel(MapPixel(-140, 0)); // the Pacific, between two hour meridians
    EXPECT_NE(land, sea);
    EXPECT_GT(Distinct(plain, kWorldMapRect), 8);
    const std::vector<Place> places = {
        {"Sahara", 10, 23, true},     {"Siberia", 100, 62, true},
        {"Amazonia", -60, -5, true},  {"Australia", 134, -25, true},
        {"Canada", -100, 55, true},   {"Antarctica", 40, -85, true},
        {"Atlantic", -35, 30, false}, {"Indian Ocean", 80, -20, false},
        {"Pacific", -130, 10, false}, {"South Pacific", -125, -40, false},
    };
    for (const Place& p : places)
        EXPECT_EQ(plain.pixel(MapPixel(p.lon, p.lat)), p.land ? land : sea) << p.name;

    // A zone's highlight lies over the hours of its offset: a city at home in
    // the zone lies lit inside it, the map elsewhere stays unlit.
    struct ZoneCity
    {
        int listPos;
        int zone;
        Place city;
    };
    const std::vector<ZoneCity> zones = {
        {1, 1, {"London", -0.1, 51.5, true}},          {4, 4, {"Moscow", 37.6, 55.8, true}},
        {10, 10, {"Tokyo", 139.7, 35.7, true}},        {13, 13, {"Auckland", 174.8, -36.8, true}},
        {17, 17, {"Los Angeles", -118.2, 34.1, true}}, {20, 20, {"New York", -74.0, 40.7, true}},
    };
    for (const ZoneCity& z : zones) {
        SCOPED_TRACE(z.city.name);
        ClickWidget(&page->m_lbl[0], QPoint(5, 5));
        ASSERT_NE(dlg->ListPicker(), nullptr);
        dlg->ListPicker()->OnCellClicked(z.listPos);
        pagetest::Pump();
        ASSERT_EQ(m_image[4140], z.zone);
        const QImage lit = Seen(*page);
        const QRect band = ZoneMapRect(z.zone);
        const QPoint at = MapPixel(z.city.lon, z.city.lat);
        EXPECT_TRUE(band.contains(at)) << "x " << at.x() << " outside " << band.left() << "-" << band.right();
        EXPECT_NE(lit.pixel(at), land) << "the city is not lit";
        EXPECT_NE(lit.pixel(at), sea);
        // The lit band shows the same coast: land and sea differ there too.
        EXPECT_GT(Distinct(lit, band), 4);
        for (int x : {band.left() - 3, band.right() + 3}) {
            if (kWorldMapRect.contains(QPoint(x, at.y())) && !band.contains(QPoint(x, at.y()))) {
                EXPECT_EQ(lit.pixel(x, at.y()), plain.pixel(x, at.y())) << "lit outside its zone at x " << x;
            }
        }
    }
    // Greenwich lies in zone 1's rectangle, the date line in zone 13's.
    EXPECT_TRUE(ZoneMapRect(1).contains(QPoint(MapPixel(0, 0).x(), 150)));
    EXPECT_TRUE(ZoneMapRect(13).contains(QPoint(MapPixel(180, 0).x(), 150)));
}

// --- Disabled edits ---------------------------------------------------------------

TEST_F(SetupLooks, AccountEditsLookDisabledUntilNewName)
{
    RecorderCaps caps = NewFormat(true, true);
    caps.userIndex = 1;
    SetupDbImage img = ImageBuilder().Version(4, 8).Build();
    OpenShown(caps, img);
    auto* page = Show<CClientAccountPage>(SetupPage::kClientAccount);
    ASSERT_NE(page, nullptr);
    // Account 3, then New Name: the three edits take typing.
    ClickWidget(&page->m_lblValue[0], QPoint(5, 5));
    ASSERT_NE(dlg->ListPicker(), nullptr);
    dlg->ListPicker()->OnCellClicked(2);
    pagetest::Pump();
    QImage seen = Seen(*page);
    std::vector<QRgb> disabled;
    for (CSkinEdit* e :
         {static_cast<CSkinEdit*>(&page->m_editName), static_cast<CSkinEdit*>(&page->m_editPassword),
          static_cast<CSkinEdit*>(&page->m_editConfirm)}) {
        ASSERT_FALSE(e->isEnabled());
        disabled.push_back(seen.pixel(e->mapTo(page, QPoint(e->width() - 3, e->height() / 2))));
    }
    ClickWidget(&page->m_lblValue[1], QPoint(5, 5));
    ASSERT_NE(dlg->ListPicker(), nullptr);
    dlg->ListPicker()->OnCellClicked(0);
    pagetest::Pump();
    seen = Seen(*page);
    std::size_t i = 0;
    for (CSkinEdit* e :
         {static_cast<CSkinEdit*>(&page->m_editName), static_cast<CSkinEdit*>(&page->m_editPassword),
          static_cast<CSkinEdit*>(&page->m_editConfirm)}) {
        ASSERT_TRUE(e->isEnabled());
        const QRgb enabled = seen.pixel(e->mapTo(page, QPoint(e->width() - 3, e->height() / 2)));
        EXPECT_EQ(enabled, qRgb(255, 255, 255)) << "an edit that takes typing is a white field";
        EXPECT_LT(qGray(disabled[i]), qGray(enabled) - 40)
            << "edit " << e->GetDlgCtrlID() << " looked enabled";
        ++i;
    }
}

// --- Sensor rows -------------------------------------------------------------------

TEST_F(SetupLooks, SensorLabelsEndBeforeTheirRowsFirstButton)
{
    OpenShown(Caps(), ImageBuilder().Build());
    auto* page = Show<CChannelOnOffPage>(SetupPage::kSensorSetup);
    ASSERT_NE(page, nullptr);
    int rows = 0;
    for (CSkinLabel* label : page->findChildren<CSkinLabel*>()) {
        if (!label->isVisible() || label->GetDlgCtrlID() < 790 || label->GetDlgCtrlID() > 805)
            continue;
        ++rows;
        const int textEnd =
            label->x() + QFontMetrics(label->m_font).horizontalAdvance(label->GetWindowText());
        for (CSkinTextButton* b : page->findChildren<CSkinTextButton*>()) {
            if (!b->isVisible() || b->y() > label->y() + label->height() || b->y() + b->height() < label->y())
                continue;
            EXPECT_LE(textEnd, b->x())
                << label->GetWindowText().toStdString() << " runs under button " << b->GetDlgCtrlID();
        }
    }
    EXPECT_EQ(rows, 4);
}

} // namespace
