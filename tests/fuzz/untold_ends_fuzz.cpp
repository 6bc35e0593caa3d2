// What a run kept in the settings store for the next start, as read back
// from the settings file (which anything may have written): the value of the
// one store (ends and a count of log records) and the ends value of the
// store before it, still read once. Whatever a value holds, at most the
// newest few ends come out, none empty, none longer than its bound, none
// holding a line break or another control character, the count is never
// negative, and writing what was read and reading it again gives it back.
//
// Input: the value's bytes.
#include "FuzzSupport.h"

#include "app/ClientDlgUntoldEnds.h"

#include <QString>

namespace {

void CheckEnds(const std::vector<std::string>& ends)
{
    K5_FUZZ_CHECK(ends.size() <= kUntoldEndsKept);
    for (const std::string& end : ends) {
        K5_FUZZ_CHECK(!end.empty());
        const QString text = QString::fromLocal8Bit(end.data(), static_cast<qsizetype>(end.size()));
        K5_FUZZ_CHECK(text.size() <= kUntoldEndChars);
        for (const QChar c : text)
            K5_FUZZ_CHECK(c.category() != QChar::Other_Control);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view stored(reinterpret_cast<const char*>(data), size);

    const std::vector<std::string> ends = UntoldDownloadEndLines(stored);
    CheckEnds(ends);
    std::string again;
    for (const std::string& end : ends)
        again += end + '\n';
    K5_FUZZ_CHECK(UntoldDownloadEndLines(again) == ends);

    const UntoldAtStart untold = ParseUntoldAtStart(stored);
    CheckEnds(untold.ends);
    K5_FUZZ_CHECK(untold.lostLogRecords >= 0);
    K5_FUZZ_CHECK(ParseUntoldAtStart(FormatUntoldAtStart(untold)) == untold);
    // Ends added to what was read stay within the same bounds.
    UntoldAtStart grown = untold;
    AddUntoldEnds(grown, ends);
    CheckEnds(grown.ends);
    K5_FUZZ_CHECK(ParseUntoldAtStart(FormatUntoldAtStart(grown)) == grown);
    return 0;
}
