/*
 * Turns the recorder's search answers into owned objects. The record decoders and encoders convert
 * big-endian wire records to and from host structs. SearchAnswerKindOf and SearchAnswerMessage map
 * a message id to an answer kind, and a kind to the window message that announces it.
 * CSearchAnswerAssembler keeps one Part per kind: Add appends fragments until the last one, then
 * decodes the joined bytes by kind into a SearchAnswer handed to the caller, and empties that Part
 * for the next answer.
 */
#include "net/SearchAnswers.h"

#include "net/NetMessages.h"
#include "net/Wire.h"

#include <cstring>

std::vector<YearRecord> DecodeYearRecords(const std::uint8_t* data, std::size_t size)
{
    std::vector<YearRecord> out;
    if (data == nullptr)
        return out;
    // Only whole records are read: 800 bytes give n = 2 (752 bytes), and the 48 trailing bytes are
    // ignored.
    const std::size_t n = size / kYearRecordBytes;
    out.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* p = data + i * kYearRecordBytes;
        out[i].year = ReadBE32(p);
        // The 372 flag bytes start at offset 4, so 4 + 372 fills the 376-byte record exactly.
        std::memcpy(out[i].dayFlags.data(), p + 4, out[i].dayFlags.size());
    }
    return out;
}

std::vector<DayIntervalRecord> DecodeDayRecords(const std::uint8_t* data, std::size_t size)
{
    std::vector<DayIntervalRecord> out;
    if (data == nullptr)
        return out;
    const std::size_t n = size / kDayRecordBytes;
    out.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* p = data + i * kDayRecordBytes;
        // Only offsets 0, 4, 16 and 20 are read; bytes 5 to 15 of each record are skipped.
        out[i].channelMask = ReadBE32(p);
        out[i].eventKinds = p[4];
        out[i].startTime = ReadBE32(p + 16);
        out[i].endTime = ReadBE32(p + 20);
    }
    return out;
}

std::vector<std::uint8_t> EncodeYearRecord(const YearRecord& record)
{
    // The buffer starts zeroed, so the bytes the struct has no field for go out as zero.
    std::vector<std::uint8_t> out(kYearRecordBytes, 0);
    WriteBE32(out.data(), record.year);
    std::memcpy(out.data() + 4, record.dayFlags.data(), record.dayFlags.size());
    return out;
}

std::vector<std::uint8_t> EncodeDayRecord(const DayIntervalRecord& record)
{
    std::vector<std::uint8_t> out(kDayRecordBytes, 0);
    WriteBE32(out.data(), record.channelMask);
    out[4] = record.eventKinds;
    WriteBE32(out.data() + 16, record.startTime);
    WriteBE32(out.data() + 20, record.endTime);
    return out;
}

// `kind` is written only when true is returned; on false it keeps whatever the caller had.
bool SearchAnswerKindOf(std::uint16_t msgId, SearchAnswerKind& kind)
{
    switch (msgId) {
    case PLAY_INFO_MONTH_ACK:
        kind = SearchAnswerKind::PlayMonth;
        return true;
    case TRANS_INFO_MONTH_ACK:
        kind = SearchAnswerKind::TransMonth;
        return true;
    case PLAY_INFO_DAY_ACK:
        kind = SearchAnswerKind::PlayDay;
        return true;
    case TRANS_INFO_DAY_ACK:
        kind = SearchAnswerKind::TransDay;
        return true;
    case EVENT_INFO_ACK:
        kind = SearchAnswerKind::Event;
        return true;
    case LOG_INFO_ACK:
        kind = SearchAnswerKind::Log;
        return true;
    case SYSTEM_INFO_ACK:
        kind = SearchAnswerKind::System;
        return true;
    case STATUS_INFO_ACK:
        kind = SearchAnswerKind::Status;
        return true;
    default:
        return false;
    }
}

