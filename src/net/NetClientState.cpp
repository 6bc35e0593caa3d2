// What the recorder tells of its own state (recording, rights, setup
// changes, the records the setup pages read, the cameras in use) and the
// answers to one-shot requests that change nothing of the session's waits.
#include "net/NetClient.h"

#include "net/NetMessages.h"
#include "net/PasswordMatch.h"
#include "platform/Trace.h"

#include <algorithm>
#include <cstring>

namespace {

// The hidden-camera flags RIGHT_CHANGE last applied, kept for the whole run.
std::mutex g_hiddenLock;
// Shared by every connection for the whole run and guarded by g_hiddenLock. RIGHT_CHANGE compares
// it with the latest DB_CHANGE hidden flags and only bumps the live sequence and repaints when at
// least one flag differs from what it last applied.
std::array<std::uint8_t, 16> g_hiddenCopy{};

// A text field of a record that fills its bytes without a terminator.
std::string BoundedText(const char* field, std::size_t size)
{
    // Counts bytes up to the first NUL or up to size, whichever comes first. A field of "abc"
    // followed by NULs gives "abc", and a field with no NUL gives all size bytes, so nothing past
    // the field is ever read.
    std::size_t n = 0;
    while (n < size && field[n] != '\0')
        ++n;
    return std::string(field, n);
}

std::uint32_t FirstWord(const std::vector<std::uint8_t>& payload)
{
    // The buffer starts zeroed and takes at most four bytes, so a payload shorter than four bytes
    // reads as its bytes followed by zeros, and an empty payload reads as 0.
    std::uint8_t word[4] = {0, 0, 0, 0};
    std::memcpy(word, payload.data(), std::min<std::size_t>(payload.size(), 4));
    return ReadBE32(word);
}

} // namespace

void CNetClient::ResetHiddenCopyForTesting()
{
    // Clears the shared copy so that the next RIGHT_CHANGE without the hidden-camera right counts
    // every nonzero hidden flag as changed.
    std::lock_guard<std::mutex> lock(g_hiddenLock);
    g_hiddenCopy.fill(0);
}

bool CNetClient::RecvFn_RecOnAck(const WireHeader&)
{
    if (!ReadPayload(m_payload))
        return false;
    const std::uint32_t v = FirstWord(m_payload);
    TRACE("Recv...REC_ON_ACK... %u\n", v);
    // Recording is shown only for a first word of 49 or 51; any other value, including 0 from an
    // empty payload, shows it stopped.
    ShowRecording(v == 49 || v == 51);
    return true;
}

bool CNetClient::RecvFn_RecOffAck(const WireHeader&)
{
    if (!ReadPayload(m_payload))
        return false;
    const std::uint32_t v = FirstWord(m_payload);
    TRACE("Recv...REC_OFF_ACK... %u\n", v);
    // The inverse test: only 50 or 52 shows recording stopped, and any other value leaves it shown
    // as recording.
    ShowRecording(!(v == 50 || v == 52));
    return true;
}

bool CNetClient::RecvFn_RecStatus(const WireHeader&)
{
    if (!ReadPayload(m_payload))
        return false;
    // A record of the wrong size is ignored, but its payload has already been read, so the stream
    // stays framed.
    if (m_payload.size() != kRecStatusSize) {
        TRACE("rec ststus size : %d, Payload size : %d\n", int(kRecStatusSize), int(m_payload.size()));
        return true;
    }
    TRACE("rec_status : %u\n", ReadBE32(m_payload.data()));
    // The second word decides. For example, 5 shows recording and 6 does not.
    ShowRecording(ReadBE32(m_payload.data() + 4) < 6);
    return true;
}

bool CNetClient::RecvFn_Msg257(const WireHeader&)
{
    if (!ReadPayload(m_payload))
        return false;
    // The payload is read only to keep framing; its content is not used.
    PostTo(m_host.MainWindow(), WM_BRING_TO_FRONT);
    return true;
}

