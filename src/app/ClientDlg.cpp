#include "app/ClientDlg.h"
#include "app/UntoldStore.h"

#include "app/ClientNetHost.h"
#include "app/PlaybackHost.h"
#include "app/ShutdownSignals.h"
#include "net/DownloadDrain.h"
#include "net/NetClient.h"
#include "net/NetMessages.h"
#include "net/TimeUtil.h"

#include "app/ConnectLog.h"
#include "app/MainCommandHost.h"
#include "app/NotifyTable.h"
#include "app/PasswordDlg.h"
#include "app/ResIds.h"
#include "app/ResIdsLocalSetup.h"
#include "app/SkinMessageDlg.h"
#include "local/LocalPlayer.h"
#include "local/LocalSearchDlg.h"
#include "platform/FolderJob.h"
#include "platform/ModalRun.h"
#include "platform/Paths.h"
#include "platform/RegKey.h"
#include "platform/Skin.h"
#include "platform/System.h"
#include "search/BackupFlow.h"
#include "search/RemoteSearchDlg.h"
#include "ui/GridStatic.h"
#include "ui/SkinDraw.h"
#include "ui/UiMessages.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <algorithm>
#include <cstdio>
#include <limits>
#include <utility>

namespace {

// The firmware files' folder under the data folder, made aside: the data
// folder may be a share that stopped answering, and nothing waits for it.
void MakeUpgradeFolder(const std::string& location)
{
    const std::string folder = Paths::Join(location, "\\Upgrade\\");
    StartFolderJob<bool>(
        nullptr, folder, [folder] { return Paths::CreateFolders(folder); }, nullptr);
}

constexpr int kLogRecordSize = 184;
constexpr int kIdOk = 1;

// The frame pieces: piece k covers this rectangle (left, top, right, bottom).
constexpr int kFrameRects[9][4] = {
    {0, 0, 86, 58},      {86, 0, 841, 58},  {841, 0, 928, 58},   {0, 58, 86, 626},     {86, 58, 841, 626},
    {841, 58, 928, 626}, {0, 626, 86, 698}, {86, 626, 841, 698}, {841, 626, 928, 698},
};
constexpr int kPlayBarRect[4] = {250, 630, 677, 644};

// The video grid's place in the window.
constexpr int kGridLeft = 53, kGridTop = 72, kGridRight = 868, kGridBottom = 620;
constexpr int kGridBorder = 1;
constexpr COLORREF kGridBackground = 0x969696;
constexpr int kGridCells = 16;
constexpr int kLayout16 = 14;

QRect FromLtrb(const int r[4])
{
    return QRect(QPoint(r[0], r[1]), QPoint(r[2] - 1, r[3] - 1));
}

} // namespace

CClientDlg::CClientDlg(QWidget* parent, ClientDeps deps) : Dialog(parent), m_deps(std::move(deps))
{
    const ClientDeps defaults = ClientDeps::Defaults();
    // Entries a caller leaves empty keep the machine's own.
    if (!m_deps.inhibitScreenSaver)
        m_deps.inhibitScreenSaver = defaults.inhibitScreenSaver;
    if (!m_deps.hasSoundDevice)
        m_deps.hasSoundDevice = defaults.hasSoundDevice;
    if (!m_deps.loadDecoder)
        m_deps.loadDecoder = defaults.loadDecoder;
    if (!m_deps.loadResources)
        m_deps.loadResources = defaults.loadResources;
    if (!m_deps.createMixer)
        m_deps.createMixer = defaults.createMixer;
    if (!m_deps.enumMonitors)
        m_deps.enumMonitors = defaults.enumMonitors;
    if (!m_deps.isReadOnlyMedia)
        m_deps.isReadOnlyMedia = defaults.isReadOnlyMedia;
    if (!m_deps.createConnectLog)
        m_deps.createConnectLog = defaults.createConnectLog;
    if (!m_deps.now)
        m_deps.now = defaults.now;
    if (!m_deps.findSettingsFile)
        m_deps.findSettingsFile = defaults.findSettingsFile;
    if (!m_deps.userLanguageId)
        m_deps.userLanguageId = defaults.userLanguageId;
    if (!m_deps.runConnectDialog)
        m_deps.runConnectDialog = defaults.runConnectDialog;

    setFixedSize(kWidth, kHeight);
    SetSkinKeyRules(true);
    SetDragFromBackground(true);
    m_pDownloadEnds = std::make_shared<CDownloadEnds>(Handle());
    m_pPlayback = std::make_unique<CPlaybackHost>(*this);
    m_pLog = m_deps.createConnectLog();
    LoadClientFile();
    m_pCommandHost = std::make_unique<CClientCommandHost>(*this);
    m_pCommands = std::make_unique<CMainCommands>(*m_pCommandHost);

    // Whether the client is the active application (read by the alarm's
    // bring-to-front).
    if (qGuiApp)
        connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            m_bAppActive = state == Qt::ApplicationActive ? 1 : 0;
        });
}

CClientDlg::~CClientDlg()
{
    // Download writers still writing report into DownloadEnds, which they
    // hold: nothing here waits for them, nor for still pictures.
    if (m_bStarted && !m_bCleanedUp)
        Cleanup();
    HandOverSaveWorkers();
    FreePlaylist();
    // The local player's thread writes through this window; it ends first.
    m_pLocalPlayer.reset();
    delete m_pLocalSearchDlg.data();
    m_pPlayClockWnd.reset();
    m_pClockWnd.reset();
    m_pVideoWnd.reset();
    // The clock handed over at start goes with this window.
    SetClientZoneClock(nullptr);
}

void CClientDlg::LoadClientFile()
{
    CLocalSettings::LoadClientFile(m_deps.findSettingsFile(), m_deps.userLanguageId(), m_deps.now());
    m_Playlist.clear();
    m_bRegionPending = 1;
    // The offset above and the program's own (every conversion's and every
    // log record's) are worked out from this one clock; the program's follows
    // it into a new year in which the zone moved its standard offset.
    SetClientZoneClock(m_deps.now);
}

bool CClientDlg::OnInitDialog()
{
    Dialog::OnInitDialog();
    m_bStarted = true;

    // On read-only media nothing is written: no settings, no log, no folders.
    m_bReadOnlyMedia = m_deps.isReadOnlyMedia() ? 1 : 0;
    if (m_pLog)
        m_pLog->SetReadOnly(m_bReadOnlyMedia != 0);

    hide();
    InitDevices();

    resize(kWidth, kHeight);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(kWidth / 2, kHeight / 2));
    }
    show();

    // The Min button is placed once the window has its size.
    if (const MainControl* min = FindMainControl(IDC_MIN))
        PlaceControl(*min);

    ProcessCommandLine();
    return true;
}

