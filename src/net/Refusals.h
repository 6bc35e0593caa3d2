// The recorder's refusals: for each, what it tells the operator for the
// reasons it knows. A refusal the session places as the answer a window or
// the session waits for is told also with a reason it does not list.
#pragma once

#include "platform/Types.h"

#include <cstdint>
#include <span>

struct RefusalReason
{
    int reason;
    LPARAM lParam; // the notification, or kRefusalSaysNothing
};

struct RefusalRule
{
    std::uint16_t id;
    const char* name;
    RefusalReason map[7]; // ends at reason 0
};

// A reason the refusal lists that needs no box (no recordings in a month is
// an empty month, not a refusal).
inline constexpr LPARAM kRefusalSaysNothing = -2;

std::span<const RefusalRule> RefusalRules();
const RefusalRule* FindRefusalRule(std::uint16_t id);
// The notification `rule` posts for `reason`: kRefusalSaysNothing, or -1
// when it does not list the reason.
LPARAM RefusalNotification(const RefusalRule& rule, int reason);
