// Small builders the local tests share: times, event runs and byte images.
#pragma once

#include "local/LocalFileSource.h"
#include "local/LocalRecords.h"
#include "net/Wire.h"
#include "streams/LocalSetBuilder.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <random>
#include <string>
#include <vector>

// The seed of rows drawn at random: the environment's `var` repeats one,
// else a new one; printed either way.
inline std::uint64_t RowSeed(const char* var)
{
    std::uint64_t seed = std::random_device{}();
    if (const char* fixed = std::getenv(var))
        seed = std::strtoull(fixed, nullptr, 10);
    std::printf("seed %llu (%s)\n", static_cast<unsigned long long>(seed), var);
    return seed;
}

// A cut end as a failing test prints it.
inline void PrintTo(const LocalPlayCut& cut, std::ostream* os)
{
    static const char* const then[] = {"stands", "plays from", "nothing after"};
    *os << "{" << cut.set << " to " << cut.reach << ", " << then[static_cast<int>(cut.then)];
    if (cut.then == LocalPlayCut::Then::PlaysFrom)
        *os << " " << cut.from;
    *os << "}";
}

// Recorder seconds of a calendar time (no zone).
inline std::uint32_t At(int y, int mo, int d, int h = 0, int mi = 0)
{
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    return static_cast<std::uint32_t>(timegm(&tm));
}

// One three-second run of channel 1 per kind, ten seconds apart, each its own segment.
inline std::vector<k5streams::LocalFrameSpec> Events(std::uint32_t start,
                                                     const std::vector<std::uint8_t>& kinds)
{
    std::vector<k5streams::LocalFrameSpec> out;
    std::uint32_t segment = 1;
    for (std::uint8_t kind : kinds) {
        auto run = k5streams::MakeLocalRun(start, 3, 0x1, 1, 0, segment++);
        for (auto& f : run)
            f.eventKind = kind;
        out.insert(out.end(), run.begin(), run.end());
        start += 10;
    }
    return out;
}

inline std::vector<std::uint8_t> LE(std::uint32_t v)
{
    std::vector<std::uint8_t> b(4);
    WriteLE32(b.data(), v);
    return b;
}

// A folder's files held in memory, counting the opens of each extension
// (".idx", ".vih", ".vid").
class CountingFiles : public CLocalMemoryFiles
{
public:
    // Copies the regular files directly in `folder`.
    void Load(const std::string& folder)
    {
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            if (!entry.is_regular_file())
                continue;
            std::ifstream in(entry.path(), std::ios::binary);
            File(entry.path().string()).assign(std::istreambuf_iterator<char>(in), {});
        }
    }
    std::unique_ptr<ILocalReadable> Open(const std::string& path) override
    {
        {
            std::lock_guard lock(countLock);
            ++opens[std::filesystem::path(path).extension().string()];
        }
        return CLocalMemoryFiles::Open(path);
    }
    std::map<std::string, int> opens;

protected:
    // The folder's workers (its read, the truth look, the ends look) open
    // files at once.
    std::mutex countLock;
};

// Counts the opens of each set's files by the set's name.
class OpensByName : public CountingFiles
{
public:
    std::unique_ptr<ILocalReadable> Open(const std::string& path) override
    {
        {
            std::lock_guard lock(countLock);
            ++byName[std::filesystem::path(path).stem().string()];
        }
        return CountingFiles::Open(path);
    }
    // The opens of the files of the set `name` so far, while workers may
    // still open others.
    int OpensOf(const std::string& name)
    {
        std::lock_guard lock(countLock);
        return byName[name];
    }
    void ClearCounts()
    {
        std::lock_guard lock(countLock);
        byName.clear();
    }
    std::map<std::string, int> byName;
};

// A power cut's damage to a set held in `files` (.idx, .vih, .vid paths):
// its .vid zeros from the frame of record `record` (0 the first) on, the
// files' sizes and its index as written.
inline void ZeroPicturesFrom(CLocalMemoryFiles& held, const std::array<std::string, 3>& files,
                             std::size_t record)
{
    const std::string& vih = held.File(files[1]);
    const std::uint32_t at =
        ReadLE32(reinterpret_cast<const std::uint8_t*>(vih.data()) + 64 + 192 * record + 44);
    std::string& vid = held.File(files[2]);
    std::fill(vid.begin() + at, vid.end(), '\0');
}

// How a folder's files came by their stamps: the writer's own order (the
// .idx closed last), the .idx written first, all three in one second, all
// in the future (a PC clock set wrong), every other set's .idx first (sets
// that came by different ways), and copies of the whole folder that keep
// the stamps (`cp -a`) or take the copy's time (`cp -r`).
enum class StampOrder
{
    IdxLast,
    IdxFirst,
    OneSecond,
    Future,
    Mixed,
    CopyA,
    CopyR,
};