void CClientDlg::InitDevices()
{
    m_screenSaver = m_deps.inhibitScreenSaver();
    m_bSoundDevice = m_deps.hasSoundDevice() ? 1 : 0;

    m_hDecoderDll = m_deps.loadDecoder();
    m_hResDll = m_deps.loadResources();
    ResourceLibrary::SetCurrent(m_hResDll.get());

    m_pMixer = m_deps.createMixer();
    if (m_pMixer) {
        m_nSavedVolume = m_pMixer->GetVolume();
        m_bSavedMute = m_pMixer->GetMute() ? 1 : 0;
        m_pMixer->SetMute(false);
    }
    m_bMute = 0;
    m_bAudioReset = 0;

    LoadSkin();
    LayoutControls();
    InitChildren();

    WriteConnectLog(kLogRecordSize, 1, 1, 0, nullptr, nullptr);
    setWindowTitle(QString::fromLocal8Bit(m_strTitle.c_str()));
    PostMessage(Handle(), WM_OPEN_LOCAL_SEARCH, 0, 0);
}

void CClientDlg::LayoutControls()
{
    m_ToolTip.SetTextSource([this](QWidget* tool) {
        const auto* item = dynamic_cast<const CDlgItem*>(tool);
        return item ? OnToolTipNeedText(item->GetDlgCtrlID()) : QString();
    });
    const auto& table = MainLayout();
    for (const MainControl& control : table) {
        if (control.id != IDC_MIN)
            PlaceControl(control);
    }
    for (int i = 0; i < kHighlightButtonCount; ++i)
        m_arrButton[static_cast<std::size_t>(i)] = Button(table[static_cast<std::size_t>(i)].id);

    // The volume slider starts at this position and the speakers follow it.
    m_nVolume = kStartVolume;
    if (m_pMixer)
        m_pMixer->SetVolume(kStartVolume);
}

void CClientDlg::PlaceControl(const MainControl& c)
{
    QWidget* widget = Control(c.id);
    if (!widget)
        return;
    widget->setParent(this);
    if (c.kind == MainCtrlKind::Button) {
        CSkinButton* button = Button(c.id);
        button->SetDlgCtrlID(c.id);
        button->SetBitmap(static_cast<UINT>(c.bitmap));
        button->setGeometry(c.x, c.y, c.w, c.h);
        if (c.disabled)
            button->Enable(false);
    } else {
        CSkinSlider* slider = Slider(c.id);
        slider->SetDlgCtrlID(c.id);
        slider->SetChannelBitmaps(static_cast<UINT>(c.bitmap), static_cast<UINT>(c.active), false, 0, 0, 0);
        // The thumbs' transparent colour is their own corner pixel.
        if (c.thumb)
            slider->SetThumbBitmaps(static_cast<UINT>(c.thumb), static_cast<UINT>(c.thumbDrag), true,
                                    0xFF000000, 0, 0);
        slider->EnableFocusRect(true, false);
        slider->SetMargin(0, 0, 0, 0);
        const bool volume = c.id == IDC_VOLUME;
        slider->SetRange(0, volume ? kVolumeMax : kPositionMax, false);
        slider->SetPos(volume ? kVolumeStart : kPositionStart);
        slider->setGeometry(c.x, c.y, c.w, c.h);
    }
    m_ToolTip.AddTool(widget);
    widget->setVisible(!c.hidden);
}

CSkinButton* CClientDlg::Button(int id)
{
    if (id >= IDC_CHANNEL_FIRST && id <= IDC_CHANNEL_LAST)
        return &m_btnChannel[id - IDC_CHANNEL_FIRST];
    if (id >= IDC_SPLIT_FIRST && id <= IDC_SPLIT_LAST)
        return &m_btnSplit[id - IDC_SPLIT_FIRST];
    if (id >= IDC_PLAY_FIRST && id <= IDC_PLAY_LAST)
        return &m_btnPlay[id - IDC_PLAY_FIRST];
    // The buttons that stand alone.
    static const std::pair<int, CSkinButton CClientDlg::*> kSingle[] = {
        {IDC_FULL, &CClientDlg::m_btnFull},
        {IDC_PAN, &CClientDlg::m_btnPan},
        {IDC_ZOOM, &CClientDlg::m_btnZoom},
        {IDC_CONNECT, &CClientDlg::m_btnConnect},
        {IDC_REMOTE_SEARCH, &CClientDlg::m_btnRemoteSearch},
        {IDC_REMOTE_SETUP, &CClientDlg::m_btnRemoteSetup},
        {IDC_LOCAL_SEARCH, &CClientDlg::m_btnLocalSearch},
        {IDC_LOCAL_SETUP, &CClientDlg::m_btnLocalSetup},
        {IDC_QUIT, &CClientDlg::m_btnQuit},
        {IDC_SOUND, &CClientDlg::m_btnSound},
        {IDC_VERINFO, &CClientDlg::m_btnVerInfo},
        {IDC_SELAUDIO, &CClientDlg::m_btnSelAudio},
        {IDC_LIVE, &CClientDlg::m_btnLive},
        {IDC_OSD, &CClientDlg::m_btnOsd},
        {IDC_ARRANGE, &CClientDlg::m_btnArrange},
        {IDC_SAVE, &CClientDlg::m_btnSave},
        {IDC_LOAD, &CClientDlg::m_btnLoad},
        {IDC_FIRMUP, &CClientDlg::m_btnFirmUp},
        {IDC_MIKE, &CClientDlg::m_btnMike},
        {IDC_MIN, &CClientDlg::m_btnMin},
        {IDC_AUDIO, &CClientDlg::m_btnAudio},
        {IDC_REBOOT, &CClientDlg::m_btnReboot},
    };
    for (const auto& [ctrl, member] : kSingle) {
        if (ctrl == id)
            return &(this->*member);
    }
    return nullptr;
}

CSkinSlider* CClientDlg::Slider(int id)
{
    if (id == IDC_VOLUME)
        return &m_sliderVolume;
    if (id == IDC_POSITION)
        return &m_sliderPosition;
    return nullptr;
}

QWidget* CClientDlg::Control(int id)
{
    if (CSkinButton* button = Button(id))
        return button;
    return Slider(id);
}

QString CClientDlg::OnToolTipNeedText(int id) const
{
    MainTipState state;
    state.connected = static_cast<bool>(m_pNetClient);
    state.loggedIn = m_pNetClient && m_pNetClient->m_bLogin;
    state.recording = m_pNetClient && m_pNetClient->m_bRecord;
    return MainToolTipText(id, state, [](int stringId) { return LoadResString(stringId); });
}

void CClientDlg::OnButton(int id)
{
    switch (id) {
    case IDC_CONNECT:
        OnConnect();
        break;
    case IDC_PAN:
        TogglePtzPan();
        break;
    case IDC_ZOOM:
        TogglePtzZoom();
        break;
    default:
        m_pCommands->OnButton(id);
        break;
    }
}

void CClientDlg::OnTimer(UINT id)
{
    m_pCommands->HandleTimer(id);
    Dialog::OnTimer(id);
}

