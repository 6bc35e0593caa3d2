#include "SimTransfer.h"

#include <algorithm>
#include <cstring>

namespace k5sim {

namespace {

void PutLE(Bytes& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::vector<int> Channels(const Bytes& range)
{
    std::vector<int> c;
    const std::uint32_t mask = range.size() >= 4 ? GetBE32(range, 0) : 0;
    for (int i = 0; i < 16; ++i) {
        if (mask & (1u << i))
            c.push_back(i);
    }
    return c;
}

} // namespace

std::vector<int> SimTransfer::PlaceInSecond(const std::vector<CatalogueFrame>& plan)
{
    std::vector<int> place(plan.size(), 0);
    std::uint32_t last[16] = {};
    int count[16] = {};
    for (std::size_t n = 0; n < plan.size(); ++n) {
        const int c = plan[n].channel & 15;
        count[c] = n > 0 && last[c] == plan[n].time ? count[c] + 1 : 0;
        last[c] = plan[n].time;
        place[n] = count[c];
    }
    return place;
}

namespace {

constexpr std::size_t kPoolSize = 1 << 21;
constexpr std::size_t kOversize = 1300000; // past any frame the client keeps

} // namespace

SimTransfer::SimTransfer(RecorderSim& sim) : m_sim(sim), m_pool(kPoolSize)
{
    std::uint32_t x = 0x12345678;
    for (auto& b : m_pool) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(x >> 24);
    }
    // A backup streams to the session that asked for it and to no other, and
    // the answers it held go with that session too.
    m_sim.OnSessionEnd(this, [this](RecorderSim&) {
        StopStream();
        std::lock_guard<std::mutex> lock(m_lock);
        m_heldAnswers.clear();
    });
    m_sim.SetHandler(id::TRANS_ON_REQ, [this](RecorderSim& s, const Message& m) {
        if (m_config.refuseReason != 0) {
            Bytes p = BE32(static_cast<std::uint32_t>(m_config.refuseReason));
            if (m_config.refuseReason == 87 && (m_config.nackNeededMB || m_config.nackFreeMB)) {
                const Bytes a = BE32(m_config.nackNeededMB), b = BE32(m_config.nackFreeMB);
                p.insert(p.end(), a.begin(), a.end());
                p.insert(p.end(), b.begin(), b.end());
            }
            s.Send(id::TRANS_ON_NACK, p);
            return;
        }
        Bytes p = BE32(AnswerKB(m.payload));
        if (m_config.longSizeAnswer)
            p.insert(p.end(), 8, 0xEE);
        s.Send(id::TRANS_ON_ACK, p);
    });
    m_sim.SetHandler(id::TRANS_DATA_REQ, [this](RecorderSim&, const Message& m) { OnDataReq(m); });
    m_sim.SetHandler(id::TRANS_OFF_REQ, [this](RecorderSim&, const Message&) { OnOffReq(); });
}

SimTransfer::~SimTransfer()
{
    // A data request the session thread is handling right now starts no
    // stream past this point, and the handlers go (each waits for its own
    // run to end) before the last stream is stopped: a stream started after
    // that stop would outlive us.
    {
        std::lock_guard<std::mutex> lock(m_threadLock);
        m_closing = true;
        m_stop = true;
    }
    WakeStream();
    m_sim.OnSessionEnd(this, nullptr);
    m_sim.SetHandler(id::TRANS_ON_REQ, nullptr);
    m_sim.SetHandler(id::TRANS_DATA_REQ, nullptr);
    m_sim.SetHandler(id::TRANS_OFF_REQ, nullptr);
    StopStream();
}

Bytes SimTransfer::RangeBody(std::uint32_t channelMask, std::uint32_t start, std::uint32_t end)
{
    Bytes b(24, 0);
    PutBE32(b, 0, channelMask);
    b[4] = 0x3F;
    PutBE32(b, 16, start);
    PutBE32(b, 20, end);
    return b;
}

std::vector<CatalogueFrame> SimTransfer::Plan(const Bytes& range) const
{
    std::vector<CatalogueFrame> plan;
    if (range.size() < 24)
        return plan;
    const std::uint32_t mask = GetBE32(range, 0);
    const std::uint32_t end = GetBE32(range, 20);
    const std::uint32_t asked = GetBE32(range, 16);
    // A stream of key pictures spaced apart begins each camera at its
    // latest one at or before the start: the last multiple of its spacing,
    // or where its recording resumed after a gap, if later; a start in a gap
    // begins it where its recording resumes (a key picture too).
    std::array<std::uint32_t, 16> begin{};
    std::uint32_t start = asked;
    for (int c = 0; c < 16; ++c) {
        const std::uint32_t every = KeyEvery(c);
        std::uint32_t b = every != 0 ? asked - asked % every : asked;
        std::uint32_t from = 0, to = 0;
        bool goesOn = false;
        if (every != 0 && m_catalogue != nullptr &&
            m_catalogue->StretchAt(1u << c, asked, from, to, goesOn)) {
            // Back to where this stretch of recording began, without a gap.
            std::uint32_t resumed = from;
            while (resumed > 0 && m_catalogue->StretchAt(1u << c, resumed - 1, from, to, goesOn))
                resumed = from;
            b = std::max(b, resumed);
        }
        begin[static_cast<std::size_t>(c)] = b;
        if ((mask & (1u << c)) != 0)
            start = std::min(start, b);
    }
    const int fps = std::max(m_config.fps, 1);
    if (m_catalogue != nullptr) {
        plan = m_catalogue->Frames(mask, start, end, fps, end == 0 ? m_config.frames : 0);
    } else {
        const std::vector<int> channels = Channels(range);
        if (channels.empty())
            return plan;
        const std::size_t count =
            end > start ? channels.size() * static_cast<std::size_t>(fps) * (end - start) : m_config.frames;
        plan.reserve(count);
        for (std::size_t n = 0; n < count; ++n) {
            const std::size_t round = n / channels.size();
            plan.push_back({channels[n % channels.size()], start + static_cast<std::uint32_t>(round / fps)});
        }
    }
    plan.erase(std::remove_if(plan.begin(), plan.end(),
                              [&](const CatalogueFrame& f) { return f.time < begin[f.channel & 15]; }),
               plan.end());
    // Stamps skipped by a drifting camera clock.
    plan.erase(std::remove_if(plan.begin(), plan.end(),
                              [&](const CatalogueFrame& f) {
                                  const std::uint32_t skip = m_config.skipEveryOf[f.channel & 15];
                                  return skip > 1 && f.time % skip == skip - 1 && !IsKey(f, 0);
                              }),
               plan.end());
    return plan;
}

std::uint32_t SimTransfer::KeyEvery(int channel) const
{
    const std::uint32_t own = m_config.keyEveryOf[static_cast<std::size_t>(channel & 15)];
    return own != 0 ? own : m_config.keyEvery;
}

std::size_t SimTransfer::FrameCount(const Bytes& range) const
{
    return Plan(range).size();
}

bool SimTransfer::IsGood(std::size_t n) const
{
    // A stored size that disagrees with the header's sizes costs the frame nothing.
    return n != m_config.badMarkerAt && n != m_config.oversizeAt;
}

Bytes SimTransfer::MakeFrame(const Bytes& range, std::size_t n) const
{
    const std::vector<CatalogueFrame> plan = Plan(range);
    return n < plan.size() ? MakeFrameAt(plan[n], n, PlaceInSecond(plan)[n]) : Bytes();
}

bool SimTransfer::IsKey(const CatalogueFrame& where, int inSecond) const
{
    const std::uint32_t every = KeyEvery(where.channel);
    if (every == 0 || inSecond != 0)
        return false;
    if (where.time % every == 0)
        return true;
    // Its recording resumes here after a gap.
    std::uint32_t from = 0, to = 0;
    bool goesOn = false;
    return m_catalogue != nullptr &&
           m_catalogue->StretchAt(1u << (where.channel & 15), where.time, from, to, goesOn) &&
           (where.time == 0 ||
            !m_catalogue->StretchAt(1u << (where.channel & 15), where.time - 1, from, to, goesOn));
}

std::size_t SimTransfer::FrameNumber(const CatalogueFrame& where, std::size_t n, int inSecond) const
{
    if (!m_config.asRecorded)
        return n;
    return (static_cast<std::size_t>(where.time) * 16 + static_cast<std::size_t>(where.channel & 15)) * 64 +
           static_cast<std::size_t>(inSecond & 63);
}

std::size_t SimTransfer::VideoBytes(std::size_t number) const
{
    return m_config.videoBytes + (number * 37) % 509;
}

std::size_t SimTransfer::AudioBytes(std::size_t number) const
{
    return number % 3 == 0 ? m_config.audioBytes : 0;
}

Bytes SimTransfer::MakeFrameAt(const CatalogueFrame& where, std::size_t n, int inSecond) const
{
    if (m_frameMaker && IsGood(n))
        return m_frameMaker(where, n, inSecond);
    const int channel = where.channel;
    const std::uint32_t time = where.time;
    const std::size_t number = FrameNumber(where, n, inSecond);
    std::size_t video = VideoBytes(number);
    const std::size_t audio = AudioBytes(number);
    if (n == m_config.oversizeAt)
        video = kOversize;
    const std::size_t stored = 40 + video + audio;
    Bytes f(192 + stored, 0);
    std::memcpy(f.data(), m_config.stem.data(), std::min<std::size_t>(m_config.stem.size(), 16));
    PutLE(f, 24, time);
    // A recorder's segments and kinds go with its recordings; else with the
    // stream's frames.
    const std::size_t segmentEvery = std::max<std::size_t>(m_config.segmentEvery, 1);
    const std::size_t kindEvery = std::max<std::size_t>(m_config.kindEvery, 1);
    PutLE(f, 40,
          static_cast<std::uint32_t>(m_config.asRecorded ? 1000 + time / 600 : 1000 + n / segmentEvery));
    f[48] = static_cast<std::uint8_t>(number);
    f[49] = static_cast<std::uint8_t>(number >> 8);
    f[50] = static_cast<std::uint8_t>(1u << ((m_config.asRecorded ? time / 60 : n / kindEvery) % 3));
    f[51] = 3;
    PutLE(f, 192, n == m_config.badMarkerAt ? 0x1FE : 511);
    const std::uint32_t storedField =
        static_cast<std::uint32_t>(stored + (n == m_config.wrongSizeAt ? 1 : 0));
    PutLE(f, 192 + 8, static_cast<std::uint32_t>(channel) | (storedField & 0xFFFFF) << 12);
    PutLE(f, 192 + 12, time);
    PutLE(f, 192 + 20, static_cast<std::uint32_t>(video & 0xFFFFF) | static_cast<std::uint32_t>(audio) << 20);
    // Its milliseconds in its second.
    const auto msec = static_cast<std::uint32_t>(inSecond * 1000 / std::max(m_config.fps, 1));
    PutLE(f, 192 + 24, (msec & 0xFFFF) << 16);
    if (IsKey(where, inSecond))
        PutLE(f, 192 + 28, 1); // a key picture
    // Recognisable bytes: a slice of the pool that moves with the frame number.
    std::size_t at = (number * 7919) % (kPoolSize / 2);
    for (std::size_t i = 232; i < f.size();) {
        const std::size_t chunk = std::min(f.size() - i, kPoolSize - at);
        std::memcpy(f.data() + i, m_pool.data() + at, chunk);
        i += chunk;
        at = 0;
    }
    return f;
}

std::uint32_t SimTransfer::AnswerKB(const Bytes& range) const
{
    if (m_catalogue == nullptr || m_config.kbPerSecond == 0 || range.size() < 24)
        return SizeKB(range);
    return m_catalogue->BackupSizeKB(GetBE32(range, 0), GetBE32(range, 16), GetBE32(range, 20), range[4],
                                     m_config.kbPerSecond);
}

std::uint32_t SimTransfer::SizeKB(const Bytes& range) const
{
    const std::vector<CatalogueFrame> plan = Plan(range);
    const std::vector<int> place = PlaceInSecond(plan);
    std::uint64_t bytes = 0;
    for (std::size_t n = 0; n < plan.size(); ++n) {
        if (!IsGood(n))
            continue;
        if (m_frameMaker) {
            bytes += m_frameMaker(plan[n], n, place[n]).size();
            continue;
        }
        const std::size_t number = FrameNumber(plan[n], n, place[n]);
        bytes += 232 + VideoBytes(number) + AudioBytes(number);
    }
    return static_cast<std::uint32_t>((bytes + 1023) / 1024);
}

std::uint64_t SimTransfer::FrameSum(const std::uint8_t* frame, std::size_t length)
{
    std::uint64_t h = 1469598103934665603ull; // FNV-1a
    for (std::size_t i = 0; i < length; ++i) {
        const bool link = (i >= 32 && i < 36) || (i >= 44 && i < 48);
        h = (h ^ (link ? 0u : frame[i])) * 1099511628211ull;
    }
    return h ^ length;
}

std::vector<std::uint64_t> SimTransfer::GoodSums() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_goodSums;
}

