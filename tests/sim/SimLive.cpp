#include "SimLive.h"

#include <algorithm>
#include <cstring>

namespace k5sim {

namespace {

void PutLE32(Bytes& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

} // namespace

int FrameSizeCode(int width, int height)
{
    if (width >= 704)
        return height >= 480 ? 1 : 5;
    return 0;
}

Bytes BuildFrameHeader(const FrameFields& f)
{
    Bytes h(40, 0);
    PutLE32(h, 0, 511);
    const std::uint32_t stored = (40u + f.dataSize + f.audioSize) & 0xFFFFF;
    std::uint32_t w8 = (std::uint32_t(f.channel) & 0xF) | (std::uint32_t(FrameSizeCode(f.width, f.height)) << 8) |
                       (stored << 12);
    std::uint32_t source = 0;
    if (f.audioSelect) {
        source = f.audioMask;
    } else if (f.audioChannel >= 0) {
        w8 |= (std::uint32_t(f.audioChannel) & 0xF) << 4;
        source = 1u << (f.audioChannel & 0xF);
    }
    PutLE32(h, 8, w8);
    PutLE32(h, 12, f.timeSec);
    const bool line576 = f.height == 576 || f.height == 288;
    PutLE32(h, 16, line576 ? 1u << 23 : 0u);
    PutLE32(h, 20, (f.dataSize & 0xFFFFF) | ((f.audioSize & 0xFFF) << 20));
    PutLE32(h, 24, (source & 0xFFFF) | (std::uint32_t(f.timeMsec) << 16));
    PutLE32(h, 28, (f.key ? 1u : 0u) | (f.audioSelect ? 1u << 18 : 0u));
    return h;
}

Bytes BuildRecordedPrefix(const std::string& stem, const std::string& caption)
{
    Bytes p(192, 0);
    std::memcpy(p.data(), stem.data(), std::min<std::size_t>(stem.size(), 31));
    if (!caption.empty()) {
        PutLE32(p, 20, 1);
        std::memcpy(p.data() + 96, caption.data(), std::min<std::size_t>(caption.size(), 32));
    }
    return p;
}

// ---------------------------------------------------------------------------

SimLive::SimLive(RecorderSim& sim) : m_sim(sim)
{
    m_sim.SetHandler(id::LIVE_REQ, [this](RecorderSim&, const Message& m) { OnLiveReq(m); });
    m_sim.SetHandler(id::LIVE_STOP, [this](RecorderSim&, const Message&) { OnLiveStop(); });
    m_sim.SetHandler(id::AUDIO_ONOFF_REQ, [this](RecorderSim&, const Message& m) {
        m_audioOn = (m.sub & kAudioSub) != 0;
    });
    m_sim.SetHandler(id::PLAY_ON_REQ, [this](RecorderSim&, const Message& m) { OnPlayOnReq(m); });
    m_sim.SetHandler(id::RPLAY_STOP, [this](RecorderSim&, const Message&) { OnPlayStop(); });
    m_sim.SetHandler(id::PLAY_FRAME_REQ, [this](RecorderSim&, const Message& m) { OnFrameReq(m); });
    // While audio streams, every message of the recorder carries the audio
    // bit (a header without it turns the client's audio off); the keep-alive
    // echo too.
    m_sim.SetHandler(id::ALIVE_REQ, [this](RecorderSim& sim, const Message&) {
        if (sim.Settings().answerAlive)
            sim.Send(id::ALIVE_REQ, Bytes(), 0, AudioSub());
    });
    for (std::uint16_t control : {id::PLAY_CONTROL_42, id::PLAY_CONTROL_43, id::PLAY_CONTROL_44,
                                  id::PLAY_CONTROL_45, id::PLAY_CONTROL_46})
        m_sim.SetHandler(control,
                         [this, control](RecorderSim&, const Message& m) { OnPlayControl(control, m); });
    m_sim.SetHandler(id::PLAY_CHANNEL_MASK, [this](RecorderSim&, const Message& m) {
        if (m.payload.size() >= 4)
            m_playMask = static_cast<std::uint16_t>(GetBE32(m.payload, 0) & m_play.channels);
    });
    // What a session asked for ends with it: the next client asks again.
    m_sim.OnSessionEnd(this, [this](RecorderSim&) {
        m_liveOn = false;
        m_playOn = false;
        m_audioOn = false;
        Wake();
    });
    m_thread = std::thread([this] { Run(); });
}

SimLive::~SimLive()
{
    // A session thread may be inside one of our handlers right now (waking
    // our thread through m_wake): the simulator's threads end first, so no
    // handler runs on a SimLive that is going away. The simulator is not
    // used after us: it is declared before us by everyone who owns both.
    m_sim.Stop();
    m_sim.OnSessionEnd(this, nullptr);
    for (std::uint16_t msg :
         {id::LIVE_REQ, id::LIVE_STOP, id::AUDIO_ONOFF_REQ, id::PLAY_ON_REQ, id::RPLAY_STOP,
          id::PLAY_FRAME_REQ, id::PLAY_CHANNEL_MASK, id::PLAY_CONTROL_42, id::PLAY_CONTROL_43,
          id::PLAY_CONTROL_44, id::PLAY_CONTROL_45, id::PLAY_CONTROL_46})
        m_sim.SetHandler(msg, nullptr);
    m_sim.SetHandler(id::ALIVE_REQ, [](RecorderSim& sim, const Message&) {
        if (sim.Settings().answerAlive)
            sim.Send(id::ALIVE_REQ);
    });
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_quit = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void SimLive::SetPlayPlanner(PlayPlanner planner)
{
    std::lock_guard<std::mutex> lock(m_plannerLock);
    m_planner = std::move(planner);
}

void SimLive::SetStream(int channel, SimStream stream)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_streams[static_cast<std::size_t>(channel & 15)] = std::move(stream);
}

std::size_t SimLive::LiveFramesSent(int channel) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_liveSent[static_cast<std::size_t>(channel & 15)];
}

std::size_t SimLive::PlayFramesSent() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_playSent;
}

