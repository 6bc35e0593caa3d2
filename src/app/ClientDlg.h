// The main window: the hub of the client. It owns the video grid, the
// connection object, the local player, the mixer, the local settings and
// their edit copy and the main clock for the whole run; other windows and
// workers read its members. This file holds its start-up, its shutdown, the
// command line, the skin it paints and the services it offers the local
// windows and the clock.
#pragma once

#include "app/BookmarkDlg.h"
#include "app/ClientDeps.h"
#include "app/ClockWnd.h"
#include "app/CommandLine.h"
#include "app/DownloadEnds.h"
#include "app/LocalPlayLine.h"
#include "app/LocalSettings.h"
#include "app/LocalSetupDlg.h"
#include "app/MainCommands.h"
#include "app/MainLayout.h"
#include "app/MainServices.h"
#include "app/NotifyTable.h"
#include "app/SharedConnection.h"
#include "app/TransferBar.h"
#include "local/LocalHost.h"
#include "local/LocalRecords.h"
#include "net/ConnectDlg.h"
#include "net/NetClient.h"
#include "platform/Wnd.h"
#include "ui/SkinButton.h"
#include "ui/SkinLabel.h"
#include "ui/SkinSlider.h"
#include "video/PtzPanels.h"
#include "video/SaveImageThread.h"
#include "video/VideoGridDlg.h"

#include <QImage>
#include <QPointer>
#include <QRect>
#include <QRegion>
#include <QTimer>
#include <array>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class CBookmarkDlg;
class CConnectLog;
class CLocalPlayer;
class CLocalSetupDlg;
class CLocalSearchDlg;
class CNetClient;
struct NetTimings;
class CSkinMessageDlg;
class CClientNetHost;
class CPlaybackHost;
class CClientCommandHost;
class CPasswordDlg;
class CPreviewFileDlg;
class CImageViewDlg;
class FolderJob;
class CMotionGridStatic;
class CRegionGridStatic;

// Posted by the main window to itself at the end of start-up.
constexpr UINT WM_OPEN_LOCAL_SEARCH = WM_USER + 20051;
// Posted to the main window from any thread: the bookmark bar ends.
constexpr UINT WM_END_BOOKMARK_BAR = WM_USER + 20071;

