// Small builders the local tests share: times, event runs and byte images.
#pragma once

#include "local/LocalFileSet.h"
#include "net/Wire.h"
#include "streams/LocalSetBuilder.h"

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <vector>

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
inline std::vector<k5streams::LocalFrameSpec> Events(std::uint32_t start, const std::vector<std::uint8_t>& kinds)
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
        ++opens[std::filesystem::path(path).extension().string()];
        return CLocalMemoryFiles::Open(path);
    }
    std::map<std::string, int> opens;
};
