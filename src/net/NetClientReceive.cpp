// The session's receive thread: the loop that reads every message of the
// recorder and hands it to its handler, and the judgement of the recorder's
// silence that may end the session.
#include "net/NetClient.h"

#include "net/NetMessages.h"
#include "platform/Trace.h"

#include <algorithm>
#include <cstring>

void CNetClient::Thread_Connecting()
{
    TcpSocket& socket = *m_socket;
    // A recorder whose program has stopped while its network stack still
    // answers keeps the connection up for ever: once it has shown that it
    // speaks (SilenceJudged), a long enough silence ends the session as a
    // dead peer does. Shorter than a few keep-alive rounds would prove
    // nothing.
    //
    // Silence is judged on the connection (CPeerSilence), in every receive
    // of this thread: between messages as in the middle of one, so a
    // recorder that stops halfway through a picture is told as soon as one
    // that stops between two. The time a handler spends held back by a full
    // download queue counts only while the recorder could have sent and did
    // not, so a recorder that hangs behind a slow disk is told as soon as
    // what it had sent is read.
    m_bFirmwareWriting = false;
    const auto silenceLimit = SilenceLimit(false);
    m_pSilence = std::make_unique<CPeerSilence>(silenceLimit, SilenceNow());
    socket.SetRecvWatch([this] { return WatchSilence(); }, silenceLimit);
    while (!m_bStopRecv) {
        std::uint8_t raw[kWireHeaderSize];
        // A quiet recorder is no error: wait for the first byte without the
        // receive limit (the watch ends the wait of a silent one), then read
        // the rest of the header within it.
        const RecvResult r = socket.RecvExact(raw, 1, &m_bStopRecv, m_timings.idleWait);
        if (r == RecvResult::TimedOut && m_endCause != SessionEnd::NotAnswering)
            continue;
        if (r != RecvResult::Ok)
            break;
        if (!LoopReceive(socket, raw + 1, kWireHeaderSize - 1, &m_bStopRecv, m_timings.receiveLimit))
            break;
        if (!DispatchMessage(DecodeHeader(raw)))
            break;
        FitReceiveBuffer();
        LookAtPeer(SilenceNow(), true);
    }
    socket.SetRecvWatch(nullptr, std::chrono::milliseconds(0));
    // Unless we stopped it ourselves (Disconnect, Quit), the closing notice
    // says what ended the session. Our own Disconnect says goodbye before it
    // stops this loop, so a recorder that closes at once is no cause then.
    bool closing = false;
    {
        std::lock_guard<std::mutex> lock(m_threadLock);
        closing = m_bClosing;
    }
    // A send that gave up after its limit on a connection still up (a
    // firmware block, a request) met a recorder whose stack answers while
    // its program takes nothing: it stopped answering.
    if (!closing && m_endCause == SessionEnd::None && socket.SendTimedOut())
        m_endCause = SessionEnd::NotAnswering;
    if (!closing && !m_bStopRecv && m_endCause == SessionEnd::None)
        m_endCause = socket.PeerClosed() ? SessionEnd::RecorderClosed : SessionEnd::ConnectionLost;
    // After a restart the operator asked for, the recorder goes as it may
    // (it closes, resets or just stops answering): that is his restart.
    if (!closing && m_bRestartAsked.load())
        m_endCause = SessionEnd::RestartAsked;
    // A download still running was cut by the connection's end (the
    // operator's own Disconnect noted its reason before it stopped this loop).
    NoteTransferEnd(TransferEnd::ConnectionLost);
    // A session ended for a renewal leaves its connection to the fresh one,
    // and its end is no news: the fresh one takes its place.
    if (!m_bRenewing)
        socket.Close();
    m_bStopRecv = true;
    m_bAudio = false;
    m_host.SetButtonState(kButtonAudio, kButtonNormal);
    m_bEnded = true;
    if (!m_bRenewing)
        PostNotify(NetNotify::Param(NetNotify::DISCONNECTED, 0));
}

std::chrono::milliseconds CNetClient::SilenceLimit(bool firmwareWrite) const
{
    const auto limit = std::max(m_timings.silenceLimit, 3 * m_timings.keepAlive);
    return firmwareWrite ? std::max(limit, m_timings.firmwareWrite) : limit;
}

