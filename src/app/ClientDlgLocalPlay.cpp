// The main window's side of local playback: the player's workers, audio and
// grid, and what the play thread changes on the window, posted in order.
#include "app/ClientDlg.h"
#include "app/ClockWnd.h"
#include "app/PlaybackHost.h"
#include "local/LocalPlayer.h"
#include "net/ConnectLog.h"
#include "net/NetClient.h"
#include "platform/QueuedCall.h"
#include "video/AudioPlayer.h"
#include "video/VideoDecodeThread.h"

#include <QTimer>

namespace {
// Under the playback buttons and on under the sound controls, where nothing
// else of the window paints: the play bar right of the position slider is
// the playback clock's. Wide enough for the set's name with what play met
// and where it stands.
const QRect kLocalSetLabel(264, 683, 596, 14);
} // namespace

bool CClientDlg::StartLocalPlayer(Playlist& list, Playlist::iterator current)
{
    CloseLocalPlayer();
    if (current == list.end())
        return false;
    // Splicing keeps every node where it is, so `current` stays valid.
    m_Playlist.splice(m_Playlist.end(), list);
    if (m_pNetClient && m_pNetClient->m_bLogin && m_pNetClient->m_bLive)
        m_pNetClient->SendLiveStop();
    m_bLocalWatermark = m_nWatermark == 1;
    // The played position's time, as in remote playback; the player's own.
    DestroyPlaybackClock();
    m_pPlayClockWnd = std::make_unique<CClockWnd>(this, 1);
    m_pLocalPlayer = std::make_unique<CLocalPlayer>(this, m_deps.localPlayClock);
    // The window names the set shown under its playback buttons, on every play.
    m_lblLocalSet.setParent(this);
    m_lblLocalSet.SetLabelStyle(0xE0E0E0, 0xE0E0E0, 0, 0, true, 7, "Arial Bold");
    m_lblLocalSet.SetElideMiddle(true);
    m_lblLocalSet.setGeometry(kLocalSetLabel);
    m_lblLocalSet.SetText(QString());
    m_lblLocalSet.show();
    // Words posted by a playback before this one are not this one's.
    ++m_nLocalPlaySerial;
    m_playLine.Begin();
    m_pLocalPlayer->SetPlaylist(&m_Playlist, current);
    m_pLocalPlayer->Start();
    m_pLocalPlayer->SetPlayCommand(3);
    m_sliderPosition.show();
    update();
    return true;
}

std::unique_ptr<IDecodeWorker> CClientDlg::CreateLocalWorker(int channel)
{
    return m_pPlayback->CreateDecodeWorker(channel);
}

std::unique_ptr<IAudioWorker> CClientDlg::CreateLocalAudio()
{
    if (!m_bSoundDevice)
        return nullptr;
    return std::make_unique<AudioWorkerOf<CAudioPlayer>>(
        std::make_unique<CAudioPlayer>(m_arrAudioBuf[AUDIOBUF_LOCAL_PLAYBACK], true));
}

std::uint16_t CClientDlg::VisibleChannels()
{
    return m_pVideoWnd ? m_pVideoWnd->GetVisibleChannels() : 0;
}

void CClientDlg::ClearLocalPictures(std::uint16_t channels)
{
    if (m_pVideoWnd)
        m_pVideoWnd->HideChannelPictures(channels);
}

int CClientDlg::SingleViewChannel(std::uint16_t mask, int& index)
{
    return m_pVideoWnd ? m_pVideoWnd->GetSingleViewChannel(mask, index) : -1;
}

void CClientDlg::SetWatermarkState(int channel, int state)
{
    if (m_pVideoWnd)
        m_pVideoWnd->SetWatermarkState(channel, state);
}

void CClientDlg::LocalChainSetup(std::uint32_t mask, int highest, bool sameLayout, int sliderMax)
{
    // A view the operator chose that shows none of the new recording's
    // cameras (a single view of another) gives way to the recording's own.
    const bool showsNone = m_pVideoWnd && (m_pVideoWnd->GetVisibleChannels() & mask) == 0;
    if (!sameLayout || showsNone) {
        const StartLayout layout = LayoutForChannelCount(highest < 4 ? 4 : highest < 8 ? 8 : 16);
        if (m_pVideoWnd)
            m_pVideoWnd->SetActiveChannels(0xFFFF, true);
        m_pPlayback->OnStreamStarting(VIEW_LOCAL_PLAYBACK, layout.layout, layout.splitButton,
                                      layout.pageCounts);
        if (m_pVideoWnd)
            m_pVideoWnd->SetActiveChannels(0, true);
    } else if (m_pVideoWnd) {
        m_pVideoWnd->SetActiveChannels(mask & 0xFFFF, false);
        m_pVideoWnd->ClearHiddenCells(static_cast<std::uint16_t>(mask));
    }
    PostQueuedCall(this, [this, sliderMax] { m_sliderPosition.SetRange(0, sliderMax, true); });
}

