// What the looks at the download folders' sets found, as read back from the
// store beside the settings file (which anything may have written): a store
// either reads whole or not at all, what reads whole stays within its
// bounds, writing what was read and reading it again gives it back, and one
// byte changed anywhere makes it damaged.
//
// Input: the store's bytes. Each input is read twice: as it stands, and as
// the text before a check line worked out here, so that what a store edited
// or damaged under a matching check holds reaches the reading of its lines
// (the check line alone turns away all but the rarest of inputs).
#include "FuzzSupport.h"

#include "local/LocalEndsStore.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <string_view>
#include <vector>
#include <zlib.h>

namespace {

// The lines of each folder's part of a store of the current form, a
// folder's set lines in name order: the text a store that reads whole is
// written back as, but for the order of its sets.
std::vector<std::vector<std::string_view>> Sections(std::string_view text)
{
    std::vector<std::vector<std::string_view>> sections;
    text = text.substr(0, text.rfind("check "));
    text.remove_prefix(std::min(text.size(), text.find('\n') + 1));
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.substr(0, 7) == "folder\t" && std::count(line.begin(), line.end(), '\t') == 1)
            sections.push_back({line});
        else if (!sections.empty())
            sections.back().push_back(line);
    }
    for (auto& lines : sections)
        std::sort(lines.begin() + 1, lines.end());
    return sections;
}

void ReadStore(std::string_view stored)
{
    LocalEndsFolders store;
    if (!ParseLocalEndsFolders(stored, store)) {
        K5_FUZZ_CHECK(store == LocalEndsFolders());
        return;
    }
    K5_FUZZ_CHECK(store.folders.size() <= kLocalEndsStoreMaxFolders);
    std::size_t sets = 0;
    std::set<std::string> folders;
    for (const LocalEndsStore& folder : store.folders) {
        K5_FUZZ_CHECK(!folder.folder.empty() && folder.folder.size() <= kLocalEndsFolderMax);
        K5_FUZZ_CHECK(folder.folder.find_first_of("\t\r\n") == std::string::npos);
        K5_FUZZ_CHECK(folders.insert(folder.folder).second);
        for (const auto& [name, record] : folder.sets) {
            K5_FUZZ_CHECK(!name.empty() && name.size() <= kLocalEndsNameMax);
            K5_FUZZ_CHECK(name.find_first_of("\t\r\n") == std::string::npos);
        }
        sets += folder.sets.size();
    }
    K5_FUZZ_CHECK(sets <= kLocalEndsStoreMaxSets);
    const std::string written = FormatLocalEndsFolders(store);
    K5_FUZZ_CHECK(written.size() <= kLocalEndsStoreMaxBytes);
    LocalEndsFolders again;
    K5_FUZZ_CHECK(ParseLocalEndsFolders(written, again) && again == store);
    // One text per value: a store of the current form is written back line
    // for line (its sets in name order).
    if (stored.substr(0, 9) == "k5ends 2\n")
        K5_FUZZ_CHECK(Sections(stored) == Sections(written));
    // A folder put first stays within the bounds and reads back.
    if (!store.folders.empty()) {
        LocalEndsFolders put = store;
        PutLocalEndsFolder(put, store.folders.back());
        K5_FUZZ_CHECK(put.folders.front() == store.folders.back());
        K5_FUZZ_CHECK(ParseLocalEndsFolders(FormatLocalEndsFolders(put), again) && again == put);
    }
    // One byte changed anywhere is a damaged store.
    std::string changed(stored);
    changed[stored.size() / 2] = static_cast<char>(changed[stored.size() / 2] ^ 0x01);
    LocalEndsFolders damaged;
    K5_FUZZ_CHECK(!ParseLocalEndsFolders(changed, damaged) && damaged == LocalEndsFolders());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    ReadStore(input);
    // The input as the text before the check line, ended by a line break.
    std::string checked(input);
    if (checked.empty() || checked.back() != '\n')
        checked += '\n';
    char line[24];
    std::snprintf(line, sizeof line, "check %08lx\n",
                  crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(checked.data()),
                        static_cast<uInt>(checked.size())));
    checked += line;
    ReadStore(checked);
    return 0;
}
