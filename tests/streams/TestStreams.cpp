/*
 * Makes the synthetic camera pictures and H.264 streams the tests compare against, and the
 * recorder frame headers that wrap them. DrawInto paints one pattern into any planar layout.
 * MakeH264Stream paints successive patterns into an encoder frame and collects packets from
 * libx264. DrawPattern paints a contiguous 4:2:0 buffer, and ExpectedProbes lists pixels that a
 * decoded picture should hold. MakeFrameHeader and WrapFrame lay out the header fields, and
 * DecodeOnePicture turns one access unit back into planar 4:2:0.
 */
#include "streams/TestStreams.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

namespace k5streams {

namespace {

// Luma levels for set and clear counter bits, the band and the bar, followed by the 8 counter
// cells and 16 pixels of bar movement per picture.
constexpr std::uint8_t kBitSet = 235;
constexpr std::uint8_t kBitClear = 16;
constexpr std::uint8_t kBandLuma = 110;
constexpr std::uint8_t kMotionDark = 40;
constexpr std::uint8_t kMotionBright = 220;
constexpr int kCounterBits = 8;
constexpr int kBarStep = 16;

// Deleters, so that unique_ptr releases the libavcodec objects on every early return.
struct CodecContextFree
{
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree
{
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree
{
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};

// Draws the picture with counter `index` into planes whose chroma has
// `chromaRows` rows (height / 2 for 4:2:0, height for 4:2:2).
void DrawInto(const StreamSpec& spec, int index, std::uint8_t* const planes[3], const int strides[3],
              int chromaRows)
{
    const int w = spec.width;
    const int h = spec.height;
    // Eight cells across: at width 352 each is 44 pixels, and the min below folds any remainder
    // into the last cell.
    const int cellWidth = w / kCounterBits;
    // The bar moves 16 pixels per counter and wraps: index 5 puts it at x 80.
    const int barX = (index * kBarStep) % w;
    for (int y = 0; y < h; ++y) {
        std::uint8_t* row = planes[0] + static_cast<std::ptrdiff_t>(y) * strides[0];
        for (int x = 0; x < w; ++x) {
            std::uint8_t value;
            // The top half shows the counter's bits, bit 0 leftmost: index 5 lights cells 0 and 2.
            if (y < h / 2) {
                const int bit = std::min(x / cellWidth, kCounterBits - 1);
                value = (index >> bit) & 1 ? kBitSet : kBitClear;
            } else if (y < 3 * h / 4) {
                value = kBandLuma;
            } else {
                // Distance to the right of the bar, wrapped, so a bar near the right edge
                // continues at the left.
                const int dx = (x - barX + w) % w;
                value = dx < cellWidth ? kMotionBright : kMotionDark;
            }
            row[x] = value;
        }
    }
    if (spec.noise) {
        // Seeded by index, so the noise is the same for the same picture; state >> 29 is 0 to 7,
        // so -4 to +3 is added and clamped.
        std::uint32_t state = 0x9E3779B9u * static_cast<std::uint32_t>(index + 1);
        for (int y = 0; y < h; ++y) {
            std::uint8_t* row = planes[0] + static_cast<std::ptrdiff_t>(y) * strides[0];
            for (int x = 0; x < w; ++x) {
                state = state * 1664525u + 1013904223u;
                const int v = row[x] + static_cast<int>(state >> 29) - 4;
                row[x] = static_cast<std::uint8_t>(std::clamp(v, 0, 255));
            }
        }
    }
    // Chroma is half width in both 4:2:0 and 4:2:2; only the row count differs.
    const int cw = w / 2;
    for (int cy = 0; cy < chromaRows; ++cy) {
        // The picture row that this chroma row covers.
        const int y = cy * h / chromaRows;
        // Band rows take the camera's colour; all other chroma is neutral 128.
        const bool band = y >= h / 2 && y < 3 * h / 4;
        std::uint8_t* u = planes[1] + static_cast<std::ptrdiff_t>(cy) * strides[1];
        std::uint8_t* v = planes[2] + static_cast<std::ptrdiff_t>(cy) * strides[2];
        std::memset(u, band ? ChannelU(spec.channel) : 128, static_cast<std::size_t>(cw));
        std::memset(v, band ? ChannelV(spec.channel) : 128, static_cast<std::size_t>(cw));
    }
}

void PutLE32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

bool Collect(AVCodecContext* c, AVPacket* packet, std::vector<EncodedFrame>& out, int& nextIndex)
{
    // Drains every ready packet: EAGAIN or end of stream means success and any other error
    // failure, and packets are numbered in output order from nextIndex.
    for (;;) {
        const int r = avcodec_receive_packet(c, packet);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
            return true;
        if (r < 0)
            return false;
        EncodedFrame f;
        f.data.assign(packet->data, packet->data + packet->size);
        f.key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
        f.index = nextIndex++;
        out.push_back(std::move(f));
        av_packet_unref(packet);
    }
}

} // namespace

std::uint8_t ChannelU(int channel)
{
    // Steps of 8 keep the 16 cameras apart: camera 3 gets U 84 and V 176.
    return static_cast<std::uint8_t>(60 + 8 * (channel & 15));
}

std::uint8_t ChannelV(int channel)
{
    return static_cast<std::uint8_t>(200 - 8 * (channel & 15));
}

bool HasH264Encoder()
{
    return avcodec_find_encoder_by_name("libx264") != nullptr;
}

std::vector<EncodedFrame> MakeH264Stream(const StreamSpec& spec)
{
    std::vector<EncodedFrame> out;
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    // A missing encoder, or non-positive sizes, frame count or gop, gives an empty stream.
    if (!codec || spec.width <= 0 || spec.height <= 0 || spec.frames <= 0 || spec.gop <= 0)
        return out;
    // Sets libavcodec's process-wide log level, which affects every later use.
    av_log_set_level(AV_LOG_ERROR);
    std::unique_ptr<AVCodecContext, CodecContextFree> ctx(avcodec_alloc_context3(codec));
    std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    if (!ctx || !frame || !packet)
        return out;
    AVCodecContext* c = ctx.get();
    c->width = spec.width;
    c->height = spec.height;
    c->time_base = AVRational{1, 25};
    c->framerate = AVRational{25, 1};
    c->pix_fmt = spec.chroma422 ? AV_PIX_FMT_YUV422P : AV_PIX_FMT_YUV420P;
    c->gop_size = spec.gop;
    c->max_b_frames = 0;
    c->thread_count = 1; // the same bytes on every run
    if (spec.interlaced) {
        c->flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;
        c->field_order = AV_FIELD_TT;
    }
    av_opt_set(c->priv_data, "preset", "veryfast", 0);
    av_opt_set(c->priv_data, "crf", "16", 0);
    char params[128];
    // keyint and min-keyint equal to gop, with scenecut 0, fix the key interval; no B-frames keeps
    // output order equal to input order.
    std::snprintf(params, sizeof params, "keyint=%d:min-keyint=%d:scenecut=0:bframes=0:rc-lookahead=0",
                  spec.gop, spec.gop);
    std::string all = params;
    if (spec.sliceMaxMbs > 0)
        all += ":slice-max-mbs=" + std::to_string(spec.sliceMaxMbs);
    // Extra x264 options are appended last, after the fixed ones.
    if (!spec.x264.empty())
        all += ":" + spec.x264;
    av_opt_set(c->priv_data, "x264-params", all.c_str(), 0);
    if (!spec.profile.empty())
        av_opt_set(c->priv_data, "profile", spec.profile.c_str(), 0);
    if (avcodec_open2(c, codec, nullptr) < 0)
        return out;

    AVFrame* f = frame.get();
    f->format = c->pix_fmt;
    f->width = c->width;
    f->height = c->height;
    if (av_frame_get_buffer(f, 0) < 0)
        return out;
    // 4:2:2 chroma has every row, 4:2:0 half of them.
    const int chromaRows = spec.chroma422 ? spec.height : spec.height / 2;
    int nextIndex = spec.firstIndex;
    for (int i = 0; i < spec.frames; ++i) {
        // The encoder may still hold the previous buffer, so the frame is made writable before
        // each draw.
        if (av_frame_make_writable(f) < 0)
            return {};
        // A still stream draws firstIndex every time; otherwise counters run on from firstIndex.
        DrawInto(spec, spec.firstIndex + (spec.still ? 0 : i), f->data, f->linesize, chromaRows);
        f->pts = i;
        // Forces an intra picture every gop frames, in step with keyint.
        f->pict_type = i % spec.gop == 0 ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
        f->interlaced_frame = spec.interlaced ? 1 : 0;
        f->top_field_first = spec.interlaced ? 1 : 0;
        if (avcodec_send_frame(c, f) < 0 || !Collect(c, packet.get(), out, nextIndex))
            return {};
    }
    // A null frame flushes the encoder so the remaining packets come out.
    if (avcodec_send_frame(c, nullptr) < 0 || !Collect(c, packet.get(), out, nextIndex))
        return {};
    // The stream is kept only with one packet per frame and a key packet first.
    if (static_cast<int>(out.size()) != spec.frames || !out.front().key)
        return {};
    return out;
}

std::vector<std::uint8_t> DrawPattern(const StreamSpec& spec, int index)
{
    const int w = spec.width;
    const int h = spec.height;
    // Contiguous 4:2:0 layout: Y, then U at w x h and V at w x h x 5 / 4; 352 x 288 gives 152064
    // bytes.
    std::vector<std::uint8_t> picture(static_cast<std::size_t>(w) * h * 3 / 2);
    std::uint8_t* planes[3] = {picture.data(), picture.data() + w * h, picture.data() + w * h * 5 / 4};
    const int strides[3] = {w, w / 2, w / 2};
    DrawInto(spec, index, planes, strides, h / 2);
    return picture;
}

std::vector<Probe> ExpectedProbes(const StreamSpec& spec, int index)
{
    std::vector<Probe> probes;
    const int w = spec.width;
    const int h = spec.height;
    const int cellWidth = w / kCounterBits;
    for (int bit = 0; bit < kCounterBits; ++bit) {
        Probe p;
        // Each probe sits at the centre of a counter cell, a quarter of the way down, away from
        // the cell edges.
        p.x = bit * cellWidth + cellWidth / 2;
        p.y = h / 4;
        p.Y = (index >> bit) & 1 ? kBitSet : kBitClear;
        p.U = 128;
        p.V = 128;
        probes.push_back(p);
    }
    Probe band;
    band.x = w / 2;
    // 5h/8 lies inside the band rows, h/2 to 3h/4.
    band.y = 5 * h / 8;
    band.Y = kBandLuma;
    band.U = ChannelU(spec.channel);
    band.V = ChannelV(spec.channel);
    probes.push_back(band);
    return probes;
}

int SizeCodeFor(int width, int height)
{
    // 704 or wider gives 1 when at least 480 high and 5 when shorter; narrower gives 0.
    if (width >= 704)
        return height >= 480 ? 1 : 5;
    return 0;
}

bool IsLine576(int height)
{
    // Heights of the 576-line family.
    return height == 576 || height == 288 || height == 144;
}

FrameHeader MakeFrameHeader(int channel, int width, int height, std::uint32_t dataSize, bool key,
                            std::uint32_t timeSec, std::uint16_t timeMsec)
{
    FrameHeader h{};
    std::uint8_t* b = h.bytes;
    PutLE32(b + 0, kFrameMarker);
    // The stored length is header plus data, kept to 20 bits.
    const std::uint32_t stored = (static_cast<std::uint32_t>(kFrameHeaderSize) + dataSize) & 0xFFFFF;
    // Word 8: channel in bits 0 to 3, size code from bit 8, stored length from bit 12.
    PutLE32(b + 8, (static_cast<std::uint32_t>(channel) & 0xF) |
                       (static_cast<std::uint32_t>(SizeCodeFor(width, height)) << 8) | (stored << 12));
    PutLE32(b + 12, timeSec);
    // Bit 23 of word 16 marks the 576-line family.
    PutLE32(b + 16, IsLine576(height) ? 1u << 23 : 0u);
    PutLE32(b + 20, dataSize & 0xFFFFF);
    // Msec goes in the high half of word 24, leaving the low half zero.
    PutLE32(b + 24, static_cast<std::uint32_t>(timeMsec) << 16);
    // Bit 0 of word 28 is the key flag.
    PutLE32(b + 28, key ? 1u : 0u);
    return h;
}

std::vector<std::uint8_t> WrapFrame(const EncodedFrame& frame, int channel, int width, int height,
                                    std::uint32_t timeSec, std::uint16_t timeMsec)
{
    const FrameHeader h = MakeFrameHeader(
        channel, width, height, static_cast<std::uint32_t>(frame.data.size()), frame.key, timeSec, timeMsec);
    std::vector<std::uint8_t> out(kFrameHeaderSize + frame.data.size());
    std::memcpy(out.data(), h.bytes, kFrameHeaderSize);
    if (!frame.data.empty())
        std::memcpy(out.data() + kFrameHeaderSize, frame.data.data(), frame.data.size());
    return out;
}

bool WriteAnnexB(const std::vector<EncodedFrame>& frames, const std::string& path)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    for (const EncodedFrame& f : frames)
        file.write(reinterpret_cast<const char*>(f.data.data()), static_cast<std::streamsize>(f.data.size()));
    // Closing first means failures while flushing show in fail; a path that cannot be opened also
    // gives false.
    file.close();
    return !file.fail();
}

std::vector<std::uint8_t> DecodeOnePicture(const std::vector<std::uint8_t>& bytes)
{
    std::vector<std::uint8_t> out;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext* c = avcodec_alloc_context3(codec);
    c->thread_count = 1;
    // Low delay and the flushing null packet below let the single picture come out at once;
    // explode makes any bitstream error fail the decode.
    c->flags |= AV_CODEC_FLAG_LOW_DELAY;
    c->err_recognition = AV_EF_EXPLODE | AV_EF_BITSTREAM;
    AVPacket* pkt = av_packet_alloc();
    AVFrame* fr = av_frame_alloc();
    // libavcodec may read up to the padding size past the data, so the copy is zero padded while
    // the packet size keeps the real length.
    std::vector<std::uint8_t> padded(bytes);
    padded.resize(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    pkt->data = padded.data();
    pkt->size = static_cast<int>(bytes.size());
    if (avcodec_open2(c, codec, nullptr) == 0 && avcodec_send_packet(c, pkt) == 0) {
        avcodec_send_packet(c, nullptr);
        // Any failure or decode error leaves the result empty.
        if (avcodec_receive_frame(c, fr) == 0 && !fr->decode_error_flags) {
            for (int p = 0; p < 3; ++p) {
                // Copies row by row without the line padding, with chroma at half width and half
                // height as in 4:2:0.
                const int w = p ? fr->width / 2 : fr->width, h = p ? fr->height / 2 : fr->height;
                for (int y = 0; y < h; ++y)
                    out.insert(out.end(), fr->data[p] + y * fr->linesize[p],
                               fr->data[p] + y * fr->linesize[p] + w);
            }
        }
    }
    av_frame_free(&fr);
    // The data pointer is cleared before freeing, since the packet points into `padded` rather
    // than a buffer of its own.
    pkt->data = nullptr;
    pkt->size = 0;
    av_packet_free(&pkt);
    avcodec_free_context(&c);
    return out;
}

} // namespace k5streams
