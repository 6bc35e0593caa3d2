// Writes the demo's downloaded file sets into a folder (tools/run.sh --demo):
// the demo recorder's pictures of four cameras, watermarked, one picture
// tampered, then after a gap four more cameras checksummed, two hours before
// the demo recorder's clock, within the hours it has recorded. A folder that
// already holds them is left alone; sets an older demo wrote, or of a time
// the demo recorder no longer holds, are replaced.
// Only the files of those two sets are ever touched.
#include "RecorderSim.h"
#include "SimArchiveOptions.h"
#include "SimDemoSetup.h"
#include "net/BackupWriter.h"
#include "streams/LocalDemoSets.h"

#include <array>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

using namespace k5streams;

namespace {

// The only names this program writes: the folder may be an operator's own
// Download folder, whose other files (a download he named "demo-gate" too)
// are his.
constexpr const char* kDemoStems[] = {"demo-watermark", "demo-checksum"};
constexpr const char* kSetSuffixes[] = {".idx", ".vih", ".vid"};

std::vector<std::filesystem::path> DemoSetFiles(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> out;
    for (const char* stem : kDemoStems)
        for (const char* suffix : kSetSuffixes)
            out.push_back(folder / (std::string(stem) + suffix));
    return out;
}

bool HasDemoSets(const std::filesystem::path& folder)
{
    std::error_code ec;
    for (const auto& p : DemoSetFiles(folder))
        if (std::filesystem::exists(p, ec))
            return true;
    return false;
}

// Sets an older demo wrote carry no camera titles in their records (and
// pictures that played as noise); the first record of the watermarked set
// tells. So does its time: sets recorded before what the demo recorder has
// recorded since `recordedFrom` (a demo started hours or days ago) could not
// be checked against it, and are written again of its time. A set with a
// file missing is written again too.
bool DemoSetsAreCurrent(const std::filesystem::path& folder, std::uint32_t recordedFrom,
                        std::uint32_t recorderNow)
{
    std::error_code ec;
    for (const auto& p : DemoSetFiles(folder))
        if (!std::filesystem::is_regular_file(p, ec))
            return false;
    std::ifstream in(folder / "demo-watermark.vih", std::ios::binary);
    // The file's header, then the first record: its title flag and its time
    // (recorder seconds, little-endian).
    std::array<unsigned char, BackupFormat::kHeaderSize + BackupFormat::kRecTimeAt + 4> head{};
    if (!in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size())))
        return false;
    const std::size_t record = BackupFormat::kHeaderSize;
    if (head[record + BackupFormat::kRecTitleFlagAt] == 0)
        return false;
    std::uint32_t time = 0;
    for (int i = 3; i >= 0; --i)
        time = time << 8 | head[record + BackupFormat::kRecTimeAt + static_cast<std::size_t>(i)];
    return time >= recordedFrom && time < recorderNow;
}

bool RemoveDemoSets(const std::filesystem::path& folder)
{
    for (const auto& p : DemoSetFiles(folder)) {
        std::error_code ec;
        std::filesystem::remove(p, ec);
        if (ec)
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const char* usage = "usage: local-demo-sets FOLDER\n"
                        "writes the demo's downloaded file sets into FOLDER (made when missing)\n";
    const std::string first = argc > 1 ? argv[1] : "";
    if (argc == 2 && (first == "--help" || first == "-h")) {
        std::fputs(usage, stdout);
        return 0;
    }
    // A folder named like an option is a mistyped option, not a place to write.
    if (argc != 2 || first.empty() || first[0] == '-') {
        std::fputs(usage, stderr);
        return 2;
    }
    const std::filesystem::path folder(argv[1]);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        std::fprintf(stderr, "local-demo-sets: cannot make %s: %s\n", argv[1], ec.message().c_str());
        return 1;
    }
    // Recorded two hours before the demo recorder's clock (the machine's
    // local wall clock), so that today's calendar day is marked and the sets
    // lie in the recorder's past in every time zone, inside the hours the
    // demo recorder, started just before, has recorded. The sets' own stamps
    // are the PC's clock, as the client stamps its downloads.
    const std::uint32_t recorderNow = k5sim::LocalWallClock();
    const std::uint32_t start = (recorderNow - 7200) / 60 * 60;
    const std::uint32_t recordedFrom = recorderNow - k5sim::kRecordedBeforeStart;
    if (HasDemoSets(folder)) {
        if (DemoSetsAreCurrent(folder, recordedFrom, recorderNow)) {
            std::printf("local-demo-sets: %s already holds the demo sets\n", argv[1]);
            return 0;
        }
        if (!RemoveDemoSets(folder)) {
            std::fprintf(stderr, "local-demo-sets: cannot replace the older demo sets in %s\n", argv[1]);
            return 1;
        }
    }
    const auto now = static_cast<std::uint32_t>(std::time(nullptr));
    // Captioned with the demo recorder's camera titles, as its recordings are.
    DemoTitles titles;
    for (int ch = 0; ch < 16; ++ch)
        titles[static_cast<std::size_t>(ch)] = k5sim::DemoCameraName(ch);
    const std::string failed = WriteDemoSets(folder.string(), start, now, titles);
    if (!failed.empty()) {
        std::fprintf(stderr, "local-demo-sets: %s\n", failed.c_str());
        return 1;
    }
    std::printf("local-demo-sets: wrote the demo sets to %s\n", argv[1]);
    return 0;
}
