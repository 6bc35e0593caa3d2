/*
 * Answers the recorder's search requests (month and day listings, events, log, status) from a
 * catalogue, shaped by a test script. The constructor registers one handler per request id and the
 * destructor removes them again. Answer reads a copy of the script under the lock, so a request
 * may be dropped, held for ReleaseHeld, refused or answered. AttachPlayback lets the same
 * catalogue decide how SimLive answers playback requests. Every reply goes out through
 * SendFragmented with the last-fragment flag on its final piece.
 */
#include "SimSearch.h"

#include "SimLive.h"

#include <algorithm>

namespace k5sim {

bool SendFragmented(RecorderSim& sim, std::uint16_t msgId, const Bytes& payload, std::size_t fragment)
{
    // The do-while always sends at least one message, so an empty payload still goes out as one
    // empty part flagged last. A 40000-byte payload at fragment 16384 goes out as 16384, 16384 and
    // 7232 bytes, with kLastFragment only on the third. The first failed send ends it with false.
    fragment = std::clamp<std::size_t>(fragment, 1, 65535);
    std::size_t at = 0;
    do {
        const std::size_t n = std::min(fragment, payload.size() - at);
        const bool last = at + n >= payload.size();
        Bytes part(payload.begin() + static_cast<std::ptrdiff_t>(at),
                   payload.begin() + static_cast<std::ptrdiff_t>(at + n));
        if (!sim.Send(msgId, part, last ? kLastFragment : 0))
            return false;
        at += n;
    } while (at < payload.size());
    return true;
}

SimSearch::SimSearch(RecorderSim& sim, SimCatalogue catalogue) : m_sim(sim), m_catalogue(std::move(catalogue))
{
    for (std::uint16_t req :
         {id::PLAY_INFO_MONTH_REQ, id::PLAY_INFO_DAY_REQ, id::TRANS_INFO_MONTH_REQ, id::TRANS_INFO_DAY_REQ,
          id::LOG_INFO_REQ, id::STATUS_INFO_REQ, id::EVENT_INFO_REQ, id::EVENT_TIME_REQ})
        m_sim.SetHandler(req, [this](RecorderSim&, const Message& m) { Answer(m); });
}

void SimSearch::ReleaseHeld()
{
    std::vector<Message> held;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Hold is cleared before the held requests are answered, so that Answer sends them instead
        // of queueing them again.
        m_script.hold = false;
        held.swap(m_held);
    }
    // These are answered outside the lock, because Answer takes m_lock itself through Script().
    for (const Message& m : held)
        Answer(m);
}

std::size_t SimSearch::HeldCount() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_held.size();
}

SimSearch::~SimSearch()
{
    for (std::uint16_t req :
         {id::PLAY_INFO_MONTH_REQ, id::PLAY_INFO_DAY_REQ, id::TRANS_INFO_MONTH_REQ, id::TRANS_INFO_DAY_REQ,
          id::LOG_INFO_REQ, id::STATUS_INFO_REQ, id::EVENT_INFO_REQ, id::EVENT_TIME_REQ})
        m_sim.SetHandler(req, nullptr);
}

void SimSearch::SetScript(const SearchScript& script)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_script = script;
}

SearchScript SimSearch::Script() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_script;
}

void SimSearch::AttachPlayback(SimLive& live)
{
    // The planner keeps a pointer to this object's catalogue, so this SimSearch must outlive every
    // playback request that `live` plans with it.
    const SimCatalogue* catalogue = &m_catalogue;
    live.SetPlayPlanner([catalogue](const Bytes& body, PlayConfig& play) {
        // A body shorter than 24 bytes, a mask with no channel recorded from `start`, or no first
        // recorded second is refused with reason 83.
        if (body.size() < 24) {
            play.refuseReason = 83;
            return;
        }
        const std::uint32_t mask = GetBE32(body, 0) & 0xFFFFu;
        const std::uint32_t start = GetBE32(body, 16);
        std::uint32_t first = 0;
        const std::uint32_t channels = catalogue->RecordedFrom(mask, start);
        if (channels == 0 || !catalogue->FirstRecorded(mask, start, first)) {
            play.refuseReason = 83;
            return;
        }
        play.refuseReason = 0;
        play.channels = static_cast<std::uint16_t>(channels);
        play.startTime = first;
        // The stretch of recording the first second lies in: playback ends at
        // either end of it, the end of a recording that goes on moving with
        // the recorder's clock.
        bool goesOn = false;
        // When no stretch is found, playback gets a one-second stretch [first, first+1).
        if (!catalogue->StretchAt(mask, first, play.recordedFrom, play.recordedTo, goesOn)) {
            play.recordedFrom = first;
            play.recordedTo = first + 1;
        }
        // This is reset on every request so that an ongoing end from an earlier request does not
        // carry over. The end is kept at least first+1 so the stretch never becomes empty.
        play.recordedUntil = nullptr;
        if (goesOn)
            play.recordedUntil = [catalogue, first] { return std::max(catalogue->OngoingEnd(), first + 1); };
    });
}