bool CClientDlg::ModalDialogOpen() const
{
    return m_pLocalSearchDlg || m_pPasswordDlg || m_pMessageDlg || m_pFileDlg || m_pImageViewDlg;
}

void CClientDlg::CreateVideoGrid()
{
    m_pVideoWnd = std::make_unique<CVideoGridDlg>(this);
    m_pVideoWnd->SetHost(this);
    m_pVideoWnd->InitCells(kGridCells);
    m_pVideoWnd->SetOsdFont(13, 700, "Arial Bold");
    m_pVideoWnd->MoveView(kGridLeft, kGridTop, kGridRight, kGridBottom, kGridBorder, kGridBackground);
}

void CClientDlg::InitChildren()
{
    CreateVideoGrid();
    m_arrMonitor = m_deps.enumMonitors();
    m_pVideoWnd->SetMonitors(m_arrMonitor);

    LoadLocalSetup();
    // A damaged store is kept aside at once, and the operator told what of
    // it went back to its default, once the window shows.
    const RegKey::StoreState store = RegKey::KeepDamagedStore(InvalidSettings() != 0);
    if (store.damaged || InvalidSettings() != 0) {
        // In a text that reads whole, a missing value was never written;
        // in a damaged one it was lost with the damage.
        m_nSettingsReset = store.damaged ? ResetSettings() : InvalidSettings();
        m_strSettingsKeptAs = store.keptAs;
        // Once the damaged bytes are kept, the store is written anew at once
        // with what read and the defaults of the rest, so that the next start
        // finds it whole. The save writes only those defaults, over the store
        // read afresh under its lock: what another copy of the client wrote
        // meanwhile stays.
        m_bSettingsRepaired = !store.keptAs.empty() && !m_bReadOnlyMedia && SaveLocalSetup();
        PostNotifyEvent(NOTIFY_SETTINGS_DAMAGED, 0);
    }
    // What an earlier run could not tell, read once the damage above is
    // kept aside: moving an older version's store in writes the file.
    if (!m_bReadOnlyMedia) {
        const UntoldAtStart untold = UntoldStore::Read();
        m_nEarlierLostRecords = untold.lostLogRecords;
        m_earlierDownloadEnds = untold.ends;
    }
    // Told once the window shows, as the damage above; kept until then.
    if (!m_earlierDownloadEnds.empty())
        PostNotifyEvent(NOTIFY_EARLIER_DOWNLOAD_ENDS, 0);
    m_nActiveDrawMode = m_nDrawMode;
    FillLocalSetup(m_LocalSetup, m_bReadOnlyMedia != 0);
    if (m_pLog)
        m_pLog->SetLocation(m_strLocation);

    if (!m_bReadOnlyMedia)
        MakeUpgradeFolder(m_strLocation);

    m_pVideoWnd->SetDirectDraw(m_nActiveDrawMode == 0);
    m_pVideoWnd->SetLayout(kLayout16);
    m_pVideoWnd->m_nSelectedLayout = kLayout16;
    if (CSkinButton* split = m_arrButton[16 + static_cast<std::size_t>(SplitButtonOfLayout(kLayout16))])
        split->SetState(1);

    // Live waits for a connection; the remote windows' buttons are unlit.
    m_btnLive.Enable(false);
    m_btnRemoteSearch.SetState(0);
    m_btnRemoteSetup.SetState(0);

    m_arrVersion = ProgramVersion();
    m_pClockWnd = std::make_unique<CClockWnd>(this, 0);

    m_LastLocalSearch.Clear();
    m_nAudioChannel = -1;
    m_nAudioIndex = 0;
    m_bAppActive = 0;
}

void CClientDlg::ProcessCommandLine()
{
    ConnectRequest request;
    if (!ParseCommandLine(m_strCommandLine, request)) {
        OnConnect();
        return;
    }
    // The command line connects also from read-only media.
    if (!m_pNetClient)
        StartConnection(request.address, request.port, request.user, request.password);
}

bool CClientDlg::StartConnection(const std::string& address, int port, const std::string& user,
                                 const std::string& password, const std::string& description)
{
    ConnectRequest request;
    request.address = address.substr(0, kMaxAddressLength);
    request.port = port;
    request.user = user.substr(0, kMaxUserLength);
    request.password = password.substr(0, kMaxPasswordLength);
    request.description = description.substr(0, CNetClient::kDescriptionLimit);
    return StartConnection(request, nullptr);
}

bool CClientDlg::StartConnection(const ConnectRequest& request, CNetClient::RenewalCarry* carry)
{
    m_lastConnectRequest = request;
    if (m_deps.startConnection)
        return m_deps.startConnection(m_lastConnectRequest);
    if (!m_pNetHost)
        m_pNetHost = std::make_unique<CClientNetHost>(*this);
    m_pNetClient = CNetClient::Create(*m_pNetHost, m_deps.netTimings);
    m_audioNet.Set(m_pNetClient.get());
    m_pNetHost->AttachConnection(*m_pNetClient);
    m_pNetClient->SetConnectInfo(m_lastConnectRequest.address, m_lastConnectRequest.port,
                                 m_lastConnectRequest.user, m_lastConnectRequest.password,
                                 m_lastConnectRequest.description);
    // The PTZ panels serve this session from now on.
    m_ptzPanels.SetConnection(m_pNetClient);
    if (carry)
        m_pNetClient->ContinueRenewal(std::move(*carry));
    return m_pNetClient->Connect();
}

bool CClientDlg::LastSessionServer(LastServer& server) const
{
    if (m_lastConnectRequest.address.empty())
        return false;
    server.address = m_lastConnectRequest.address;
    server.port = m_lastConnectRequest.port;
    server.id = m_lastConnectRequest.user;
    server.description = m_lastConnectRequest.description;
    return true;
}

void CClientDlg::Disconnect()
{
    m_pCommands->Disconnect();
}

void CClientDlg::EndConnection()
{
    if (m_pNetClient) {
        // The connection ends what it made, never a local playback's clock.
        if (m_pPlayClockWnd && m_pNetClient->m_hClockWnd.load() == m_pPlayClockWnd->Handle())
            DestroyPlaybackClock();
        // A Backup still waiting for the drive ends with the session, told
        // as a download stopped by it (Quit has dropped it already).
        CBackupFlow::DropCarried(m_pNetClient.get(), m_pNetClient->m_bStopRecv ? TransferEnd::ConnectionLost
                                                                               : TransferEnd::Disconnected);
        // BYE48, every thread of the session joined, socket closed.
        m_pNetClient->DestroyWindow();
        // Read after the receive thread has ended: it records what it found.
        m_lastSessionEnd = m_pNetClient->EndCause();
        m_bLastRestartAsked = m_pNetClient->RestartAsked();
        m_bLastRestartCut = m_pNetClient->RestartCutDownload();
        m_audioNet.Set(nullptr);
        if (m_pNetHost)
            m_pNetHost->DetachConnection();
        m_pNetClient.reset();
        // What the session waited for, a restart the operator asked for
        // among it, ended with it: its lines under Setup and across the grid
        // go now, not when something else happens to draw them again.
        ShowRecorderWaits();
        // The session's threads have ended; what they freed goes back to
        // the system instead of staying with the allocator session after
        // session.
        ReleaseFreedMemory();
        DownloadStakeMayHaveChanged();
    }
}

