// What the looks at the ends of the download folder's sets found, kept from
// one run to the next in a small file beside the settings file: a set whose
// three files keep their sizes and stamps is not looked at again, and one
// found damaged is listed as damaged from the first read of the next run.
// The file is outside bytes (anything may have written it): it is read
// within bounds, a file that does not read whole is ignored (and written
// anew by the next look), and it is replaced at once, never written in part.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

// One file of a set as the store keys it; `found` false for a file missing.
struct LocalEndsFileKey
{
    bool found = false;
    std::uint64_t size = 0;
    std::uint64_t inode = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;

    bool operator==(const LocalEndsFileKey&) const = default;
};

// A set's verdict under the keys of its .idx, .vih and .vid (in that order).
struct LocalEndsRecord
{
    std::array<LocalEndsFileKey, 3> files{};
    bool whole = false; // both ends as the writer's close leaves them

    bool operator==(const LocalEndsRecord&) const = default;
};

// The sets of one folder, by the name of the file the scan found them by.
struct LocalEndsStore
{
    std::string folder;
    std::map<std::string, LocalEndsRecord> sets;

    bool operator==(const LocalEndsStore&) const = default;
};

// More than a folder's scan ever keeps, and the bytes such a store takes.
inline constexpr std::size_t kLocalEndsStoreMaxSets = 200000;
inline constexpr std::size_t kLocalEndsStoreMaxBytes = 64u << 20;
inline constexpr std::size_t kLocalEndsNameMax = 1024;
inline constexpr std::size_t kLocalEndsFolderMax = 4096;

// The store of `text`; false (and `store` empty) when it does not read whole:
// a wrong first line, a line out of its form or bounds, a name twice, or a
// check line that does not match the text.
bool ParseLocalEndsStore(std::string_view text, LocalEndsStore& store);
// The text of a store. Sets whose names cannot be kept (empty, too long,
// holding a tab or a line break) are left out, as is a folder that cannot
// be kept (no set then); at most kLocalEndsStoreMaxSets sets.
std::string FormatLocalEndsStore(const LocalEndsStore& store);

// Where the store is kept: empty keeps nothing (the tests' and tools' own
// runs unless they ask for one). Any thread.
void SetLocalEndsStoreFile(const std::string& file);
std::string LocalEndsStoreFile();
// The store's place beside a settings file.
std::string LocalEndsStoreBeside(const std::string& settingsFile);
// The store kept now; empty when none is kept, it cannot be read, or it is
// damaged.
LocalEndsStore ReadLocalEndsStore();
// Replaces the kept store with `text` at once. False when it could not.
bool WriteLocalEndsStore(const std::string& text);