std::vector<Bytes> SimTransfer::GoodFrames() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_good;
}

bool SimTransfer::WaitFramesSent(std::size_t n, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(m_lock);
    return m_changed.wait_for(lock, timeout, [&] { return m_sent.load() >= n; });
}

std::size_t SimTransfer::Streams() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_streams;
}

bool SimTransfer::WaitStreams(std::size_t n, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(m_lock);
    return m_changed.wait_for(lock, timeout, [&] { return m_streams >= n; });
}

bool SimTransfer::WaitStreamEnd(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(m_lock);
    return m_changed.wait_for(lock, timeout, [&] { return !m_running; });
}

bool SimTransfer::WaitHolding(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(m_lock);
    return m_changed.wait_for(lock, timeout, [&] { return HeldLocked(); });
}

bool SimTransfer::Holding() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return HeldLocked();
}

// A hold let go is left behind, however long the stream's thread takes to
// wake: a test that waits for the next hold after a Release must not take the
// one just let go for it.
bool SimTransfer::HeldLocked() const
{
    return m_holding && !m_released;
}

bool SimTransfer::Running() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_running;
}

void SimTransfer::Release()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_released = true;
    }
    m_changed.notify_all();
}

void SimTransfer::OnDataReq(const Message& m)
{
    {
        // A stream stopped late runs to its end (and answers its stop) first,
        // unless the recorder cuts it here.
        std::unique_lock<std::mutex> lock(m_lock);
        const auto restOver = [&] { return m_lateStops == 0 || !m_running; };
        if (!restOver() && m_config.restAtNextRequest == TransferConfig::RestAtNextRequest::Cut) {
            lock.unlock();
            StopStream();
            lock.lock();
        }
        if (!restOver() && m_config.restAtNextRequest == TransferConfig::RestAtNextRequest::Resumes) {
            m_released = true;
            m_changed.notify_all();
        }
        if (!restOver()) {
            m_changed.wait(lock, [&] { return restOver() || m_stop.load(); });
            // Cut before its end: the session that asked has ended (or the
            // recorder is going away), and nobody is left to stream to.
            if (!restOver())
                return;
        }
    }
    StopStream();
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_good.clear();
        m_goodSums.clear();
        m_released = false;
        m_heldAnswers.clear();
        m_running = true;
        m_endSent = false;
        m_sent = 0;
        m_bytes = 0;
        ++m_streams;
        // Taken and never served: it runs, silent, until a stop ends it.
        m_silent = m_config.servesNothing;
    }
    m_changed.notify_all();
    if (m_config.servesNothing)
        return;
    std::lock_guard<std::mutex> lock(m_threadLock);
    if (m_closing)
        return;
    // Two sessions' requests (a reconnect while the old one winds down) may
    // both have stopped what streamed: the one that started first yields.
    if (m_thread.joinable()) {
        m_stop = true;
        WakeStream();
        m_thread.join();
    }
    m_stop = false;
    m_thread = std::thread([this, range = m.payload] { Run(range); });
}