std::int64_t SimLive::PlayCredits() const
{
    return m_credits;
}

bool SimLive::WaitLiveFrames(std::size_t n, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(m_lock);
    return m_progress.wait_for(lock, timeout, [&] {
        const std::uint16_t mask = m_liveMask;
        for (int ch = 0; ch < 16; ++ch) {
            if (((mask >> ch) & 1) && !m_streams[ch].frames.empty() && m_liveSent[ch] < n)
                return false;
        }
        return mask != 0;
    });
}

void SimLive::Wake()
{
    m_wake.notify_all();
}

void SimLive::OnLiveReq(const Message& m)
{
    const std::uint32_t asked = m.payload.size() >= 4 ? GetBE32(m.payload, 0) : 0;
    const int count = m_sim.Settings().hello.channelNum;
    const std::uint32_t present = count >= 16 ? 0xFFFFu : ((1u << count) - 1);
    // The answer names every camera the recorder has (the client pages over
    // them); only the channels asked for are streamed.
    const std::uint16_t shown = static_cast<std::uint16_t>(m_live.channels & present);
    const std::uint16_t loss = static_cast<std::uint16_t>(m_live.videoLoss & shown);
    m_sim.Send(id::LIVE_CHANNEL_INFO, BE32((std::uint32_t(loss) << 16) | shown), 0, AudioSub());
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_liveSent.fill(0);
        if (!m_liveOn) {
            m_liveStart = std::chrono::steady_clock::now();
            m_liveTick = 0;
            m_liveBase = m_sim.Settings().clock ? m_sim.Now() : m_live.startTime;
        }
        m_liveMask = static_cast<std::uint16_t>(asked & shown & ~loss);
        m_liveSession = m_sim.Connections();
        m_liveOn = true;
    }
    Wake();
}

void SimLive::OnLiveStop()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_liveOn = false;
    }
    // A frame going out right now goes before the answer, none after it.
    { std::lock_guard<std::mutex> sending(m_liveSendLock); }
    m_sim.Send(id::LIVE_STOP_ACK, Bytes(), 0, AudioSub());
    Wake();
}

