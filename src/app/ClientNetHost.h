// The main window as the connection sees it. The object lives on the GUI
// thread; what the connection's threads ask of the main window is queued to
// it in the order asked and carried out there, so no worker ever waits for
// the GUI thread and no worker touches a widget.
#pragma once

#include "app/MainCommands.h"
#include "net/NetHost.h"
#include "platform/QueuedCall.h"

#include <QObject>
#include <QTimer>
#include <array>
#include <atomic>
#include <mutex>
#include <string>
#include <utility>

class CClientDlg;
class CClientNetHost;
class CNetClient;

class CClientNetHost : public QObject, public NetHost
{
    Q_OBJECT
public:
    explicit CClientNetHost(CClientDlg& dlg);
    ~CClientNetHost() override;

    WndHandle MainWindow() const override;
    void PostMessageTo(WndHandle target, UINT msg, WPARAM wParam, LPARAM lParam) override;
    void PostNotify(LPARAM lParam, WndHandle owner) override;
    void RequestDisconnect(std::uint32_t session) override;
    void RequestRenewal(std::uint32_t session) override;
    void ShowPlainMessage(const std::string& text) override;
    void StartHelloTimer(std::chrono::milliseconds timeout) override;
    void KillHelloTimer() override;
    void WriteConnectLog(int type, int subtype, const std::string& user, const std::string& address) override;
    void SetButtonState(int buttonId, int state) override;
    bool IsLocalPlaybackRunning() const override;
    bool HasSoundDevice() const override;
    void RequestLiveStart(std::uint32_t session) override;
    void SetAudioChannel(int channel) override;
    WndHandle PasswordPrompt() const override;
    WndHandle SessionQuestion() const override { return m_hSessionQuestion.load(); }
    void ClosePtzPanel(int mode) override;
    // The main window's grid itself: its own locks make it safe from any
    // thread. It lives from the main window's start-up to its shutdown, which
    // ends the connection first, so a connection never outlives it.
    VideoGridSink* VideoGrid() override;
    void OnLiveStopped() override;
    void OnRemotePlayStopped() override;
    std::unique_ptr<NetWorker> CreateAudioPlayer(bool live) override;
    void OnStreamStarting(int viewMode, int layout, int splitButton, const std::array<int, 15>& pageCounts) override;
    void OnRecorderWaitsChanged() override;
    void SetPlaybackClockTime(std::uint32_t time) override;
    // The main window's own report target: the writers never call this host,
    // which ends with the window while they may still write.
    std::shared_ptr<DownloadReports> WriterReports() override;

    bool IsHelloTimerRunning() const { return m_helloTimer.isActive(); }
    // GUI thread: a new connection gets the maker of its decode workers; a
    // connection being dropped is forgotten by them.
    void AttachConnection(CNetClient& net);
    void DetachConnection();
    // GUI thread: the local settings confirmed with OK reach the next audio
    // player (the decode workers' copies are the playback host's).
    void RefreshSettings();
    int AudioBufferSetting(bool live) const { return m_arrAudioBuf[live ? 0 : 1].load(); }
    // GUI thread: the hello time-out ends with its connection.
    void StopHelloTimer() { m_helloTimer.stop(); }

    // The main window's open password prompt (null when none); set on the GUI thread.
    std::atomic<WndHandle> m_hPasswordPrompt{WndHandle()};
    // The notice box open with a question on the session (null when none).
    std::atomic<WndHandle> m_hSessionQuestion{WndHandle()};

signals:
    // The hello was accepted while no local playback runs: live view of
    // every channel is due (the live path answers it).
    void liveStartRequested();

private:
    void OnHelloTimeout();
    template <typename F> void Queue(F&& f)
    {
        PostQueuedCall(this, std::forward<F>(f));
    }
    bool event(QEvent* e) override;

    CClientDlg& m_dlg;
    QTimer m_helloTimer;
    // The audio buffers of live and remote-playback audio, for the receive
    // thread that makes the players.
    std::array<std::atomic<int>, 2> m_arrAudioBuf{};
};
