// A session that ends under an open box or prompt, on the shown main window
// against the recorder simulator: the client lives on, the end is told once
// the box has gone, and the next session works as the first did.
#include "MainWindowSim.h"
#include "SetupWindowSim.h"
#include "app/MainLayout.h"
#include "app/PasswordDlg.h"
#include "app/SkinMessageDlg.h"

#include <QPointer>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

using namespace mainsim;

const QString kNoFirmware = QStringLiteral("No newer firmware was found.");
const QString kDisconnected = QStringLiteral("Disconnected from the recorder.");

void Click(QWidget& button)
{
    QTest::mouseClick(&button, Qt::LeftButton, Qt::NoModifier, button.rect().center());
}

class SessionEndSim : public ::testing::Test
{
protected:
    void SetUp() override
    {
        sim.OnHello([](k5sim::RecorderSim& s) { s.Send(k5sim::id::RIGHT_CHANGE, RightsFor("admin")); });
        ASSERT_TRUE(sim.Start());
        dialog->script = TypeServer("127.0.0.1", sim.Port(), "admin", "pw", "Yard");
        dlg = std::make_unique<OperatorWindow>(BundledDeps(dialog));
        dlg->Commands().SetPause(std::chrono::milliseconds(0), [](std::chrono::milliseconds) {});
        ASSERT_TRUE(dlg->Create());
        dlg->show();
        ASSERT_NO_FATAL_FAILURE(WaitLoggedIn());
        // Every box shown: its first line once, and what the test does with it.
        QObject::connect(&watch, &QTimer::timeout, [this] {
            CSkinMessageDlg* box = dlg->m_pMessageDlg;
            if (!box || !box->isVisible() || box == lastBox)
                return;
            if (onBox && onBox(*box)) {
                lastBox = box;
                seen.push_back(box->m_szLine[0]);
            }
        });
        watch.start(10);
    }
    void TearDown() override
    {
        watch.stop();
        dlg.reset();
    }
    void WaitLoggedIn()
    {
        ASSERT_TRUE(
            RunUntil([&] { return dlg->IsConnected() && dlg->m_pNetClient->HasRight(RIGHT_REBOOT); }));
    }

    Scratch scratch;
    k5sim::RecorderSim sim;
    std::shared_ptr<FakeConnectDialog> dialog = std::make_shared<FakeConnectDialog>();
    std::unique_ptr<OperatorWindow> dlg;
    QTimer watch;
    // Acts on a newly shown box; true once it is done with it.
    std::function<bool(CSkinMessageDlg&)> onBox;
    QPointer<CSkinMessageDlg> lastBox; // a box deleted meanwhile is never taken for the next

    std::vector<QString> seen;
};

// The recorder goes while FirmUp's notice is open over the firmware dialog
// that the disconnect deletes.
TEST_F(SessionEndSim, RecorderGoesUnderTheFirmwareNotice)
{
    bool dropped = false;
    onBox = [&](CSkinMessageDlg& box) {
        if (box.m_szLine[0] == kNoFirmware) {
            if (!dropped) {
                sim.CloseClient();
                dropped = true;
            }
            // Answerable for as long as it is there once the session has ended.
            if (dlg->IsConnected())
                return false;
            Click(box.m_btnCancel);
            return true;
        }
        Click(box.m_btnOk);
        return true;
    };
    Click(dlg->m_btnFirmUp);
    ASSERT_TRUE(
        RunUntil([&] { return !dlg->IsConnected() && !seen.empty() && seen.back() == kDisconnected; }));
    ASSERT_TRUE(RunUntil([&] { return !dlg->m_pMessageDlg; }));
    // The notice either was answered or went with its window; the end is told once.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), kDisconnected), 1);
    EXPECT_LE(seen.size(), 2u);
    EXPECT_FALSE(dlg->Commands().HasFirmwareDialog());

    // The next session: FirmUp works again, its notice answered, the dialog gone.
    seen.clear();
    Click(dlg->m_btnConnect);
    ASSERT_NO_FATAL_FAILURE(WaitLoggedIn());
    onBox = [&](CSkinMessageDlg& box) {
        Click(box.m_btnCancel);
        return true;
    };
    Click(dlg->m_btnFirmUp);
    ASSERT_TRUE(RunUntil([&] { return seen.size() == 1 && !dlg->m_pMessageDlg; }));
    EXPECT_EQ(seen[0], kNoFirmware);
    EXPECT_TRUE(dlg->IsConnected());
    EXPECT_FALSE(dlg->Commands().HasFirmwareDialog());
    EXPECT_FALSE(dlg->m_pNetClient->m_hFirmwareDlg.load());
}

// The recorder goes while the reboot's password prompt is open: the prompt
// closes, and the end is told.
TEST_F(SessionEndSim, RecorderGoesUnderTheRebootPrompt)
{
    onBox = [&](CSkinMessageDlg& box) {
        Click(box.m_btnOk);
        return true;
    };
    bool dropped = false;
    QTimer prompt;
    QObject::connect(&prompt, &QTimer::timeout, [&] {
        if (dlg->m_pPasswordDlg && dlg->m_pPasswordDlg->isVisible() && !dropped) {
            sim.CloseClient();
            dropped = true;
        }
    });
    prompt.start(10);
    Click(dlg->m_btnReboot);
    ASSERT_TRUE(RunUntil([&] { return !seen.empty() && !dlg->m_pMessageDlg && !dlg->m_pPasswordDlg; }));
    prompt.stop();
    EXPECT_TRUE(dropped);
    EXPECT_FALSE(dlg->IsConnected());
    EXPECT_EQ(seen, std::vector<QString>{kDisconnected});
    EXPECT_EQ(sim.Count(k5sim::id::REBOOT_REQ), 0u);
}

} // namespace
