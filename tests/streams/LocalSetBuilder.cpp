/*
 * Turns frame descriptions into the bytes the download writer takes, drives that writer to produce
 * file sets, and damages written files. MakeLocalVideo chooses a frame's video bytes.
 * MakeLocalFrame wraps them in a 192-byte prefix and a 40-byte frame header. MakeLocalRun lists
 * frame descriptions over seconds and channels, and WriteLocalSets feeds each built frame in order
 * to a CBackupSetWriter. TruncateFile, PatchFile and CutAsAKillDoes then edit the resulting files
 * in place.
 */
#include "LocalSetBuilder.h"

#include "TestStreams.h"
#include "WatermarkWriter.h"
#include "net/BackupWriter.h"
#include "net/Wire.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace k5streams {

namespace {

// Little-endian store, used for every 32-bit field of the prefix and the header.
void Put32(std::uint8_t* p, std::uint32_t v)
{
    WriteLE32(p, v);
}

// A chain of items, each (first byte & 7) x 2 + 2 bytes long, that fills
// exactly `count` bytes.
std::vector<std::uint8_t> ItemChain(std::uint32_t count, std::uint32_t seed)
{
    std::vector<std::uint8_t> v(count, 0);
    // Multiplicative mix of the seed, so nearby seeds give unrelated sequences while the same seed
    // always gives the same chain.
    std::uint32_t x = seed * 2654435761u + 7;
    std::size_t at = 0;
    while (at < count) {
        // Linear congruential step; bits 16 to 18 pick the item length, 2 to 16 bytes in steps of
        // 2.
        x = x * 1103515245u + 12345u;
        std::size_t len = ((x >> 16) & 7) * 2 + 2;
        const std::size_t left = count - at;
        // An item that would overrun is cut to the even number of bytes left: with 5 left and 8
        // drawn, it becomes 4 bytes and its first byte's low bits say 1, that is 1 x 2 + 2.
        if (len > left)
            len = left & ~static_cast<std::size_t>(1);
        // The low three bits encode the length as (len - 2) / 2; the upper five bits are random.
        const std::uint8_t first =
            static_cast<std::uint8_t>(((x >> 8) & 0xF8) | static_cast<std::uint8_t>((len - 2) / 2));
        // With one byte left no even item fits, so a lone random byte ends the chain and the
        // advance below moves by 1.
        v[at] = left == 1 ? static_cast<std::uint8_t>(x >> 8) : first;
        for (std::size_t i = 1; i < len && at + i < count; ++i)
            v[at + i] = static_cast<std::uint8_t>(x >> (i % 24));
        at += len == 0 ? 1 : len;
    }
    return v;
}

} // namespace

std::vector<std::uint8_t> MakeLocalVideo(const LocalFrameSpec& s)
{
    // A given payload takes precedence over the check kind: its bytes come back unchanged, even
    // for kinds 2 and 3.
    if (s.payload)
        return *s.payload;
    if (s.check == 2) {
        // A whole picture of the size the frame header states, so that the
        // player's decoder shows it as well as the check reading it.
        WmStream w;
        // Macroblock counts of the stated size, at least 1 each: 352 x 288 gives 22 x 18 = 396
        // macroblocks.
        w.mbWidth = std::max(1, s.width / 16);
        w.mbHeight = std::max(1, s.height / 16);
        const int mbs = w.mbWidth * w.mbHeight;
        // Key frames carry parameter sets and an intra picture; other frames carry a single P
        // picture.
        w.paramSets = s.key;
        if (s.key) {
            w.pictures.push_back(WmSimplePicture(mbs, WmKind::INxN));
        } else {
            w.pictures.push_back(WmSimplePicture(mbs, WmKind::P16x16, 0, false, 1));
        }
        if (s.tampered)
            w.pictures[0].slices[0].mbs[5].keyed = 1; // macroblock 5 expects an even level
        // The seed mixes time and channel, so each frame's stream is reproducible and differs
        // between cameras in the same second.
        w.seed = s.time * 31u + static_cast<std::uint32_t>(s.channel);
        return WriteWatermarkStream(w).bytes;
    }
    // Other kinds get an item chain of `video` bytes, seeded by time, channel and msec.
    return ItemChain(s.video, s.time * 16u + static_cast<std::uint32_t>(s.channel) + s.msec);
}