void CClientDlg::SetLocalSliderPos(int pos)
{
    // Coalesced: only the latest position is carried to the slider.
    m_nLocalSliderPos = pos;
    if (m_bLocalSliderQueued.exchange(true))
        return;
    PostQueuedCall(this, [this] {
        m_bLocalSliderQueued = false;
        m_sliderPosition.SetPos(m_nLocalSliderPos.load());
    });
}

void CClientDlg::SetLocalPlaybackTime(std::uint32_t time)
{
    m_pPlayback->SetPlaybackClockTime(time);
}

void CClientDlg::LocalCommandDone(int command)
{
    PostPlayLine([command](CLocalPlayLine& line) { line.CommandDone(command); });
    PostQueuedCall(this, [this, command] {
        const int lit = command == 2   ? IDC_FAST_BACKWARD
                        : command == 3 ? IDC_FAST_FORWARD
                        : command == 4 ? IDC_PAUSE
                                       : 0;
        if (command == 2 || command == 3 || command == 4 || command == 10 || command == 11) {
            for (int id : {IDC_FAST_BACKWARD, IDC_FAST_FORWARD, IDC_PAUSE})
                if (CSkinButton* b = Button(id))
                    b->SetState(id == lit ? kButtonSelected : kButtonNormal);
        }
        // A still picture shows after the step or pause has had its moment.
        if (command != 2 && command != 3)
            QTimer::singleShot(500, this, [this] {
                if (m_pVideoWnd)
                    m_pVideoWnd->Repaint(false);
            });
    });
}

void CClientDlg::SetLocalPlaybackButtons(bool enabled)
{
    m_pPlayback->ShowPlaybackButtons(enabled);
}

void CClientDlg::ReportSkippedSet(const std::string& name)
{
    ReportSkippedSets(1, name, std::string());
}

void CClientDlg::ReportSkippedSets(int count, const std::string& first, const std::string& missing)
{
    {
        std::lock_guard<std::mutex> lock(m_csSkippedSet);
        m_strSkippedSet = first;
        m_nSkippedSets = count;
        m_strSkippedMissing = missing;
    }
    PostNotifyEvent(NOTIFY_NO_LOCAL_DATA, 1);
}

void CClientDlg::ReportDownloadClosed(const DownloadSummary& summary)
{
    m_pDownloadEnds->DownloadClosed(summary);
}

bool CClientDlg::TakeDownloadEnd(NotifyState& state)
{
    DownloadSummary end;
    return m_pDownloadEnds->Take(end) && TellDownloadEnd(end, state);
}

bool CClientDlg::TakeSessionCutDownloadEnd(NotifyState& state)
{
    DownloadSummary end;
    return m_pDownloadEnds->TakeCutBySessionEnd(end) && TellDownloadEnd(end, state);
}

bool CClientDlg::TellDownloadEnd(const DownloadSummary& end, NotifyState& state)
{
    state.downloadName = end.setName;
    state.downloadDropped = end.framesDropped;
    state.downloadEnd = end.end;
    state.downloadSets = end.sets;
    state.downloadFrames = end.framesWritten;
    state.downloadFailure = end.failure;
    state.downloadReach = end.reach;
    state.downloadNoneOfRange = end.noneOfRange;
    state.downloadOutside = end.framesOutside;
    state.downloadBackupDropped = end.dropped;
    return true;
}

void CClientDlg::ReportCutSets(int count, const std::string& first, bool again)
{
    {
        std::lock_guard<std::mutex> lock(m_csSkippedSet);
        m_strCutSet = first;
        m_nCutSets = count;
        m_bCutAgain = again;
    }
    PostNotifyEvent(NOTIFY_NO_LOCAL_DATA, 2);
}

namespace {
// More cut ends than the operator could read before he has read one box:
// the oldest waiting goes.
constexpr std::size_t kPlayCutsKept = 256;
} // namespace

void CClientDlg::PostPlayLine(std::function<void(CLocalPlayLine&)> change)
{
    const int serial = m_nLocalPlaySerial.load();
    PostQueuedCall(this, [this, serial, change = std::move(change)] {
        if (!m_pLocalPlayer || serial != m_nLocalPlaySerial.load())
            return;
        change(m_playLine);
        m_lblLocalSet.SetText(m_playLine.Text([](int id) { return LoadResString(id); }));
    });
}