bool CNetClient::RecvFn_DBChange(const WireHeader&)
{
    TRACE("Recv...DB_CHANGE...\n");
    if (!ReadPayload(m_payload))
        return false;
    if (m_payload.size() != sizeof(DbChange)) {
        TRACE("db change size : %d, Payload size : %d\n", int(sizeof(DbChange)), int(m_payload.size()));
        return true;
    }
    DbChange db;
    // The raw record is copied whole, and then head alone is re-read through ReadBE32, replacing
    // the raw copy's value.
    std::memcpy(&db, m_payload.data(), sizeof db);
    db.head = ReadBE32(m_payload.data());
    const int user = m_nUserIndex;
    RightChange rights;
    NetliveChChange live;
    int n = 0;
    std::array<int, 16> previous{};
    {
        std::lock_guard<std::mutex> lock(m_recordLock);
        m_dbChange = db;
        // At most 16 channels are taken, even if the hello record reports more. Channels at or
        // past n keep their previous blocked state in the copies below.
        n = std::min<int>(m_hello.channel_num, 16);
        for (int ch = 0; ch < n; ++ch) {
            std::memcpy(m_szCameraName[ch].data(), db.camera_name[ch], 32);
            m_szCameraName[ch][32] = '\0';
        }
        // Rights, the live table and the previous blocked states are snapshotted under the lock,
        // so ComputeBlocked and the grid calls run without holding it.
        rights = m_rightChange;
        live = m_netliveChChange;
        previous = m_arrBlockedState;
    }

    VideoGridSink* grid = m_host.VideoGrid();
    std::array<int, 16> blocked = previous;
    int changed = 0;
    for (int ch = 0; ch < n; ++ch) {
        blocked[ch] = ComputeBlocked(ch, user, db, live, rights) ? 1 : 0;
        if (grid)
            grid->SetChannelBlocked(ch, blocked[ch] != 0);
        if (blocked[ch] != previous[ch])
            ++changed;
    }
    // Repaints only when at least one channel's blocked state actually changed, compared with the
    // previous snapshot.
    if (changed > 0 && grid)
        grid->Repaint(true);
    {
        std::lock_guard<std::mutex> lock(m_recordLock);
        m_arrBlockedState = blocked;
        // The buffer is zero-filled first, so no byte of an earlier password is left after the
        // newly copied field.
        m_szArchivePass.fill('\0');
        std::memcpy(m_szArchivePass.data(), db.archive_pass, sizeof db.archive_pass);
    }
    // Through the same record of the shown channel as the audio frames, so
    // that the next frame of another channel moves the mark back.
    if (m_bAudio)
        ShowAudioChannel(db.audio_channel);
    TRACE("archive_pass : %s\n", ArchivePassword().c_str());
    return true;
}

