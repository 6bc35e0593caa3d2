/*
 * Maps each refusal message from the recorder to a name and to the notification value for each
 * reason code it may carry. RefusalRules exposes the whole table, and FindRefusalRule looks up one
 * rule by message id. RefusalNotification then turns a reason code into that rule's LPARAM, or -1
 * when the rule does not list the code.
 */
#include "net/Refusals.h"

#include "net/Wire.h"

namespace {

// Notification values shared between rules, so different refusals send the same value for the same
// reason code.
constexpr LPARAM kLiveRec0 = 0x50000, kLiveRec1 = 0x50001, kLiveRec2 = 0x50002;
constexpr LPARAM kNack0 = 0x60000, kNack1 = 0x60001, kNack3 = 0x60003, kNack4 = 0x60004, kNack5 = 0x60005,
                 kNack6 = 0x60006, kNack7 = 0x60007;
constexpr LPARAM kDbUpd0 = 0x70000, kDbUpd1 = 0x70001, kDbUpd2 = 0x70002, kDbUpd3 = 0x70003;
constexpr LPARAM kNoData = 0x40000;
constexpr LPARAM kAListen0 = 0xC0000, kAListen1 = 0xC0001;

// One rule per refusal message id. The same reason code can map differently per message: 83 gives
// kNoData for most rules but kRefusalSaysNothing for the month refusals.
const RefusalRule kRefusalRules[] = {
    {LIVE_NACK, "LiveNack", {{1, kLiveRec0}}},
    {LIVE_STOP_NACK, "LiveStopNack", {{1, kLiveRec0}}},
    {REC_ON_NACK, "RecOnNack", {{1, kLiveRec0}, {65, kLiveRec1}, {66, kLiveRec2}}},
    {REC_OFF_NACK, "RecOffNack", {{1, kLiveRec0}, {65, kLiveRec1}, {66, kLiveRec2}}},
    {PLAY_ON_NACK, "PlayOnNack", {{1, kNack0}, {53, kNack4}, {83, kNoData}, {98, kNack6}}},
    {PLAY_OFF_NACK, "PlayOffNack", {{1, kNack0}, {2, kNack1}}},
    {TRANS_ON_NACK,
     "TransOnNack",
     {{1, kNack0}, {53, kNack4}, {83, kNoData}, {86, kNack3}, {87, kNack5}, {98, kNack6}}},
    {TRANS_OFF_NACK, "TransOffNack", {{1, kNack0}, {2, kNack1}}},
    {DB48_INFO_NACK, "DBInfoNack", {{1, kNack0}, {2, kNack1}, {83, kNoData}, {86, kNack3}}},
    {DB_UPDATE_NACK, "DBUpdateNack", {{1, kDbUpd0}, {51, kDbUpd2}, {81, kDbUpd1}, {97, kDbUpd3}}},
    {PLAY_INFO_MONTH_NACK,
     "PlayInfoMonthNack",
     {{1, kNack0}, {53, kNack4}, {83, kRefusalSaysNothing}, {86, kNack3}, {98, kNack6}}},
    {PLAY_INFO_DAY_NACK, "PlayInfoDayNack", {{1, kNack0}, {53, kNack4}, {83, kNoData}, {98, kNack6}}},
    {PLAY_ON_FAIL, "PlayOnFail", {{1, kNack0}, {53, kNack4}, {83, kNoData}, {86, kNack3}, {98, kNack6}}},
    {A_LISTEN_NACK,
     "AListenNack",
     {{1, kNack0}, {2, kNack1}, {53, kNack4}, {54, kAListen0}, {55, kAListen1}, {98, kNack6}}},
    {TRANS_INFO_MONTH_NACK,
     "TransInfoMonthNack",
     {{1, kNack0}, {53, kNack4}, {83, kRefusalSaysNothing}, {86, kNack3}, {98, kNack6}}},
    {TRANS_INFO_DAY_NACK,
     "TransInfoDayNack",
     {{1, kNack0}, {53, kNack4}, {83, kNoData}, {86, kNack3}, {98, kNack6}}},
    {TRANS_ON_FAIL, "TransOnFail", {{1, kNack0}, {53, kNack4}, {83, kNoData}, {86, kNack3}, {98, kNack6}}},
    {LOG_INFO_NACK, "Log48InfoNack", {{1, kNack0}, {83, kNoData}, {86, kNack3}}},
    {SYSTEM_INFO_NACK, "System48InfoNack", {{1, kNack0}, {83, kNoData}, {86, kNack3}}},
    {STATUS_INFO_NACK, "StatusInfoNack", {{1, kNack0}, {83, kNoData}, {86, kNack3}}},
    {EVENT_INFO_NACK, "EventInfoNack", {{1, kNack0}, {53, kNack4}, {83, kNoData}, {98, kNack6}}},
    {DB_INIT_NACK, "DBInitNack", {{1, kNack0}, {2, kNack1}, {97, kNack7}, {98, kNack6}}},
    {SEND_TEST_MAIL_NACK, "SendTestMailNack", {{1, kNack0}}},
    {REBOOT_NACK, "RebootNack", {{1, kNack0}, {2, kNack1}}},
    {POWEROFF_NACK, "PowerOffNack", {{1, kNack0}, {2, kNack1}}},
};

} // namespace

// The span views the static table, so it stays valid for the life of the program.
std::span<const RefusalRule> RefusalRules()
{
    return kRefusalRules;
}

// Linear scan where the first rule with the id wins; nullptr means the message has no rule.
const RefusalRule* FindRefusalRule(std::uint16_t id)
{
    for (const RefusalRule& r : kRefusalRules) {
        if (r.id == id)
            return &r;
    }
    return nullptr;
}

LPARAM RefusalNotification(const RefusalRule& rule, int reason)
{
    // The scan stops at the first entry whose reason is 0, so entries after it are never
    // consulted.
    for (const RefusalReason& m : rule.map) {
        if (m.reason == 0)
            break;
        if (m.reason == reason)
            return m.lParam;
    }
    // Example: for PlayOnNack, reason 53 gives kNack4, while reason 2 reaches this -1 because that
    // rule does not list it.
    return -1;
}