void SimLive::StopLiveForPlay()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_liveOn = false;
    }
    // As a recorder does: what it says next comes after its last live frame.
    { std::lock_guard<std::mutex> sending(m_liveSendLock); }
    Wake();
}

std::unique_lock<std::mutex> SimLive::EndPlayStream()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_playOn = false;
        ++m_playGeneration;
    }
    // A frame going out right now goes out whole; any later one finds the
    // generation changed.
    return std::unique_lock<std::mutex>(m_playSendLock);
}

void SimLive::OnPlayOnReq(const Message& m)
{
    PlayConfig next;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        next = m_play;
    }
    {
        std::lock_guard<std::mutex> lock(m_plannerLock);
        if (m_planner)
            m_planner(m.payload, next);
    }
    if (next.refuseReason != 0) {
        m_sim.SendReason(id::PLAY_ON_NACK, next.refuseReason);
        return;
    }
    if (next.answerWhenSpent) {
        std::unique_lock<std::mutex> lock(m_lock);
        m_progress.wait_for(lock, std::chrono::seconds(30), [&] { return !m_playOn || m_credits <= 0; });
    }
    // As a recorder does, the earlier playback's stream ends before the
    // answer, and its credit with it: no frame of it follows PLAY_ON_ACK, and
    // the new stream sends what the requests after the answer ask for.
    std::unique_lock<std::mutex> sending = EndPlayStream();
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_play = next;
        m_playSent = 0;
        m_playLast = -1;
        m_playDir = 1;
        m_playSpeed = 0;
        m_playPaused = false;
        m_playStep = 0;
        m_tickLeft = 0;
        Reanchor();
        m_credits = 0;
        m_playMask = m_play.channels;
        m_speedCode = m_play.speedCode;
    }
    // A playback replaces live view on the recorder.
    m_liveOn = false;
    m_sim.Send(id::PLAY_ON_ACK, Bytes(), 0, AudioSub());
    m_playOn = true;
    sending.unlock();
    Wake();
}

void SimLive::OnPlayStop()
{
    std::unique_lock<std::mutex> sending = EndPlayStream();
    m_sim.Send(id::PLAY_OFF_ACK, Bytes(), 0, AudioSub());
    sending.unlock();
    Wake();
}

namespace {

// The speed steps: how much faster than recorded time each runs.
constexpr int kForwardFactor[6] = {1, 2, 4, 16, 64, 256}; // codes 11-16
constexpr int kBackwardFactor[5] = {2, 4, 16, 64, 256};   // codes 8-4
constexpr std::uint8_t kStepForwardCode = 10, kStepBackwardCode = 9;

std::int64_t PlaceMod(std::int64_t number, std::size_t size)
{
    const std::int64_t n = static_cast<std::int64_t>(size);
    return ((number % n) + n) % n;
}

} // namespace

bool SimLive::PlayPaused() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_playPaused;
}

bool SimLive::PlayIdle() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_playPaused && m_playStep == 0 && m_tickLeft == 0;
}

std::int64_t SimLive::LastPlayTimeMs() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    const std::int64_t fps = std::max(1, m_play.fps);
    const std::int64_t place = m_playLast;
    const std::int64_t second = place >= 0 ? place / fps : -((-place + fps - 1) / fps);
    return (static_cast<std::int64_t>(m_play.startTime) + second) * 1000 +
           (place - second * fps) * 1000 / fps;
}

void SimLive::SetClock(NowFn now)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_now = std::move(now);
        Reanchor();
    }
    Wake();
}

void SimLive::SetRecordedFrameMaker(RecordedFrameMaker maker)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_recordedMaker = std::move(maker);
}