bool CNetClient::RecvFn_RightChange(const WireHeader&)
{
    TRACE("Recv...RIGHT_CHANGE...\n");
    if (!ReadPayload(m_payload))
        return false;
    {
        std::lock_guard<std::mutex> lock(m_recordLock);
        // The rights are cleared before the size check. A table of the wrong size therefore leaves
        // no rights held, and nothing else in this handler runs.
        std::memset(&m_rightChange, 0, sizeof m_rightChange);
    }
    if (m_payload.size() != sizeof(RightChange)) {
        TRACE("RightChange size : %d, Payload size : %d\n", int(sizeof(RightChange)), int(m_payload.size()));
        return true;
    }
    RightChange rc;
    std::memcpy(&rc, m_payload.data(), sizeof rc);
    {
        std::lock_guard<std::mutex> lock(m_recordLock);
        m_rightChange = rc;
    }

    const std::string me = LowerAscii(m_szUserID);
    // Compares each of the eight names with the user ID after LowerAscii. The first matching row
    // decides, and the loop stops there.
    for (int i = 0; i < 8; ++i) {
        if (LowerAscii(BoundedText(rc.name[i], sizeof rc.name[i])) != me)
            continue;
        // The match is accepted only when both the admission right and the level are nonzero. The
        // saved password is the row's first eight bytes, lowered.
        if (rc.right[RIGHT_ADMISSION][i] != 0 && rc.level[i] != 0) {
            m_nUserIndex = i;
            m_bUserMatched = true;
            std::lock_guard<std::mutex> lock(m_passwordLock);
            m_szPassword = LowerAscii(BoundedText(rc.password[i], 8));
        } else {
            TRACE("RightChange: user refused\n");
            // The refusal stops receiving and returns before any window is touched.
            m_bStopRecv = true;
            PostNotify(NetNotify::Param(NetNotify::NO_PERMISSION, 0));
            return true;
        }
        break;
    }

    // Until a row has matched the user in this session no right is held.
    const int u = m_nUserIndex;
    const bool matched = m_bUserMatched;
    // If no row has matched in this session, every right reads as 0, so the code below closes or
    // stops everything that needs a right.
    auto right = [&](int k) -> int { return matched ? rc.right[k][u] : 0; };
    const std::shared_ptr<SearchFrameLink> frame = SearchFrame();
    const WndHandle main = m_host.MainWindow();

    if (right(RIGHT_REMOTE_SETUP) == 0)
        PostTo(m_hSetupDlg.load(), WM_CLOSE);

    const int search = right(RIGHT_SEARCH);
    const int backup = right(RIGHT_BACKUP);
    // Without the search right nothing may bring a searched view back.
    if (search == 0)
        m_searchKeep.ClearHandOverAndKept();
    // Only the exact values 0 and 1 are tested. WM_RIGHT_CHANGE carries 1 for backup only, 2 for
    // search only, and 0 for any other combination.
    if (search == 0 && backup == 0) {
        if (m_bArchiveSupport) {
            if (frame) {
                PostTo(frame->ArchivePasswordPrompt(), WM_CLOSE);
                PostTo(frame->Frame(), WM_CLOSE);
            }
        } else {
            if (frame)
                PostTo(frame->Frame(), WM_CLOSE);
            PostTo(m_host.PasswordPrompt(), WM_CLOSE);
        }
        if (m_bPlay)
            PostTo(main, WM_STOP_PLAYBACK);
        if (m_bTrans)
            EndTransfer(TransferEnd::RightWithdrawn);
    } else if (search == 0 && backup == 1) {
        if (m_bPlay)
            PostTo(main, WM_STOP_PLAYBACK);
        if (frame) {
            if (m_bArchiveSupport)
                PostTo(frame->ArchivePasswordPrompt(), WM_CLOSE);
            PostTo(frame->Frame(), WM_RIGHT_CHANGE, 1);
        }
    } else if (search == 1 && backup == 0) {
        if (m_bTrans)
            EndTransfer(TransferEnd::RightWithdrawn);
        if (frame)
            PostTo(frame->Frame(), WM_RIGHT_CHANGE, 2);
    } else if (frame) {
        PostTo(frame->Frame(), WM_RIGHT_CHANGE, 0);
    }

    // The panel is closed only if a PTZ dialog handle is currently set.
    if (right(RIGHT_PTZ) == 0 && m_ptz.m_hPtzControlDlg.load())
        m_host.ClosePtzPanel(m_ptz.m_nPanelMode.load());

    if (right(RIGHT_HIDDEN_CAMERA) == 0) {
        DbChange db;
        NetliveChChange live;
        {
            std::lock_guard<std::mutex> lock(m_recordLock);
            db = m_dbChange;
            live = m_netliveChChange;
        }
        VideoGridSink* grid = m_host.VideoGrid();
        // The same rule as DB_CHANGE: hidden cameras and the channels this
        // user may not watch live both stay blocked.
        if (grid) {
            // Unlike DB_CHANGE, this covers all 16 channels regardless of the hello's channel
            // count.
            for (int ch = 0; ch < 16; ++ch)
                grid->SetChannelBlocked(ch, db.hidden[ch] == 1 || live.allowed[u][ch] == 0);
        }
        int differ = 0;
        {
            std::lock_guard<std::mutex> lock(g_hiddenLock);
            for (int ch = 0; ch < 16; ++ch) {
                // The shared copy is updated as it is compared, so the same flags do not count as
                // changed again on a later RIGHT_CHANGE.
                if (g_hiddenCopy[ch] != db.hidden[ch]) {
                    g_hiddenCopy[ch] = db.hidden[ch];
                    ++differ;
                }
            }
        }
        if (differ > 0) {
            ++m_nLiveSeq;
            if (grid) {
                grid->SetActiveChannels(0, true);
                grid->Repaint(true);
            }
        }
    }
    // A renewed session's download asks once the backup right is read again.
    AskCarriedDownload();
    return true;
}

bool CNetClient::RecvFn_NetliveChChange(const WireHeader&)
{
    if (!ReadPayload(m_payload))
        return false;
    // A table of the wrong size keeps the previous one, unlike the rights table, which is cleared.
    if (m_payload.size() != sizeof(NetliveChChange)) {
        TRACE("netlive_ch_change size : %d, Payload size : %d\n", int(sizeof(NetliveChChange)),
              int(m_payload.size()));
        return true;
    }
    std::lock_guard<std::mutex> lock(m_recordLock);
    std::memcpy(&m_netliveChChange, m_payload.data(), sizeof m_netliveChChange);
    return true;
}