// Two sessions (a reconnect while the old one winds down) may stop the stream
// at once: the thread is taken out under a lock, so exactly one joins it.
// m_stop is set outside m_lock: passing through it first means a waiter that
// has just found m_stop false is already waiting when the notice comes.
void SimTransfer::WakeStream()
{
    { std::lock_guard<std::mutex> lock(m_lock); }
    m_changed.notify_all();
}

void SimTransfer::StopStream()
{
    std::thread stream;
    {
        std::lock_guard<std::mutex> lock(m_threadLock);
        m_stop = true;
        stream = std::move(m_thread);
    }
    WakeStream();
    if (stream.joinable())
        stream.join();
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_silent) {
            m_silent = false;
            m_running = false;
        }
    }
    m_changed.notify_all();
}

std::size_t SimTransfer::ReleaseStopAnswers()
{
    std::vector<bool> held;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        held.swap(m_heldAnswers);
    }
    for (const bool cut : held)
        SendStopAnswer(cut);
    return held.size();
}

std::size_t SimTransfer::StopsTaken() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_stopsTaken;
}

std::size_t SimTransfer::StopsAfterEnd() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_stopsAfterEnd;
}

void SimTransfer::OnOffReq()
{
    bool cut = false;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        ++m_stopsTaken;
        cut = m_running && !m_endSent;
        if (!cut)
            ++m_stopsAfterEnd;
        if (cut && m_config.streamsOnAfterStop) {
            if (m_lateStops++ == 0)
                m_sentAtStop = m_sent.load();
            return;
        }
    }
    StopStream();
    AnswerStop(cut);
}