std::vector<std::uint8_t> MakeLocalFrame(const LocalFrameSpec& s)
{
    const std::vector<std::uint8_t> video = MakeLocalVideo(s);
    const std::uint32_t dataSize = static_cast<std::uint32_t>(video.size());
    // The stored frame is the 40-byte header, the video and the audio area; with 200 video bytes
    // and no audio, stored is 240 and the buffer is 432 bytes.
    const std::uint32_t stored = 40 + dataSize + s.audio;
    std::vector<std::uint8_t> f(192 + stored, 0);
    // The prefix opens with an 8-character marker; every byte not set below stays zero.
    std::memcpy(f.data(), "kola5500", 8);
    if (s.title != nullptr) {
        // Word 20 flags a title. The title sits at 96 with at most 31 characters, and the zero
        // fill leaves it terminated.
        Put32(&f[20], 1);
        std::strncpy(reinterpret_cast<char*>(&f[96]), s.title, 31);
    }
    Put32(&f[24], s.time);
    Put32(&f[40], s.segment);
    f[50] = s.eventKind;
    f[51] = s.check;
    // Kind 3 keeps the video's item checksum at 92, low byte first; tampering flips bits so the
    // sum no longer matches.
    if (s.check == 3) {
        std::uint16_t sum = ComputeItemChecksum(video.data(), video.size());
        if (s.tampered)
            sum = static_cast<std::uint16_t>(sum ^ 0x5A5A);
        f[92] = static_cast<std::uint8_t>(sum);
        f[93] = static_cast<std::uint8_t>(sum >> 8);
    }
    FrameHeader h = MakeFrameHeader(s.channel, s.width, s.height, dataSize, s.key, s.time, s.msec);
    std::uint8_t* b = h.bytes;
    // Keeps the low 12 bits (channel and size code) and replaces the stored length with one that
    // also counts the audio area.
    Put32(b + 8, ReadLE32(b + 8) & 0xFFF);
    Put32(b + 8, ReadLE32(b + 8) | (stored << 12));
    // The data size stays in the low 20 bits, and the audio length goes above them.
    Put32(b + 20, (dataSize & 0xFFFFF) | (s.audio << 20));
    if (s.audioMask != 0) {
        // The mask goes in the low 16 bits of word 24, keeping the msec in the high half.
        Put32(b + 24, (ReadLE32(b + 24) & 0xFFFF0000u) | s.audioMask);
        // Several audio channels set bit 18 of word 28; a single one puts its channel in bits 4 to
        // 7 of word 8.
        if (s.multiAudio)
            Put32(b + 28, ReadLE32(b + 28) | (1u << 18));
        else
            Put32(b + 8, ReadLE32(b + 8) | ((static_cast<std::uint32_t>(s.channel) & 0xF) << 4));
    }
    // Header at 192, video at 232, and the audio area right after the video.
    std::memcpy(&f[192], b, 40);
    if (!video.empty())
        std::memcpy(&f[232], video.data(), video.size());
    // The audio area is filled with a repeating ramp from 0x80 to 0x9F.
    for (std::uint32_t i = 0; i < s.audio; ++i)
        f[232 + dataSize + i] = static_cast<std::uint8_t>(0x80 + (i % 32));
    return f;
}

std::vector<LocalFrameSpec> MakeLocalRun(std::uint32_t start, int seconds, std::uint16_t mask, int fps,
                                         std::uint8_t check, std::uint32_t segment, int gop)
{
    std::vector<LocalFrameSpec> out;
    // n counts frame slots across all seconds, not per channel, so all masked cameras share one
    // key pattern: with gop 2, slots 0, 2 and 4 are keys; a gop of 1 or less makes every frame a
    // key.
    int n = 0;
    for (int sec = 0; sec < seconds; ++sec) {
        for (int f = 0; f < fps; ++f, ++n) {
            for (int ch = 0; ch < 16; ++ch) {
                if ((mask & (1u << ch)) == 0)
                    continue;
                LocalFrameSpec s;
                s.time = start + static_cast<std::uint32_t>(sec);
                // Frames are spread evenly over the second: fps 2 gives msec 0 and 500.
                s.msec = static_cast<std::uint16_t>(f * 1000 / fps);
                s.channel = ch;
                s.key = gop <= 1 || n % gop == 0;
                s.check = check;
                s.segment = segment;
                out.push_back(s);
            }
        }
    }
    return out;
}

std::vector<std::array<std::string, 3>> WriteLocalSets(const LocalSetOptions& o,
                                                       const std::vector<LocalFrameSpec>& frames)
{
    BackupSetOptions opt;
    opt.folder = o.folder;
    opt.name = o.name;
    opt.servedModel = o.servedModel;
    // Zero keeps the writer's own split size.
    if (o.splitSize != 0)
        opt.splitSize = o.splitSize;
    std::uint32_t clock = o.clock;
    // Each call returns the next second from o.clock, so successive names and stamps differ.
    opt.clock = [clock]() mutable { return clock++; };
    CBackupSetWriter writer(opt);
    // An open, write or final failure gives an empty list.
    if (!writer.Open())
        return {};
    for (const LocalFrameSpec& s : frames) {
        // Frames are built one at a time, so only one frame's bytes are held at once.
        const std::vector<std::uint8_t> f = MakeLocalFrame(s);
        if (!writer.WriteFrame(f.data(), f.size()))
            return {};
    }
    // Close comes before Failure is read, so errors raised while closing count as well.
    writer.Close();
    if (writer.Failure() != BackupFailure::None)
        return {};
    return writer.SetFiles();
}

bool TruncateFile(const std::string& path, std::uint64_t size)
{
    // POSIX truncate, true only when it returns 0.
    return ::truncate(path.c_str(), static_cast<off_t>(size)) == 0;
}

bool PatchFile(const std::string& path, std::uint64_t at, const std::vector<std::uint8_t>& bytes)
{
    // In-and-out mode opens an existing file without truncating it, and fails if the file is
    // missing.
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    if (!f)
        return false;
    f.seekp(static_cast<std::streamoff>(at));
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // False if the seek or the write failed.
    return static_cast<bool>(f);
}

bool CutAsAKillDoes(const std::array<std::string, 3>& set)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const std::uint64_t sizes[3] = {fs::file_size(set[0], ec), fs::file_size(set[1], ec),
                                    fs::file_size(set[2], ec)};
    if (ec)
        return false;
    // Stops at the first step that fails. The .idx loses its last 64 bytes and gets 128 zero bytes
    // at 64 and 256 at 448; the .vih loses 64 bytes; the .vid loses 74.
    return TruncateFile(set[0], sizes[0] - 64) && PatchFile(set[0], 64, std::vector<std::uint8_t>(128, 0)) &&
           PatchFile(set[0], 192 + 256, std::vector<std::uint8_t>(256, 0)) &&
           TruncateFile(set[1], sizes[1] - 64) && TruncateFile(set[2], sizes[2] - 64 - 10);
}

} // namespace k5streams