std::int64_t SimLive::PlayNowUs() const
{
    if (m_now)
        return m_now();
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void SimLive::Reanchor()
{
    m_anchorUs = PlayNowUs();
    m_ticks = 0;
}

std::int64_t SimLive::TickPeriodUs() const
{
    // Up to 2x every picture goes out, faster the ticks stay at twice the
    // recorded rate and each skips ahead (key pictures only).
    const int fps = std::max(1, m_play.fps);
    const int factor = m_play.forwardOnly ? 1
                       : m_playDir > 0    ? kForwardFactor[m_playSpeed]
                                          : kBackwardFactor[m_playSpeed];
    const int perSecond = fps * std::min(factor, 2);
    return std::max<std::int64_t>(1, 1000000 / perSecond);
}

const SimFrame* SimLive::StreamFrame(int channel, std::int64_t number) const
{
    const auto& frames = m_streams[static_cast<std::size_t>(channel & 15)].frames;
    if (frames.empty())
        return nullptr;
    return &frames[static_cast<std::size_t>(PlaceMod(number, frames.size()))];
}

std::int64_t SimLive::KeyAtOrBefore(std::int64_t number) const
{
    // The streams share their key places; the first channel that has frames
    // decides. Recordings the maker gives are key pictures throughout.
    if (m_recordedMaker)
        return number;
    for (int ch = 0; ch < 16; ++ch) {
        const auto& frames = m_streams[static_cast<std::size_t>(ch)].frames;
        if (frames.empty())
            continue;
        for (std::int64_t k = number; k > number - static_cast<std::int64_t>(frames.size()); --k) {
            if (StreamFrame(ch, k)->key)
                return k;
        }
        return number;
    }
    return number;
}

bool SimLive::Recorded(std::int64_t number) const
{
    if (m_play.recordedFrom == 0 && m_play.recordedTo == 0)
        return true;
    const std::int64_t fps = std::max(1, m_play.fps);
    const std::int64_t second = number >= 0 ? number / fps : -((-number + fps - 1) / fps);
    const std::int64_t time = static_cast<std::int64_t>(m_play.startTime) + second;
    const std::uint32_t to = m_play.recordedUntil ? m_play.recordedUntil() : m_play.recordedTo;
    return time >= m_play.recordedFrom && (to == 0 || time < to);
}

void SimLive::EndPlayback(std::unique_lock<std::mutex>& lock, std::uint64_t generation, bool stop)
{
    if (stop)
        m_playOn = false;
    else
        m_playPaused = true;
    m_tickLeft = 0;
    const std::int32_t fail = m_play.failReason;
    lock.unlock();
    {
        std::lock_guard<std::mutex> sending(m_playSendLock);
        // A new playback that replaced this one meanwhile is not told its end.
        if (m_playGeneration == generation) {
            if (fail != 0)
                m_sim.Send(id::PLAY_ON_FAIL, BE32(static_cast<std::uint32_t>(fail)), 0, AudioSub());
            else
                m_sim.Send(id::PLAY_ON_DONE, Bytes(), 0, AudioSub());
        }
    }
    lock.lock();
}

void SimLive::OnPlayControl(std::uint16_t control, const Message& m)
{
    const bool body = m.payload.size() == 24;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        const std::int64_t fps = std::max(1, m_play.fps);
        const auto placeOf = [&](std::uint32_t time) {
            return (static_cast<std::int64_t>(time) - static_cast<std::int64_t>(m_play.startTime)) * fps;
        };
        if (m_play.forwardOnly) {
            // Only a move: every channel goes on from the key frame at or
            // before the body's time.
            if ((control == id::PLAY_CONTROL_43 || control == id::PLAY_CONTROL_44) && body) {
                m_playLast = KeyAtOrBefore(std::max<std::int64_t>(0, placeOf(GetBE32(m.payload, 16)))) - 1;
                m_tickLeft = 0;
            }
        } else {
            // The tick under way ends where it stands.
            if (m_tickLeft != 0) {
                m_playLast = m_tickPlace;
                m_tickLeft = 0;
            }
            switch (control) {
            case id::PLAY_CONTROL_44:
                if (body) {
                    m_playLast = KeyAtOrBefore(placeOf(GetBE32(m.payload, 16))) - 1;
                    m_playSpeed = 0;
                } else if (m_playDir > 0 && !m_playPaused) {
                    m_playSpeed = (m_playSpeed + 1) % 6;
                } else {
                    m_playSpeed = 0;
                }
                m_playDir = 1;
                m_playPaused = false;
                m_playStep = 0;
                m_speedCode = static_cast<std::uint8_t>(11 + m_playSpeed);
                Reanchor();
                break;
            case id::PLAY_CONTROL_43:
                if (body) {
                    m_playLast = placeOf(GetBE32(m.payload, 16)) + 1;
                    m_playSpeed = 0;
                } else if (m_playDir < 0 && !m_playPaused) {
                    m_playSpeed = (m_playSpeed + 1) % 5;
                } else {
                    m_playSpeed = 0;
                }
                m_playDir = -1;
                m_playPaused = false;
                m_playStep = 0;
                m_speedCode = static_cast<std::uint8_t>(8 - m_playSpeed);
                Reanchor();
                break;
            case id::PLAY_CONTROL_45:
                m_playPaused = true;
                m_playStep = 0;
                break;
            case id::PLAY_CONTROL_46:
            case id::PLAY_CONTROL_42:
                // A step shows one picture and leaves the playback paused.
                m_playPaused = true;
                m_playStep = control == id::PLAY_CONTROL_46 ? 1 : -1;
                m_speedCode = control == id::PLAY_CONTROL_46 ? kStepForwardCode : kStepBackwardCode;
                break;
            default:
                break;
            }
        }
    }
    Wake();
}