void CClientDlg::ReportPlayCut(const LocalPlayCut& cut)
{
    // While play goes on, its line tells it as play meets it: a box would
    // hold every click of the window until it is answered.
    if (cut.then != LocalPlayCut::Then::NothingAfter) {
        PostPlayLine([cut](CLocalPlayLine& line) { line.Cut(cut); });
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_csSkippedSet);
        if (m_playCuts.size() >= kPlayCutsKept)
            m_playCuts.pop_front();
        m_playCuts.push_back(cut);
    }
    PostNotifyEvent(NOTIFY_PLAY_CUT, 0);
}

bool CClientDlg::TakePlayCut(NotifyState& state)
{
    std::lock_guard<std::mutex> lock(m_csSkippedSet);
    if (m_playCuts.empty())
        return false;
    const LocalPlayCut cut = m_playCuts.front();
    m_playCuts.pop_front();
    state.playCutSet = cut.set;
    state.playCutReach = cut.reach;
    state.playCutThen = cut.then == LocalPlayCut::Then::PlaysFrom      ? 1
                        : cut.then == LocalPlayCut::Then::NothingAfter ? 2
                                                                       : 0;
    state.playCutFrom = cut.from;
    return true;
}

void CClientDlg::ReportPlaySkipped(const std::string& name, const std::string& missing)
{
    PostPlayLine([name, missing](CLocalPlayLine& line) { line.Skipped(name, missing); });
}

void CClientDlg::ReportLocalPlayEnd(bool forward)
{
    PostPlayLine([forward](CLocalPlayLine& line) { line.AtEnd(forward); });
}

void CClientDlg::ReportNextDownload(const std::string& name, bool forward)
{
    // Said while play stands paused there, whatever box is open meanwhile.
    PostPlayLine([name, forward](CLocalPlayLine& line) { line.NextDownload(name, forward); });
}

void CClientDlg::ShowLocalSetName(const std::string& name)
{
    PostPlayLine([name](CLocalPlayLine& line) { line.Showing(name); });
}

std::string CClientDlg::CutSetName(int* count, bool* again) const
{
    std::lock_guard<std::mutex> lock(m_csSkippedSet);
    if (count)
        *count = m_nCutSets;
    if (again)
        *again = m_bCutAgain;
    return m_strCutSet;
}

std::string CClientDlg::SkippedSetName(int* count, std::string* missing) const
{
    std::lock_guard<std::mutex> lock(m_csSkippedSet);
    if (count)
        *count = m_nSkippedSets;
    if (missing)
        *missing = m_strSkippedMissing;
    return m_strSkippedSet;
}

void CClientDlg::LocalPlayEnded()
{
    if (m_pVideoWnd)
        m_pVideoWnd->m_nViewMode = VIEW_IDLE;
    PostQueuedCall(this, [this] {
        for (int k = IDC_SPLIT_FIRST; k <= IDC_SPLIT_LAST; ++k)
            if (CSkinButton* button = Button(k))
                button->SetState(kButtonNormal);
        const StartLayout idle = LayoutForChannelCount(16);
        if (m_pVideoWnd) {
            m_pVideoWnd->SetPageCounts(idle.pageCounts);
            m_pVideoWnd->SetLayout(idle.layout);
            m_pVideoWnd->m_nSelectedLayout = idle.layout;
        }
        if (CSkinButton* split = Button(IDC_SPLIT_FIRST + idle.splitButton - 16))
            split->SetState(kButtonSelected);
        update();
    });
}

const Playlist* CClientDlg::RunningPlaylist() const
{
    return m_pLocalPlayer ? &m_Playlist : nullptr;
}

RemotePlaybackState CClientDlg::RemotePlayback() const
{
    RemotePlaybackState state;
    if (!m_pNetClient)
        return state;
    state.connected = true;
    state.login = m_pNetClient->m_bLogin;
    state.play = m_pNetClient->m_bPlay;
    state.liveReqPending = m_pNetClient->m_bLiveReqPending;
    state.playReqPending = m_pNetClient->m_bPlayReqPending;
    return state;
}

std::string CClientDlg::ConnectLogFile() const
{
    return m_pLog ? m_pLog->FilePath() : ILocalHost::ConnectLogFile();
}

void CClientDlg::ClearReceivedChannels()
{
    if (m_pVideoWnd)
        m_pVideoWnd->ClearReceivedChannels();
}
