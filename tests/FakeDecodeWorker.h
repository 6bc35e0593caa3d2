// The part of a test's decode worker that only keeps state: it discards as
// told, never has a frame waiting, and knows its channel. What it does with
// a queued frame is the test's own (Queue).
#pragma once

#include "net/DecodeQueue.h"

#include <atomic>
#include <chrono>

class FakeDecodeWorker : public IDecodeWorker
{
public:
    explicit FakeDecodeWorker(int ch = 0) : channel(ch) {}
    void SetDiscard(bool d) override { discard = d; }
    bool IsDiscarding() const override { return discard; }
    int QueueCount() const override { return 2; }
    bool WaitDrained(std::chrono::milliseconds) override { return true; }
    int Channel() const override { return channel; }
    void Stop() override {}

    int channel;
    std::atomic<bool> discard{false};
};
