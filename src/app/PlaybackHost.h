// What playback needs of the main window, remote and local alike: the decode
// workers' environment, the grid's playback layout and its return to idle,
// the playback buttons and the playback clock's time. It lives with the main
// window from its construction to its end, whatever the connection does, so a
// local playback plays the same with a recorder, after one, or without one.
// Calls from any thread; what touches a widget is queued to the GUI thread in
// the order asked.
#pragma once

#include "app/SharedConnection.h"
#include "platform/QueuedCall.h"
#include "video/VideoDecodeThread.h"

#include <QObject>
#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

class CClientDlg;
class CNetClient;
class CPlaybackHost;

// What the decode workers ask of the main window, from their own threads. The
// local camera names and deinterlace settings are copied here on the GUI
// thread when a stream starts or the settings change, so the workers never
// read the settings while the local setup changes them.
class CClientDecodeEnv : public DecodeEnv
{
public:
    CClientDecodeEnv(CClientDlg& dlg, CPlaybackHost& host) : m_dlg(dlg), m_host(host) {}

    // GUI thread.
    void RefreshSettings();
    // The connection the workers read (null without one, or once it is being
    // dropped). Its own workers have ended by then, but a local playback's go
    // on: on return none of them is still reading the connection set before.
    void SetConnection(CNetClient* net) { m_net.Set(net); }

    bool DropLiveFrame(int channel) const override;
    std::uint32_t PlaybackClockTime(int viewMode) const override;
    void SetMainClockTime(std::uint32_t time) override;
    std::string LocalCameraName(int channel) const override;
    std::string RecorderCameraName(int channel) const override;
    bool DeinterlaceOn(int channel) const override;
    bool ServedModel() const override;
    AudioMarkInputs AudioMarkState(int viewMode, int channel, bool multi) const override;
    void ReportDecoderInitError() override;

private:
    CClientDlg& m_dlg;
    CPlaybackHost& m_host;
    CSharedConnection m_net;
    mutable std::mutex m_lock;
    std::array<std::string, 16> m_localNames;
    std::array<BYTE, 16> m_deinterlace{};
};

class CPlaybackHost : public QObject
{
    Q_OBJECT
public:
    explicit CPlaybackHost(CClientDlg& dlg);

    // A decode worker for `channel` over the grid and the decoder library,
    // for the connection and the local player alike (null before the grid).
    std::unique_ptr<IDecodeWorker> CreateDecodeWorker(int channel);
    const DecodeEnv& DecodeEnvironment() const { return m_decodeEnv; }
    DecodeEnv& DecodeEnvironment() { return m_decodeEnv; }
    // GUI thread: the connection whose workers read the recorder's names.
    void SetConnection(CNetClient* net) { m_decodeEnv.SetConnection(net); }
    // GUI thread: confirmed local settings reach the running workers.
    void RefreshSettings() { m_decodeEnv.RefreshSettings(); }

    // A stream starts in `viewMode` (1 live, 2 remote, 3 local playback): the
    // view mode at once (the workers made next read it), the layout, its split
    // button and, for playback, the shown and enabled playback buttons.
    void OnStreamStarting(int viewMode, int layout, int splitButton, const std::array<int, 15>& pageCounts);
    // Live view or a playback ended: every cell idle, sixteen cells with their
    // buttons, and after a playback its buttons hidden.
    void OnStreamEnded(bool playback);
    // The playback buttons 340-346 but Record: shown and enabled, or back to
    // normal and hidden. GUI thread.
    void ShowPlaybackButtons(bool shown);

    // The played time, from the thread that hands frames over; copied to the
    // playback clock on the GUI thread, one copy for any number of settings.
    void SetPlaybackClockTime(std::uint32_t time);
    std::uint32_t PlaybackClockTimeNow() const { return m_nPlayClockTime.load(); }
    // The decoder's init error box (one at a time); any thread.
    void ShowDecoderInitError();

private:
    void SetViewMode(int mode);
    void ReturnToIdleLayout();
    template <typename F> void Queue(F&& f) { PostQueuedCall(this, std::forward<F>(f)); }
    bool event(QEvent* e) override;

    CClientDlg& m_dlg;
    std::atomic<std::uint32_t> m_nPlayClockTime{0};
    std::atomic<bool> m_bPlayClockQueued{false};
    std::atomic<bool> m_bInitErrorShown{false};
    CClientDecodeEnv m_decodeEnv{m_dlg, *this};
};