void SimSearch::Answer(const Message& m)
{
    const SearchScript script = Script();
    if (script.silent)
        return;
    // A held request stays unanswered until ReleaseHeld, or until the test clears hold and a later
    // request arrives.
    if (script.hold) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_held.push_back(m);
        return;
    }
    std::uint16_t ack = 0, nack = 0;
    std::int32_t refuse = 0;
    Bytes payload;
    // Reads the request's date: the year as a big-endian u32 at byte 0, the month at byte 4, the
    // day at byte 5. A body under 8 bytes leaves the request with no date.
    auto day = [&](int& y, int& mo, int& d) {
        if (m.payload.size() < 8)
            return false;
        y = static_cast<int>(GetBE32(m.payload, 0));
        mo = m.payload[4];
        d = m.payload[5];
        return true;
    };
    switch (m.id) {
    case id::PLAY_INFO_MONTH_REQ:
    case id::TRANS_INFO_MONTH_REQ:
        ack = m.id == id::PLAY_INFO_MONTH_REQ ? id::PLAY_INFO_MONTH_ACK : id::TRANS_INFO_MONTH_ACK;
        // This relies on each NACK id being its ACK id plus one.
        nack = ack + 1;
        refuse = script.monthRefuse;
        payload = m_catalogue.YearRecords(script.splitYears);
        break;
    case id::PLAY_INFO_DAY_REQ:
    case id::TRANS_INFO_DAY_REQ: {
        ack = m.id == id::PLAY_INFO_DAY_REQ ? id::PLAY_INFO_DAY_ACK : id::TRANS_INFO_DAY_ACK;
        nack = ack + 1;
        refuse = script.dayRefuse;
        int y = 0, mo = 0, d = 0;
        if (day(y, mo, d))
            payload = m_catalogue.DayRecords(y, mo, d);
        // A day with no records, or a missing date, is refused with 83 unless the script already
        // gives a reason.
        if (payload.empty() && refuse == 0)
            refuse = 83;
        break;
    }
    case id::EVENT_INFO_REQ:
        ack = id::EVENT_INFO_ACK;
        nack = id::EVENT_INFO_NACK;
        refuse = script.eventRefuse;
        payload = m_catalogue.AllEvents();
        break;
    case id::EVENT_TIME_REQ:
        // Event searches by time are answered with the same ACK and NACK as the full event list.
        ack = id::EVENT_INFO_ACK;
        nack = id::EVENT_INFO_NACK;
        refuse = script.eventRefuse;
        if (m.payload.size() >= 24)
            payload = m_catalogue.EventsIn(GetBE32(m.payload, 0), m.payload[4], GetBE32(m.payload, 16),
                                           GetBE32(m.payload, 20));
        if (payload.empty() && refuse == 0)
            refuse = 83;
        break;
    case id::LOG_INFO_REQ:
        ack = id::LOG_INFO_ACK;
        nack = id::LOG_INFO_NACK;
        refuse = script.logRefuse;
        payload = script.log;
        break;
    case id::STATUS_INFO_REQ:
        ack = id::STATUS_INFO_ACK;
        nack = id::STATUS_INFO_NACK;
        refuse = script.statusRefuse;
        payload = script.status;
        break;
    default:
        // Any other id gets no reply at all.
        return;
    }
    if (refuse != 0) {
        m_sim.SendReason(nack, refuse);
        return;
    }
    // A non-zero truncateTo cuts the reply short before it is fragmented.
    if (script.truncateTo != 0 && payload.size() > script.truncateTo)
        payload.resize(script.truncateTo);
    SendFragmented(m_sim, ack, payload, script.fragment);
}

} // namespace k5sim
