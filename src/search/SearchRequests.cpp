/*
 * Builds and sends the search window's requests to the recorder and sorts replies and owed answers
 * into pending groups. Each SendXxx method traces, packs a body where the message needs one, and
 * hands off to Send. Send passes the bytes to the sender and, only when that succeeds, records the
 * message id, the wait the sender reported and the answer the message asks for. CNetSearchSender
 * reaches the network client through a weak pointer, so a send returns false once the client is
 * gone. The three mapping functions turn answer kinds, reply ids and owed kinds into the coarser
 * PendingKind groups.
 */
#include "search/SearchRequests.h"

#include "net/NetClient.h"
#include "net/Wire.h"
#include "platform/Trace.h"

#include <utility>

// Layout: channel mask big-endian at byte 0, kinds at byte 4, start at byte 16, end at byte 20.
// The value-initialised body leaves every other byte zero. For example, mask 0x3 puts 00 00 00 03
// in bytes 0–3.
RangeRequestBody MakeRangeRequestBody(std::uint32_t channelMask, std::uint8_t kinds, std::uint32_t start,
                                      std::uint32_t end)
{
    RangeRequestBody body{};
    WriteBE32(body.data(), channelMask);
    body[4] = kinds;
    WriteBE32(body.data() + 16, start);
    WriteBE32(body.data() + 20, end);
    return body;
}

// Year big-endian in bytes 0–3, month at byte 4, day at byte 5. Month and day are cast to a byte
// with no range check, so only values 0–255 survive intact.
DayRequestBody MakeDayRequestBody(int year, int month1, int day1)
{
    DayRequestBody body{};
    WriteBE32(body.data(), static_cast<std::uint32_t>(year));
    body[4] = static_cast<std::uint8_t>(month1);
    body[5] = static_cast<std::uint8_t>(day1);
    return body;
}

bool CSearchRequests::SendPlayInfoMonthReq()
{
    TRACE("Send...PLAY_INFO_MONTH_REQ...\n");
    // Month, event, log, status and cancel requests carry no body and pass a null payload with
    // length zero.
    return Send(PLAY_INFO_MONTH_REQ, nullptr, 0);
}

bool CSearchRequests::SendTransInfoMonthReq()
{
    TRACE("Send...TRANS_INFO_MONTH_REQ...\n");
    return Send(TRANS_INFO_MONTH_REQ, nullptr, 0);
}

bool CSearchRequests::SendPlayInfoDayReq(int year, int month1, int day1)
{
    TRACE("Send... PLAY_INFO_DAY_REQ... %d %d %d\n", year, month1, day1);
    const DayRequestBody body = MakeDayRequestBody(year, month1, day1);
    return Send(PLAY_INFO_DAY_REQ, body.data(), body.size());
}

bool CSearchRequests::SendTransInfoDayReq(int year, int month1, int day1)
{
    TRACE("Send... TRANS_INFO_DAY_REQ... %d %d %d\n", year, month1, day1);
    const DayRequestBody body = MakeDayRequestBody(year, month1, day1);
    return Send(TRANS_INFO_DAY_REQ, body.data(), body.size());
}

bool CSearchRequests::SendEventInfoReq()
{
    TRACE("Send...EVENT_INFO_REQ...\n");
    return Send(EVENT_INFO_REQ, nullptr, 0);
}

bool CSearchRequests::SendEventTimeReq(std::uint32_t mask, std::uint8_t kinds, std::uint32_t start,
                                       std::uint32_t end)
{
    // The trace shows the kinds and the range but not the channel mask.
    TRACE("Send...EVENT_TIME_REQ...%d...%u %u\n", int(kinds), start, end);
    const RangeRequestBody body = MakeRangeRequestBody(mask, kinds, start, end);
    return Send(EVENT_TIME_REQ, body.data(), body.size());
}

bool CSearchRequests::SendLogInfoReq()
{
    TRACE("Send...LOG_INFO_REQ...\n");
    return Send(LOG_INFO_REQ, nullptr, 0);
}

bool CSearchRequests::SendStatusInfoReq()
{
    TRACE("Send...STATUS_INFO_REQ...\n");
    return Send(STATUS_INFO_REQ, nullptr, 0);
}

bool CSearchRequests::SendCapaCalCancel()
{
    TRACE("Send...CAPA_CAL_CANCEL...\n");
    return Send(CAPA_CAL_CANCEL, nullptr, 0);
}

bool CSearchRequests::SendPlayOnReq(std::uint32_t mask, std::uint8_t kinds, std::uint32_t start,
                                    std::uint32_t end)
{
    // Unlike the other senders this one writes no trace; its body has the same layout as
    // EVENT_TIME_REQ.
    const RangeRequestBody body = MakeRangeRequestBody(mask, kinds, start, end);
    return Send(PLAY_ON_REQ, body.data(), body.size());
}

