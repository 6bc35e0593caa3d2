/*
 * Builds the connection-log viewer's row texts: the kind's string id from its type and subtype
 * bits, a zero-padded row number, a wall-clock time and bounded cell copies of fixed-width record
 * fields.
 */
#include "local/LocalLogModel.h"

#include "local/ResIds.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <optional>

int ConnectLogKindStringId(std::uint32_t type, std::uint32_t subtype)
{
    static const int kIds[4][5] = {
        {5360, 5361, 0, 0, 0},
        {IDS_LOCAL_LOG_LOGIN, IDS_LOCAL_LOG_DISCONNECTED, IDS_LOCAL_LOG_CONNECT_FAILED, IDS_LOCAL_LOG_REBOOT,
         IDS_LOCAL_LOG_DOWNLOAD_CUT},
        {5365, 5366, 0, 0, 0},
        {5004, 5368, 0, 0, 0},
    };
    for (int bit = 0; bit < 4; ++bit) {
        // Only the lowest set type bit among 0-3 decides. Example: type 0b0110 with subtype 0b100
        // gives row 1, column 2, IDS_LOCAL_LOG_CONNECT_FAILED; type 0b0100 with that subtype hits
        // a 0 entry and returns 0.
        if ((type & (1u << bit)) == 0)
            continue;
        for (int sub = 0; sub < 5; ++sub) {
            if ((subtype & (1u << sub)) != 0 && kIds[bit][sub] != 0)
                return kIds[bit][sub];
            if ((subtype & (1u << sub)) != 0)
                return 0;
        }
        return 0;
    }
    return 0;
}

std::string LogRowNumber(int k)
{
    char buf[16];
    return std::string(buf, PutLogDigits(buf, k < 0 ? 0 : k, 4));
}

std::string ConnectLogTimeText(std::uint32_t time, std::uint32_t zone, int dateFormat, StandardTimeReader& reader)
{
    const std::int32_t signedTime = static_cast<std::int32_t>(time);
    // The stamp is read as signed, so one with the top bit set counts as 0.
    const std::int64_t stamped = signedTime < 0 ? 0 : signedTime;
    const std::optional<long> writer = ConnectLogWriterOffset(zone);
    const std::int64_t wall = writer ? reader.Wall(stamped, *writer) : reader.Wall(stamped);
    // The list shows 1970 to 2038, as the stamps go.
    const std::int64_t shown = std::clamp<std::int64_t>(wall, 0, INT32_MAX);
    return FormatLogTime(static_cast<std::uint32_t>(shown), dateFormat);
}

std::string LogCellText(const char* field, std::size_t width)
{
    std::string cell;
    AssignLogCellText(cell, field, width);
    return cell;
}

void AssignLogCellText(std::string& cell, const char* field, std::size_t width)
{
    std::size_t n = 0;
    // The field may lack a terminator, so at most `width` bytes are read.
    while (n < width && field[n] != 0)
        ++n;
    // Cells hold 128 bytes with their terminator.
    cell.assign(field, std::min<std::size_t>(n, 127));
}
