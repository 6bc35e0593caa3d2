// Cross-checks with the ffmpeg tools, which read the streams independently:
// ffprobe confirms what the generator claims of its streams (size, key
// frames, interlacing), and ffmpeg's own decode of the same file must equal
// our library's YUV pictures byte for byte.
#include "decoder_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace decodertest {
namespace {

using k5streams::EncodedFrame;
using k5streams::StreamSpec;

// Deleter that closes a popen stream, so an early return still closes the pipe.
struct PipeClose
{
    void operator()(std::FILE* f) const { pclose(f); }
};

// Runs a command and returns what it wrote; false when it could not run or
// failed.
bool RunCommand(const std::string& command, std::string& output)
{
    std::unique_ptr<std::FILE, PipeClose> pipe(popen(command.c_str(), "r"));
    if (!pipe)
        return false;
    output.clear();
    // Reads the command's whole output in 64 KiB chunks until EOF.
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0)
        output.append(buffer, n);
    // Releases the pointer first so the deleter does not close the pipe a second time. Only an
    // exit status of 0 counts as success.
    return pclose(pipe.release()) == 0;
}

// The shell prints "yes" only when `command -v` finds the tool, so a missing tool or a failed
// shell yields false.
bool HaveTool(const char* name)
{
    std::string out;
    return RunCommand(std::string("command -v ") + name + " >/dev/null 2>&1 && echo yes", out) &&
           out == "yes\n";
}

std::filesystem::path TempDir()
{
    // K5_TEST_TMP is used when it is set and non-empty, otherwise the system temp directory.
    const char* env = std::getenv("K5_TEST_TMP");
    std::filesystem::path dir =
        env && *env ? std::filesystem::path(env) : std::filesystem::temp_directory_path();
    dir /= "decoder_ffmpeg";
    std::filesystem::create_directories(dir);
    return dir;
}

// The parameter is whether the stream is interlaced (named "mbaff") or progressive.
class DecoderFfmpegTest : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Library().IsLoaded());
        if (!k5streams::HasH264Encoder())
            GTEST_SKIP() << "libavcodec offers no libx264 encoder";
        if (!HaveTool("ffprobe") || !HaveTool("ffmpeg"))
            GTEST_SKIP() << "ffmpeg tools not installed";
        // With a GOP of 5 and 7 frames, frames 0 and 5 are key frames, so one frame past the first
        // GOP is covered.
        spec.gop = 5;
        spec.frames = 7;
        spec.interlaced = GetParam();
        spec.channel = 3;
        // One file per test: the tests of one stream run in different shards
        // at the same time, and each removes its file when it ends.
        std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // A parameterised test's name contains "/" before the parameter name, which would
        // otherwise make a subdirectory in the path.
        std::replace(test.begin(), test.end(), '/', '_');
        file = TempDir() / (test + ".h264");
        ASSERT_TRUE(k5streams::WriteAnnexB(Stream(spec), file.string()));
    }
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
    }

    StreamSpec spec;
    std::filesystem::path file;
};

TEST_P(DecoderFfmpegTest, FfprobeSeesTheStreamAsGenerated)
{
    const auto& frames = Stream(spec);
    std::string out;
    ASSERT_TRUE(RunCommand(
        "ffprobe -v error -select_streams v:0 -show_entries frame=key_frame,interlaced_frame,width,height"
        " -of csv=p=0 '" +
            file.string() + "'",
        out));
    std::istringstream lines(out);
    std::string line;
    std::size_t n = 0;
    // Blank lines in ffprobe's output are skipped rather than counted as frames.
    while (std::getline(lines, line)) {
        if (line.empty())
            continue;
        ASSERT_LT(n, frames.size()) << "more frames than were encoded";
        int key = -1, width = -1, height = -1, interlaced = -1;
        ASSERT_EQ(std::sscanf(line.c_str(), "%d,%d,%d,%d", &key, &width, &height, &interlaced), 4) << line;
        EXPECT_EQ(width, spec.width);
        EXPECT_EQ(height, spec.height);
        EXPECT_EQ(key == 1, frames[n].key) << "frame " << n;
        EXPECT_EQ(interlaced == 1, spec.interlaced) << "frame " << n;
        // Checks the generator's key flags against the GOP: frame n is a key frame exactly when n
        // is a multiple of 5.
        EXPECT_EQ(frames[n].key, n % spec.gop == 0) << "frame " << n;
        ++n;
    }
    EXPECT_EQ(n, frames.size());
}

TEST_P(DecoderFfmpegTest, PicturesEqualFfmpegsDecodeByteForByte)
{
    const auto& frames = Stream(spec);
    std::string raw;
    // ffmpeg writes raw yuv420p to stdout. Passthrough keeps exactly one picture per decoded
    // frame, with none duplicated or dropped.
    ASSERT_TRUE(RunCommand("ffmpeg -v error -i '" + file.string() +
                               "' -fps_mode passthrough -f rawvideo -pix_fmt yuv420p -",
                           raw));
    const std::size_t size = static_cast<std::size_t>(PictureSize(spec.width, spec.height, kYuv));
    // The raw output must be exactly one picture size per encoded frame before offsets i * size
    // are read.
    ASSERT_EQ(raw.size(), size * frames.size());

    Session s(kYuv);
    ASSERT_EQ(s.SetOutput(spec.width, spec.height), 0);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // Frames are decoded in stream order, and each picture is compared with the same frame's
        // slice of ffmpeg's output.
        ASSERT_EQ(s.Decode(frames[i]), 0);
        EXPECT_EQ(0, std::memcmp(s.picture.data(), raw.data() + i * size, size)) << "frame " << i;
    }
}

// Runs each test on a progressive and an interlaced stream, with the names used in the test ids
// and the temp file names.
INSTANTIATE_TEST_SUITE_P(Streams, DecoderFfmpegTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "mbaff" : "progressive";
                         });

} // namespace
} // namespace decodertest
