/*
 * Implements the main window's command interfaces as thin adapters over CClientDlg and the objects
 * it holds. CClientCommandHost keeps one connection view, one grid view and one local player view
 * as members. On each request it re-points the view at whatever the dialog holds at that moment
 * and returns the member's address, or null when the dialog holds nothing. Most view methods read
 * a field or forward a call. The exceptions are the transfer checks, which also consult the Backup
 * waiting in CBackupFlow; the hello timer, which is stopped on the connection host; and ending the
 * modal loop, which also cancels the local search window. A view pointer kept after the dialog
 * resets that part still points at the old object until the next fetch.
 */
#include "app/MainCommandHost.h"

#include "app/ClientDlg.h"
#include "app/ClientNetHost.h"
#include "app/ClientSearchWindow.h"
#include "app/FirmwareWindow.h"
#include "local/LocalPlayer.h"
#include "local/LocalSearchDlg.h"
#include "net/ConnectLog.h"
#include "net/NetClient.h"
#include "search/BackupFlow.h"
#include "video/VideoGridDlg.h"

// ---------------------------------------------------------------------------
// The connection

void CNetConnectionView::Attach(CNetClient* net, CClientDlg* dlg)
{
    // Plain pointers with no ownership taken. Connection() overwrites both on every fetch, so the
    // view never outlives the client it was last given.
    m_net = net;
    m_dlg = dlg;
}