std::chrono::milliseconds CNetClient::SilenceLimitNow() const
{
    return SilenceLimit(m_bFirmwareWriting && m_bFirmwareRowUnderWay.load());
}

void CNetClient::JudgeSilenceAgainst(std::chrono::milliseconds limit)
{
    if (!m_pSilence || limit == m_pSilence->Limit())
        return;
    m_pSilence->SetLimit(limit);
    // The socket's watch was told when to look next by the old limit: it
    // looks now, and learns the new one.
    m_socket->SetRecvWatch([this] { return WatchSilence(); }, std::chrono::milliseconds(0));
}

bool CNetClient::SilenceJudged() const
{
    // Any message shows that the recorder speaks (the login answer is the
    // first), and from the first keep-alive or stream request on it owes us
    // an answer: an echo every keep-alive interval, or the stream's bytes.
    // Silence then says that it stopped, from the very start of the session.
    // Before either, a quiet recorder may just have nothing to say.
    return m_bSpoke && m_answerOwedSince.load() != 0;
}

void CNetClient::NoteAnswerOwed(std::uint16_t id)
{
    // Only the first request makes an answer owed: the clock is not read
    // for every keep-alive after it.
    if ((id != ALIVE_REQ && id != LIVE_REQ && id != PLAY_ON_REQ && id != TRANS_DATA_REQ) ||
        m_answerOwedSince.load() != 0)
        return;
    CPeerSilence::Clock::rep none = 0;
    const CPeerSilence::Clock::rep now = SilenceNow().time_since_epoch().count();
    m_answerOwedSince.compare_exchange_strong(none, now != 0 ? now : 1);
}

CPeerSilence::Clock::time_point CNetClient::SilenceNow() const
{
    return m_timings.silenceClock ? m_timings.silenceClock() : CPeerSilence::Clock::now();
}

void CNetClient::LookAtPeer(CPeerSilence::Clock::time_point now, bool heard, bool held)
{
    if (!m_pSilence)
        return;
    // The system tells when the recorder's last bytes came, so a look now
    // and then is enough while messages come: the receive path pays no
    // system call per message. A socket that cannot tell is not asked again.
    constexpr auto kLookEvery = std::chrono::milliseconds(100);
    if (!m_bArrivalsKnown) {
        m_pSilence->Look(now, nullptr, heard, held);
        return;
    }
    if (heard && !held && now - m_lastArrivalsLook < kLookEvery)
        return;
    m_lastArrivalsLook = now;
    TcpSocket::Arrivals arrivals;
    m_bArrivalsKnown = m_socket->ReadArrivals(arrivals);
    m_pSilence->Look(now, m_bArrivalsKnown ? &arrivals : nullptr, heard, held);
}

bool CNetClient::EndIfSilent(CPeerSilence::Clock::time_point now)
{
    if (!m_pSilence || !SilenceJudged())
        return false;
    // A firmware window that gave its write up, or closed, leaves no reason
    // to wait past the session's limit: the window's end is the last word
    // of it the recorder may ever send.
    m_pSilence->SetLimit(SilenceLimitNow());
    // Nothing was owed before the first request: silence counts from it.
    m_pSilence->CountFrom(
        CPeerSilence::Clock::time_point(CPeerSilence::Clock::duration(m_answerOwedSince.load())));
    if (!m_pSilence->Silent(now))
        return false;
    TRACE("Recorder silent... session ends\n");
    m_endCause = SessionEnd::NotAnswering;
    return true;
}

std::chrono::milliseconds CNetClient::WatchSilence()
{
    // Only a look at the socket that found nothing proves silence: a thread
    // that was merely not scheduled finds the recorder's bytes waiting.
    const auto now = SilenceNow();
    LookAtPeer(now, false);
    if (EndIfSilent(now))
        return std::chrono::milliseconds(0);
    const auto left = m_pSilence->Left(now);
    // Not judged yet: look again within the limit all the same. Under a
    // firmware write's longer bound, the window may give the write up at
    // any moment: look again within the session's own limit, so that a
    // hang after it is told as soon as any other.
    const auto next = SilenceJudged() && left.count() > 0 ? left : m_pSilence->Limit();
    return std::min(next, SilenceLimit(false));
}

