/*
 * Implements what playback needs from the main window, in two parts. CClientDecodeEnv answers the
 * decode workers on their own threads. It serves camera names and deinterlace flags from copies
 * guarded by a mutex, and reads connection state through the shared connection. CPlaybackHost
 * changes grid state and the view mode directly on the calling thread. It posts widget changes as
 * lambdas that event() runs on the GUI thread in the order posted. The playback clock time and the
 * decoder error box use atomic flags, so a burst of calls costs one queued call or shows one box.
 */
#include "app/PlaybackHost.h"

#include "app/ClientDlg.h"
#include "net/LiveData.h"
#include "net/NetClient.h"
#include "ui/SkinButton.h"

#include <QMessageBox>

// ---------------------------------------------------------------------------
// Decode workers

void CClientDecodeEnv::RefreshSettings()
{
    // Names and flags are copied together under the lock that LocalCameraName and DeinterlaceOn
    // take, so a worker sees either the old settings or the new ones, never a mix.
    std::lock_guard<std::mutex> lock(m_lock);
    m_localNames = m_dlg.m_strCameraName;
    m_deinterlace = m_dlg.m_arrDeinterlace;
}

bool CClientDecodeEnv::DropLiveFrame(int channel) const
{
    // A channel outside 0..15 is never dropped.
    if (channel < 0 || channel >= 16)
        return false;
    enum class Live { Off, Masked, Shown };
    const Live live = m_net.Read([channel](const CNetClient* net) {
        if (!net || !net->m_bLive)
            return Live::Off;
        // Bit `channel` of the live mask marks the channel masked. For example, mask 0x4 masks
        // channel 2 ((4 >> 2) & 1 == 1), while channel 0 is Shown.
        return (net->m_nLiveMask.load() >> channel) & 1u ? Live::Masked : Live::Shown;
    });
    // Off keeps the frame and Masked drops it. Only Shown goes on to the grid's block check, and a
    // missing grid keeps the frame.
    if (live != Live::Shown)
        return live == Live::Masked;
    const CVideoGridDlg* grid = m_dlg.m_pVideoWnd.get();
    return grid && grid->IsChannelBlocked(channel);
}

std::uint32_t CClientDecodeEnv::PlaybackClockTime(int viewMode) const
{
    // Remote and local playback both set the playback clock's time as they
    // hand frames over; the decode workers show it on the main clock.
    return viewMode == VIEW_REMOTE_PLAYBACK || viewMode == VIEW_LOCAL_PLAYBACK ? m_host.PlaybackClockTimeNow()
                                                                               : 0;
}

void CClientDecodeEnv::SetMainClockTime(std::uint32_t time)
{
    // The main clock lives for the whole run, longer than any connection.
    if (CClockWnd* clock = m_dlg.m_pClockWnd.get())
        clock->m_nTime = static_cast<std::int32_t>(time);
}

std::string CClientDecodeEnv::LocalCameraName(int channel) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    // An out-of-range channel gets an empty name.
    return channel >= 0 && channel < 16 ? m_localNames[static_cast<std::size_t>(channel)] : std::string();
}

std::string CClientDecodeEnv::RecorderCameraName(int channel) const
{
    return m_net.Read(
        [channel](const CNetClient* net) { return net ? net->CameraName(channel) : std::string(); });
}

bool CClientDecodeEnv::DeinterlaceOn(int channel) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    // A stored byte of 0 means deinterlace on and any other value means off. Out-of-range channels
    // report off.
    return channel >= 0 && channel < 16 && m_deinterlace[static_cast<std::size_t>(channel)] == 0;
}

bool CClientDecodeEnv::ServedModel() const
{
    return m_net.Read([](const CNetClient* net) { return net && net->m_bServedModel; });
}

AudioMarkInputs CClientDecodeEnv::AudioMarkState(int viewMode, int channel, bool multi) const
{
    AudioMarkInputs in;
    // Connection fields are read only for live and remote playback. In local playback they keep
    // the values AudioMarkInputs is constructed with.
    if (viewMode == VIEW_LIVE || viewMode == VIEW_REMOTE_PLAYBACK) {
        m_net.Read([&in](const CNetClient* net) {
            in.source = net != nullptr;
            if (net) {
                in.soloChannel = net->m_nSoloChannel;
                in.playState = net->m_nPlayState;
                in.playSpeed = net->GetPlaySpeed();
            }
        });
    }
    // With `multi` the answer comes from the channel's state; otherwise it comes from whether the
    // channel is the audio channel.
    in.answer = multi ? m_dlg.GetChannelState(viewMode, channel) : m_dlg.IsAudioChannel(viewMode, channel);
    return in;
}

void CClientDecodeEnv::ReportDecoderInitError()
{
    m_host.ShowDecoderInitError();
}

// ---------------------------------------------------------------------------

CPlaybackHost::CPlaybackHost(CClientDlg& dlg) : m_dlg(dlg) {}

bool CPlaybackHost::event(QEvent* e)
{
    // Queued lambdas are run first; any other event goes to QObject.
    return RunQueuedCall(e) || QObject::event(e);
}

std::unique_ptr<IDecodeWorker> CPlaybackHost::CreateDecodeWorker(int channel)
{
    // The grid and the decoder library outlive every connection and player.
    CVideoGridDlg* grid = m_dlg.m_pVideoWnd.get();
    if (!grid)
        return nullptr;
    // Without a loaded decoder library the worker gets default-constructed entry points.
    const DecoderEntryPoints decoder =
        m_dlg.m_hDecoderDll ? DecoderEntryPoints::From(*m_dlg.m_hDecoderDll) : DecoderEntryPoints{};
    return std::make_unique<CVideoDecodeThread>(channel, *grid, m_decodeEnv, decoder);
}

