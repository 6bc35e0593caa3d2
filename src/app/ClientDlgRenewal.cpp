// The renewal of a session whose recorder did not end a stopped download's
// stream: the main window ends the session and opens a fresh one to the same
// recorder with the same login, as its Connect button's disconnect and
// connect do, once no window the operator works in would close with it.
// Live view comes back as it was, a download that waited for the stopped
// stream is asked on the fresh session, and the operator is told once.
#include "app/ClientDlg.h"

#include "app/ClientNetHost.h"
#include "app/ResIds2.h"
#include "net/NetClient.h"
#include "search/BackupFlow.h"
#include "video/VideoGridDlg.h"

namespace {

// How often a renewal held back looks whether it may go now.
constexpr int kRenewalLookMs = 200;
// How long the main window's line tells a renewal.
constexpr int kRenewedLineMs = 20000;

} // namespace

bool CClientDlg::RenewalHeldBack() const
{
    const CNetClient* net = m_pNetClient.get();
    if (!net)
        return false;
    // The windows the session feeds close with it: the search, setup and
    // firmware windows, the PTZ panels, a prompt or question that acts on
    // the session, and the setup image on its way either way. A Backup
    // waiting for its drive would be dropped.
    return net->SearchFrame() != nullptr || net->m_hSetupDlg.load() || net->m_hFirmwareDlg.load() ||
           net->m_bDbBusy.load() || m_pPasswordDlg || (m_pNetHost && m_pNetHost->SessionQuestion()) ||
           m_ptzPanels.IsControlOpen() || CBackupFlow::Carried(net);
}

void CClientDlg::RenewSession()
{
    const std::shared_ptr<CNetClient> net = m_pNetClient;
    if (!net || !net->RenewalDue()) {
        m_renewalLook.stop();
        return;
    }
    if (RenewalHeldBack()) {
        // Meanwhile the stopped stream is read and dropped, and live view
        // goes on; the renewal goes once the window is closed.
        if (!m_bRenewalLookWatched) {
            m_bRenewalLookWatched = true;
            connect(&m_renewalLook, &QTimer::timeout, this, [this] { RenewSession(); });
        }
        if (!m_renewalLook.isActive())
            m_renewalLook.start(kRenewalLookMs);
        return;
    }
    m_renewalLook.stop();
    CNetClient::RenewalCarry carry;
    if (!net->BeginRenewal(carry))
        return;
    ViewBeforeRenewal view;
    // A remote playback ends with the session, as with Connect: live view
    // takes its place.
    view.live = net->m_bLive.load() || net->m_bPlay.load();
    if (m_pVideoWnd) {
        view.layout = m_pVideoWnd->m_nSelectedLayout.load();
        view.channel = m_pVideoWnd->SingleViewChannel();
    }
    // As the Connect button does it: the session ends (no notice: the fresh
    // one takes its place) and a fresh one logs in with the values the last
    // connection was made with.
    Disconnect();
    carry.farewell = net->TakeFarewellSocket();
    const ConnectRequest again = m_lastConnectRequest;
    StartConnection(again, &carry);
    if (m_pNetClient) {
        view.session = m_pNetClient->Session();
        m_viewBeforeRenewal = view;
        if (m_pTransferBarDlg)
            m_pNetClient->m_hTransferBarDlg = m_pTransferBarDlg->Handle();
    }
    // Told once the fresh session has logged in: a login refused or never
    // answered renewed nothing, and its own end says so.
    m_renewedLine.stop();
    ShowRecorderWaits();
}

bool CClientDlg::LiveWantedAfterLogin(std::uint32_t session) const
{
    // A renewed session brings live view back only where it ran.
    return !m_viewBeforeRenewal || m_viewBeforeRenewal->session != session || m_viewBeforeRenewal->live;
}

void CClientDlg::RestoreViewAfterRenewal(std::uint32_t session)
{
    if (!m_viewBeforeRenewal || m_viewBeforeRenewal->session != session)
        return;
    const ViewBeforeRenewal view = *m_viewBeforeRenewal;
    m_viewBeforeRenewal.reset();
    // The fresh session is logged in: the renewal is told, for a while.
    m_nRenewedSession = session;
    if (!m_bRenewedLineWatched) {
        m_bRenewedLineWatched = true;
        m_renewedLine.setSingleShot(true);
        connect(&m_renewedLine, &QTimer::timeout, this, [this] { ShowRecorderWaits(); });
    }
    m_renewedLine.start(kRenewedLineMs);
    ShowRecorderWaits();
    if (!view.live || view.layout < 0)
        return;
    // The layout the operator had, and the camera shown alone in it: once
    // the live start has laid the grid out for the recorder's cameras.
    QMetaObject::invokeMethod(
        this,
        [this, view] {
            if (!m_pNetClient || m_pNetClient->Session() != view.session)
                return;
            m_pCommands->SetScreenSplit(view.layout);
            if (view.layout == 0 && view.channel >= 0)
                m_pCommands->SelectChannel(view.channel, false);
        },
        Qt::QueuedConnection);
}

bool CClientDlg::SessionRenewedLine() const
{
    // True of the fresh session only while it lasts: its end takes the line.
    return m_renewedLine.isActive() && m_pNetClient && m_pNetClient->Session() == m_nRenewedSession &&
           m_pNetClient->m_bLogin.load();
}