bool CClientDlg::IsRemotePlaybackOn() const
{
    return m_pNetClient && m_pNetClient->m_bPlay;
}

void CClientDlg::OnConnect()
{
    if (m_bReadOnlyMedia)
        return;
    if (m_pNetClient) {
        Disconnect();
        return;
    }
    // On OK the dialog hands its values to StartConnection.
    if (m_deps.runConnectDialog)
        m_deps.runConnectDialog(this, *this, *this, m_arrOpacity[0]);
}

void CClientDlg::OnLocalSearch()
{
    m_pCommands->OnLocalSearch();
}

void CClientDlg::RunLocalSearchDialog()
{
    if (m_pLocalSearchDlg)
        return;
    // It belongs to this window, as the remote search window does (a window
    // manager keeps it over this one and minimises it with it), and is
    // deleted after the run, or in this window's destructor when the run's
    // own event loop ended this window; so this window is checked before it
    // is touched again.
    QPointer<CClientDlg> self(this);
    QPointer<CLocalSearchDlg> search = new CLocalSearchDlg(this, m_arrOpacity[3], this);
    m_pLocalSearchDlg = search;
    search->DoModal();
    if (!self)
        return;
    m_pLocalSearchDlg = nullptr;
    // Deleted now, not later: its player reads this window until it is gone.
    if (search) {
        search->DestroyWindow();
        delete search.data();
    }
}

void CClientDlg::OnOpenLocalSearch()
{
    if (m_bReadOnlyMedia)
        OnLocalSearch();
}

void CClientDlg::OnQuit()
{
    m_pCommands->OnQuit();
}

void CClientDlg::Shutdown(bool bySystem)
{
    m_pCommands->Shutdown(bySystem);
}

void CClientDlg::CloseLocalPlayer()
{
    if (!m_pLocalPlayer)
        return;
    // DestroyWindow returns once the play thread has ended, so Stop and the
    // delete never race it.
    m_pLocalPlayer->DestroyWindow();
    m_pLocalPlayer->Stop();
    m_pLocalPlayer.reset();
    // Every cell idle, the layout and buttons as after a remote playback.
    m_pPlayback->OnStreamEnded(true);
    DestroyPlaybackClock();
    FreePlaylist();
    // The idle window shows no playback position: the slider goes, and the
    // repaint draws the play bar's area from the skin without it.
    m_sliderPosition.hide();
    m_lblLocalSet.hide();
    m_lblLocalSet.SetText(QString());
    update();
}

void CClientDlg::FreePlaylist()
{
    m_Playlist.clear();
    // The nodes of a long playback are many small blocks: hand them back.
    ReleaseFreedMemory();
}

void CClientDlg::ClearLastLocalSearch()
{
    m_LastLocalSearch.Clear();
}

bool CClientDlg::DestroyWindow()
{
    if (!m_bCleanedUp && m_bStarted)
        Cleanup();
    return Dialog::DestroyWindow();
}

void CClientDlg::Cleanup()
{
    if (m_bCleanedUp)
        return;
    m_bCleanedUp = true;
    HandOverSaveWorkers();

    if (m_pClockWnd) {
        m_pClockWnd->DestroyWindow();
        m_pClockWnd.reset();
    }
    m_bmpLogo = QImage();
    WriteConnectLog(kLogRecordSize, 1, 2, 0, nullptr, nullptr);

    ResourceLibrary::SetCurrent(nullptr);
    m_hResDll.reset();
    m_hDecoderDll.reset();

    if (m_pMixer) {
        m_pMixer->SetVolume(m_nSavedVolume);
        m_pMixer->SetMute(m_bSavedMute != 0);
        m_pMixer.reset();
    }
    m_screenSaver.reset();
    ClearLastLocalSearch();
}

void CClientDlg::ApplyLocalSetup()
{
    const bool drawModeChanged = ApplyLocalSetupValues(m_LocalSetup, m_bReadOnlyMedia != 0);
    if (drawModeChanged && m_pVideoWnd) {
        // The grid stays: the receive thread, the decode workers and the
        // local player hold it. Only its drawing path and the format of the
        // pictures it asks for change. The connection's decoders were set up
        // for the old format, so what streams stops first (and returns, for
        // live view, with decoders for the new one); every picture carries
        // the format it was written in, so a picture under way still shows
        // right.
        const bool live = m_pNetClient && m_pNetClient->m_bLive;
        if (live)
            m_pNetClient->SendLiveStop();
        else if (m_pNetClient && m_pNetClient->m_bPlay)
            m_pNetClient->SendRPlayStop();
        m_pVideoWnd->SetDirectDraw(m_nDrawMode == 0);
        m_pVideoWnd->Repaint(true);
        if (live)
            m_pNetClient->SendLiveReq();
    }
    // Running decode workers take the new names and deinterlace at once;
    // the next audio player its buffer; a running local playback the
    // watermark check from its next picture.
    m_pPlayback->RefreshSettings();
    if (m_pNetHost)
        m_pNetHost->RefreshSettings();
    m_bLocalWatermark = m_nWatermark == 1;
    if (!m_bReadOnlyMedia) {
        const bool saved = SaveLocalSetup();
        MakeUpgradeFolder(m_strLocation);
        if (m_pLog)
            m_pLog->SetLocation(m_strLocation);
        // The record says the settings were saved: only when they were.
        if (saved)
            WriteConnectLog(kLogRecordSize, 8, 1, 0, nullptr, nullptr);
        else
            PostNotifyEvent(NOTIFY_WRITE_FAILED, WRITE_FAILED_SETTINGS);
    }
}

void CClientDlg::ResetLocalSetup()
{
    FillLocalSetup(m_LocalSetup, m_bReadOnlyMedia != 0);
}

int CClientDlg::FinishConnectLog()
{
    if (!m_pLog)
        return 0;
    (void)m_pLog->Finish();
    // No window is left to say it: the records that go with the process are
    // told where the program's own output goes.
    const int lost = m_pLog->LostRecords() + m_pLog->PendingRecords();
    if (lost > 0) {
        WriteStderrLine(
            std::to_string(lost) +
            " connection log record(s) of this run not written: the data folder did not take them");
        // The next run's Log page tells them too: the gap outlives this run.
        if (!m_bReadOnlyMedia)
            UntoldStore::Keep({}, lost);
    }
    return lost;
}

