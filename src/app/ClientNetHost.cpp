#include "app/ClientNetHost.h"

#include "app/ClientDlg.h"
#include "app/NotifyTable.h"
#include "app/PlaybackHost.h"
#include "local/LocalPlayer.h"
#include "net/NetClient.h"
#include "net/NetMessages.h"
#include "ui/SkinButton.h"
#include "video/AudioPlayer.h"

#include <QMessageBox>

namespace {

constexpr int kConnectLogRecordSize = 184;
constexpr int kViewLocalPlayback = 3;

} // namespace

void CClientNetHost::RefreshSettings()
{
    m_arrAudioBuf[0] = m_dlg.m_arrAudioBuf[AUDIOBUF_LIVE];
    m_arrAudioBuf[1] = m_dlg.m_arrAudioBuf[AUDIOBUF_REMOTE_PLAYBACK];
}

void CClientNetHost::AttachConnection(CNetClient& net)
{
    RefreshSettings();
    CPlaybackHost& playback = m_dlg.Playback();
    playback.RefreshSettings();
    playback.SetConnection(&net);
    net.SetDecodeWorkerFactory([&playback](int channel) { return playback.CreateDecodeWorker(channel); });
}

void CClientNetHost::DetachConnection()
{
    m_dlg.Playback().SetConnection(nullptr);
}

// ---------------------------------------------------------------------------
// Host

CClientNetHost::CClientNetHost(CClientDlg& dlg) : m_dlg(dlg)
{
    m_helloTimer.setSingleShot(true);
    connect(&m_helloTimer, &QTimer::timeout, this, [this] { OnHelloTimeout(); });
}

bool CClientNetHost::event(QEvent* e)
{
    return RunQueuedCall(e) || QObject::event(e);
}

CClientNetHost::~CClientNetHost()
{
    // The session this object served ends with it: no thread may call a
    // host that is gone.
    if (m_dlg.m_pNetClient) {
        m_dlg.m_pNetClient->DestroyWindow();
        m_dlg.m_pNetClient.reset();
    }
}

VideoGridSink* CClientNetHost::VideoGrid()
{
    return m_dlg.m_pVideoWnd.get();
}

WndHandle CClientNetHost::MainWindow() const
{
    return m_dlg.Handle();
}

void CClientNetHost::PostMessageTo(WndHandle target, UINT msg, WPARAM wParam, LPARAM lParam)
{
    PostMessage(target, msg, wParam, lParam);
}

void CClientNetHost::PostNotify(LPARAM lParam, WndHandle owner)
{
    // Through the same queue as the disconnect requests, so that a failed
    // connect disconnects before its box is shown.
    const WndHandle main = m_dlg.Handle();
    const WPARAM wParam = owner ? owner.Id() : main.Id();
    Queue([main, wParam, lParam] { PostMessage(main, WM_NOTIFY_EVENT, wParam, lParam); });
}

void CClientNetHost::RequestDisconnect(std::uint32_t session)
{
    Queue([this, session] {
        if (m_dlg.m_pNetClient && m_dlg.m_pNetClient->Session() == session)
            m_dlg.Disconnect();
    });
}

void CClientNetHost::RequestRenewal(std::uint32_t session)
{
    Queue([this, session] {
        if (m_dlg.m_pNetClient && m_dlg.m_pNetClient->Session() == session)
            m_dlg.RenewSession();
    });
}

void CClientNetHost::ShowPlainMessage(const std::string& text)
{
    Queue([this, text] {
        // Shown without a nested loop: the disconnect that follows goes on meanwhile.
        auto* box = new QMessageBox(QMessageBox::Warning, QString(), QString::fromLatin1(text.c_str()),
                                    QMessageBox::Ok, &m_dlg);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    });
}

void CClientNetHost::StartHelloTimer(std::chrono::milliseconds timeout)
{
    Queue([this, timeout] { m_helloTimer.start(static_cast<int>(timeout.count())); });
}

void CClientNetHost::KillHelloTimer()
{
    Queue([this] { m_helloTimer.stop(); });
}

void CClientNetHost::OnHelloTimeout()
{
    // Reports and disconnects only while a connection is there to end.
    m_dlg.Commands().HandleTimer(TIMER_HELLO_REPLY);
}

