// The download ends a run kept in the settings store for the next run's
// window, as read back from the settings file (which anything may have
// written): whatever the value holds, at most the newest few ends come out,
// none empty, none longer than its bound, none holding a line break or
// another control character, and reading them again gives them back.
//
// Input: the value's bytes.
#include "FuzzSupport.h"

#include "app/ClientDlgUntoldEnds.h"

#include <QString>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view stored(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> ends = UntoldDownloadEndLines(stored);
    K5_FUZZ_CHECK(ends.size() <= kUntoldEndsKept);
    std::string again;
    for (const std::string& end : ends) {
        K5_FUZZ_CHECK(!end.empty());
        const QString text = QString::fromLocal8Bit(end.data(), static_cast<qsizetype>(end.size()));
        K5_FUZZ_CHECK(text.size() <= kUntoldEndChars);
        for (const QChar c : text)
            K5_FUZZ_CHECK(c.category() != QChar::Other_Control);
        again += end + '\n';
    }
    K5_FUZZ_CHECK(UntoldDownloadEndLines(again) == ends);
    return 0;
}
