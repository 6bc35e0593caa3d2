// The log and status answers as the recorder might send them: the log
// parser, every list over the parsed table with its buttons and
// re-selection, the setup-change decoders and unpackers, and the status
// reader with its rows. All in memory.
//
// The answer's own record size decides how many records a few kilobytes
// hold: a size of 1 makes every byte a record, up to the parser's limit of
// 2500. The parser meets them all; the lists and decoders meet the newest
// few dozen (the rows a list shows first), since every further record takes
// the paths the first ones took and would only multiply what an input
// costs. One list an input, picked by the input as the decoders' sub-kinds
// are, so that every list meets every table across inputs.
#include "search/LogDetail.h"
#include "search/RemoteLog.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<RemoteLogRecord> parsed;
    if (ParseRemoteLog(data, size, parsed) == LogParse::Ok) {
        if (parsed.size() > kLogRecordLimit)
            __builtin_trap();
        constexpr std::size_t kWorked = 48;
        const std::vector<RemoteLogRecord> table(
            parsed.end() - static_cast<std::ptrdiff_t>(std::min(parsed.size(), kWorked)), parsed.end());
        LogViewContext ctx;
        ctx.connected = true;
        ctx.archiveSupport = size & 1;
        ctx.userIndex = static_cast<int>(size % 3);
        ctx.dateFormat = static_cast<int>(size % 4);
        ctx.spaced = [](int id) { return " " + std::to_string(id); };
        {
            CLogListModel m(static_cast<LogList>((size + parsed.size()) % 7));
            m.Build(table, ctx);
            for (std::size_t row = 0; row < m.Rows().size(); ++row) {
                for (const std::string& cell : m.Rows()[row].cells) {
                    if (cell.size() > 160)
                        __builtin_trap();
                }
                m.Select(static_cast<int>(row), table, false);
                (void)m.DetailTarget(table);
            }
            if (!table.empty())
                (void)m.RowOfNumber(table, static_cast<int>(table.back().number));
        }
        LogDetailContext dctx;
        dctx.connected = size & 2;
        dctx.subProductMajor = static_cast<int>(size % 8);
        dctx.helloFlag2Bit0 = size & 4;
        dctx.subProduct6 = size & 8;
        dctx.spaced = ctx.spaced;
        dctx.plain = [](int id) { return std::to_string(id); };
        // The viewer decodes a record under the one sub-kind its row names;
        // here the record's number picks it, so that every decoder meets
        // every kind of record across inputs without seven decodes of each.
        static constexpr int kSubKinds[] = {4, 9, 13, 14, 16, 17, 18};
        for (const RemoteLogRecord& r : table) {
            (void)DecodeSetupChange(r, kSubKinds[r.number % std::size(kSubKinds)], dctx);
            // Likewise one of the two layouts of each unpacker.
            const bool second = (r.number >> 3) & 1;
            (void)UnpackRegion(r, second ? 124 : 93);
            (void)UnpackSchedule(r, second ? 120 : 88);
            if (RegionChannel(r) < 0 || RegionChannel(r) > 15)
                __builtin_trap();
        }
    }
    StatusInfoRecord status;
    if (ReadStatusRecord(data, size, status))
        (void)StatusRows(status, 16, [](int id) { return std::to_string(id); });
    return 0;
}