void CClientNetHost::WriteConnectLog(int type, int subtype, const std::string& user,
                                     const std::string& address)
{
    m_dlg.WriteConnectLog(kConnectLogRecordSize, type, subtype, 0, user.c_str(), address.c_str());
}

void CClientNetHost::SetButtonState(int buttonId, int state)
{
    Queue([this, buttonId, state] {
        // A recording state reported just before a disconnect is no longer
        // the recorder's: without a connection the button shows none.
        if (buttonId == kButtonRecord && !m_dlg.m_pNetClient)
            return;
        for (CSkinButton* button : m_dlg.findChildren<CSkinButton*>()) {
            if (button->GetDlgCtrlID() != buttonId)
                continue;
            if (state == kButtonDisabled) {
                button->Enable(false);
            } else {
                button->Enable(true);
                button->SetState(state);
            }
        }
    });
}

bool CClientNetHost::IsLocalPlaybackRunning() const
{
    return m_dlg.m_pVideoWnd && m_dlg.m_pVideoWnd->m_nViewMode.load() == kViewLocalPlayback;
}

bool CClientNetHost::HasSoundDevice() const
{
    return m_dlg.m_bSoundDevice != 0;
}

void CClientNetHost::RequestLiveStart(std::uint32_t session)
{
    Queue([this, session] {
        // Only for the session that asked, while it runs and is logged in: an
        // ended session's request run after the next connect would go out
        // before that session's hello is answered, and leave its live request
        // marked pending so that its own live start is refused.
        const std::shared_ptr<CNetClient> net = m_dlg.m_pNetClient;
        if (!net || net->Session() != session || net->Ended() || !net->m_bLogin)
            return;
        emit liveStartRequested();
        // Live view of every channel, unless a local playback took the grid
        // meanwhile; after a renewal, as it was before it.
        if (!m_dlg.m_pLocalPlayer && m_dlg.LiveWantedAfterLogin(session))
            net->SendLiveReq();
        m_dlg.RestoreViewAfterRenewal(session);
    });
}

void CClientNetHost::SetAudioChannel(int channel)
{
    m_dlg.m_nAudioChannel = channel;
}

WndHandle CClientNetHost::PasswordPrompt() const
{
    return m_hPasswordPrompt.load();
}

void CClientNetHost::ClosePtzPanel(int mode)
{
    // The panels live on the GUI thread; the main window closes them there.
    Queue([this, mode] { m_dlg.ClosePtzPanel(mode); });
}

void CClientNetHost::OnLiveStopped()
{
    m_dlg.Playback().OnStreamEnded(false);
    Queue([this] {
        if (CSkinButton* live = m_dlg.Button(IDC_LIVE))
            live->SetState(kButtonNormal);
    });
}

void CClientNetHost::OnRemotePlayStopped()
{
    m_dlg.EndBookmarkBar();
    // The clock is this playback's, unless a local playback took its place
    // before this turn came.
    Queue([this] {
        if (!m_dlg.m_pLocalPlayer)
            m_dlg.DestroyPlaybackClock();
    });
    m_dlg.Playback().OnStreamEnded(true);
}

void CClientNetHost::OnStreamStarting(int viewMode, int layout, int splitButton,
                                      const std::array<int, 15>& pageCounts)
{
    m_dlg.Playback().OnStreamStarting(viewMode, layout, splitButton, pageCounts);
}

std::shared_ptr<DownloadReports> CClientNetHost::WriterReports()
{
    return m_dlg.DownloadEnds();
}

void CClientNetHost::OnRecorderWaitsChanged()
{
    Queue([this] { m_dlg.ShowRecorderWaits(); });
}

void CClientNetHost::SetPlaybackClockTime(std::uint32_t time)
{
    m_dlg.Playback().SetPlaybackClockTime(time);
}

std::unique_ptr<NetWorker> CClientNetHost::CreateAudioPlayer(bool live)
{
    // The receive thread asks: it reads the copies the GUI thread refreshes.
    if (!m_dlg.m_bSoundDevice)
        return nullptr;
    const int setting = m_arrAudioBuf[live ? 0 : 1].load();
    return std::make_unique<AudioWorkerOf<CAudioPlayer>>(std::make_unique<CAudioPlayer>(setting, !live));
}