void SimLive::OnFrameReq(const Message& m)
{
    if (m.payload.size() >= 4)
        m_credits += GetBE32(m.payload, 0);
    Wake();
}

Bytes SimLive::AudioSection(std::size_t number) const
{
    // Four blocks of 512 mu-law bytes; block k is filled with 0x40 + k and its
    // first byte counts the frames, so a test sees which block was played.
    Bytes a(kAudioSectionSize);
    for (std::size_t k = 0; k < 4; ++k) {
        std::fill(a.begin() + 512 * k, a.begin() + 512 * (k + 1), static_cast<std::uint8_t>(0x40 + k));
        a[512 * k] = static_cast<std::uint8_t>(number);
    }
    return a;
}

Bytes SimLive::MakeLiveFrame(int channel, std::size_t number, bool audio)
{
    const SimStream& s = m_streams[static_cast<std::size_t>(channel)];
    const SimFrame& f = s.frames[number % s.frames.size()];
    FrameFields h;
    h.channel = channel;
    h.width = s.width;
    h.height = s.height;
    h.dataSize = static_cast<std::uint32_t>(f.data.size());
    h.audioSize = audio ? static_cast<std::uint32_t>(kAudioSectionSize) : 0;
    h.key = f.key;
    const int fps = std::max(1, m_live.fps);
    h.timeSec = m_liveBase + static_cast<std::uint32_t>(number / std::size_t(fps));
    h.timeMsec = static_cast<std::uint16_t>((number % std::size_t(fps)) * 1000 / std::size_t(fps));
    if (audio) {
        h.audioSelect = m_live.audioSelect;
        h.audioMask = m_live.audioMask;
        h.audioChannel = m_live.audioChannel;
    }
    Bytes out = BuildFrameHeader(h);
    out.insert(out.end(), f.data.begin(), f.data.end());
    if (audio) {
        const Bytes a = AudioSection(number);
        out.insert(out.end(), a.begin(), a.end());
    }
    return out;
}

Bytes SimLive::MakePlayFrame(int channel, std::int64_t number)
{
    if (m_recordedMaker)
        return m_recordedMaker(channel, number, m_play);
    const SimStream& s = m_streams[static_cast<std::size_t>(channel)];
    const SimFrame& f = *StreamFrame(channel, number);
    FrameFields h;
    h.channel = channel;
    h.width = s.width;
    h.height = s.height;
    h.dataSize = static_cast<std::uint32_t>(f.data.size());
    h.key = f.key;
    const std::int64_t fps = std::max(1, m_play.fps);
    const std::int64_t second = number >= 0 ? number / fps : -((-number + fps - 1) / fps);
    h.timeSec = static_cast<std::uint32_t>(static_cast<std::int64_t>(m_play.startTime) + second);
    h.timeMsec = static_cast<std::uint16_t>((number - second * fps) * 1000 / fps);
    Bytes out;
    if (m_play.recordedPrefix) {
        out = BuildRecordedPrefix(m_play.stem, m_play.caption);
    }
    const Bytes header = BuildFrameHeader(h);
    out.insert(out.end(), header.begin(), header.end());
    out.insert(out.end(), f.data.begin(), f.data.end());
    return out;
}