unsigned SearchAnswerMessage(SearchAnswerKind kind)
{
    switch (kind) {
    case SearchAnswerKind::PlayMonth:
        return WM_PLAY_INFO_MONTH_ACK;
    case SearchAnswerKind::TransMonth:
        return WM_TRANS_INFO_MONTH_ACK;
    case SearchAnswerKind::PlayDay:
        return WM_PLAY_INFO_DAY_ACK;
    case SearchAnswerKind::TransDay:
        return WM_TRANS_INFO_DAY_ACK;
    case SearchAnswerKind::Event:
        return WM_EVENT_INFO_ACK;
    case SearchAnswerKind::Log:
        return WM_LOG_INFO_ACK;
    case SearchAnswerKind::System:
        return WM_SYSTEM_INFO_ACK;
    case SearchAnswerKind::Status:
        return WM_STATUS_INFO_ACK;
    }
    // Reached only for a value outside the listed enumerators.
    return 0;
}

CSearchAnswerAssembler::Step CSearchAnswerAssembler::Add(SearchAnswerKind kind, const std::uint8_t* data,
                                                         std::size_t size, bool last,
                                                         std::unique_ptr<SearchAnswer>& out)
{
    // A kind with no Part is refused without touching any other answer.
    const std::size_t k = static_cast<std::size_t>(kind);
    if (k >= m_parts.size())
        return Step::Dropped;
    Part& part = m_parts[k];
    // A dropped or cut answer still runs to its last fragment, but its further bytes are thrown
    // away.
    if (!part.dropped && !part.cut) {
        // The test is written as limit minus held, which cannot underflow because held bytes never
        // pass the limit. For example, with 2,399,990 bytes held and a 24-byte event fragment,
        // only 10 bytes are kept.
        if (size > kSearchAnswerLimit - part.bytes.size() && kind == SearchAnswerKind::Event) {
            // An event list is still of use cut: its first records are kept
            // (the limit holds whole records) and the rest is drained.
            if (data != nullptr)
                part.bytes.insert(part.bytes.end(), data, data + (kSearchAnswerLimit - part.bytes.size()));
            part.cut = true;
        } else if (size > kSearchAnswerLimit - part.bytes.size()) {
            part.dropped = true;
            // Swapping with an empty vector frees the memory as well as emptying it.
            std::vector<std::uint8_t>().swap(part.bytes);
        } else if (size > 0 && data != nullptr) {
            part.bytes.insert(part.bytes.end(), data, data + size);
        }
    }
    if (!last)
        return Step::Partial;
    // A dropped answer yields nothing, and its Part is reset so the next fragment begins a new
    // answer.
    if (part.dropped) {
        part = Part();
        return Step::Dropped;
    }
    auto answer = std::make_unique<SearchAnswer>();
    answer->kind = kind;
    // Tells the reader that `days` holds only the first records of a longer event list.
    answer->cut = part.cut;
    switch (kind) {
    case SearchAnswerKind::PlayMonth:
    case SearchAnswerKind::TransMonth:
        answer->years = DecodeYearRecords(part.bytes.data(), part.bytes.size());
        break;
    case SearchAnswerKind::PlayDay:
    case SearchAnswerKind::TransDay:
    case SearchAnswerKind::Event:
        answer->days = DecodeDayRecords(part.bytes.data(), part.bytes.size());
        break;
    default:
        // Log, system and status bytes are moved out undecoded; the Part is reset right after.
        answer->raw = std::move(part.bytes);
        break;
    }
    part = Part();
    out = std::move(answer);
    return Step::Complete;
}

void CSearchAnswerAssembler::Reset()
{
    for (Part& p : m_parts)
        p = Part();
}

// This is 0 for a kind with no Part and for a dropped answer, whose bytes were released.
std::size_t CSearchAnswerAssembler::Pending(SearchAnswerKind kind) const
{
    const std::size_t k = static_cast<std::size_t>(kind);
    return k < m_parts.size() ? m_parts[k].bytes.size() : 0;
}