void CNetClient::FitReceiveBuffer(std::size_t queued)
{
    const std::size_t limit = m_nBackupQueueBytes.load();
    if (!m_bReceiveBounded && queued * 2 >= limit) {
        // Half the queue taken: the disk has fallen behind. What waits
        // unread for it in the system is bounded from here, so that a hang
        // is told once the disk has taken that much, while the queue still
        // takes what the buffer held beyond the bound.
        m_bReceiveBounded = true;
        m_socket->BoundReceiveBuffer(kSessionReceiveBuffer);
    } else if (m_bReceiveBounded && queued * 8 < limit) {
        // The writer has caught up (or the download has ended): a bound kept
        // now would cap the link at the bound per round trip for the rest of
        // the session, live view and later downloads too. Well below the
        // mark that bounds it, so that a disk just keeping up does not flip
        // it at every frame.
        m_bReceiveBounded = false;
        m_socket->ReleaseReceiveBuffer(kSessionReceiveRoom);
    }
}

void CNetClient::FitReceiveBuffer()
{
    if (!m_bReceiveBounded)
        return;
    // A download that has ended no longer holds this thread back, whatever
    // its writer still has to write.
    const std::shared_ptr<CBackupQueue> queue = BackupQueue();
    FitReceiveBuffer(queue && !queue->Closed() ? queue->Bytes() : 0);
}

bool CNetClient::WatchHeldBack()
{
    // Held back at all: the queue is full.
    FitReceiveBuffer(m_nBackupQueueBytes.load());
    // Held back by the download's queue: the recorder's bytes wait unread,
    // and its silence is judged as while waiting on the socket (time in
    // which our buffer may hold it back is ours, not its).
    const auto now = SilenceNow();
    LookAtPeer(now, true, true);
    return !EndIfSilent(now);
}

bool CNetClient::DispatchMessage(const WireHeader& header)
{
    m_nPayloadLeft = header.length();
    NoteAudioBit(header);
    bool ok = true;
    if (const Handler fn = HandlerTable()[header.cmd()]) {
        ok = (this->*fn)(header);
    } else if (header.cmd() != ALIVE_REQ) {
        TRACE("Unknown message...0x%x\n", header.code());
    }
    m_bSpoke = true;
    // Whatever the handler left unread is drained, so the stream stays in step.
    if (ok && m_nPayloadLeft > 0)
        ok = DiscardBytes(*m_socket, m_nPayloadLeft, &m_bStopRecv, m_timings.receiveLimit);
    m_nPayloadLeft = 0;
    return ok;
}

void CNetClient::NoteAudioBit(const WireHeader& header)
{
    const bool audio = (header.sub() & kSubAudio) != 0;
    if (audio == m_bAudioBit || !(m_bLive || m_bPlay))
        return;
    m_bAudioBit = audio;
    if (audio) {
        StartAudioPlayer(m_bLive);
        m_bAudio = true;
        m_host.SetButtonState(kButtonAudio, kButtonSelected);
    } else {
        StopAudioPlayer();
        m_nSoloChannel = 0;
        m_bAudio = false;
        m_host.SetButtonState(kButtonAudio, kButtonNormal);
    }
}

bool CNetClient::ReadPayload(std::vector<std::uint8_t>& out)
{
    out.resize(m_nPayloadLeft);
    if (m_nPayloadLeft > 0 &&
        !LoopReceive(*m_socket, out.data(), m_nPayloadLeft, &m_bStopRecv, m_timings.receiveLimit))
        return false;
    m_nPayloadLeft = 0;
    return true;
}

bool CNetClient::ReadReason(int& reason, std::uint8_t* extra)
{
    if (!ReadPayload(m_payload)) {
        reason = kReplyRecvFailed;
        return false;
    }
    reason = ReasonFromPayload(m_payload.data(), m_payload.size());
    if (extra != nullptr && m_payload.size() == 12)
        std::memcpy(extra, m_payload.data() + 4, 8);
    return true;
}