void CPlaybackHost::ShowDecoderInitError()
{
    // exchange lets only the first caller since the last box closed queue a box; later callers
    // return at once.
    if (m_bInitErrorShown.exchange(true))
        return;
    Queue([this] {
        auto* box = new QMessageBox(QMessageBox::Warning, QString(),
                                    QStringLiteral("H.264 Decoder Init Error !"), QMessageBox::Ok, &m_dlg);
        box->setAttribute(Qt::WA_DeleteOnClose);
        // The box deletes itself on close, and its destruction clears the flag so a later error
        // can show a new box.
        QObject::connect(box, &QObject::destroyed, this, [this] { m_bInitErrorShown = false; });
        box->open();
    });
}

void CPlaybackHost::SetViewMode(int mode)
{
    // The grid lives longer than any stream; its view mode is an atomic.
    if (CVideoGridDlg* grid = m_dlg.m_pVideoWnd.get())
        if (grid->m_nViewMode.exchange(mode) != mode)
            m_dlg.ForgetPictureTime();
}

void CPlaybackHost::ShowPlaybackButtons(bool shown)
{
    for (int id = IDC_PLAY_FIRST; id <= IDC_PLAY_LAST; ++id) {
        // The record button belongs to the recorder, not to playback.
        CSkinButton* button = m_dlg.Button(id);
        // Missing buttons are skipped along with Record.
        if (!button || id == IDC_RECORD)
            continue;
        button->SetState(kButtonNormal);
        button->Enable(true);
        button->Show(shown);
    }
}

void CPlaybackHost::ReturnToIdleLayout()
{
    m_dlg.m_bAudioReset = 0;
    for (int c = IDC_CHANNEL_FIRST; c <= IDC_CHANNEL_LAST; ++c)
        if (CSkinButton* button = m_dlg.Button(c))
            button->SetState(kButtonNormal);
    for (int k = IDC_SPLIT_FIRST; k <= IDC_SPLIT_LAST; ++k)
        if (CSkinButton* button = m_dlg.Button(k))
            button->SetState(kButtonNormal);
    if (CVideoGridDlg* grid = m_dlg.m_pVideoWnd.get()) {
        // Idle always means the sixteen-cell layout, with that layout's split button selected
        // below.
        grid->SetPageCounts(LayoutForChannelCount(16).pageCounts);
        grid->SetLayout(kVideoLayout16);
        grid->m_nSelectedLayout = kVideoLayout16;
        grid->Repaint(true);
    }
    if (CSkinButton* split = m_dlg.Button(IDC_SPLIT_FIRST + SplitButtonOfLayout(kVideoLayout16)))
        split->SetState(kButtonSelected);
}

void CPlaybackHost::OnStreamStarting(int viewMode, int layout, int splitButton,
                                     const std::array<int, 15>& pageCounts)
{
    // The decode workers made next read the view mode as their stream starts,
    // and the stream's thread the cells it shows.
    SetViewMode(viewMode);
    // The layout is taken on the calling thread, before the queued part shows it, so the stream's
    // thread already sees its cells.
    if (CVideoGridDlg* grid = m_dlg.m_pVideoWnd.get())
        grid->TakeStreamLayout(layout, pageCounts);
    Queue([this, viewMode, splitButton] {
        // The settings copy is refreshed here on the GUI thread, where the dialog's fields are
        // read.
        m_decodeEnv.RefreshSettings();
        for (int k = IDC_SPLIT_FIRST; k <= IDC_SPLIT_LAST; ++k)
            if (CSkinButton* button = m_dlg.Button(k))
                button->SetState(kButtonNormal);
        if (CVideoGridDlg* grid = m_dlg.m_pVideoWnd.get())
            grid->ShowStreamLayout();
        // splitButton counts the highlightable buttons: 16 + k is split button k.
        if (CSkinButton* split = m_dlg.Button(IDC_SPLIT_FIRST + splitButton - 16))
            split->SetState(kButtonSelected);
        if (viewMode == VIEW_REMOTE_PLAYBACK || viewMode == VIEW_LOCAL_PLAYBACK) {
            ShowPlaybackButtons(true);
            if (CSkinButton* forward = m_dlg.Button(IDC_FAST_FORWARD))
                forward->SetState(kButtonSelected);
        }
        m_dlg.update();
    });
}

void CPlaybackHost::OnStreamEnded(bool playback)
{
    // The cells lose their channels and pictures at once, in order with the
    // stream's own calls on this thread; the rest is the GUI thread's.
    if (CVideoGridDlg* grid = m_dlg.m_pVideoWnd.get()) {
        grid->SetActiveChannels(0, true);
        grid->ClearReceivedChannels();
    }
    SetViewMode(VIEW_IDLE);
    Queue([this, playback] {
        if (playback) {
            ShowPlaybackButtons(false);
            // Only a playback's end sends the sixteen-cell split command.
            m_dlg.Commands().SetScreenSplit(kVideoLayout16);
        }
        ReturnToIdleLayout();
        m_dlg.update();
    });
}

void CPlaybackHost::SetPlaybackClockTime(std::uint32_t time)
{
    // The time is stored before the flag is tested, so a queued copy reads this value or a later
    // one.
    m_nPlayClockTime = time;
    if (m_bPlayClockQueued.exchange(true))
        return;
    Queue([this] {
        // The flag is cleared before the time is read. A setting that arrives after this point
        // either is read here or queues another copy, so the last time is never lost.
        m_bPlayClockQueued = false;
        if (m_dlg.m_pPlayClockWnd)
            m_dlg.m_pPlayClockWnd->m_nTime = static_cast<std::int32_t>(m_nPlayClockTime.load());
    });
}