bool SimLive::SendFrame(std::uint16_t msgId, const Bytes& frame, std::uint16_t flagBits, std::uint8_t sub,
                        std::size_t fragment, std::size_t session)
{
    fragment = std::clamp<std::size_t>(fragment, 1, 65535);
    Bytes message;
    for (std::size_t at = 0; at < frame.size(); at += fragment) {
        const std::size_t n = std::min(fragment, frame.size() - at);
        const bool last = at + n == frame.size();
        const std::uint16_t flags = static_cast<std::uint16_t>(flagBits | (last ? kLastFragment : 0));
        message = EncodeHeader(msgId, static_cast<std::uint16_t>(n), flags, sub);
        message.insert(message.end(), frame.begin() + static_cast<std::ptrdiff_t>(at),
                       frame.begin() + static_cast<std::ptrdiff_t>(at + n));
        if (!m_sim.SendRawIn(session, message))
            return false;
    }
    return true;
}

void SimLive::Run()
{
    using Clock = std::chrono::steady_clock;
    std::unique_lock<std::mutex> lock(m_lock);
    while (!m_quit) {
        const bool liveOn = m_liveOn;
        const bool playOn = m_playOn;
        const auto now = Clock::now();
        Clock::time_point next = now + std::chrono::seconds(1);

        if (liveOn) {
            const auto period = std::chrono::microseconds(1000000 / std::max(1, m_live.fps));
            const auto due = m_liveStart + period * static_cast<std::int64_t>(m_liveTick);
            if (now >= due) {
                const std::uint16_t mask = m_liveMask;
                // A frame made for one session may go out after it ended:
                // it goes to that session's client or nowhere.
                const std::size_t session = m_liveSession;
                bool sentAny = false;
                for (int ch = 0; ch < 16 && m_liveOn; ++ch) {
                    if (!((mask >> ch) & 1) || m_streams[ch].frames.empty())
                        continue;
                    if (m_live.frameLimit != 0 && m_liveSent[ch] >= m_live.frameLimit)
                        continue;
                    // The header's audio bit and the frame's audio section agree.
                    const bool audio = m_audioOn;
                    const Bytes frame = MakeLiveFrame(ch, m_liveTick, audio);
                    const std::uint8_t sub = audio ? kAudioSub : 0x00;
                    lock.unlock();
                    bool ok = true;
                    bool sent = false;
                    {
                        // Live view stopped meanwhile sends this frame no more.
                        std::lock_guard<std::mutex> sending(m_liveSendLock);
                        bool on = false;
                        {
                            std::lock_guard<std::mutex> again(m_lock);
                            on = m_liveOn && m_liveSession == session;
                        }
                        if (on) {
                            ok = SendFrame(id::LIVE_DATA, frame, 0, sub, m_live.fragment, session);
                            sent = ok;
                        }
                    }
                    lock.lock();
                    if (sent)
                        ++m_liveSent[ch];
                    if (!ok) {
                        // The next session's live view is its own.
                        if (m_liveSession == session)
                            m_liveOn = false;
                        break;
                    }
                    sentAny = true;
                }
                ++m_liveTick;
                if (sentAny)
                    m_progress.notify_all();
                continue;
            }
            next = std::min(next, due);
        }

        if (playOn) {
            std::int64_t dueUs = -1;
            if (RunPlayback(lock, m_playGeneration, dueUs)) {
                m_progress.notify_all();
                continue;
            }
            if (dueUs >= 0) {
                // With a test's clock the wait is short: the test wakes us
                // when it moves its clock.
                const std::int64_t waitUs = m_now ? 5000 : std::max<std::int64_t>(0, dueUs - PlayNowUs());
                next =
                    std::min(next, now + std::chrono::microseconds(std::min<std::int64_t>(waitUs, 1000000)));
            }
        }
        m_wake.wait_until(lock, next);
    }
}