int CClientDlg::TellDownloadEnds(bool boxes)
{
    int failed = 0;
    const double factor = NotifyWidthFactor(UserLanguageId());
    // Ends told only on the standard error, kept in one write at the end.
    std::vector<std::string> untold;
    NotifyState state = NotifySnapshot();
    while (TakeDownloadEnd(state)) {
        if (state.downloadEnd == TransferEnd::Failed || state.downloadEnd == TransferEnd::CutByQuitNow ||
            state.downloadEnd == TransferEnd::CutByShutdown)
            ++failed;
        const NotifyBox box = BuildNotifyBox(NOTIFY_DOWNLOAD_CLOSED, 0, state);
        QPointer<CClientDlg> self(this);
        if (boxes) {
            RunNotifyBox(WndHandle(), m_notify.MakeContent(box, factor));
            if (!self)
                return failed;
        } else {
            // No box is waited for: the lines, whole, where the program's
            // own output goes.
            QString text;
            for (int i = 0; i < box.lineCount; ++i) {
                const NotifyLine& line = box.lines[static_cast<std::size_t>(i)];
                text += (i > 0 ? QStringLiteral(" ") : QString()) + FormatNotifyLine(line, [](int id) {
                            return ResourceLibrary::Current().LoadResString(id);
                        });
            }
            WriteStderrLine(text.toLocal8Bit().toStdString());
            untold.push_back(text.toLocal8Bit().toStdString());
        }
        state = NotifySnapshot();
    }
    // A line on the standard error is lost to an operator whose desktop
    // session ended: the next run tells it too.
    if (!untold.empty() && !m_bReadOnlyMedia)
        UntoldStore::Keep(untold);
    return failed;
}

int CClientDlg::NoteDownloadsCut(TransferEnd cause)
{
    int cut = 0;
    for (DownloadSummary summary : CDownloadDrain::Instance().Unfinished()) {
        // A set not yet made is named as the download was asked for.
        if (summary.setName.empty())
            summary.setName = summary.askedName;
        summary.end = cause;
        m_pDownloadEnds->DownloadClosed(summary);
        ++cut;
    }
    return cut;
}

void CClientDlg::KeepUntoldEnds(const std::vector<std::string>& lines)
{
    if (!lines.empty() && !m_bReadOnlyMedia)
        UntoldStore::Keep(lines);
}

void CClientDlg::EarlierDownloadEndsShown()
{
    if (m_bEarlierEndsTold || m_earlierDownloadEnds.empty())
        return;
    m_bEarlierEndsTold = true;
    UntoldStore::Drop(m_earlierDownloadEnds);
}

void CClientDlg::EarlierLostConnectLogRecordsTold()
{
    if (m_bEarlierLostTold || m_nEarlierLostRecords <= 0)
        return;
    m_bEarlierLostTold = true;
    UntoldStore::Drop({}, m_nEarlierLostRecords);
}

int CClientDlg::LostConnectLogRecords() const
{
    return m_pLog ? m_pLog->LostRecords() : 0;
}

void CClientDlg::WriteConnectLog(int nSize, int nType, int nSubType, int /*nReserved*/, const char* pUser,
                                 const char* pAddress)
{
    if (m_bReadOnlyMedia || !m_pLog)
        return;
    m_pLog->Write(static_cast<std::uint32_t>(nSize), nType, nSubType, pUser, pAddress);
}

QString CClientDlg::LoadResString(int id)
{
    return ResourceLibrary::Current().LoadResString(id);
}

void CClientDlg::PostNotifyEvent(int code, int subCode)
{
    PostMessage(Handle(), WM_NOTIFY_EVENT, Handle().Id(), MakeNotifyParam(code, subCode));
}

void CClientDlg::SetVideoViewMode(int mode)
{
    if (m_pVideoWnd && m_pVideoWnd->m_nViewMode.exchange(mode) != mode)
        ForgetPictureTime();
    update();
}

void CClientDlg::ForgetPictureTime()
{
    // The main clock lives for the whole run; the time of the pictures of
    // another view (or an earlier session) is not this view's.
    if (CClockWnd* clock = m_pClockWnd.get())
        clock->m_nTime = 0;
}

LRESULT CClientDlg::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (OnBookmarkMessage(msg, wParam, lParam))
        return 0;
    switch (msg) {
    case WM_OPEN_LOCAL_SEARCH:
        // At start, after a notice the start may have raised.
        Dialog::WhenNoneAsks(this, [this] { OnOpenLocalSearch(); });
        return 0;
    case WM_COMMAND:
        if (CommandCode(wParam) == BN_CLICKED)
            OnButton(CommandId(wParam));
        return 0;
    case WM_NOTIFY_EVENT:
        if (m_bNoticesStopped)
            return 0;
        return m_notify.OnNotifyEventMsg(wParam, lParam);
    case WM_TRANSFER_START:
        OnTransferStart(static_cast<unsigned>(wParam), static_cast<std::uint32_t>(lParam));
        return 0;
    case WM_TRANSFER_PROGRESS:
        OnTransferProgress(static_cast<unsigned>(wParam), static_cast<std::uint32_t>(lParam));
        return 0;
    case WM_TRANSFER_END:
        OnTransferEnd(static_cast<std::uint32_t>(lParam));
        return 0;
    case WM_TRANSFER_STOPPED:
        OnTransferStopped(static_cast<std::uint32_t>(lParam));
        return 0;
    case WM_PTZ_MOVE:
        OnPtzMove(wParam, lParam);
        return 0;
    case WM_PTZ_PRESET:
        OnPtzPreset(wParam, lParam);
        return 0;
    case WM_SLIDER_PRESSED:
        m_pCommands->OnSliderPressed(static_cast<int>(wParam), static_cast<int>(lParam));
        return 0;
    case WM_SLIDER_MOVED:
        m_pCommands->OnSliderMoved(static_cast<int>(wParam), static_cast<int>(lParam));
        return 0;
    case WM_SLIDER_RELEASED:
        m_pCommands->OnSliderReleased(static_cast<int>(wParam), static_cast<int>(lParam));
        return 0;
    case WM_SETUP_DB_READY: {
        // The setup window opens by itself, once the image is here: over
        // a box the operator has yet to answer it waits for the answer.
        const bool late = wParam == kSetupDbReadyLate;
        Dialog::WhenNoneAsks(this, [this, late] { m_pCommands->OnSetupDbReady(late); });
        return 0;
    }
    case WM_REMOTE_PLAY_STARTED:
        m_pCommands->OnRemotePlayStarted();
        return 0;
    case WM_BRING_TO_FRONT:
        m_pCommands->OnBringToFront();
        return 0;
    case WM_STOP_PLAYBACK:
        m_pCommands->OnStopPlayback();
        return 0;
    case WM_ALISTEN_ACK:
    case WM_ALISTEN_NACK:
        // Audio listening has no window of its own.
        return 0;
    default:
        // The window never ends on OK, Cancel or a close request: Quit is
        // the only way out.
        return Wnd::WindowProc(msg, wParam, lParam);
    }
}