class CClientDlg : public Dialog,
                   public CLocalSettings,
                   public ILocalHost,
                   public IClockHost,
                   public INotifyHost,
                   public ITransferBarHost,
                   public IPtzHost,
                   public IConnectDlgHost,
                   public IConnectTarget,
                   public VideoGridHost,
                   public ILocalSetupHost,
                   public IBookmarkHost
{
    Q_OBJECT
public:
    static constexpr int kWidth = 928;
    static constexpr int kHeight = 698;
    // The key colour of the skin's cut corners (COLORREF).
    static constexpr COLORREF kCornerKey = 0xAA6432;

    explicit CClientDlg(QWidget* parent = nullptr, ClientDeps deps = ClientDeps::Defaults());
    ~CClientDlg() override;

    // The arguments after the program, joined with single blanks.
    void SetCommandLine(const std::string& args) { m_strCommandLine = args; }

    // Start-up.
    bool OnInitDialog() override;
    void InitDevices();
    void InitChildren();

    // Shutdown: Quit's work before the modal loop ends (`bySystem`: asked by
    // the system, a signal, not by the operator), then the clean-up when the
    // window is destroyed.
    void OnQuit();
    void Shutdown(bool bySystem = false);
    void CloseLocalPlayer() override;
    void FreePlaylist();
    bool DestroyWindow() override;
    void Cleanup();

    // The connection. StartConnection creates and starts the connection
    // object; Disconnect ends it (the object itself is left to its threads).
    bool StartConnection(const std::string& address, int port, const std::string& user,
                         const std::string& password,
                         const std::string& description = std::string()) override;
    void Disconnect() override;
    bool IsConnected() const { return static_cast<bool>(m_pNetClient); }
    // The connection asks for its renewal (CNetClient::BeginRenewal): it
    // ends and a fresh session to the same recorder with the same login
    // takes its place, as the Connect button's disconnect and connect do,
    // once no window the operator works in is open (it looks again while
    // one is). GUI thread.
    void RenewSession();
    // A session's login asks for live view: whether it is wanted (a renewed
    // session brings it back only where it ran), and then the layout it
    // had before the renewal.
    bool LiveWantedAfterLogin(std::uint32_t session) const;
    void RestoreViewAfterRenewal(std::uint32_t session);
    // The main window's line tells that the session was renewed.
    bool SessionRenewedLine() const;
    bool IsRemotePlaybackOn() const;
    // The main window as the connection sees it (exists once a connection was started).
    CClientNetHost* ConnectionHost() const { return m_pNetHost.get(); }
    // What remote and local playback use of the main window; lives as long as it.
    CPlaybackHost& Playback() const { return *m_pPlayback; }
    // The last connection asked for by the command line or the Connect button.
    const ConnectRequest& LastConnectRequest() const { return m_lastConnectRequest; }

    // Buttons whose handlers the start-up and the messages reach. Connect:
    // disconnects when connected, else runs the connect dialog; nothing on
    // read-only media.
    void OnConnect();
    void OnLocalSearch();
    void OnOpenLocalSearch();

    // Local settings: the edit copy's OK and Cancel.
    void ApplyLocalSetup();
    void ResetLocalSetup();

    // ILocalSetupHost
    int VideoViewMode() const override;
    bool ReadOnlyMedia() const override;
    void ShowNotice(QWidget* over, const QString& first, const QString& second) override;
    // A data folder that cannot be written is kept only when the operator
    // says so.
    bool AcceptDataFolder(QWidget* over, const std::string& folder, FolderTry found) override;
    std::string DataFolder() const override;

    // The bookmark bar of local playback (GUI thread): WM_SHOW_BOOKMARK_BAR
    // replaces any bar with a new one of mode wParam.
    void OnShowBookmarkBar(WPARAM mode);
    void DestroyBookmarkBar();
    // ILocalHost: the bar asked for from any thread, carried out in order on
    // the GUI thread; a request when no bar exists is dropped.
    void ShowBookmarkBar(int mode) override;
    void SetBookmarkButtons(int back, int forward) override;
    void EndBookmarkBar() override;
    // IBookmarkHost
    QPoint BookmarkClientOrigin() override;
    bool BookmarkVideoArea(BarRect* rect) override;
    void BookmarkStep(int command) override;
    void BookmarkBarGone(CBookmarkDlg* bar) override;
    std::vector<QRect> BookmarkKeepClear(bool warnings) override;

    // The connection log; any thread.
    void WriteConnectLog(int nSize, int nType, int nSubType, int nReserved, const char* pUser,
                         const char* pAddress) override;

    // A string-table text of the resource library (empty when it lacks the id).
    static QString LoadResString(int id);

    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

    // Skin.
    void LoadSkin();
    // The whole window's skin as it is painted.
    QImage ComposeSkin() const;
    // The key-coloured pixels in the four corners (x < 54 or x > 868, and
    // y < 51 or y > 641) of a picture of the window.
    static QRegion CornerKeyRegion(const QImage& image);
    // Cuts the corners once, from the painted skin; until a skin shows key
    // pixels in its corners the window stays rectangular and is scanned again.
    void CutWindowRegion(const QImage& skin);

    // Controls: their places, strips and tooltips are the table of
    // MainLayout.h. The button or slider with control id `id`; null for ids
    // the window has no such control for.
    CSkinButton* Button(int id);
    CSkinSlider* Slider(int id);
    QWidget* Control(int id);
    // The tooltip text of control `id` as the window's state now chooses it;
    // empty for controls without one (the record button while not connected).
    QString OnToolTipNeedText(int id) const;
    // Every button click of the main window arrives here with the button's id.
    void OnButton(int id);

    // The commands behind the buttons, sliders, timers and messages.
    CMainCommands& Commands() { return *m_pCommands; }
    void OnTimer(UINT id) override;
    // Pieces the commands use: the connection's disconnect and drop, the
    // local search window's run, the playback clock, whether a modal dialog
    // of the main window is open.
    void EndConnection();
    void RunLocalSearchDialog();
    void CreatePlaybackClock();
    void DestroyPlaybackClock();
    bool ModalDialogOpen() const;

    // Services for other windows and the decode workers. The grabs put the
    // channel's current picture under a setup page's grid control (1 when
    // they did); the audio answers run on the workers' threads; the disk
    // space is in units of 1,024,000 bytes, false on an optical disc.
    int GrabStillForMotionGrid(CMotionGridStatic* grid, int channel);
    int GrabStillForRegionGrid(CRegionGridStatic* grid, int channel);
    int IsAudioChannel(int source, int channel) const;
    int GetChannelState(int source, int channel) const;
    bool GetDiskSpace(int* freeUnits, int* totalUnits) const;
    // What examines a folder's drive (the deps' own, else the real one).
    DiskProbe DiskProber() const { return m_deps.probeDisk ? m_deps.probeDisk : DiskProbe(ProbeDisk); }

    // Notifications (WM_NOTIFY_EVENT): one box at a time.
    CNotifyHandler& NotifyHandler() { return m_notify; }
    // INotifyHost
    NotifyState NotifySnapshot() override;
    // The names of the settings in a mask of reset bits, data folder first.
    static std::string ResetSettingNames(unsigned reset);
    int UserLanguageId() override;
    int RunNotifyBox(WndHandle sender, const MessageBoxContent& content) override;
    void OpenRemoteSearch() override;
    void ClearSearchHandOver() override;
    void ClearTransNackInfo() override;
    void SendDBUpdateReq() override;
    void SendDBInitReq() override;
    void SendRebootReq() override;
    void RestartConfirmed() override;
    void RunFirmwareDialog() override;
    void DeleteFirmwareDialog() override;
    bool RunPasswordPrompt(std::string* typed) override;
    void ChangeShownBox(const MessageBoxContent& content) override;

    // The progress bar of a backup download (WM_TRANSFER_START, _PROGRESS, _END).
    // `serial` names the download (its writer's messages carry it). The bar
    // of the latest download is m_pTransferBarDlg; an earlier download that
    // still writes what it holds keeps its own bar beside it until its
    // writer ends (m_drainingBars).
    void OnTransferStart(unsigned totalKB, std::uint32_t serial);
    void OnTransferProgress(unsigned writtenKB, std::uint32_t serial);
    void OnTransferEnd(std::uint32_t serial);
    // WM_TRANSFER_STOPPED: the connection no longer counts download `serial`
    // as running.
    void OnTransferStopped(std::uint32_t serial);
    // What the session's or the program's end would cut may have changed (a
    // download's start, name or end, a Backup's wait over, the session's
    // end): an open question about it (Quit, Reboot, a factory reset) looks
    // again, once the call that changed it has returned.
    void DownloadStakeMayHaveChanged();
    // A Backup pressed and named waits for the download drive: the transfer
    // bar shows it from the press until its download's own bar takes over,
    // and its Stop calls `stop`. GUI thread.
    void ShowBackupWaiting(const std::string& name, std::function<void()> stop);
    // It no longer waits (started or dropped), perhaps from its bar's Stop.
    void EndBackupWaiting();
    // ITransferBarHost
    bool TransferGridRect(BarRect* rect) override;
    void TransferStop() override;
    QWidget* TransferGridView() override;
    TransferBarZones TransferKeepClear(const QWidget* bar) override;
    QPointF TransferBarPlace() override;
    void TransferBarPlaced(QPointF wanted) override;
    // The transfer bars look again at where they stand.
    void TransferBarsFollow();

    // ILocalHost
    WndHandle HostHandle() const override { return Handle(); }
    std::string DataLocation() const override { return m_strLocation; }
    LastLocalSearch* LastSearch() override { return &m_LastLocalSearch; }
    void ClearLastLocalSearch() override;
    int LocalDateFormat() const override { return m_nDateFormat; }
    const Playlist* RunningPlaylist() const override;
    void ClearReceivedChannels() override;
    RemotePlaybackState RemotePlayback() const override;
    std::string ConnectLogFile() const override;
    int LostConnectLogRecords() const override;
    int EarlierLostConnectLogRecords() const override { return m_nEarlierLostRecords; }
    void EarlierLostConnectLogRecordsTold() override;
    void PostNotifyEvent(int code, int subCode) override;
    void SetVideoViewMode(int mode) override;
    // The main clock shows no time until a picture of the new view tells it.
    // Any thread.
    void ForgetPictureTime();
    void SetLastChannelMask(int mask) override { m_nLastChannelMask = mask; }
    bool StartLocalPlayer(Playlist& list, Playlist::iterator current) override;
    std::unique_ptr<IDecodeWorker> CreateLocalWorker(int channel) override;
    std::unique_ptr<IAudioWorker> CreateLocalAudio() override;
    std::uint16_t VisibleChannels() override;
    void ClearLocalPictures(std::uint16_t channels) override;
    int SingleViewChannel(std::uint16_t mask, int& index) override;
    bool WatermarkOn() override { return m_bLocalWatermark.load(); }
    void SetWatermarkState(int channel, int state) override;
    void LocalChainSetup(std::uint32_t mask, int highest, bool sameLayout, int sliderMax) override;
    void SetLocalSliderPos(int pos) override;
    void SetLocalPlaybackTime(std::uint32_t time) override;
    void LocalCommandDone(int command) override;
    void SetLocalPlaybackButtons(bool enabled) override;
    void ReportSkippedSet(const std::string& name) override;
    void ReportSkippedSets(int count, const std::string& first, const std::string& missing) override;
    void ReportCutSets(int count, const std::string& first, bool again) override;
    void ReportPlayCut(const LocalPlayCut& cut) override;
    void ReportPlaySkipped(const std::string& name, const std::string& missing) override;
    void ReportLocalPlayEnd(bool forward) override;
    void ReportNextDownload(const std::string& name, bool forward) override;
    void ShowLocalSetName(const std::string& name) override;
    void LocalPlayEnded() override;
    // Changes the line of the running local playback, on the GUI thread in
    // the order of the calls; dropped once another playback has begun.
    void PostPlayLine(std::function<void(CLocalPlayLine&)> change);
    // The name of the first downloaded set a local scan or playback left out.
    // The set named by the last skipped-set report, and how many it counted.
    std::string SkippedSetName(int* count = nullptr, std::string* missing = nullptr) const;
    // The same for the last report of sets never closed (`again`: the
    // folder was told before, and the name is the first cut since).
    std::string CutSetName(int* count = nullptr, bool* again = nullptr) const;
    // GUI thread: a backup download has ended. The closing notice says how
    // (complete, or stopped and why), names the set as made (cleaned, or
    // made unique beside an earlier download), how many sets were kept and
    // the frames left out as damaged, and for a file error what failed
    // where; a download that Quit ended shows none. Any thread: it goes
    // through DownloadEnds, where the writers report.
    void ReportDownloadClosed(const DownloadSummary& summary);
    // What this window's download writers report into (they may outlive it).
    const std::shared_ptr<CDownloadEnds>& DownloadEnds() const { return m_pDownloadEnds; }
    // INotifyHost: each download notice tells the oldest end not yet told.
    bool TakeDownloadEnd(NotifyState& state) override;
    bool TakeSessionCutDownloadEnd(NotifyState& state) override;
    // A download's end as its notice tells it; true.
    static bool TellDownloadEnd(const DownloadSummary& end, NotifyState& state);
    // Each Play cut notice tells the oldest cut end not yet told.
    bool TakePlayCut(NotifyState& state) override;
    void EarlierDownloadEndsShown() override;
    // Closes the transfer bars, the earlier downloads' too (a writer still
    // finishing keeps writing).
    void CloseTransferBar();
    void CloseCurrentTransferBar();
    // The bar of download `serial` (0: a Backup that waits) takes the place
    // of the current one, which stays aside while its writer still writes.
    void NewTransferBar(std::uint32_t serial);
    // The window has ended (Quit): a notice still on its way (the session's
    // end that Quit itself caused) is no longer shown.
    void StopNotices() { m_bNoticesStopped = true; }
    // The program's end, once the window is gone: the connection log's last
    // records (the exit among them) reach the disk, within its bound. The
    // records the log lost in this run, those left to the process among
    // them, are told on the standard error and kept in the settings store
    // for the next run's Log page; their count is returned.
    int FinishConnectLog();
    // The program's end, once the downloads' wait is over: every download's
    // end not yet told (one that failed or was cut while the end waited for
    // it, or one whose notice was still to come) is told, in a box over this
    // window each when `boxes`, else on the standard error. Returns how many
    // of them left a set cut by a failure. Those on the standard error are
    // kept for the next run too (unless on read-only media), whose window
    // tells them in a box once it shows.
    int TellDownloadEnds(bool boxes);
    // The program's end will not wait for the downloads still writing (Quit
    // now, or the system's shutdown, `cause`): each is an end to tell as it
    // stands, its last set left cut (its name, its sets and how far they
    // reach). Returns how many.
    int NoteDownloadsCut(TransferEnd cause);
    // Ends nobody was left to hear (a still picture or an address book write
    // that failed after its window went), told on the standard error at the
    // program's end: kept for the next run as the download ends are.
    void KeepUntoldEnds(const std::vector<std::string>& lines);
    // The program's end, once the window is gone: still pictures that the
    // window handed over while they were being written get at most `bound`
    // to finish; those that do not, and those handed over that were not
    // written, are told on the standard error (and added to `told`).
    // Returns the count of those not finished.
    static int FinishSavedPictures(std::chrono::milliseconds bound, std::vector<std::string>* told = nullptr);

    // IClockHost
    QWidget* ClockSurface() override { return this; }
    int ClockHourSystem() override { return m_nHourSystem; }
    int ClockDateFormat() override { return m_nDateFormat; }
    int ClockViewMode() override { return m_pVideoWnd ? m_pVideoWnd->m_nViewMode.load() : 0; }

    // PTZ: the Pan and Zoom buttons open, switch or close the direction
    // panel (only while connected with live view on); the panels' reports
    // become requests on the connection.
    void TogglePtzPan() override { TogglePtz(kPtzModePan); }
    void TogglePtzZoom() override { TogglePtz(kPtzModeZoom); }
    void TogglePtz(int mode);
    // The connection asks for the panel to go (the PTZ right was withdrawn,
    // or live view stopped): closed as its own toggle closes it.
    void ClosePtzPanel(int mode);
    void OnPtzMove(WPARAM wParam, LPARAM lParam);
    void OnPtzPreset(WPARAM wParam, LPARAM lParam);
    CPtzPanels& PtzPanels() { return m_ptzPanels; }
    // IPtzHost
    WndHandle MainWindow() const override { return Handle(); }
    void SetPtzButtons(int panState, int zoomState) override;
    QRect MainClientRect() const override;
    bool VideoGridRect(QRect& screenRect) const override;
    bool VideoGridCells(std::uint32_t& visibleMask, std::array<int, 16>& cellChannel) const override;
    BYTE PanelOpacity() const override { return m_arrOpacity[5]; }

    // VideoGridHost: what the video grid reads of the connection, the local
    // player and the main window while it paints and changes layout (GUI
    // thread).
    GridLinkState LinkState() const override;
    // The recorder owes the answer to a Play, to the setup image's fetch:
    // the main window's line and the grid say so (GUI thread).
    void ShowRecorderWaits();
    bool HasSoundDevice() const override { return m_bSoundDevice != 0; }
    bool GetPlaySpeed(int viewMode, int& code) override;
    void RequestPtzChannel(int channel) override;
    void SetGridButton(int index, int state) override;
    void OnVideoTick() override;
    bool DomeMenuOpen() const override;
    void SelectChannel(int channel, bool keep) override;
    void SetScreenSplit(int layout) override;
    void TellRecorderView(std::uint32_t visible) override;
    std::unique_ptr<GridSplitBar> CreateSplitBar(Wnd* owner) override;
    void ShowMainWindow() override;
    void OnGridCellsChanged() override;

    // Still pictures (ClientDlgStill.cpp): the Save button's snapshot and its
    // workers, the Load button's file dialog and viewer.
    bool StartStillSave();
    // One save worker per job, all of one Save into `folder`; none for a
    // camera whose earlier picture still waits past the bound of work aside
    // (its folder does not answer): that picture is told as not saved.
    void StartSaveWorkers(std::vector<CSaveImageThread::Job> jobs, const std::string& folder);
    // Reads the workers that are done; the count still writing (1 while the
    // Save's report waits for the box saying they wait to close). Once one
    // has waited past the bound, says once that the folder does not answer;
    // once all are done, that box goes.
    int ReapSaveWorkers();
    // Counts a finished worker into the report and frees it; false while it runs.
    bool ReapSaveWorker(std::shared_ptr<CSaveImageThread>& worker);
    // A picture of `channel` (0-15) still waits past the bound.
    bool SavePictureLate(int channel) const;
    // The window goes: its workers, done or still writing, go to the drain
    // (joining one that writes would hold the GUI thread on the disk).
    void HandOverSaveWorkers();
    bool ChooseSavedPicture(const std::string& folder, std::string* path);
    void ShowSavedPicture(const std::string& path);
    // The viewer of a picture already read.
    void ShowPicture(const QString& path, const QImage& picture);

    // IConnectDlgHost (DataLocation is ILocalHost's)
    bool SavePassword() const override { return m_bSavePassword != 0; }
    int RunMessageBox(QWidget* over, const BookMessage& message) override;
    std::uint32_t Now() const override;
    bool LastSessionServer(LastServer& server) const override;

    // Members other parts of the client read.
    LastLocalSearch m_LastLocalSearch;
    // First made and last to go: the connection's and the local player's
    // decode workers hold its environment.
    std::unique_ptr<CPlaybackHost> m_pPlayback;
    std::unique_ptr<CVideoGridDlg> m_pVideoWnd;
    std::shared_ptr<CNetClient> m_pNetClient;
    std::unique_ptr<CLocalPlayer> m_pLocalPlayer;
    std::unique_ptr<CClockWnd> m_pClockWnd;
    QPointer<CLocalSearchDlg> m_pLocalSearchDlg;
    std::unique_ptr<MasterMixer> m_pMixer;
    LocalSetupRecord m_LocalSetup{};
    // The recorder's setup image while the setup window edits it.
    std::array<std::uint8_t, 8176> m_SetupDb{};
    // The local setup window while it runs; the bookmark bar while it exists.
    CLocalSetupDlg* m_pLocalSetupDlg = nullptr;
    CBookmarkDlg* m_pBookmarkDlg = nullptr;
    Playlist m_Playlist;
    // Copies the play thread reads.
    std::atomic<bool> m_bLocalWatermark{false};
    std::atomic<int> m_nLocalSliderPos{-1};
    std::atomic<bool> m_bLocalSliderQueued{false};
    mutable std::mutex m_csSkippedSet;
    std::string m_strSkippedSet;
    int m_nSkippedSets = 0;
    std::string m_strSkippedMissing;
    std::string m_strCutSet;
    int m_nCutSets = 0;
    bool m_bCutAgain = false;
    // The cut ends of Plays that found nothing to play after them, oldest
    // first, until their boxes tell them (at most kPlayCutsKept).
    std::deque<LocalPlayCut> m_playCuts;
    // What the line under the playback buttons says of the local playback,
    // and which playback's words are due (a finished one's posts are
    // dropped); GUI thread but the count, which the play thread reads.
    CLocalPlayLine m_playLine;
    std::atomic<int> m_nLocalPlaySerial{0};
    std::shared_ptr<CDownloadEnds> m_pDownloadEnds;
    // Why the connection last ended (read by its closing notice) and the
    // firmware upload its end cut; GUI thread.
    SessionEnd m_lastSessionEnd = SessionEnd::None;
    // The last session's restart the operator asked for, and whether it cut
    // a download (NotifyState::restartAsked, restartCutDownload).
    bool m_bLastRestartAsked = false;
    bool m_bLastRestartCut = false;
    FirmwareCut m_lastFirmwareCut;
    std::atomic<int> m_nAudioChannel{-1};
    std::atomic<int> m_nAudioIndex{0};
    std::atomic<BYTE> m_bAudioReset{0};
    std::atomic<int> m_nLastChannelMask{0};
    BYTE m_bMute = 0;
    int m_nVolume = 0;
    BYTE m_bSavedMute = 0;
    int m_nSavedVolume = 0;
    std::unique_ptr<ResourceLibrary> m_hResDll;    // null when the bundle is missing
    std::unique_ptr<DecoderLibrary> m_hDecoderDll; // null when the decoder is missing
    std::array<std::uint16_t, 4> m_arrVersion{};
    BYTE m_bSoundDevice = 0;
    int m_bAppActive = 0;
    std::array<MonitorInfo, 4> m_arrMonitor{};
    BYTE m_bReadOnlyMedia = 0;

    // Skin.
    std::array<QImage, 9> m_bmpFrame;
    QImage m_bmpCentre;
    QImage m_bmpPlayBar;
    QImage m_bmpLogo;
    std::array<QRect, 9> m_rcFrame;
    QRect m_rcCentre;
    QRect m_rcLogo;
    BYTE m_bRegionPending = 1;

    // Controls, bound to their ids and placed by the layout at start.
    CMainToolTip m_ToolTip;
    CSkinButton m_btnChannel[16];
    CSkinButton m_btnSplit[9];
    CSkinButton m_btnPlay[7]; // 340-346
    CSkinButton m_btnPan, m_btnZoom;
    CSkinButton m_btnConnect, m_btnRemoteSearch, m_btnRemoteSetup, m_btnLocalSearch, m_btnLocalSetup;
    CSkinButton m_btnQuit;
    CSkinButton m_btnOsd, m_btnArrange, m_btnSound, m_btnSelAudio, m_btnMike, m_btnMin;
    CSkinSlider m_sliderVolume, m_sliderPosition;
    // On the play bar beside the position slider: the set local play shows.
    CSkinLabel m_lblLocalSet{nullptr, false};
    // Under the toolbar's remote buttons while the recorder owes the answer
    // to a Play or to the setup image's fetch.
    CSkinLabel m_lblRecorderWaits{nullptr, false};
    QString m_strRecorderWaits; // what it says waits now
    CSkinButton m_btnSave, m_btnLoad, m_btnAudio, m_btnLive, m_btnFirmUp, m_btnFull;
    CSkinButton m_btnVerInfo, m_btnReboot;
    // Highlightable buttons: [0..15] channels, [16..24] splits, [25..31] playback 340-346.
    std::array<CSkinButton*, kHighlightButtonCount> m_arrButton{};
    // The notification box while one is shown.
    QPointer<CSkinMessageDlg> m_pMessageDlg;
    // The transfer bar while a backup downloads; the connection's transfer-bar
    // slot holds its handle.
    std::unique_ptr<CTransferBarDlg> m_pTransferBarDlg;
    std::uint32_t m_nTransferSerial = 0; // the download the bar shows
    bool m_bStakeLookDue = false;
    // Bars of earlier downloads whose writers still write, by their serials.
    std::vector<std::pair<std::uint32_t, std::unique_ptr<CTransferBarDlg>>> m_drainingBars;
    // Where the operator last put a transfer bar in the grid's area.
    QPointF m_transferBarPlace{0.5, 0.5};
    bool m_bNoticesStopped = false;

    // The password prompt while it runs (a disconnect closes it).
    CPasswordDlg* m_pPasswordDlg = nullptr;
    // Still-picture save workers, one slot per channel; a failure seen while
    // reaping (a write-failed sub-code, 0 none) is reported, with the count
    // of the Save's pictures not written and the cameras whose pictures
    // were, once the last worker of the Save has been reaped.
    // The workers are held by the service of work aside from their start;
    // the window keeps them to read their results.
    std::array<std::shared_ptr<CSaveImageThread>, 16> m_arrSaveThread;
    // Workers of an earlier Save still writing when the next one began.
    std::vector<std::shared_ptr<CSaveImageThread>> m_earlierSaveThreads;
    int m_nSaveFailure = 0;
    // The folder's lateness has been told for the pictures that wait now.
    bool m_bSaveLateTold = false;
    // The box saying that still pictures wait, while it is open: their end
    // closes it.
    std::atomic<WndHandle> m_hStillsWaitBox{WndHandle()};
    StillSaveReport m_stillReport;
    std::vector<int> m_savedChannels; // 1-16, as reaped
    // A settings store found damaged at start: the settings it reset, where
    // it was kept and whether it was written anew, for the notice.
    unsigned m_nSettingsReset = 0;
    std::string m_strSettingsKeptAs;
    bool m_bSettingsRepaired = false;
    // The Load button's file dialog and picture viewer while they run.
    CPreviewFileDlg* m_pFileDlg = nullptr;
    CImageViewDlg* m_pImageViewDlg = nullptr;
    // The chosen picture's read, aside: the viewer opens once it is read.
    std::shared_ptr<FolderJob> m_pictureRead;
    // The playback clock of a remote playback (the connection's slot 21 holds its handle).
    std::unique_ptr<CClockWnd> m_pPlayClockWnd;

    // Where the master volume is set at start.
    static constexpr int kStartVolume = 40000;

    // The intervals of the sessions started from now on (tests shorten them).
    void SetNetTimings(const NetTimings& timings) { m_deps.netTimings = timings; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    bool OnBookmarkMessage(UINT msg, WPARAM wParam, LPARAM lParam);
    void LoadClientFile();
    void LayoutControls();
    void PlaceControl(const MainControl& control);

    // The play bar shows while a local player exists or remote playback is on.
    bool PlayBarShown() const;
    void CreateVideoGrid();
    void ProcessCommandLine();
    // The facts of the audio answers, as the workers' threads may read them.
    AudioChannelFacts AudioFacts() const;
    bool GrabStill(int channel, GridStill& still);

    // StartConnection, for a renewal too (`carry`: what the ended session
    // hands to the fresh one).
    bool StartConnection(const ConnectRequest& request, CNetClient::RenewalCarry* carry);
    // A window the operator works in is open that a session's end would
    // close, or a Backup waits for its drive: a renewal waits.
    bool RenewalHeldBack() const;
    // What live view was as a renewal began, for the fresh session `session`.
    struct ViewBeforeRenewal
    {
        std::uint32_t session = 0;
        bool live = false;
        int layout = -1;
        int channel = -1; // shown alone in layout 0
    };
    std::optional<ViewBeforeRenewal> m_viewBeforeRenewal;
    QTimer m_renewalLook; // while a renewal waits for a window to close
    QTimer m_renewedLine; // while the main window's line tells a renewal
    std::uint32_t m_nRenewedSession = 0; // the session it tells of
    bool m_bRenewedLineWatched = false;
    bool m_bRenewalLookWatched = false;

    ClientDeps m_deps;
    // Declared after m_pNetClient so that it goes first: its end ends the session it serves.
    std::unique_ptr<CClientNetHost> m_pNetHost;
    std::unique_ptr<CConnectLog> m_pLog;
    // Records an earlier run's log could not write, as kept at this run's
    // start; told once on the Log page, then no longer kept.
    int m_nEarlierLostRecords = 0;
    bool m_bEarlierLostTold = false;
    // Download ends earlier runs told only on the standard error, as kept at
    // this run's start; told once in a box, then no longer kept.
    std::vector<std::string> m_earlierDownloadEnds;
    bool m_bEarlierEndsTold = false;
    std::shared_ptr<void> m_screenSaver;
    std::string m_strCommandLine;
    ConnectRequest m_lastConnectRequest;
    bool m_bStarted = false;
    bool m_bCleanedUp = false;
    CNotifyHandler m_notify{*this};
    std::unique_ptr<CClientCommandHost> m_pCommandHost;
    std::unique_ptr<CMainCommands> m_pCommands;
    // The connection as the decode workers' threads see it: set with
    // m_pNetClient and cleared before the connection is dropped.
    CSharedConnection m_audioNet;
    // The PTZ panels of the current connection (GUI thread).
    CPtzPanels m_ptzPanels{*this};
    // The composed skin and whether it shows the play bar.
    QImage m_skinCache;
    bool m_bSkinCachePlayBar = false;
};
