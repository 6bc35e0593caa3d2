/*
 * Serves a setup image over the simulator's message handlers and lets a test edit, hold, refuse or
 * break those answers. The object and the three handlers share one State through a shared_ptr, and
 * a single mutex guards every field of it. Each handler copies what it needs under that lock, then
 * sends outside it. Accepted updates and resets are acknowledged first, and only then is the
 * change hook called. The destructor clears the handlers so the simulator stops calling them.
 */
#include "SimSetup.h"

#include <algorithm>
#include <array>

namespace k5sim {

namespace {
constexpr std::uint16_t kLastFragment = 0x4000;
// Any requested fragment size above this is clamped to it, and the Oversize fault always sends in
// fragments of exactly this size.
constexpr std::size_t kMaxFragment = 0xFFFF;

// The table is a function-local static, so it is built once, on first use. Entry i is byte i after
// eight reflected shift-and-xor steps with the polynomial.
const std::array<std::uint32_t, 256>& CrcTable()
{
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    return table;
}
} // namespace

std::uint32_t SimCrc32(const std::uint8_t* data, std::size_t length)
{
    // For empty input the loop never runs, and 0xFFFFFFFF ^ 0xFFFFFFFF gives 0.
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < length; ++i)
        c = CrcTable()[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// With seed 0x5A, byte 2 is (14 + 90) & 0xFF = 0x68. The version bytes overwrite the pattern
// afterwards, so a 1-byte image holds only `major` and a 0-byte image is empty.
Bytes PatternedSetupImage(std::size_t size, std::uint8_t major, std::uint8_t minor, std::uint8_t seed)
{
    Bytes b(size);
    for (std::size_t i = 0; i < size; ++i)
        b[i] = static_cast<std::uint8_t>((i * 7 + seed) & 0xFF);
    if (size > 0)
        b[0] = major;
    if (size > 1)
        b[1] = minor;
    return b;
}

// Held by shared_ptr both here and in each handler's capture.
struct SimSetup::State
{
    mutable std::mutex lock;
    Bytes image;
    Bytes factory;
    // The 70000 default matches SetInfoFault's default argument.
    std::size_t fragment = 1460;
    InfoFault fault = InfoFault::None;
    std::size_t oversize = 70000;
    std::int32_t infoNack = 0;
    std::int32_t updateNack = 0;
    std::int32_t initNack = 0;
    std::int32_t badCrcReason = 97;
    bool setupRight = true;
    bool holdInfo = false;
    // The number of fetches swallowed while holdInfo is set; ReleaseInfo answers them all and
    // resets this to 0.
    std::size_t infoHeld = 0;
    std::vector<Update> updates;
    std::size_t inits = 0;
    ChangeHook changed;
};

namespace {

// The do-while sends at least one message, so an empty payload still goes out as one flagged empty
// message. A 7004-byte payload at 1460 goes out as four 1460-byte messages and then a flagged
// 1164-byte one. A fragment of 0 is clamped to 1.
void SendInfo(RecorderSim& sim, const Bytes& payload, std::size_t fragment)
{
    fragment = std::clamp<std::size_t>(fragment, 1, kMaxFragment);
    std::size_t off = 0;
    do {
        const std::size_t n = std::min(fragment, payload.size() - off);
        const bool last = off + n >= payload.size();
        sim.Send(id::DB_INFO_ACK,
                 Bytes(payload.begin() + static_cast<std::ptrdiff_t>(off),
                       payload.begin() + static_cast<std::ptrdiff_t>(off + n)),
                 last ? kLastFragment : 0);
        off += n;
    } while (off < payload.size());
}

} // namespace

SimSetup::SimSetup(RecorderSim& sim, std::size_t imageSize, std::uint8_t major, std::uint8_t minor)
    : m_sim(sim), m_state(std::make_shared<State>())
{
    m_state->image = PatternedSetupImage(imageSize, major, minor);
    m_state->factory = m_state->image;
    // The handlers capture this copy rather than `this`.
    std::shared_ptr<State> st = m_state;

    m_sim.SetHandler(id::DB_INFO_REQ, [st](RecorderSim& s, const Message&) {
        Bytes payload;
        std::size_t fragment;
        InfoFault fault;
        std::int32_t nack;
        {
            std::lock_guard<std::mutex> lock(st->lock);
            // A held fetch gets no answer now and is only counted.
            if (st->holdInfo) {
                ++st->infoHeld;
                return;
            }
            fragment = st->fragment;
            fault = st->fault;
            // A missing setup right refuses with reason 1, whatever infoNack says.
            nack = st->setupRight ? st->infoNack : 1;
            if (fault == InfoFault::Oversize) {
                payload = PatternedSetupImage(st->oversize, 4, 6);
            } else {
                // The answer is the big-endian CRC of the image followed by the image itself.
                payload = BE32(SimCrc32(st->image.data(), st->image.size()));
                payload.insert(payload.end(), st->image.begin(), st->image.end());
            }
        }
        // A refusal is checked first, so it wins over every fault.
        if (nack > 0) {
            s.SendReason(id::DB48_INFO_NACK, nack);
            return;
        }
        switch (fault) {
        case InfoFault::Silent:
            return;
        case InfoFault::Short:
            s.Send(id::DB_INFO_ACK, Bytes{1, 2, 3}, kLastFragment);
            return;
        // The message is unflagged and carries at most payload.size() - 1 bytes, so it never
        // completes the image. For the default 7004-byte payload at fragment 1460, it sends 1460
        // bytes.
        case InfoFault::Stalls:
            s.Send(id::DB_INFO_ACK,
                   Bytes(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(
                                                                std::min(payload.size() - 1, fragment))));
            return;
        case InfoFault::BadCrc:
            // Only the first CRC byte is flipped; the image bytes stay intact.
            payload[0] ^= 0xFF;
            break;
        case InfoFault::Oversize:
            // The default 70000 bytes go out as 65535 bytes and then a flagged 4465.
            fragment = kMaxFragment;
            break;
        case InfoFault::None:
            break;
        }
        SendInfo(s, payload, fragment);
    });

    m_sim.SetHandler(id::DB_UPDATE_REQ, [st](RecorderSim& s, const Message& m) {
        Update u;
        u.payload = m.payload;
        // The first four bytes must equal, big-endian, the CRC of the rest. A payload shorter than
        // 4 bytes counts as a mismatch.
        u.crcOk = m.payload.size() >= 4 &&
                  GetBE32(m.payload, 0) == SimCrc32(m.payload.data() + 4, m.payload.size() - 4);
        std::int32_t reason = 0;
        Bytes before, after;
        ChangeHook hook;
        {
            std::lock_guard<std::mutex> lock(st->lock);
            // Every update is recorded, including those refused below.
            st->updates.push_back(u);
            // Refusals are checked in this order: setup right (reason 1), then a scripted nack,
            // then a CRC mismatch.
            if (!st->setupRight)
                reason = 1;
            else if (st->updateNack > 0)
                reason = st->updateNack;
            else if (!u.crcOk)
                reason = st->badCrcReason;
            else {
                before = st->image;
                // The stored image drops the 4-byte CRC word, so the next fetch serves it with a
                // freshly computed CRC.
                st->image.assign(m.payload.begin() + 4, m.payload.end());
                after = st->image;
                hook = st->changed;
            }
        }
        if (reason > 0) {
            s.SendReason(id::DB_UPDATE_NACK, reason);
            return;
        }
        // Acknowledging before calling the hook puts the hook's messages after the ack.
        s.Send(id::DB_UPDATE_ACK);
        if (hook)
            hook(s, before, after);
    });

    m_sim.SetHandler(id::DB_INIT_REQ, [st](RecorderSim& s, const Message&) {
        std::int32_t reason = 0;
        Bytes before, after;
        ChangeHook hook;
        {
            std::lock_guard<std::mutex> lock(st->lock);
            // This counts every reset request, including refused ones. Unlike fetch and update, a
            // reset does not check the setup right.
            ++st->inits;
            reason = st->initNack;
            if (reason == 0) {
                before = st->image;
                st->image = st->factory;
                after = st->image;
                hook = st->changed;
            }
        }
        if (reason > 0) {
            s.SendReason(id::DB_INIT_NACK, reason);
            return;
        }
        s.Send(id::DB_INIT_ACK);
        if (hook)
            hook(s, before, after);
    });
}

SimSetup::~SimSetup()
{
    // Empty handlers replace the three registered here.
    for (std::uint16_t msg : {id::DB_INFO_REQ, id::DB_UPDATE_REQ, id::DB_INIT_REQ})
        m_sim.SetHandler(msg, RecorderSim::Handler());
}

void SimSetup::HoldInfo()
{
    std::lock_guard<std::mutex> lock(m_state->lock);
    m_state->holdInfo = true;
}

// One payload is built from the current image and sent once per held fetch. Faults and refusals
// are not applied to these answers.
void SimSetup::ReleaseInfo()
{
    Bytes payload;
    std::size_t held = 0, fragment = 0;
    {
        std::lock_guard<std::mutex> lock(m_state->lock);
        m_state->holdInfo = false;
        held = m_state->infoHeld;
        m_state->infoHeld = 0;
        fragment = m_state->fragment;
        payload = BE32(SimCrc32(m_state->image.data(), m_state->image.size()));
        payload.insert(payload.end(), m_state->image.begin(), m_state->image.end());
    }
    for (std::size_t i = 0; i < held; ++i)
        SendInfo(m_sim, payload, fragment);
}

std::size_t SimSetup::FetchesHeld() const
{
    std::lock_guard<std::mutex> lock(m_state->lock);
    return m_state->infoHeld;
}

Bytes SimSetup::Image() const
{
    std::lock_guard<std::mutex> lock(m_state->lock);
    return m_state->image;
}

void SimSetup::SetImage(const Bytes& image)
{
    std::lock_guard<std::mutex> lock(m_state->lock);
    m_state->image = image;
}

// Offsets past the end are ignored, so a multi-byte write straddling the end keeps only its
// in-range bytes.
void SimSetup::SetByte(std::size_t offset, std::uint8_t value)
{
    std::lock_guard<std::mutex> lock(m_state->lock);
    if (offset < m_state->image.size())
        m_state->image[offset] = value;
}

// Big-endian: 0x1234 puts 0x12 at `offset` and 0x34 at `offset + 1`. Each byte takes the lock
// separately.
void SimSetup::SetBE16(std::size_t offset, std::uint16_t value)
{
    SetByte(offset, static_cast<std::uint8_t>(value >> 8));
    SetByte(offset + 1, static_cast<std::uint8_t>(value));
}

void SimSetup::SetBE32(std::size_t offset, std::uint32_t value)
{
    SetBE16(offset, static_cast<std::uint16_t>(value >> 16));
    SetBE16(offset + 2, static_cast<std::uint16_t>(value));
}

// Shorter text is padded with zero bytes up to `width`; longer text is cut to `width`.
void SimSetup::SetText(std::size_t offset, std::size_t width, const std::string& text)
{
    for (std::size_t i = 0; i < width; ++i)
        SetByte(offset + i, i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0);
}

void SimSetup::SetFactory()
{
    std::lock_guard<std::mutex> lock(m_state->lock);
    m_state->factory = m_state->image;
}

void SimSetup::OnImageChanged(ChangeHook hook)
{
    std::lock_guard<std::mutex> lock(m_state->lock);
    m_state->changed = std::move(hook);
}

// A size of 0 is stored as given; SendInfo clamps it to 1 when sending.
void SimSetup::SetFragmentSize(std::size_t size)
{
    std::lock_guard<std::mutex> lock(m_state->lock);
    m_state->fragment = size;
}

void SimSetup::SetInfoFault(InfoFault fault, std::size_t oversize)
{
    std::lock_guard<std::mutex> lock(m_state->lock);
    m_state->fault = fault;
    m_state->oversize = oversize;
}

void SimSetup::SetInfoNack(std::int32_t reason)
{
    std::lock_guard<std::mutex> lock(m_state->lock);
    m_state->infoNack = reason;
}

void SimSetup::SetUpdateNack(std::int32_t reason)
{
    std::lock_guard<std::mutex> lock(m_state->lock);
    m_state->updateNack = reason;
}

void SimSetup::SetInitNack(std::int32_t reason)
{
    std::lock_guard<std::mutex> lock(m_state->lock);
    m_state->initNack = reason;
}

void SimSetup::SetSetupRight(bool granted)
{
    std::lock_guard<std::mutex> lock(m_state->lock);
    m_state->setupRight = granted;
}

void SimSetup::SetBadCrcReason(std::int32_t reason)
{
    std::lock_guard<std::mutex> lock(m_state->lock);
    m_state->badCrcReason = reason;
}

std::vector<SimSetup::Update> SimSetup::Updates() const
{
    std::lock_guard<std::mutex> lock(m_state->lock);
    return m_state->updates;
}

std::size_t SimSetup::InitRequests() const
{
    std::lock_guard<std::mutex> lock(m_state->lock);
    return m_state->inits;
}

} // namespace k5sim