void CClientDlg::LoadSkin()
{
    const ResourceLibrary& res = ResourceLibrary::Current();
    for (int k = 0; k < 9; ++k) {
        m_bmpFrame[k] = res.LoadBitmap(IDB_MAIN_FRAME_FIRST + k);
        m_rcFrame[k] = FromLtrb(kFrameRects[k]);
    }
    m_bmpCentre = res.LoadBitmap(IDB_MAIN_CENTRE);
    m_bmpPlayBar = res.LoadBitmap(IDB_MAIN_PLAYBAR);
    m_skinCache = QImage();
    const std::string logo = Paths::FindProgramFile("LogoK5.bmp");
    m_bmpLogo = logo.empty() ? QImage() : QImage(QString::fromLocal8Bit(logo.c_str()));
    m_rcCentre = FromLtrb(kFrameRects[4]);
    const int logoRect[4] = {710, 23, 849, 57};
    m_rcLogo = FromLtrb(logoRect);
}

QImage CClientDlg::ComposeSkin() const
{
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter p(&image);
    auto draw = [&p](const QImage& bmp, const QRect& r, bool stretch) {
        DrawBitmap(p, bmp, r.left(), r.top(), r.right() + 1, r.bottom() + 1, stretch, 0);
    };
    for (int k = 0; k < 9; ++k)
        draw(m_bmpFrame[k], m_rcFrame[k], false);
    draw(m_bmpCentre, m_rcCentre, true);
    draw(m_bmpLogo, m_rcLogo, false);
    if (PlayBarShown())
        draw(m_bmpPlayBar, FromLtrb(kPlayBarRect), false);
    return image;
}

QRegion CClientDlg::CornerKeyRegion(const QImage& image)
{
    const QRgb key = fromColorRef(kCornerKey).rgb() & 0xFFFFFF;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    QRegion region;
    for (int y = 0; y < rgb.height(); ++y) {
        if (y >= 51 && y <= 641)
            continue;
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        int runStart = -1;
        for (int x = 0; x <= rgb.width(); ++x) {
            const bool inCorner = x < rgb.width() && (x < 54 || x > 868);
            const bool keyed = inCorner && (line[x] & 0xFFFFFF) == key;
            if (keyed && runStart < 0) {
                runStart = x;
            } else if (!keyed && runStart >= 0) {
                region += QRect(runStart, y, x - runStart, 1);
                runStart = -1;
            }
        }
    }
    return region;
}

void CClientDlg::CutWindowRegion(const QImage& skin)
{
    if (!m_bRegionPending)
        return;
    const QRegion keyed = CornerKeyRegion(skin);
    if (keyed.isEmpty())
        return;
    m_bRegionPending = 0;
    setMask(QRegion(0, 0, width(), height()) - keyed);
    update();
}

bool CClientDlg::PlayBarShown() const
{
    return m_pLocalPlayer || IsRemotePlaybackOn();
}

void CClientDlg::paintEvent(QPaintEvent* e)
{
    // The skin changes only with the play bar, while the grid and the
    // controls over it repaint often: it is composed once per look and only
    // the part being repainted is copied.
    const bool playBar = PlayBarShown();
    if (m_skinCache.isNull() || playBar != m_bSkinCachePlayBar) {
        m_skinCache = ComposeSkin();
        m_bSkinCachePlayBar = playBar;
    }
    {
        QPainter p(this);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(e->rect(), m_skinCache, e->rect());
    }
    CutWindowRegion(m_skinCache);
}

// ---- Notifications ---------------------------------------------------------

NotifyState CClientDlg::NotifySnapshot()
{
    NotifyState state;
    state.version = m_arrVersion;
    state.skippedSet = SkippedSetName(&state.skippedCount, &state.skippedMissing);
    state.cutSet = CutSetName(&state.cutCount, &state.cutAgain);
    state.downloadFolder = Paths::Join(m_strLocation, "\\Download\\");
    state.stills = m_stillReport;
    state.settingsReset = ResetSettingNames(m_nSettingsReset);
    state.settingsKeptAs = m_strSettingsKeptAs;
    state.settingsRepaired = m_bSettingsRepaired;
    if (!m_bEarlierEndsTold)
        for (const std::string& end : m_earlierDownloadEnds)
            state.earlierDownloadEnds += (state.earlierDownloadEnds.empty() ? "" : "\n") + end;
    if (m_nSettingsReset & kResetLocation)
        state.settingsFolder = m_strLocation;
    state.sessionEnd = m_lastSessionEnd;
    state.restartAsked = m_bLastRestartAsked;
    state.restartCutDownload = m_bLastRestartCut;
    state.firmwareCutName = m_lastFirmwareCut.component;
    state.firmwareCutPercent = m_lastFirmwareCut.percent;
    state.firmwareCutKB = m_lastFirmwareCut.kb;
    if (!m_pNetClient)
        return state;
    const CNetClient& net = *m_pNetClient;
    constexpr int kRightReboot = 7;
    state.connected = true;
    state.sessionRunning = !net.Ended();
    state.loggedIn = net.m_bLogin;
    state.dbBusy = net.m_bDbBusy;
    state.rebootRight = net.HasRight(kRightReboot);
    state.restartAsked = net.RestartAsked();
    state.restartCutDownload = net.RestartCutDownload();
    state.transNackNeededMB = net.m_nTransNackInfo[0];
    state.transNackFreeMB = net.m_nTransNackInfo[1];
    state.loginPassword = net.Password();
    state.playHandOverActive = net.SearchKeep().HandOverActive();
    if (net.m_bTrans) {
        state.atStake.kind = DownloadAtStake::Running;
        if (const std::shared_ptr<CBackupQueue> queue = net.BackupQueue())
            state.atStake.name = queue->SetName();
    } else if (CBackupFlow::Carried(&net)) {
        state.atStake = {DownloadAtStake::Waiting, CBackupFlow::CarriedName()};
    }
    return state;
}

std::string CClientDlg::ResetSettingNames(unsigned reset)
{
    // The data folder first: where stills, downloads and the logs now go.
    static constexpr std::pair<unsigned, int> kNames[] = {
        {kResetLocation, IDS_NAME_LOCATION},
        {kResetDrawMode, IDS_NAME_DRAWMODE},
        {kResetDateFormat, IDS_NAME_DATEFORMAT},
        {kResetSaveFormat, IDS_NAME_SAVEFORMAT},
        {kResetHourSystem, IDS_NAME_HOURSYSTEM},
        {kResetWatermark, IDS_NAME_WATERMARK},
        {kResetMaxAlarm, IDS_NAME_MAXALARM},
        {kResetOpacity, IDS_LSETUP_MENU_OPACITY},
        {kResetAudioBuf, IDS_LSETUP_MENU_AUDIOBUF},
        {kResetCameraName, IDS_LSETUP_MENU_CAMNAME},
        {kResetDeinterlace, IDS_LSETUP_MENU_DEINTERLACE},
    };
    QStringList names;
    for (const auto& [bit, id] : kNames) {
        if (reset & bit)
            names << LoadResString(id);
    }
    return names.join(QStringLiteral(", ")).toLocal8Bit().toStdString();
}

int CClientDlg::UserLanguageId()
{
    return m_deps.userLanguageId();
}