std::uint32_t CNetConnectionView::Session() const
{
    return m_net->Session();
}
bool CNetConnectionView::LoggedIn() const
{
    // Like every getter here, this reads straight through m_net with no null check; Connection()
    // only attaches when the dialog holds a client.
    return m_net->m_bLogin;
}
bool CNetConnectionView::LiveOn() const
{
    return m_net->m_bLive;
}
bool CNetConnectionView::PlayOn() const
{
    return m_net->m_bPlay;
}
bool CNetConnectionView::TransferOn() const
{
    // A Backup pressed and waiting for the drive is a download about to
    // start: Quit asks before it drops it, as before it stops one.
    return m_net->m_bTrans || CBackupFlow::Carried(m_net);
}
bool CNetConnectionView::Recording() const
{
    return m_net->m_bRecord;
}
bool CNetConnectionView::AListenOn() const
{
    return m_net->m_bAListen;
}
bool CNetConnectionView::AudioOn() const
{
    return m_net->m_bAudio;
}
bool CNetConnectionView::DbBusy() const
{
    return m_net->m_bDbBusy;
}
void CNetConnectionView::ClearDbBusy()
{
    m_net->m_bDbBusy = false;
}
bool CNetConnectionView::HasRight(int k) const
{
    return m_net->HasRight(k);
}
std::string CNetConnectionView::Password() const
{
    return m_net->Password();
}
int CNetConnectionView::HelloAccount() const
{
    return m_net->HelloAccount();
}
int CNetConnectionView::SubProductMajor() const
{
    return m_net->Hello().sub_product_num_major;
}
bool CNetConnectionView::SubProduct6() const
{
    return m_net->m_bSubProduct6;
}
bool CNetConnectionView::ProductVer12() const
{
    return m_net->m_bProductVer12;
}
int CNetConnectionView::PlayState() const
{
    return m_net->m_nPlayState;
}
bool CNetConnectionView::PlayStepFlag() const
{
    // The flag that commands 1, 4 and 7 set and 2, 3 and the start clear.
    return m_net->m_bPlayCmdBusy;
}
std::uint32_t CNetConnectionView::ChannelMask() const
{
    return m_net->m_nChannelMask;
}
std::uint32_t CNetConnectionView::LastChannelMask() const
{
    return m_net->m_nLastChannelMask;
}
void CNetConnectionView::SetPlayResync()
{
    m_net->m_bPlayResync = true;
}
void CNetConnectionView::PlayControl(int command)
{
    m_net->PlayControl(command);
}
bool CNetConnectionView::PlayHandOverActive() const
{
    // The hand-over is read from the connection's search keep but cleared through the dialog, so a
    // view attached with a null dialog can report a hand-over that ClearPlayHandOver leaves in
    // place.
    return m_net->SearchKeep().HandOverActive();
}
void CNetConnectionView::ClearPlayHandOver()
{
    if (m_dlg)
        m_dlg->ClearSearchHandOver();
}
bool CNetConnectionView::SendLiveReq()
{
    return m_net->SendLiveReq();
}
void CNetConnectionView::SendLiveStop()
{
    m_net->SendLiveStop();
}
bool CNetConnectionView::SendRPlayStop()
{
    return m_net->SendRPlayStop();
}
void CNetConnectionView::SendTransOffReq(bool bySystem)
{
    // The commands end a transfer only as the program ends. A Backup that
    // waits has asked nothing of the recorder yet.
    const TransferEnd why = bySystem ? TransferEnd::Shutdown : TransferEnd::Quit;
    // A waiting Backup is dropped and nothing is sent. Only otherwise does the recorder get a
    // transfer-off request. For example, bySystem true gives TransferEnd::Shutdown either way,
    // false gives TransferEnd::Quit.
    if (CBackupFlow::DropCarried(m_net, why))
        return;
    m_net->SendTransOffReq(why);
}
void CNetConnectionView::SendAListenStop()
{
    m_net->SendAListenStop();
}
bool CNetConnectionView::SendLiveMask(std::uint32_t mask)
{
    // The interface name differs from the client's: this forwards to SendLiveReqMask.
    return m_net->SendLiveReqMask(mask);
}
bool CNetConnectionView::SendPlayViewCh(std::uint32_t mask)
{
    return m_net->SendPlayViewCh(mask);
}
bool CNetConnectionView::SendAudioOnReq()
{
    return m_net->SendAudioOnReq();
}
bool CNetConnectionView::SendAudioOffReq()
{
    return m_net->SendAudioOffReq();
}
bool CNetConnectionView::SendRecOnReq()
{
    return m_net->SendRecOnReq();
}
bool CNetConnectionView::SendRecOffReq()
{
    return m_net->SendRecOffReq();
}
bool CNetConnectionView::SendDBInfoReq()
{
    return m_net->SendDBInfoReq();
}
bool CNetConnectionView::SendDBUpdateReq()
{
    // With a null dialog nothing is sent. The dialog's own call returns nothing to check.
    if (m_dlg)
        m_dlg->SendDBUpdateReq();
    // Reports success in every case, including when m_dlg is null.
    return true;
}
bool CNetConnectionView::HasSearchWindow() const
{
    return static_cast<bool>(m_net->SearchFrame());
}
void CNetConnectionView::SetSearchWindow(IMainModalWindow* window)
{
    // Only opening a window, not clearing one, makes the connection forgo its late setup image.
    // This happens before the link is stored.
    if (window)
        m_net->ForgoLateSetupImage();
    m_net->SetSearchFrame(window ? window->SearchLink() : nullptr);
}
bool CNetConnectionView::HasSetupWindow() const
{
    // The handle is read through load(), so these window slots are read and written as atomics
    // rather than plain fields.
    return static_cast<bool>(m_net->m_hSetupDlg.load());
}
void CNetConnectionView::SetSetupWindow(IMainModalWindow* window)
{
    // Closing stores a default-constructed WndHandle in place of the window's handle.
    m_net->m_hSetupDlg = window ? window->Handle() : WndHandle();
}
bool CNetConnectionView::HasFirmwareWindow() const
{
    return static_cast<bool>(m_net->m_hFirmwareDlg.load());
}
void CNetConnectionView::SetFirmwareWindow(IMainModalWindow* window)
{
    // Same order as the search window: forgo the late setup image first, then store the handle.
    if (window)
        m_net->ForgoLateSetupImage();
    m_net->m_hFirmwareDlg = window ? window->Handle() : WndHandle();
}
bool CNetConnectionView::HasPlaybackClock() const
{
    return static_cast<bool>(m_net->m_hClockWnd.load());
}

// ---------------------------------------------------------------------------
// The grid

