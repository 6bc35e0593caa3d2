/*
 * Builds the frame lists for the two demo download sets from the recorder's cached pictures and
 * writes them. RecordedRun turns a span of seconds and a channel mask into key frames whose
 * payloads share the cached pictures. DemoWatermarkFrames and DemoChecksumFrames place their runs
 * at the layout's offsets from `start` and mark them. WriteDemoSets hands each list to
 * WriteLocalSets under a fixed name. The frames point into `titles`, so each list has to be
 * written while the titles still exist.
 */
#include "LocalDemoSets.h"

#include <memory>

namespace k5streams {

namespace {

// Every picture of the cameras in `mask` for `seconds` from `start`, each
// standing alone (as the recorder records them), carrying `check`.
std::vector<LocalFrameSpec> RecordedRun(const CRecordedPictures& pictures, std::uint32_t start, int seconds,
                                        std::uint16_t mask, std::uint8_t check, std::uint32_t segment,
                                        const DemoTitles& titles)
{
    std::vector<LocalFrameSpec> out;
    // The rate comes from the picture source, so msec steps match it: at 25 a second, picture n
    // sits at n * 40 ms.
    const int fps = pictures.Fps();
    for (int sec = 0; sec < seconds; ++sec) {
        const std::uint32_t time = start + static_cast<std::uint32_t>(sec);
        for (int n = 0; n < fps; ++n) {
            // Channels are the innermost loop, so each moment's pictures of all masked cameras sit
            // together in time order; bit ch of `mask` selects camera ch.
            for (int ch = 0; ch < 16; ++ch) {
                if ((mask & (1u << ch)) == 0)
                    continue;
                const auto picture = pictures.At(ch, time, n);
                LocalFrameSpec s;
                s.time = time;
                s.msec = static_cast<std::uint16_t>(n * 1000 / fps);
                s.channel = ch;
                s.key = true;
                s.width = pictures.Width();
                s.height = pictures.Height();
                s.check = check;
                s.segment = segment;
                const std::string& title = titles[static_cast<std::size_t>(ch)];
                // An empty title gives a null pointer, which MakeLocalFrame takes as no title; a
                // non-empty one points into `titles` itself.
                s.title = title.empty() ? nullptr : title.c_str();
                // Aliasing constructor: the payload shares ownership of the cached Picture but
                // points at its bytes, so no picture is copied however often it repeats.
                s.payload = std::shared_ptr<const std::vector<std::uint8_t>>(picture, &picture->bytes);
                out.push_back(s);
            }
        }
    }
    return out;
}

} // namespace

std::vector<LocalFrameSpec> DemoWatermarkFrames(const CRecordedPictures& pictures, std::uint32_t start,
                                                const DemoTitles& titles)
{
    using L = DemoSetsLayout;
    // With the layout, this run covers seconds 35 to 44 after `start` on cameras 0 to 3, with
    // check kind 2 and segment 1.
    std::vector<LocalFrameSpec> frames = RecordedRun(
        pictures, start + L::kWatermarkAfter, L::kWatermarkSeconds, L::kWatermarkChannels, 2, 1, titles);
    for (LocalFrameSpec& f : frames) {
        // Only picture 0 of second 40 on camera 0 matches, and second 40 falls inside the run's 35
        // to 44.
        if (f.channel == L::kTamperedChannel && f.time == start + L::kTamperedSecond && f.msec == 0) {
            // Playback pauses here with the warning.
            f.tampered = true;
            // A fresh payload replaces the shared one, so the cached picture that the other frames
            // share is left as it was.
            f.payload = std::make_shared<const std::vector<std::uint8_t>>(
                pictures.Tampered(f.channel, f.time, 0).bytes);
        }
    }
    return frames;
}

std::vector<LocalFrameSpec> DemoChecksumFrames(const CRecordedPictures& pictures, std::uint32_t start,
                                               const DemoTitles& titles)
{
    using L = DemoSetsLayout;
    // Seconds 60 to 64 after `start` on cameras 4 to 7, with check kind 3 and segment 2, so this
    // set starts its own segment.
    std::vector<LocalFrameSpec> frames = RecordedRun(pictures, start + L::kChecksumAfter, L::kChecksumSeconds,
                                                     L::kChecksumChannels, 3, 2, titles);
    for (LocalFrameSpec& f : frames)
        f.eventKind = 1;
    return frames;
}

std::string WriteDemoSets(const std::string& folder, std::uint32_t start, std::uint32_t clock,
                          const DemoTitles& titles)
{
    // The demo recorder's pictures: 352 x 288, 25 a second.
    const CRecordedPictures pictures;
    // Both sets share the folder and the clock; only the name differs between the two writes.
    LocalSetOptions o;
    o.folder = folder;
    o.clock = clock;
    o.name = "demo-watermark";
    // WriteLocalSets gives no files on any error, so an empty list means the set failed; the first
    // failure returns at once and leaves the checksum set unwritten.
    if (WriteLocalSets(o, DemoWatermarkFrames(pictures, start, titles)).empty())
        return "writing " + o.name + " failed";
    o.name = "demo-checksum";
    if (WriteLocalSets(o, DemoChecksumFrames(pictures, start, titles)).empty())
        return "writing " + o.name + " failed";
    // An empty string means both sets were written.
    return {};
}

} // namespace k5streams