namespace {

// The window behind a handle: the box belongs to it (the main window, or the
// firmware dialog for its own notices).
QWidget* WindowOfHandle(WndHandle handle, QWidget* fallback)
{
    if (handle && IsWindow(handle)) {
        for (QWidget* widget : QApplication::allWidgets()) {
            const auto* wnd = qobject_cast<Wnd*>(widget);
            if (wnd && wnd->Handle() == handle)
                return widget;
        }
    }
    return fallback;
}

} // namespace

int CClientDlg::RunNotifyBox(WndHandle sender, const MessageBoxContent& content)
{
    // A question on the session is closed by the session's end.
    std::atomic<WndHandle>* question =
        content.asksSession && m_pNetHost ? &m_pNetHost->m_hSessionQuestion : nullptr;
    if (content.stillsWait)
        question = &m_hStillsWaitBox;
    return RunSkinMessageBox(WindowOfHandle(sender, this), m_arrOpacity[8], content, &m_pMessageDlg,
                             question);
}

void CClientDlg::OpenRemoteSearch()
{
    m_pCommands->OnRemoteSearch();
}

void CClientDlg::ClearSearchHandOver()
{
    // The operator declined to go back to the search: nothing is restored.
    if (m_pNetClient) {
        m_pNetClient->SearchKeep().ClearHandOverAndKept();
        m_pNetClient->SearchKeep().ClearKeptLog();
    }
}

void CClientDlg::ClearTransNackInfo()
{
    if (!m_pNetClient)
        return;
    m_pNetClient->m_nTransNackInfo[0] = 0;
    m_pNetClient->m_nTransNackInfo[1] = 0;
}

void CClientDlg::SendDBUpdateReq()
{
    if (m_pNetClient)
        m_pNetClient->SendDBUpdateReq(m_SetupDb.data());
}

void CClientDlg::SendDBInitReq()
{
    if (m_pNetClient)
        m_pNetClient->SendDBInitReq();
}

void CClientDlg::RestartConfirmed()
{
    if (!m_pNetClient)
        return;
    CNetClient& net = *m_pNetClient;
    // The restart cuts the download the question named: cut here, as the
    // operator's act, so that nothing the recorder still streams until it
    // goes is fed to it, and its notice names the restart. A Backup that
    // waits for the drive is dropped the same way.
    // The log keeps what the restart cut by its name, beside the session's
    // end, which it tells as the restart.
    std::vector<std::string> names;
    bool cut = false;
    if (net.m_bTrans) {
        if (const std::shared_ptr<CBackupQueue> queue = net.BackupQueue())
            names.push_back(queue->SetName());
        net.SendTransOffReq(TransferEnd::Restarted);
        cut = true;
    }
    if (CBackupFlow::Carried(&net)) {
        const std::string carried = CBackupFlow::CarriedName();
        if (CBackupFlow::DropCarried(&net, TransferEnd::Restarted)) {
            names.push_back(carried);
            cut = true;
        }
    }
    for (const std::string& name : names)
        WriteConnectLog(kLogRecordSize, kLogTypeConnection, kLogDownloadCut, 0, net.UserId().c_str(),
                        name.c_str());
    net.NoteRestartAsked(cut);
    ShowRecorderWaits();
    DownloadStakeMayHaveChanged();
}

void CClientDlg::SendRebootReq()
{
    if (m_pNetClient)
        m_pNetClient->SendRebootReq();
}

void CClientDlg::RunFirmwareDialog()
{
    m_pCommands->RunFirmwareDialog();
}

void CClientDlg::DeleteFirmwareDialog()
{
    m_pCommands->DeleteFirmwareDialog();
}

bool CClientDlg::RunPasswordPrompt(std::string* typed)
{
    if (m_pPasswordDlg || !typed)
        return false;
    // On the heap and in the member while it runs, so that a disconnect or a
    // change of rights can close it.
    auto* prompt = new CPasswordDlg(this, m_arrOpacity[0]);
    m_pPasswordDlg = prompt;
    if (m_pNetHost)
        m_pNetHost->m_hPasswordPrompt = prompt->Handle();
    std::string text;
    // Recorder strings are bytes; the box only takes name characters.
    const int result = RunModal<CPasswordDlg>(
        prompt, [&text](CPasswordDlg& p, int) { text = p.m_strPassword.toLatin1().toStdString(); });
    if (m_pNetHost)
        m_pNetHost->m_hPasswordPrompt = WndHandle();
    m_pPasswordDlg = nullptr;
    if (result != kIdOk)
        return false;
    *typed = text;
    return true;
}

// ---- Playback clock --------------------------------------------------------

void CClientDlg::CreatePlaybackClock()
{
    if (!m_pNetClient || m_pPlayClockWnd)
        return;
    m_pPlayClockWnd = std::make_unique<CClockWnd>(this, 1);
    m_pNetClient->m_hClockWnd = m_pPlayClockWnd->Handle();
}

void CClientDlg::DestroyPlaybackClock()
{
    if (!m_pPlayClockWnd)
        return;
    if (m_pNetClient && m_pNetClient->m_hClockWnd.load() == m_pPlayClockWnd->Handle())
        m_pNetClient->m_hClockWnd = WndHandle();
    m_pPlayClockWnd->DestroyWindow();
    m_pPlayClockWnd.reset();
}

// ---- Services --------------------------------------------------------------

bool CClientDlg::GrabStill(int channel, GridStill& still)
{
    if (!m_pVideoWnd)
        return false;
    const int mode = m_pVideoWnd->m_nViewMode;
    if (!MayGrabChannel(mode, m_pVideoWnd->GetActiveChannels(), m_pVideoWnd->GetVisibleChannels(), channel))
        return false;
    PictureBuffer* buffer = m_pVideoWnd->GetPicture(channel);
    if (!buffer)
        return false;
    // The copy is taken under the channel's lock: the decode worker never
    // writes the published picture, so the still is whole.
    std::vector<std::uint8_t> picture;
    int width = 0, height = 0, format = 0;
    if (!buffer->CopyLatest(picture, width, height, format))
        return false;
    return MakeGridStill(picture, width, height, format, still);
}

int CClientDlg::GrabStillForMotionGrid(CMotionGridStatic* grid, int channel)
{
    GridStill still;
    if (!grid || !GrabStill(channel, still))
        return 0;
    const BYTE path = static_cast<BYTE>(m_pVideoWnd->DrawPathSelected());
    if (!grid->SetImage(this, still.pixels.data(), path, still.width, still.height))
        return 0;
    grid->m_bShowStill = 1;
    return 1;
}

int CClientDlg::GrabStillForRegionGrid(CRegionGridStatic* grid, int channel)
{
    GridStill still;
    if (!grid || !GrabStill(channel, still))
        return 0;
    const BYTE path = static_cast<BYTE>(m_pVideoWnd->DrawPathSelected());
    if (!grid->SetImage(still.pixels.data(), path, still.width, still.height))
        return 0;
    grid->m_bShowStill = 1;
    return 1;
}