int CGridView::ViewMode() const
{
    return m_grid->m_nViewMode;
}
bool CGridView::SetLayout(int layout)
{
    return m_grid->SetLayout(layout);
}
int CGridView::Layout() const
{
    int layout = 0;
    std::uint16_t cells = 0;
    // GetLayout fills both the layout and the cell mask; only the layout is returned here.
    m_grid->GetLayout(layout, cells);
    return layout;
}
void CGridView::SetSelectedLayout(int layout)
{
    m_grid->m_nSelectedLayout = layout;
}
bool CGridView::ShowSingleChannel(int channel)
{
    return m_grid->ShowSingleChannel(channel);
}
void CGridView::ClearZoom()
{
    m_grid->m_bZoomed = false;
}
void CGridView::ClearShownChannels()
{
    m_grid->SetShownChannels(0);
}
void CGridView::SetHoldPage(bool hold)
{
    m_grid->SetHoldPage(hold);
}
std::uint16_t CGridView::VisibleChannels() const
{
    return m_grid->GetVisibleChannels();
}
int CGridView::FirstPageChannel() const
{
    int layout = 0;
    std::uint16_t cells = 0;
    m_grid->GetLayout(layout, cells);
    // Scans the cell mask from cell 0 upward and maps the first set bit to its channel. For
    // example, cells 0x0006 has bit 1 as its lowest set bit, so the result is GetCellChannel(1).
    for (int cell = 0; cell < 16; ++cell) {
        if (cells & (1u << cell))
            return m_grid->GetCellChannel(cell);
    }
    // An empty cell mask gives -1.
    return -1;
}
void CGridView::ResetCellMap()
{
    m_grid->ResetCellMap();
    // Repaints with erase so the cells redraw from the fresh map rather than over the old picture.
    m_grid->Repaint(true);
}
int CGridView::OsdMode() const
{
    return m_grid->GetOsdMode();
}
void CGridView::SetOsdMode(int mode)
{
    m_grid->SetOsdMode(mode);
}
void CGridView::Repaint(bool erase)
{
    m_grid->Repaint(erase);
}
bool CGridView::SaveSnapshot()
{
    // A grid view attached without a dialog reports failure without calling anything. Grid()
    // always passes the dialog.
    return m_dlg && m_dlg->StartStillSave();
}
bool CGridView::IsFullScreen() const
{
    return m_grid->IsFullScreen();
}
std::array<MonitorInfo, 4> CGridView::Monitors() const
{
    return m_grid->GetMonitors();
}
void CGridView::EnterFullScreen(int monitor)
{
    m_grid->EnterFullScreen(monitor);
}

// ---------------------------------------------------------------------------
// The local player

int CLocalPlayerView::PlayState() const
{
    return m_player->m_nPlayState;
}
int CLocalPlayerView::Speed() const
{
    return m_player->m_nSpeed;
}
int CLocalPlayerView::RangeStart() const
{
    return m_player->m_nRangeStart;
}
void CLocalPlayerView::SetPlayCommand(int command)
{
    m_player->SetPlayCommand(command);
}
void CLocalPlayerView::SetSeekState(int state)
{
    m_player->SetSeekState(state);
}
void CLocalPlayerView::SetSeekTime(int time)
{
    // Unlike SetSeekState, this writes the field directly, with no setter between.
    m_player->m_nSeekTime = time;
}
void CLocalPlayerView::SetRedraw()
{
    m_player->RedrawShownChannels();
}

// ---------------------------------------------------------------------------
// The main window

IMainConnection* CClientCommandHost::Connection()
{
    if (!m_dlg.m_pNetClient)
        return nullptr;
    // Re-attaching on each fetch makes the view follow a client the dialog has since replaced.
    m_connection.Attach(m_dlg.m_pNetClient.get(), &m_dlg);
    return &m_connection;
}

IMainGrid* CClientCommandHost::Grid()
{
    if (!m_dlg.m_pVideoWnd)
        return nullptr;
    // The grid view gets the dialog as well, which SaveSnapshot needs.
    m_grid.Attach(m_dlg.m_pVideoWnd.get(), &m_dlg);
    return &m_grid;
}

IMainLocalPlayer* CClientCommandHost::LocalPlayer()
{
    if (!m_dlg.m_pLocalPlayer)
        return nullptr;
    // The player view takes only the player; it reaches nothing else.
    m_player.Attach(m_dlg.m_pLocalPlayer.get());
    return &m_player;
}

MasterMixer* CClientCommandHost::Mixer()
{
    // May return null when the dialog holds no mixer; this is passed through unchecked.
    return m_dlg.m_pMixer.get();
}