// The two transfer requests take a body the caller already built, so a caller can send identical
// bytes with both.
bool CSearchRequests::SendTransOnReq(const RangeRequestBody& body)
{
    TRACE("Send... TRANS_ON_REQ...\n");
    return Send(TRANS_ON_REQ, body.data(), body.size());
}

bool CSearchRequests::SendTransDataReq(const RangeRequestBody& body)
{
    TRACE("Send... TRANS_DATA_REQ...\n");
    return Send(TRANS_DATA_REQ, body.data(), body.size());
}

bool CSearchRequests::Send(std::uint16_t id, const void* payload, std::size_t length)
{
    // The wait is zeroed first, so a sender that succeeds without setting it leaves zero recorded.
    std::uint32_t wait = 0;
    if (!m_sender.SendSearchMessage(id, payload, length, wait))
        return false;
    // The last-sent state changes only after a successful send; after a failure the previous id,
    // wait and asked answer stay as they were.
    m_lastSent = id;
    m_lastWait = wait;
    m_lastAsked = COwedAnswers::AskedBy(id, payload, length);
    return true;
}

bool CNetSearchSender::SendSearchMessage(std::uint16_t id, const void* payload, std::size_t length,
                                         std::uint32_t& wait)
{
    // lock() yields null once the client is destroyed, and && then returns false without calling
    // Send.
    const std::shared_ptr<CNetClient> client = m_client.lock();
    return client && client->Send(id, payload, length, 0, &wait);
}

// Returns the owed-answer kind that an answer settles. For System, or any other value, it returns
// false and leaves owed untouched.
bool OwedKindOfAnswer(SearchAnswerKind kind, COwedAnswers::Kind& owed)
{
    switch (kind) {
    case SearchAnswerKind::PlayMonth:
        owed = COwedAnswers::PlayMonth;
        return true;
    case SearchAnswerKind::TransMonth:
        owed = COwedAnswers::TransMonth;
        return true;
    case SearchAnswerKind::PlayDay:
        owed = COwedAnswers::PlayDay;
        return true;
    case SearchAnswerKind::TransDay:
        owed = COwedAnswers::TransDay;
        return true;
    case SearchAnswerKind::Event:
        owed = COwedAnswers::Event;
        return true;
    case SearchAnswerKind::Log:
        owed = COwedAnswers::Log;
        return true;
    case SearchAnswerKind::Status:
        owed = COwedAnswers::Status;
        return true;
    case SearchAnswerKind::System:
        break;
    }
    return false;
}

// ACK and NACK of one request fall into the same group, and the play and transfer variants share
// Month and Day. TRANS_ON replies count as Size, and any other id gives None.
PendingKind PendingKindOfReply(std::uint16_t reply)
{
    switch (reply) {
    case PLAY_INFO_MONTH_ACK:
    case PLAY_INFO_MONTH_NACK:
    case TRANS_INFO_MONTH_ACK:
    case TRANS_INFO_MONTH_NACK:
        return PendingKind::Month;
    case PLAY_INFO_DAY_ACK:
    case PLAY_INFO_DAY_NACK:
    case TRANS_INFO_DAY_ACK:
    case TRANS_INFO_DAY_NACK:
        return PendingKind::Day;
    case EVENT_INFO_ACK:
    case EVENT_INFO_NACK:
        return PendingKind::Event;
    case LOG_INFO_ACK:
    case LOG_INFO_NACK:
        return PendingKind::Log;
    case TRANS_ON_ACK:
    case TRANS_ON_NACK:
        return PendingKind::Size;
    case STATUS_INFO_ACK:
    case STATUS_INFO_NACK:
        return PendingKind::Status;
    default:
        return PendingKind::None;
    }
}

// Uses the same grouping as PendingKindOfReply, so a reply and its owed answer land in one group.
// For example, TRANS_ON_ACK and COwedAnswers::Size both give Size.
PendingKind PendingKindOfOwed(COwedAnswers::Kind owed)
{
    switch (owed) {
    case COwedAnswers::PlayMonth:
    case COwedAnswers::TransMonth:
        return PendingKind::Month;
    case COwedAnswers::PlayDay:
    case COwedAnswers::TransDay:
        return PendingKind::Day;
    case COwedAnswers::Event:
        return PendingKind::Event;
    case COwedAnswers::Log:
        return PendingKind::Log;
    case COwedAnswers::Size:
        return PendingKind::Size;
    case COwedAnswers::Status:
        return PendingKind::Status;
    default:
        return PendingKind::None;
    }
}