AudioChannelFacts CClientDlg::AudioFacts() const
{
    AudioChannelFacts facts;
    m_audioNet.Read([&facts](const CNetClient* net) {
        if (net) {
            facts.connection = true;
            facts.soloChannel = net->m_nSoloChannel;
        }
    });
    // The playlist changes only while no local player runs, and the player's
    // workers end before it is dropped.
    facts.localPlayer = static_cast<bool>(m_pLocalPlayer);
    if (facts.localPlayer && !m_Playlist.empty()) {
        facts.playlistAudio = m_Playlist.front().bAudio == 1;
        facts.playlistMask = m_Playlist.front().nChannelMask;
    }
    facts.audioChannel = m_nAudioChannel;
    return facts;
}

int CClientDlg::IsAudioChannel(int source, int channel) const
{
    return ::IsAudioChannel(AudioFacts(), source, channel);
}

int CClientDlg::GetChannelState(int source, int channel) const
{
    return ::GetChannelState(AudioFacts(), source, channel);
}

bool CClientDlg::GetDiskSpace(int* freeUnits, int* totalUnits) const
{
    return GetDiskSpaceUnits(m_strLocation, freeUnits, totalUnits, DiskProber());
}

// ---- Transfer bar ----------------------------------------------------------

void CClientDlg::NewTransferBar(std::uint32_t serial)
{
    if (m_pTransferBarDlg && m_pTransferBarDlg->Draining() && serial != m_nTransferSerial) {
        // The earlier download still writes what it holds: its bar stays
        // where it stands until its writer ends, the new one beside it.
        m_drainingBars.emplace_back(m_nTransferSerial, std::move(m_pTransferBarDlg));
        m_pNetClient->m_hTransferBarDlg = WndHandle();
    }
    CloseCurrentTransferBar();
    m_pTransferBarDlg = std::make_unique<CTransferBarDlg>(this, this);
    m_nTransferSerial = serial;
    m_pNetClient->m_hTransferBarDlg = m_pTransferBarDlg->Handle();
}

namespace {

// The search window keeps its Backup tab off while a download runs, and
// says why: it is told when one starts and when it no longer runs.
void TellSearchWindowOfTransfer(const std::shared_ptr<CNetClient>& net)
{
    if (const std::shared_ptr<SearchFrameLink> frame = net ? net->SearchFrame() : nullptr)
        PostMessage(frame->Frame(), WM_SEARCH_TRANSFER_CHANGED, 0, 0);
}

} // namespace

void CClientDlg::OnTransferStart(unsigned totalKB, std::uint32_t serial)
{
    if (!m_pNetClient)
        return;
    NewTransferBar(serial);
    m_pTransferBarDlg->Start(totalKB, m_pNetClient->BackupQueue());
    DownloadStakeMayHaveChanged();
    TellSearchWindowOfTransfer(m_pNetClient);
}

void CClientDlg::OnTransferStopped(std::uint32_t serial)
{
    // The bar says at once that the stream is over (its writer may still
    // write what it holds).
    if (m_pTransferBarDlg && serial != 0 && serial == m_nTransferSerial)
        m_pTransferBarDlg->ShowWriterState();
    DownloadStakeMayHaveChanged();
    TellSearchWindowOfTransfer(m_pNetClient);
}

void CClientDlg::DownloadStakeMayHaveChanged()
{
    // Looked at once the call that changed it has returned: a Backup whose
    // wait ends as its download starts is never shown as neither.
    if (m_bStakeLookDue)
        return;
    m_bStakeLookDue = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_bStakeLookDue = false;
            m_notify.StakeMayHaveChanged();
        },
        Qt::QueuedConnection);
}

void CClientDlg::ChangeShownBox(const MessageBoxContent& content)
{
    if (m_pMessageDlg && m_pMessageDlg->isVisible())
        m_pMessageDlg->ChangeContent(content);
}

void CClientDlg::ShowBackupWaiting(const std::string& name, std::function<void()> stop)
{
    if (!m_pNetClient)
        return;
    // No writer's serial yet: none of its messages is this bar's.
    NewTransferBar(0);
    m_pTransferBarDlg->Wait(QString::fromLocal8Bit(name.data(), static_cast<qsizetype>(name.size())),
                            std::move(stop));
    DownloadStakeMayHaveChanged();
}

void CClientDlg::EndBackupWaiting()
{
    DownloadStakeMayHaveChanged();
    // Perhaps called from the bar's own Stop: it goes once that has returned,
    // and only if it still shows the wait (the download's bar may be up).
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_pTransferBarDlg && m_pTransferBarDlg->WaitsForDrive())
                CloseCurrentTransferBar();
        },
        Qt::QueuedConnection);
}

void CClientDlg::OnTransferProgress(unsigned writtenKB, std::uint32_t serial)
{
    // Also after the session's end: the writer still writes what it holds.
    if (m_pTransferBarDlg && serial == m_nTransferSerial) {
        m_pTransferBarDlg->SetProgress(writtenKB);
        // The writer names the download as it makes its first set.
        DownloadStakeMayHaveChanged();
        return;
    }
    for (auto& [own, bar] : m_drainingBars) {
        if (own == serial)
            bar->SetProgress(writtenKB);
    }
}

void CClientDlg::OnTransferEnd(std::uint32_t serial)
{
    DownloadStakeMayHaveChanged();
    // Also without a connection: a download's writer closes the bar once its
    // sets are closed, whenever that is.
    if (serial == m_nTransferSerial)
        CloseCurrentTransferBar();
    for (auto it = m_drainingBars.begin(); it != m_drainingBars.end();) {
        if (it->first == serial) {
            it->second->DestroyWindow();
            it = m_drainingBars.erase(it);
        } else {
            ++it;
        }
    }
}

void CClientDlg::CloseTransferBar()
{
    for (auto& [serial, bar] : m_drainingBars)
        bar->DestroyWindow();
    m_drainingBars.clear();
    CloseCurrentTransferBar();
}

void CClientDlg::CloseCurrentTransferBar()
{
    if (!m_pTransferBarDlg)
        return;
    m_pTransferBarDlg->DestroyWindow();
    m_pTransferBarDlg.reset();
    if (m_pNetClient)
        m_pNetClient->m_hTransferBarDlg = WndHandle();
}

bool CClientDlg::TransferGridRect(BarRect* rect)
{
    if (!m_pVideoWnd || !rect)
        return false;
    const QPoint topLeft = m_pVideoWnd->mapToGlobal(QPoint(0, 0));
    rect->left = topLeft.x();
    rect->top = topLeft.y();
    rect->right = topLeft.x() + m_pVideoWnd->width();
    rect->bottom = topLeft.y() + m_pVideoWnd->height();
    return true;
}

void CClientDlg::TransferStop()
{
    if (m_pNetClient)
        m_pNetClient->SendTransOffReq(TransferEnd::Stopped);
}