inline const char* StampOrderName(StampOrder order)
{
    switch (order) {
    case StampOrder::IdxLast:
        return "the .idx written last";
    case StampOrder::IdxFirst:
        return "the .idx written first";
    case StampOrder::OneSecond:
        return "all in one second";
    case StampOrder::Future:
        return "in the future";
    case StampOrder::Mixed:
        return "every other .idx written first";
    case StampOrder::CopyA:
        return "cp -a";
    case StampOrder::CopyR:
        return "cp -r";
    }
    return "";
}

// A folder of sets as a power cut leaves them, held in memory: nine sets of
// twenty seconds a minute apart from `start`, "?_w" whole, "?_h" with the
// tail of its .vih zeroed and "?_d" with the tail of its .vid zeroed (the
// last five seconds lost), every file stamped one old time, as the writer's
// own order (the .idx closed last), a `cp -a` copy or a restore leave them:
// no stamp gives reason to look at a set's ends.
struct PowerCutFolder
{
    static constexpr std::int64_t kOldTime = 1000000000000;
    std::string dir;
    OpensByName files;
    std::vector<std::string> damaged;             // by name
    std::map<std::string, std::uint32_t> reached; // the last time whose frame is whole
    std::map<std::string, std::uint32_t> first;   // each set's first time

    // Writes the sets into `folder` (made when missing) and holds them, in
    // `into` when given (one source holding several folders), else in `files`.
    // `newestFirst`: the names sort the other way than the times (the first
    // name is the latest set).
    bool Make(const std::string& folder, std::uint32_t start, OpensByName* into = nullptr,
              bool newestFirst = false)
    {
        OpensByName& held = into != nullptr ? *into : files;
        dir = folder;
        std::filesystem::create_directories(dir);
        const char* names[] = {"a_w", "b_h", "c_d", "d_h", "e_w", "f_d", "g_d", "h_h", "i_d"};
        for (std::size_t i = 0; i < std::size(names); ++i) {
            k5streams::LocalSetOptions o;
            o.folder = dir;
            o.name = names[i];
            const std::size_t place = newestFirst ? std::size(names) - 1 - i : i;
            first[names[i]] = start + static_cast<std::uint32_t>(place) * 60;
            if (k5streams::WriteLocalSets(o, k5streams::MakeLocalRun(first[names[i]], 20, 0x1, 1, 0, 1))
                    .size() != 1)
                return false;
        }
        held.Load(dir);
        auto le32 = [](const std::string& b, std::size_t at) {
            return ReadLE32(reinterpret_cast<const std::uint8_t*>(b.data()) + at);
        };
        for (const char* name : names) {
            const std::string base = dir + "/" + name;
            const char kind = name[2];
            if (kind != 'w') {
                std::string& vih = held.File(base + ".vih");
                std::string& vid = held.File(base + ".vid");
                const std::size_t records = (vih.size() - 128) / 192;
                const std::size_t lost = records - 5;
                reached[name] = le32(vih, 64 + 192 * (lost - 1) + 24);
                if (kind == 'h')
                    std::fill(vih.begin() + static_cast<std::ptrdiff_t>(64 + 192 * lost), vih.end(), '\0');
                else
                    std::fill(vid.begin() + le32(vih, 64 + 192 * lost + 44), vid.end(), '\0');
                damaged.push_back(name);
            }
            for (const char* ext : {".idx", ".vih", ".vid"})
                held.SetModified(base + ext, kOldTime);
        }
        return true;
    }

    // Stamps the held files as `order` leaves them. The files on disk stay
    // as written, whole: a good copy to put back.
    void Stamp(StampOrder order)
    {
        constexpr std::int64_t kSecond = 1000000000;
        const std::int64_t base = order == StampOrder::Future ? kFutureTime : kOldTime;
        // A copy writes every file again (a new change time), in the order
        // of the folder's listing; `cp -a` then gives each its old time
        // back, `cp -r` leaves the time of its copy.
        std::int64_t copied = kCopyTime;
        bool idxFirst = order == StampOrder::IdxFirst;
        std::int64_t t = base;
        for (const auto& entry : first) {
            const std::string stem = dir + "/" + entry.first;
            if (order == StampOrder::CopyA || order == StampOrder::CopyR)
                for (const char* ext : {".idx", ".vid", ".vih"}) {
                    std::string bytes = files.File(stem + ext);
                    files.File(stem + ext) = std::move(bytes);
                    files.SetModified(stem + ext, copied += kSecond / 100);
                }
            // The order each file was closed in, a second apart.
            const char* closed[3] = {".vih", ".vid", ".idx"};
            if (idxFirst)
                closed[0] = ".idx", closed[1] = ".vih", closed[2] = ".vid";
            if (order == StampOrder::Mixed)
                idxFirst = !idxFirst;
            if (order != StampOrder::CopyR)
                for (int k = 0; k < 3; ++k)
                    files.SetModified(stem + closed[k], order == StampOrder::OneSecond ? t : t + k * kSecond);
            t += 60 * kSecond;
        }
    }
    static constexpr std::int64_t kFutureTime = 4000000000LL * 1000000000;
    static constexpr std::int64_t kCopyTime = 1700000000LL * 1000000000;
};
