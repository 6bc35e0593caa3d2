/*
 * Uploads arrive in two steps: OnRequest picks the component type's answer, clears any partial
 * image and either opens reassembly or refuses it, then OnData appends each chunk until the last
 * one, stores the image and sends the closing answers. Both handlers run on the simulator's
 * session thread and share the m_lock state with the test-side getters, and the delays and the
 * flash write happen outside that lock.
 */
#include "SimFirmware.h"

#include <thread>

namespace k5sim {

SimFirmware::SimFirmware(RecorderSim& sim) : m_sim(sim)
{
    m_sim.SetHandler(id::FW_UPDATE_REQ, [this](RecorderSim& s, const Message& m) { OnRequest(s, m); });
    m_sim.SetHandler(id::FW_DATA, [this](RecorderSim& s, const Message& m) { OnData(s, m); });
}

SimFirmware::~SimFirmware()
{
    // Releasing the hold first lets a session thread waiting in WriteFlash return before the
    // handlers are removed.
    HoldWrites(false);
    m_sim.SetHandler(id::FW_UPDATE_REQ, nullptr);
    m_sim.SetHandler(id::FW_DATA, nullptr);
}

void SimFirmware::SetAnswer(int type, FirmwareAnswer answer)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_answers[type] = answer;
}

void SimFirmware::SetDefault(FirmwareAnswer answer)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_default = answer;
}

// Callers hold m_lock; a type with no SetAnswer entry gets the default.
FirmwareAnswer SimFirmware::AnswerFor(int type) const
{
    auto it = m_answers.find(type);
    return it != m_answers.end() ? it->second : m_default;
}

void SimFirmware::HoldWrites(bool hold)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_holdWrites = hold;
    }
    m_writeGo.notify_all();
}

std::size_t SimFirmware::WritesStarted() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_writes;
}

void SimFirmware::WriteFlash()
{
    std::unique_lock<std::mutex> lock(m_lock);
    // Counted before the wait, so WritesStarted already shows a write that the hold keeps waiting.
    ++m_writes;
    m_writeGo.wait(lock, [this] { return !m_holdWrites; });
}

std::map<int, Bytes> SimFirmware::Images() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_images;
}

std::vector<int> SimFirmware::RequestedTypes() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_requested;
}

std::size_t SimFirmware::ChunksReceived() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_chunks;
}

void SimFirmware::OnRequest(RecorderSim& sim, const Message& m)
{
    // A payload of 16 bytes or fewer gives type -1, which is still recorded and answered.
    const int type = m.payload.size() > 16 ? m.payload[16] : -1;
    FirmwareAnswer a;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_requested.push_back(type);
        a = AnswerFor(type);
        // A refused request leaves m_current at -1, so its chunks are counted but dropped.
        m_current = a.refuseReason == 0 ? type : -1;
        m_buffer.clear();
    }
    std::this_thread::sleep_for(a.delay);
    for (int n = a.twice ? 2 : 1; n > 0; --n) {
        if (a.refuseReason != 0)
            sim.SendReason(id::FW_UPDATE_NACK, a.refuseReason);
        else
            sim.Send(id::FW_UPDATE_ACK);
    }
}

void SimFirmware::OnData(RecorderSim& sim, const Message& m)
{
    FirmwareAnswer a;
    int type = -1;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        ++m_chunks;
        if (m_current < 0)
            return;
        m_buffer.insert(m_buffer.end(), m.payload.begin(), m.payload.end());
        // Bit 0x4000 of the flags marks the final chunk; earlier ones only accumulate.
        if ((m.flags & 0x4000) == 0)
            return;
        type = m_current;
        // Replaces any earlier image of the same type.
        m_images[type] = m_buffer;
        m_buffer.clear();
        m_current = -1;
        // Looked up again at the last chunk, so a SetAnswer made after the request still decides
        // the ending.
        a = AnswerFor(type);
    }
    std::this_thread::sleep_for(a.delay);
    const int times = a.twice ? 2 : 1;
    const auto send = [&](std::uint16_t answer) {
        for (int n = 0; n < times; ++n)
            sim.Send(answer);
    };
    const auto sendReason = [&](std::uint16_t answer) {
        for (int n = 0; n < times; ++n)
            sim.SendReason(answer, a.reason);
    };
    switch (a.end) {
    case FirmwareAnswer::Done:
        send(id::FW_DATA_RX_DONE);
        // Blocks here while writes are held, so nothing else is read or sent until release.
        WriteFlash();
        send(id::FW_UPDATE_DONE);
        break;
    case FirmwareAnswer::RxFail:
        sendReason(id::FW_DATA_RX_FAIL);
        break;
    case FirmwareAnswer::UpdateFail:
        send(id::FW_DATA_RX_DONE);
        WriteFlash();
        sendReason(id::FW_UPDATE_FAIL);
        break;
    case FirmwareAnswer::Silence:
        break;
    case FirmwareAnswer::Taken:
        send(id::FW_DATA_RX_DONE);
        break;
    }
}

} // namespace k5sim