void SimTransfer::AnswerStop(bool cut)
{
    if (!(cut ? m_config.answersStops : m_config.answersStopsAfterEnd))
        return;
    if (m_config.holdsStopAnswers && cut) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_heldAnswers.push_back(cut);
        return;
    }
    SendStopAnswer(cut);
}

void SimTransfer::SendStopAnswer(bool cut)
{
    const std::int32_t refusal = cut ? m_config.offRefuseReason : m_config.offRefuseAfterEnd;
    if (refusal != 0)
        m_sim.SendReason(id::TRANS_OFF_NACK, refusal);
    else
        m_sim.Send(id::TRANS_OFF_ACK);
    ++m_messages;
}

void SimTransfer::Run(Bytes range)
{
    const std::vector<CatalogueFrame> plan = Plan(range);
    const std::vector<int> place = PlaceInSecond(plan);
    const std::size_t count = plan.size();
    const std::size_t fragment = std::clamp<std::size_t>(m_config.fragment, 1, 65535);
    Bytes message;
    bool ok = true;
    // Where a stream running on after a stop pauses: before frame n, or
    // inside it (after its first fragment).
    bool heldAtTime = false; // the pause at a recorded time is behind it
    auto tailHoldAt = [&](std::size_t n) {
        if (m_lateStops == 0)
            return false;
        if (m_config.tailHoldAt != 0)
            return !heldAtTime && n < count && plan[n].time >= m_config.tailHoldAt;
        return m_config.tailHoldAfter != 0 && n == m_sentAtStop + m_config.tailHoldAfter;
    };
    // Holds before frame n (n == count: before the end message, where only
    // a tail pauses), or `inside` it; false when the stream was stopped
    // meanwhile.
    auto passHold = [&](std::size_t n, bool inside = false) {
        std::unique_lock<std::mutex> lock(m_lock);
        const bool inTail = tailHoldAt(n) && inside == (m_config.tailHoldInsideFrame && n < count);
        const bool hold =
            inTail ||
            (!inside && n < count &&
             ((m_config.holdAfter != 0 && n == m_config.holdAfter) || (m_config.holdAtStart && n == 0)));
        if (!hold)
            return true;
        if (inTail)
            heldAtTime = true;
        m_holding = true;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_released || m_stop.load(); });
        // Each release lets the stream past one hold.
        m_released = false;
        m_holding = false;
        return !m_stop.load();
    };
    // A stream running on after a stop that stops in the middle of it.
    auto tailOver = [&](std::size_t n) {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_lateStops == 0)
            return false;
        if (m_config.tailUntil != 0)
            return plan[n].time > m_config.tailUntil;
        return m_config.tailFrames != 0 && n >= m_sentAtStop + m_config.tailFrames;
    };
    bool stoppedInTail = false;
    for (std::size_t n = 0; n < count && ok && !m_stop; ++n) {
        if (tailOver(n)) {
            stoppedInTail = true;
            break;
        }
        if (!passHold(n))
            break;
        Bytes frame = MakeFrameAt(plan[n], n, place[n]);
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (m_config.markRest && m_lateStops > 0 && frame.size() > 190)
                frame[190] = 'R';
        }
        for (std::size_t at = 0; at < frame.size() && ok; at += fragment) {
            const std::size_t len = std::min(fragment, frame.size() - at);
            const bool last = at + len == frame.size();
            message = EncodeHeader(id::TRANS_ON_DATA, static_cast<std::uint16_t>(len), last ? 0x4000 : 0);
            message.insert(message.end(), frame.begin() + static_cast<std::ptrdiff_t>(at),
                           frame.begin() + static_cast<std::ptrdiff_t>(at + len));
            ok = m_sim.SendRaw(message);
            ++m_messages;
            if (ok && at == 0 && !last && !passHold(n, true))
                ok = false;
        }
        if (!ok)
            break;
        m_bytes += frame.size();
        const std::uint64_t sum = FrameSum(frame.data(), frame.size());
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (m_config.keepFrames && IsGood(n))
                m_good.push_back(frame);
            if (IsGood(n))
                m_goodSums.push_back(sum);
            ++m_sent;
        }
        m_changed.notify_all();
    }
    if (ok && !m_stop && !stoppedInTail && passHold(count)) {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_endSent = true;
        }
        if (m_config.failReason != 0)
            m_sim.SendReason(id::TRANS_ON_FAIL, m_config.failReason);
        else
            m_sim.Send(id::TRANS_ON_DONE);
        ++m_messages;
    }
    // The stops that came while the stream ran on are answered after its
    // last message (a stream cut by the session's end answers nobody). A
    // next stream's request waits for them, then joins this thread, so the
    // answers go out before that stream.
    const bool cut = !ok || m_stop.load();
    while (true) {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (m_lateStops == 0) {
                m_running = false;
                break;
            }
            --m_lateStops;
        }
        if (cut)
            continue;
        AnswerStop(true);
    }
    m_changed.notify_all();
}

} // namespace k5sim