void CClientCommandHost::SetButtonState(int id, int state)
{
    // Ids the dialog does not resolve to a button are ignored without error; the same holds for
    // the slider methods below.
    if (CSkinButton* button = m_dlg.Button(id))
        button->SetState(state);
}

void CClientCommandHost::EnableButton(int id, bool enable)
{
    if (CSkinButton* button = m_dlg.Button(id))
        button->Enable(enable);
}

void CClientCommandHost::SetSliderPos(int id, int pos)
{
    if (CSkinSlider* slider = m_dlg.Slider(id))
        slider->SetPos(pos);
}

void CClientCommandHost::EnableSlider(int id, bool enable)
{
    if (CSkinSlider* slider = m_dlg.Slider(id)) {
        slider->setEnabled(enable);
        // Schedules a repaint so the skinned slider shows its new enabled state.
        slider->update();
    }
}

bool CClientCommandHost::MuteState() const
{
    // The dialog keeps mute as an integer: any nonzero value reads as muted, and writes store
    // exactly 1 or 0.
    return m_dlg.m_bMute != 0;
}
void CClientCommandHost::SetMuteState(bool mute)
{
    m_dlg.m_bMute = mute ? 1 : 0;
}
void CClientCommandHost::SetVolumeState(int volume)
{
    m_dlg.m_nVolume = volume;
}
int CClientCommandHost::LastChannelMask() const
{
    return m_dlg.m_nLastChannelMask;
}
void CClientCommandHost::SetLastChannelMask(int mask)
{
    m_dlg.m_nLastChannelMask = mask;
}
bool CClientCommandHost::DomeMenuOpen() const
{
    const CPtzControlDlg* panel = m_dlg.PtzPanels().Control();
    // With no PTZ control panel open, the dome menu counts as closed.
    return panel && panel->m_bDomeMenu;
}
bool CClientCommandHost::ReadOnlyMedia() const
{
    return m_dlg.m_bReadOnlyMedia != 0;
}
std::string CClientCommandHost::DataLocation() const
{
    return m_dlg.m_strLocation;
}
int CClientCommandHost::MaxAlarm() const
{
    return m_dlg.m_nMaxAlarm;
}

void CClientCommandHost::PostNotify(WndHandle owner, int code, int sub)
{
    const WndHandle main = m_dlg.Handle();
    // Posted, not sent, to the main window. wParam carries the owner's id, or the main window's
    // own id when no owner is given; code and sub are packed into lParam.
    PostMessage(main, WM_NOTIFY_EVENT, owner ? owner.Id() : main.Id(), MakeNotifyParam(code, sub));
}

void CClientCommandHost::NoteFirmwareCut(const FirmwareCut& cut)
{
    m_dlg.m_lastFirmwareCut = cut;
}

void CClientCommandHost::SetTimer(UINT id, UINT ms)
{
    m_dlg.SetTimer(id, ms);
}

void CClientCommandHost::KillTimer(UINT id)
{
    // The hello time-out runs on the connection's host; the others are the window's.
    if (id == TIMER_HELLO_REPLY) {
        // When the dialog has no connection host, the hello timer id is simply dropped. The
        // window's KillTimer is never tried for it.
        if (CClientNetHost* host = m_dlg.ConnectionHost())
            host->StopHelloTimer();
        return;
    }
    m_dlg.KillTimer(id);
}

void CClientCommandHost::WriteConnectLog(int type, int subtype)
{
    // Writes a fixed-size record whose extra fields are zero and null.
    m_dlg.WriteConnectLog(kConnectLogRecordSize, type, subtype, 0, nullptr, nullptr);
}

bool CClientCommandHost::ConfirmQuitDuringDownload()
{
    // The question is true while it is on the screen: the drive may answer
    // while it is open and the Backup it asks about start, a download may
    // end or the session with it; its text follows at once. An answer that
    // came before the text could follow is asked anew.
    if (m_dlg.NotifySnapshot().atStake.kind == DownloadAtStake::Nothing)
        return true;
    // Only an OK from the box allows quitting. The question is built from the stake alone; the
    // lambda ignores its bool argument.
    return m_dlg.NotifyHandler().AskWhatItCuts(
               [](const DownloadAtStake& stake, bool) { return BuildQuitQuestion(stake); }) == kNotifyBoxOk;
}

