// The client the desk tests drive: the real main window, with the built
// bundle, against the recorder simulator on loopback, logged in with every
// right and live view of four cameras running; the recorder sends each
// download's first pictures and holds the rest until its Stop (or Release).
#pragma once

#include "DeskHand.h"
#include "MainWindowSim.h"
#include "SetupWindowSim.h"
#include "SimSearch.h"
#include "SimSetup.h"
#include "SimTransfer.h"
#include "Steps.h"

#include "app/TransferBar.h"
#include "net/BackupWriter.h"
#include "video/VideoGridDlg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>

namespace desk {

// 2008-01-01 00:00:00, where the simulator's recordings start.
constexpr std::uint32_t kRecordings = 1199145600u;

struct DeskClient
{
    // Connects the main window, shown at (40, 30) on a screen of `monitor`.
    void Start(const QRect& monitor)
    {
        namespace sid = k5sim::id;
        sim = std::make_unique<k5sim::RecorderSim>();
        search = std::make_unique<k5sim::SimSearch>(*sim, k5sim::SimCatalogue::Standard(2008, 3));
        live = std::make_unique<k5sim::SimLive>(*sim);
        transfer = std::make_unique<k5sim::SimTransfer>(*sim);
        setup = std::make_unique<k5sim::SimSetup>(*sim, 7000);
        for (int ch = 0; ch < 4; ++ch)
            live->SetStream(ch, mainsim::PlainStream(50));
        live->Live().channels = 0x000F;
        transfer->Config().frames = 300;
        transfer->Config().holdAfter = 10;
        transfer->Config().keepFrames = false;
        sim->OnHello([](k5sim::RecorderSim& s) { s.Send(sid::RIGHT_CHANGE, mainsim::RightsFor("admin")); });
        ASSERT_TRUE(sim->Start());
        dialog->script = mainsim::TypeServer("127.0.0.1", sim->Port(), "admin", "pw", "Yard");
        ClientDeps deps = mainsim::BundledDeps(dialog);
        deps.enumMonitors = [monitor] {
            std::array<MonitorInfo, 4> m{};
            m[0].monitor = m[0].workArea = monitor;
            m[0].valid = m[0].primary = true;
            return m;
        };
        dlg = std::make_unique<mainsim::OperatorWindow>(deps);
        dlg->Commands().SetPause(std::chrono::milliseconds(0), [](std::chrono::milliseconds) {});
        ASSERT_TRUE(dlg->Create());
        dlg->move(40, 30);
        dlg->show();
        ASSERT_TRUE(mainsim::RunUntil([&] {
            return dlg->IsConnected() && dlg->m_pNetClient->HasRight(RIGHT_BACKUP) &&
                   dlg->m_pNetClient->m_bLive;
        }));
    }

    CTransferBarDlg* Bar() const { return dlg ? dlg->m_pTransferBarDlg.get() : nullptr; }
    CVideoGridDlg* Grid() const { return dlg ? dlg->m_pVideoWnd.get() : nullptr; }

    // Steps: the download `name` of cameras 1 and 2 starts, as a backup
    // page starts one, and runs (its bar up, its first pictures come).
    void Download(mainsim::Steps& steps, const std::string& name,
                  std::shared_ptr<IBackupFileSystem> files = nullptr)
    {
        auto before = std::make_shared<WndHandle>();
        steps.Then("download " + name, [this, name, before, files] {
            *before = Bar() ? Bar()->Handle() : WndHandle();
            BackupSetOptions o;
            o.folder = scratch.Location() + "/Download";
            o.name = name;
            o.fileSystem = files;
            const k5sim::Bytes range = k5sim::SimTransfer::RangeBody(0x3, kRecordings, 0);
            std::array<std::uint8_t, 24> body{};
            std::copy(range.begin(), range.end(), body.begin());
            ASSERT_TRUE(dlg->m_pNetClient->StartBackup(100, o, body));
        });
        steps.Then(
            name + " runs",
            [this, before] {
                return Bar() && Bar()->Handle() != *before && dlg->m_pNetClient->TransFramesQueued() >= 10;
            },
            [] {});
    }

    // Closes what the rows left open, the recorder first done with its
    // stream.
    void Stop()
    {
        if (dlg && dlg->m_pTransferBarDlg)
            dlg->m_pNetClient->SendTransOffReq(TransferEnd::Stopped);
        if (transfer)
            transfer->Release();
        dlg.reset();
    }

    mainsim::Scratch scratch;
    std::unique_ptr<k5sim::RecorderSim> sim;
    std::unique_ptr<k5sim::SimSearch> search;
    std::unique_ptr<k5sim::SimLive> live;
    std::unique_ptr<k5sim::SimTransfer> transfer;
    std::unique_ptr<k5sim::SimSetup> setup;
    std::shared_ptr<mainsim::FakeConnectDialog> dialog = std::make_shared<mainsim::FakeConnectDialog>();
    std::unique_ptr<mainsim::OperatorWindow> dlg;
};

} // namespace desk
