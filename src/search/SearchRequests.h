// Requests of the remote search window: the two request bodies, the senders
// and the one-request-outstanding rule.
#pragma once

#include "net/OwedAnswers.h"
#include "net/SearchAnswers.h"

#include <array>
#include <cstdint>
#include <memory>

class CNetClient;

// The 24-byte body of PLAY_ON_REQ, TRANS_ON_REQ, TRANS_DATA_REQ and
// EVENT_TIME_REQ: mask, kinds, 11 zero bytes, start, end (0: no end); the
// words big-endian.
using RangeRequestBody = std::array<std::uint8_t, 24>;
RangeRequestBody MakeRangeRequestBody(std::uint32_t channelMask, std::uint8_t kinds, std::uint32_t start,
                                      std::uint32_t end);
// The 8-byte body of the two day requests: year (big-endian), month 1-12,
// day 1-31, two zero bytes.
using DayRequestBody = std::array<std::uint8_t, 8>;
DayRequestBody MakeDayRequestBody(int year, int month1, int day1);

inline constexpr std::uint8_t kAllEventKinds = 0x3F;

// Where the window's requests go: the connection, or a test.
class ISearchSender
{
public:
    virtual ~ISearchSender() = default;
    // False when the message could not be sent (no connection). `wait` is
    // the session's wait the request opened (0: none), set as it leaves.
    virtual bool SendSearchMessage(std::uint16_t id, const void* payload, std::size_t length,
                                   std::uint32_t& wait) = 0;
    // Whether a connection object exists now.
    virtual bool Connected() const = 0;
};

// The senders of the window and its pages, over any ISearchSender.
class CSearchRequests
{
public:
    explicit CSearchRequests(ISearchSender& sender) : m_sender(sender) {}

    bool SendPlayInfoMonthReq();
    bool SendTransInfoMonthReq();
    bool SendPlayInfoDayReq(int year, int month1, int day1);
    bool SendTransInfoDayReq(int year, int month1, int day1);
    bool SendEventInfoReq();
    bool SendEventTimeReq(std::uint32_t mask, std::uint8_t kinds, std::uint32_t start, std::uint32_t end);
    bool SendLogInfoReq();
    bool SendStatusInfoReq();
    bool SendCapaCalCancel();
    bool SendPlayOnReq(std::uint32_t mask, std::uint8_t kinds, std::uint32_t start, std::uint32_t end);
    bool SendTransOnReq(const RangeRequestBody& body);
    bool SendTransDataReq(const RangeRequestBody& body);
    bool Connected() const { return m_sender.Connected(); }
    // The last message that went out (0: none yet), the session's wait it
    // opened (0: none) and what it asked. Known from the send itself: an
    // answer may have been placed, and the wait ended, before the caller
    // looks.
    std::uint16_t LastSent() const { return m_lastSent; }
    std::uint32_t LastWait() const { return m_lastWait; }
    const COwedAnswers::Asked& LastAsked() const { return m_lastAsked; }

private:
    bool Send(std::uint16_t id, const void* payload, std::size_t length);

    ISearchSender& m_sender;
    std::uint16_t m_lastSent = 0;
    std::uint32_t m_lastWait = 0;
    COwedAnswers::Asked m_lastAsked;
};

// The connection as a sender, held weakly: once the connection is gone every
// send fails instead of reaching a freed object.
class CNetSearchSender : public ISearchSender
{
public:
    explicit CNetSearchSender(std::weak_ptr<CNetClient> client) : m_client(std::move(client)) {}
    bool SendSearchMessage(std::uint16_t id, const void* payload, std::size_t length,
                           std::uint32_t& wait) override;
    bool Connected() const override { return !m_client.expired(); }

private:
    std::weak_ptr<CNetClient> m_client;
};

// What the window waits for. One request at a time: while one is pending the
// tab switches, the tab buttons and the pages' own requests do nothing.
enum class PendingKind
{
    None,
    Month,  // PLAY_ or TRANS_INFO_MONTH_REQ
    Day,    // PLAY_ or TRANS_INFO_DAY_REQ
    Event,  // EVENT_INFO_REQ, EVENT_TIME_REQ
    Log,    // LOG_INFO_REQ
    Size,   // TRANS_ON_REQ
    Button, // a button pressed before its request went (or without connection)
    Status, // STATUS_INFO_REQ: awaited with a bound, but holds nothing up
};
inline constexpr std::size_t kPendingKinds = 8;

// The wait of the window an answer or refusal of the recorder ends (None:
// no wait of its own).
PendingKind PendingKindOfReply(std::uint16_t reply);
// The wait of the window a wait of the session's `owed` kind is (None: not
// the window's).
PendingKind PendingKindOfOwed(COwedAnswers::Kind owed);
// The kind the session places an answer the window takes as (false: the
// system answer, never asked).
bool OwedKindOfAnswer(SearchAnswerKind kind, COwedAnswers::Kind& owed);

// What the window holds up for. Whether an answer is the awaited request's
// own the session decides (COwedAnswers): no other reaches the window.
class CSearchPending
{
public:
    bool IsSet() const { return m_kind != PendingKind::None; }
    PendingKind Kind() const { return m_kind; }
    void Set(PendingKind kind) { m_kind = kind; }
    void Clear() { m_kind = PendingKind::None; }

private:
    PendingKind m_kind = PendingKind::None;
};