bool CClientCommandHost::RunPasswordPrompt(std::string* typed)
{
    return m_dlg.RunPasswordPrompt(typed);
}

std::unique_ptr<IMainModalWindow> CClientCommandHost::CreateRemoteSearchWindow()
{
    return MakeRemoteSearchWindow(m_dlg);
}

// The windows below come with their own work; until then nothing opens.
std::unique_ptr<IMainModalWindow> CClientCommandHost::CreateLocalSetupWindow()
{
    // The local setup window gets opacity entry 4 and the address of the dialog's m_pLocalSetupDlg
    // slot, not its value.
    return MakeLocalSetupWindow(&m_dlg, &m_dlg, &m_dlg.m_LocalSetup, m_dlg.m_arrOpacity[4],
                                &m_dlg.m_pLocalSetupDlg);
}
std::unique_ptr<IMainModalWindow> CClientCommandHost::CreateFirmwareWindow()
{
    // The firmware window gets the dialog's network client as held, opacity entry 6 and the data
    // location.
    return std::make_unique<CFirmwareWindow>(&m_dlg, m_dlg.Handle(), m_dlg.m_pNetClient,
                                             m_dlg.m_arrOpacity[6], m_dlg.DataLocation());
}

void CClientCommandHost::RunLocalSearchWindow()
{
    m_dlg.RunLocalSearchDialog();
}

bool CClientCommandHost::ChooseSavedPicture(const std::string& folder, std::string* path)
{
    return m_dlg.ChooseSavedPicture(folder, path);
}

void CClientCommandHost::ShowSavedPicture(const std::string& path)
{
    m_dlg.ShowSavedPicture(path);
}

void CClientCommandHost::ApplyLocalSetup()
{
    m_dlg.ApplyLocalSetup();
}
void CClientCommandHost::ResetLocalSetup()
{
    m_dlg.ResetLocalSetup();
}

int CClientCommandHost::ReapSaveWorkers()
{
    return m_dlg.ReapSaveWorkers();
}

void CClientCommandHost::CreatePlaybackClock()
{
    m_dlg.CreatePlaybackClock();
}

void CClientCommandHost::CloseLocalPlayer()
{
    m_dlg.CloseLocalPlayer();
}
void CClientCommandHost::ClearLastLocalSearch()
{
    m_dlg.ClearLastLocalSearch();
}
void CClientCommandHost::EndConnection()
{
    m_dlg.EndConnection();
}

void CClientCommandHost::DestroyVideoGrid()
{
    if (m_dlg.m_pVideoWnd) {
        // The window is destroyed before its owner is reset. Until Grid() is called again, the
        // grid view still holds the freed pointer.
        m_dlg.m_pVideoWnd->DestroyWindow();
        m_dlg.m_pVideoWnd.reset();
    }
}

void CClientCommandHost::EndModalLoop(int result)
{
    // The local search window runs its own loop inside this one: it ends
    // too (dropping a folder read it waits for), or the client would quit
    // only once the operator had closed it.
    if (m_dlg.m_pLocalSearchDlg)
        m_dlg.m_pLocalSearchDlg->Cancel();
    m_dlg.EndDialog(result);
}

void CClientCommandHost::Minimize()
{
    m_dlg.showMinimized();
}
bool CClientCommandHost::IsMinimized() const
{
    return m_dlg.isMinimized();
}
void CClientCommandHost::Restore()
{
    m_dlg.showNormal();
}
bool CClientCommandHost::ModalDialogOpen() const
{
    return m_dlg.ModalDialogOpen();
}
bool CClientCommandHost::AppActive() const
{
    return m_dlg.m_bAppActive != 0;
}
void CClientCommandHost::RaiseAboveOthers()
{
    m_dlg.raise();
    // Raises first, then activates, so the window comes forward and also takes focus.
    m_dlg.activateWindow();
}
QPoint CClientCommandHost::ClientCentreOnScreen() const
{
    // The centre of the dialog's own rect, mapped from dialog to screen coordinates.
    return m_dlg.mapToGlobal(m_dlg.rect().center());
}