bool SimLive::RunPlayback(std::unique_lock<std::mutex>& lock, std::uint64_t generation, std::int64_t& dueUs)
{
    dueUs = -1;
    const int step = m_play.forwardOnly ? 0 : m_playStep;
    if (m_playPaused && !step)
        return false;
    if (m_tickLeft == 0) {
        // A new tick: its time must have come (a step goes at once), and a
        // picture needs a frame request unless it is a step's.
        const std::int64_t due = m_anchorUs + m_ticks * TickPeriodUs();
        if (!step && PlayNowUs() < due) {
            if (!m_play.honourCredits || m_credits > 0)
                dueUs = due;
            return false;
        }
        if (!step && m_play.honourCredits && m_credits <= 0)
            return false;
        if (m_play.frames != 0 && m_playSent >= m_play.frames)
            return false;
        std::int64_t place = 0;
        bool keysOnly = false;
        if (step > 0 || m_play.forwardOnly) {
            place = m_playLast + 1;
        } else if (step < 0) {
            place = KeyAtOrBefore(m_playLast - 1);
        } else if (m_playDir > 0) {
            const int factor = kForwardFactor[m_playSpeed];
            place = m_playLast + std::max(1, factor / 2);
            keysOnly = factor > 2;
        } else {
            // Backward a decoder can only start afresh: key pictures only.
            place = m_playLast - std::max(1, kBackwardFactor[m_playSpeed] / 2);
            keysOnly = true;
        }
        if (!Recorded(place)) {
            // Past an end of the recording: a step shows nothing, play ends
            // there.
            if (step) {
                m_playStep = 0;
                return false;
            }
            EndPlayback(lock, generation, false);
            return true;
        }
        std::uint16_t channels = 0;
        for (int ch = 0; ch < 16; ++ch) {
            if (!((m_playMask >> ch) & 1) || (!m_recordedMaker && m_streams[ch].frames.empty()))
                continue;
            // Recordings the maker gives stand alone picture by picture.
            if (keysOnly && !m_recordedMaker && !StreamFrame(ch, place)->key)
                continue;
            channels = static_cast<std::uint16_t>(channels | (1u << ch));
        }
        m_tickPlace = place;
        m_tickLeft = channels;
        if (step)
            m_playStep = 0;
        else
            ++m_ticks;
        if (channels == 0) {
            // Nothing of this place goes out (not a key picture): the tick's
            // time passes all the same.
            m_playLast = place;
            return true;
        }
    }
    // The tick's frames, channel by channel, as the requests allow; a step's
    // pictures go out whole.
    const bool stepTick = m_playPaused;
    const std::int64_t place = m_tickPlace;
    for (int ch = 0; ch < 16 && m_tickLeft != 0; ++ch) {
        if (!((m_tickLeft >> ch) & 1))
            continue;
        if (!m_playOn || m_playGeneration != generation)
            return true;
        // Out of requests mid-tick: the rest waits for the next one.
        if (!stepTick && m_play.honourCredits && m_credits <= 0)
            return false;
        if (m_play.frames != 0 && m_playSent >= m_play.frames)
            break;
        const Bytes frame = MakePlayFrame(ch, place);
        // Counted before it goes out: a client that has read it finds it
        // counted.
        if (m_credits > 0 || !stepTick)
            --m_credits;
        ++m_playSent;
        m_tickLeft = static_cast<std::uint16_t>(m_tickLeft & ~(1u << ch));
        if (m_tickLeft == 0)
            m_playLast = place;
        const std::size_t fragment = m_play.fragment;
        const std::uint8_t code = m_speedCode;
        lock.unlock();
        bool ok = true;
        {
            std::lock_guard<std::mutex> sending(m_playSendLock);
            // Ended meanwhile: the frame was the earlier stream's.
            if (m_playGeneration == generation)
                ok = SendFrame(id::PLAY_ON_DATA, frame, code & 0x3F, AudioSub(), fragment);
        }
        lock.lock();
        if (!ok) {
            if (m_playGeneration == generation)
                m_playOn = false;
            return true;
        }
    }
    m_tickLeft = 0;
    if (m_playOn && m_playGeneration == generation && m_play.frames != 0 && m_playSent >= m_play.frames)
        EndPlayback(lock, generation, true);
    return true;
}

} // namespace k5sim