bool CNetClient::RecvFn_SysEtcInfo(const WireHeader&)
{
    if (!ReadPayload(m_payload))
        return false;
    std::lock_guard<std::mutex> lock(m_recordLock);
    // The record is cleared first, so a wrong-sized answer leaves zeros instead of stale values.
    std::memset(&m_sysEtcInfo, 0, sizeof m_sysEtcInfo);
    if (m_payload.size() == kSysEtcInfoSize)
        std::memcpy(&m_sysEtcInfo, m_payload.data(), kSysEtcInfoSize);
    else
        TRACE("SysEtcInfo size : %d, Payload size : %d\n", int(kSysEtcInfoSize), int(m_payload.size()));
    return true;
}

bool CNetClient::RecvFn_SysEtcInfoEx(const WireHeader&)
{
    if (!ReadPayload(m_payload))
        return false;
    std::lock_guard<std::mutex> lock(m_recordLock);
    std::memset(&m_sysEtcInfoEx, 0, sizeof m_sysEtcInfoEx);
    if (m_payload.size() == kSysEtcInfoExSize) {
        std::memcpy(&m_sysEtcInfoEx, m_payload.data(), kSysEtcInfoExSize);
        // The flag is set only on an answer of the exact size; this handler never clears it.
        m_bHasSysEtcInfoEx = true;
    } else {
        TRACE("SysEtcInfoEx size : %d, Payload size : %d\n", int(kSysEtcInfoExSize), int(m_payload.size()));
    }
    return true;
}

bool CNetClient::RecvFn_DstInfo(const WireHeader&)
{
    if (!ReadPayload(m_payload))
        return false;
    // A record of the wrong size keeps the previous DST record. As with DB_CHANGE, head is re-read
    // through ReadBE32 after the raw copy.
    if (m_payload.size() == kDstInfoSize) {
        std::lock_guard<std::mutex> lock(m_recordLock);
        std::memcpy(&m_dstInfo, m_payload.data(), kDstInfoSize);
        m_dstInfo.head = ReadBE32(m_payload.data());
    }
    return true;
}

bool CNetClient::RecvFn_DvrTimeAck(const WireHeader&)
{
    if (!ReadPayload(m_payload))
        return false;
    // Through FirstWord, a payload shorter than four bytes is padded with zeros.
    const std::uint32_t time = FirstWord(m_payload);
    TRACE("Recv...DVR_TIME_ACK... %u\n", time);
    // The setup window hands it to its time page when that page is open.
    PostTo(m_hSetupDlg.load(), WM_DVR_TIME_ACK, time, 0);
    return true;
}

bool CNetClient::RecvFn_CamInfoChange(const WireHeader&)
{
    if (!ReadPayload(m_payload))
        return false;
    CamInfoChange cam;
    {
        std::lock_guard<std::mutex> lock(m_recordLock);
        // An answer of the wrong size keeps the previous camera table, and the grid is still
        // updated from that table.
        if (m_payload.size() == sizeof(CamInfoChange))
            std::memcpy(&m_camInfo, m_payload.data(), sizeof m_camInfo);
        cam = m_camInfo;
    }
    VideoGridSink* grid = m_host.VideoGrid();
    if (grid == nullptr)
        return true;
    if (m_bLive) {
        // Bit ch is set for each camera in use. For example, channels 0 and 2 in use give a mask
        // of 0x5.
        std::uint32_t mask = 0;
        for (int ch = 0; ch < 16; ++ch) {
            if (cam.in_use[ch] != 0)
                mask |= 1u << ch;
        }
        // Active channels are set only in live view, but the grid is repainted whenever it exists.
        grid->SetActiveChannels(mask, false);
    }
    grid->Repaint(true);
    return true;
}

bool CNetClient::RecvFn_AListenAck(const WireHeader&)
{
    TRACE("Recv...A_LISTEN_ACK...\n");
    // Only forwards the acknowledgement to the main window; no payload is read here.
    PostTo(m_host.MainWindow(), WM_ALISTEN_ACK);
    return true;
}

bool CNetClient::RecvFn_PtzChannelAck(const WireHeader&)
{
    TRACE("Recv...PTZ_CHANNEL_ACK...\n");
    // The whole answer is read even when the panel has closed meanwhile, so
    // the stream stays in step; an empty answer means no PTZ.
    if (!ReadPayload(m_payload))
        return false;
    // The panel state receives the raw bytes and their count; the empty case is decided there.
    m_ptz.OnChannelAck(m_payload.data(), m_payload.size());
    return true;
}
