// What the looks at the ends of the download folders' sets found, kept from
// one run to the next in a small file beside the settings file: a set whose
// three files keep their sizes and stamps is not looked at again, and one
// found damaged is listed as damaged from the first read of the next run.
// Each folder the client reads (the Download folder of each Location, the
// folder of read-only media) keeps its own sets, so that what is found of
// one never throws away what was found of another; the folders kept last
// stay, as many as the bounds on folders, sets and bytes hold.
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
#include <vector>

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

// Every folder the file keeps, the one kept last first.
struct LocalEndsFolders
{
    std::vector<LocalEndsStore> folders;

    bool operator==(const LocalEndsFolders&) const = default;
};

// More folders and sets than an operator's folders hold (more than a
// folder's scan ever keeps), and the bytes a store is read within: long
// names make the sets of the bound take more, and what is written is cut to
// fit.
inline constexpr std::size_t kLocalEndsStoreMaxFolders = 8;
inline constexpr std::size_t kLocalEndsStoreMaxSets = 200000; // of all folders together
inline constexpr std::size_t kLocalEndsStoreMaxBytes = 64u << 20;
inline constexpr std::size_t kLocalEndsNameMax = 1024;
inline constexpr std::size_t kLocalEndsFolderMax = 4096;

// The folders of `text`; false (and `store` empty) when it does not read
// whole: a wrong first line, a line out of its form or bounds, a folder or a
// name of one folder twice, or a check line that does not match the text.
// A store of one folder, as the client kept it before it kept several,
// reads as that folder.
bool ParseLocalEndsFolders(std::string_view text, LocalEndsFolders& store);
// The text of a store, which reads back: at most kLocalEndsStoreMaxFolders
// folders, kLocalEndsStoreMaxSets sets and kLocalEndsStoreMaxBytes bytes.
// Folders that cannot be kept (empty, too long, holding a tab or a line
// break) are left out, as are sets whose names cannot. Where a bound is met
// the folders kept longest ago go first (the last ones), and of the folder
// it cuts, the sets whose files changed longest ago.
std::string FormatLocalEndsFolders(const LocalEndsFolders& store);
// Puts `store` first, in place of what was kept of its folder; the other
// folders follow as before, those the bounds no longer hold left out.
void PutLocalEndsFolder(LocalEndsFolders& folders, LocalEndsStore store);

// Where the store is kept: empty keeps nothing (the tests' and tools' own
// runs unless they ask for one). Any thread.
void SetLocalEndsStoreFile(const std::string& file);
std::string LocalEndsStoreFile();
// The store's place beside a settings file.
std::string LocalEndsStoreBeside(const std::string& settingsFile);
// What is kept of `folder`; empty when nothing is kept of it, or the store
// cannot be read or is damaged.
LocalEndsStore ReadLocalEndsStore(const std::string& folder);
// Keeps `store` for its folder beside the other folders the kept store
// holds now (none when it is damaged), and replaces the kept store at once.
// False when it could not.
bool KeepLocalEndsStore(const LocalEndsStore& store);
