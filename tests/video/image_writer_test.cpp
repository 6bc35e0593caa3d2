// Still pictures: the crop, the names, the three file formats read back by
// independent readers (a BMP parser here, libjpeg, libtiff, QImage), the
// caption's place, and files that cannot be written.
#include "video/ImageWriter.h"
#include "video/PictureBuffer.h"
#include "video/SaveImageThread.h"

#include "platform/Skin.h"

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <tiffio.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

// Font faces opened by threads other than the GUI thread (the program's main
// thread). Qt opens its own FreeType face in each thread that draws text, and
// loads it under the font database's lock, which the GUI thread takes too.
// These stand in for FreeType's openers, count, and pass the call on.
namespace {
// Counts FreeType faces opened on any thread but the main one. It is atomic because Qt may open
// faces from several threads at once, and WorkersOpenNoFont compares its value before and after
// the save workers run.
std::atomic<int> g_facesOpenedAside{0};

// On Linux the main thread's thread id equals the process id. A face opened from any other thread
// therefore makes gettid differ from getpid, and only those opens are counted.
void NoteFaceOpened()
{
    if (::gettid() != ::getpid())
        ++g_facesOpenedAside;
}

// RTLD_NEXT makes dlsym skip this executable and return the next definition of the symbol in
// lookup order. That is the library's own function, so each wrapper passes the call on instead of
// calling itself again.
template <typename Fn> Fn FreeTypeNext(const char* name)
{
    return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}
} // namespace

// The C linkage and FreeType's exact name let the dynamic linker bind Qt's calls to this
// definition. The open is counted before it is forwarded, so an open that then fails is still
// counted.
extern "C" int FT_New_Face(void* library, const char* path, long index, void** face)
{
    NoteFaceOpened();
    using Fn = int (*)(void*, const char*, long, void**);
    // A function-local static is looked up once, on the first call, and C++ makes that first
    // initialisation thread-safe.
    static const Fn next = FreeTypeNext<Fn>("FT_New_Face");
    return next(library, path, index, face);
}

// Same counting and forwarding as above, for faces that FreeType builds from bytes already in
// memory.
extern "C" int FT_New_Memory_Face(void* library, const unsigned char* bytes, long size, long index, void** face)
{
    NoteFaceOpened();
    using Fn = int (*)(void*, const unsigned char*, long, long, void**);
    static const Fn next = FreeTypeNext<Fn>("FT_New_Memory_Face");
    return next(library, bytes, size, index, face);
}

// Same again for the generic opener, whose arguments structure is passed through untouched.
extern "C" int FT_Open_Face(void* library, const void* args, long index, void** face)
{
    NoteFaceOpened();
    using Fn = int (*)(void*, const void*, long, void**);
    static const Fn next = FreeTypeNext<Fn>("FT_Open_Face");
    return next(library, args, index, face);
}

namespace {

// Gives each test a fresh, empty folder, under K5_TEST_TMP when that is set and not empty,
// otherwise under the system temp directory. The process id in the name keeps concurrent runs
// apart, and remove_all clears anything a previous run with the same id left. The error_code
// overloads keep a failure here from throwing, so the test fails later at its own checks.
fs::path Scratch(const std::string& name)
{
    const char* base = std::getenv("K5_TEST_TMP");
    fs::path dir = base && *base ? fs::path(base) : fs::temp_directory_path();
    dir /= "stills-" + name + "-" + std::to_string(QCoreApplication::applicationPid());
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir, ec);
    return dir;
}

// Reads the whole file as bytes. A file that cannot be opened yields an empty vector, which
// several tests check for.
std::vector<std::uint8_t> ReadAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Little-endian read. The last byte is widened to 32 bits before its shift, because the other
// bytes are promoted to int and a shift by 24 with the high bit set would overflow a signed int.
// For example, the bytes 36 00 00 00 give 54.
std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t(b[at + 3]) << 24);
}
// Little-endian 16-bit read; the bytes 18 00 give 24.
std::uint16_t Le16(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

// A 720 x 576 YUV 4:2:0 picture: a red stripe over the top 64 rows, a grey
// ramp from left to right below.
std::vector<std::uint8_t> YuvPicture(int w = 720, int h = 576)
{
    // The Y plane holds w*h bytes and the U and V planes w/2*h/2 each. For 720 x 576 that is
    // 414720 + 2 * 103680 = 622080 bytes.
    std::vector<std::uint8_t> pic(static_cast<std::size_t>(w) * h * 3 / 2);
    std::uint8_t* y = pic.data();
    // U starts right after the luma plane, and V starts one quarter-plane later.
    std::uint8_t* u = y + w * h;
    std::uint8_t* v = u + w * h / 4;
    // Below the stripe, luma ramps from 16 at column 0 to 16 + 719*219/720 = 234 at column 719,
    // all within the video range.
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            y[r * w + c] = r < 64 ? 81 : static_cast<std::uint8_t>(16 + (c * 219) / w);
    // Chroma has half the resolution, so chroma rows below 32 cover luma rows below 64. Neutral
    // chroma of 128 keeps the ramp grey.
    for (int r = 0; r < h / 2; ++r)
        for (int c = 0; c < w / 2; ++c) {
            u[r * (w / 2) + c] = r < 32 ? 90 : 128;
            v[r * (w / 2) + c] = r < 32 ? 240 : 128;
        }
    return pic;
}

// The same picture as the RGB path holds it: B, G, R rows bottom-up.
std::vector<std::uint8_t> RgbOf(const std::vector<std::uint8_t>& yuv, int w = 720, int h = 576)
{
    // Converts through the writer's own conversion, so the RGB buffer carries exactly the pixels
    // the YUV path produces. Only then can the two saved files be compared byte for byte.
    const QImage img = CImageWriter::PictureToImage(yuv.data(), yuv.size(), w, h, kStillKindYuv420);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * h * 3);
    for (int r = 0; r < h; ++r)
        std::memcpy(out.data() + static_cast<std::size_t>(h - 1 - r) * w * 3, img.constScanLine(r), w * 3);
    return out;
}

const std::string kCaption = "2008-01-02  03:04:05"; // 20 characters

const CStillCaptionFont& Font()
{
    // Built once and never deleted, so every test shares one font object and none of them destroys
    // it.
    static const CStillCaptionFont* font = new CStillCaptionFont(16, 400, "Tahoma");
    return *font;
}

StillCaption Caption(const std::string& text = kCaption)
{
    return Font().Render(text);
}

// The reference picture: the 720 x 576 picture rendered into 800 x 600 with the default caption in
// colour 0xFFFF00. It is converted to RGB888 so its scanlines compare directly with TIFF rows and
// its pixels with the bytes of the BMP and JPEG files.
QImage Rendered(const std::vector<std::uint8_t>& yuv)
{
    return CImageWriter::RenderDib(CImageWriter::PictureToImage(yuv.data(), yuv.size(), 720, 576, kStillKindYuv420),
                                   800, 600, Caption(), 0xFFFF00)
        .convertToFormat(QImage::Format_RGB888);
}

// The table shows a 12-pixel offset at widths 704 and 720, with width cut by 22 and height by 20.
// At 700 and below the offset is 6, with width cut by 11 and height by 10. A picture that would
// leave no width (11 x 12) or no height (352 x 10) is refused.
TEST(StillCrop, ByWidth)
{
    struct Case
    {
        int w, h;
        bool ok;
        StillCrop crop;
    };
    const Case cases[] = {
        {720, 576, true, {12, 12, 698, 556}},
        {704, 576, true, {12, 12, 682, 556}},
        {700, 480, true, {6, 6, 689, 470}},
        {352, 288, true, {6, 6, 341, 278}},
        {12, 12, true, {6, 6, 1, 2}},
        {11, 12, false, {}},
        {352, 10, false, {}},
        {702, 20, false, {}},
    };
    for (const Case& c : cases) {
        // The crop is compared only when the call succeeds; after a refusal its contents are not
        // checked.
        StillCrop crop;
        EXPECT_EQ(StillCropRect(c.w, c.h, crop), c.ok) << c.w << "x" << c.h;
        if (c.ok) {
            EXPECT_EQ(crop.x, c.crop.x);
            EXPECT_EQ(crop.y, c.crop.y);
            EXPECT_EQ(crop.width, c.crop.width);
            EXPECT_EQ(crop.height, c.crop.height);
        }
    }
}

// tm_year counts years since 1900 and tm_mon counts from 0, following the C standard. The expected
// stamps show year, month, day, hour, minute and second in that order.
TEST(StillNames, TypedTimeStampedAndSanitised)
{
    std::tm t{};
    t.tm_year = 108;
    t.tm_mon = 0;
    t.tm_mday = 2;
    t.tm_hour = 3;
    t.tm_min = 4;
    t.tm_sec = 5;
    struct Case
    {
        std::string typed;
        int channel, format;
        std::string file;
    };
    // A typed name gives name_NN, with channel + 1 in two digits. An empty name gives the time
    // stamp and channel + 1 in four digits. Slashes, backslashes, control characters, NUL and
    // leading dots are dropped. A name that ends up empty, as ".." and "///" do, falls back to the
    // time-stamp form, while inner dots as in "a.b..c" stay.
    const Case cases[] = {
        {"Door", 2, kStillFormatJpeg, "Door_03.jpg"},
        {"", 0, kStillFormatBmp, "20080102030405_0001.bmp"},
        {"", 15, kStillFormatTiff, "20080102030405_0016.tif"},
        {"../../etc/x", 0, kStillFormatBmp, "etcx_01.bmp"},
        {".hidden", 0, kStillFormatJpeg, "hidden_01.jpg"},
        {"..", 0, kStillFormatJpeg, "20080102030405_0001.jpg"},
        {"a.b..c", 0, kStillFormatJpeg, "a.b..c_01.jpg"},
        {"a\\b\tc\x7f"
         "d",
         1, kStillFormatJpeg, "abcd_02.jpg"},
        {std::string("x\0y", 3), 3, kStillFormatJpeg, "xy_04.jpg"},
        {"///", 0, kStillFormatJpeg, "20080102030405_0001.jpg"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StillFileName(c.typed, c.channel, c.format, t), c.file) << c.typed;

    // 100 two-byte characters and more: cut at a character boundary so the
    // file name fits 255 bytes with room for the suffix of a taken name.
    std::string longName;
    // 150 copies of a two-byte UTF-8 character make 300 bytes, too long for one file name.
    for (int i = 0; i < 150; ++i)
        longName += "\xc3\xa9";
    const std::string file = StillFileName(longName, 0, kStillFormatTiff, t);
    // A length of 249 leaves exactly 6 bytes for a suffix up to "-99999" within a 255-byte name.
    // The stem must have an even length, and must end on the second byte of a character, for no
    // character to be split.
    EXPECT_LE(file.size(), 249u);
    EXPECT_GE(file.size(), 248u);
    ASSERT_EQ(file.substr(file.size() - 7), "_01.tif");
    const std::string stem = file.substr(0, file.size() - 7);
    EXPECT_EQ(stem.size() % 2, 0u) << "no half character";
    EXPECT_EQ(stem.back(), '\xa9');

    // The names tried after a taken one keep the extension, and still fit.
    EXPECT_EQ(StillNameWithSuffix("/s/Saved/door_01.jpg", 2), "/s/Saved/door_01-2.jpg");
    EXPECT_EQ(StillNameWithSuffix("/s/Saved/20080102030405_0001.bmp", 13),
              "/s/Saved/20080102030405_0001-13.bmp");
    EXPECT_EQ(StillNameWithSuffix("/s.d/noext", 2), "/s.d/noext-2");
    // This is the largest suffix the length rule allows for: 249 bytes plus "-99999" make a
    // 255-byte name.
    EXPECT_EQ(StillNameWithSuffix("/s/" + file, 99999), "/s/" + stem + "_01-99999.tif");
    // The input name has 304 bytes. Subtracting the "/s/" prefix leaves a 254-byte file name, that
    // is 124 whole characters (248 bytes) plus "-2.tif". One more byte of stem would split a
    // character.
    const std::string cut = StillNameWithSuffix("/s/" + longName + ".tif", 2);
    EXPECT_EQ(cut.size() - 3, 254u) << "a name too long is cut by whole characters";
    EXPECT_EQ(cut.substr(cut.size() - 7), "\xa9-2.tif");
}

// 800 * 600 * 3 = 1440000 pixel bytes, plus a 54-byte header, gives 1440054. A 2400-byte row is
// already a multiple of 4, so the rows carry no padding.
TEST(StillWriter, BmpHeaderRowsAndQImageAgree)
{
    const fs::path dir = Scratch("bmp");
    const auto yuv = YuvPicture();
    CImageWriter w;
    ASSERT_TRUE(w.SaveImage(yuv.data(), yuv.size(), 720, 576, kStillKindYuv420, kStillFormatBmp,
                            dir.string() + "/", 800, 600, Caption(), "shot", 0xFFFF00));
    const auto b = ReadAll(dir / "shot.bmp");
    ASSERT_EQ(b.size(), 1440054u);
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    // The header fields checked in order: file size, reserved, pixel offset, info-header size 40,
    // width, a positive height (which means rows run bottom-up), one plane, 24 bits per pixel, no
    // compression, image size, and zeroed resolution and palette counts.
    EXPECT_EQ(Le32(b, 2), 1440054u);
    EXPECT_EQ(Le32(b, 6), 0u);
    EXPECT_EQ(Le32(b, 10), 54u);
    EXPECT_EQ(Le32(b, 14), 40u);
    EXPECT_EQ(Le32(b, 18), 800u);
    EXPECT_EQ(Le32(b, 22), 600u);
    EXPECT_EQ(Le16(b, 26), 1);
    EXPECT_EQ(Le16(b, 28), 24);
    EXPECT_EQ(Le32(b, 30), 0u);
    EXPECT_EQ(Le32(b, 34), 1440000u);
    for (std::size_t at = 38; at < 54; at += 4)
        EXPECT_EQ(Le32(b, at), 0u);

    // Bottom row first, B, G, R.
    const QImage ref = Rendered(yuv);
    for (int fileRow : {0, 299, 599}) {
        // File row 0 is image row 599 because the rows are stored bottom-up.
        const int y = 599 - fileRow;
        for (int x : {0, 400, 799}) {
            const std::uint8_t* p = b.data() + 54 + fileRow * 2400 + x * 3;
            const QRgb c = ref.pixel(x, y);
            ASSERT_EQ(p[0], qBlue(c)) << x << "," << y;
            ASSERT_EQ(p[1], qGreen(c));
            ASSERT_EQ(p[2], qRed(c));
        }
    }
    // The top rows of the file's last rows are the red stripe.
    const std::uint8_t* top = b.data() + 54 + 599 * 2400 + 400 * 3;
    EXPECT_GT(top[2], 150);
    EXPECT_LT(top[1], 100);

    // Qt's own BMP reader must return exactly the reference, since BMP keeps every pixel
    // unchanged.
    const QImage back(QString::fromStdString((dir / "shot.bmp").string()));
    ASSERT_EQ(back.size(), QSize(800, 600));
    EXPECT_EQ(back.convertToFormat(QImage::Format_RGB888), ref);
}

TEST(StillWriter, YuvAndRgbOfOnePictureAgree)
{
    const fs::path dir = Scratch("kinds");
    const auto yuv = YuvPicture();
    const auto rgb = RgbOf(yuv);
    CImageWriter w;
    ASSERT_TRUE(w.SaveImage(yuv.data(), yuv.size(), 720, 576, kStillKindYuv420, kStillFormatBmp,
                            dir.string() + "/", 800, 600, Caption(), "yuv", 0xFFFF00));
    ASSERT_TRUE(w.SaveImage(rgb.data(), rgb.size(), 720, 576, kStillKindRgb24, kStillFormatBmp,
                            dir.string() + "/", 800, 600, Caption(), "rgb", 0xFFFF00));
    // Both kinds must produce byte-identical files, so the RGB kind reads bottom-up B, G, R rows
    // as RgbOf lays them out.
    EXPECT_EQ(ReadAll(dir / "yuv.bmp"), ReadAll(dir / "rgb.bmp"));
}

TEST(StillWriter, JpegReadByLibjpeg)
{
    const fs::path dir = Scratch("jpeg");
    const auto yuv = YuvPicture();
    CImageWriter w;
    ASSERT_TRUE(w.SaveImage(yuv.data(), yuv.size(), 720, 576, kStillKindYuv420, kStillFormatJpeg,
                            dir.string() + "/", 800, 600, Caption(), "shot", 0xFFFF00));
    const auto bytes = ReadAll(dir / "shot.jpg");
    ASSERT_GT(bytes.size(), 1000u);

    jpeg_decompress_struct d;
    jpeg_error_mgr err;
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, bytes.data(), static_cast<unsigned long>(bytes.size()));
    ASSERT_EQ(jpeg_read_header(&d, TRUE), JPEG_HEADER_OK);
    // Setting the output colour space before jpeg_start_decompress makes libjpeg deliver 3-byte R,
    // G, B pixels.
    d.out_color_space = JCS_RGB;
    jpeg_start_decompress(&d);
    ASSERT_EQ(d.output_width, 800u);
    ASSERT_EQ(d.output_height, 600u);
    ASSERT_EQ(d.output_components, 3);
    std::vector<std::uint8_t> pixels(800 * 600 * 3);
    while (d.output_scanline < d.output_height) {
        // Each call decodes one line into its place in the buffer; output_scanline advances by one
        // per line read.
        JSAMPROW row = pixels.data() + d.output_scanline * 2400;
        jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);

    // The red stripe is on top.
    const std::uint8_t* top = pixels.data() + 20 * 2400 + 400 * 3;
    EXPECT_GT(top[0], 150);
    EXPECT_LT(top[1], 100);
    const std::uint8_t* below = pixels.data() + 300 * 2400 + 400 * 3;
    // Below the stripe chroma is neutral, so red and blue should stay close apart from JPEG error.
    EXPECT_LT(std::abs(below[0] - below[2]), 20) << "grey below";

    const QImage ref = Rendered(yuv);
    double diff = 0;
    for (int y = 0; y < 600; y += 7)
        for (int x = 0; x < 800; x += 7) {
            const QRgb c = ref.pixel(x, y);
            const std::uint8_t* p = pixels.data() + y * 2400 + x * 3;
            diff += std::abs(p[0] - qRed(c)) + std::abs(p[1] - qGreen(c)) + std::abs(p[2] - qBlue(c));
        }
    // Rows 0, 7, ... 595 give 86 samples and columns 0, 7, ... 798 give 115, so there are 86 * 115
    // * 3 = 29670 channel samples. The mean absolute error must stay below 6 because JPEG is
    // lossy.
    const double samples = (600 / 7 + 1) * (800 / 7 + 1) * 3.0;
    EXPECT_LT(diff / samples, 6.0) << "close to the rendered picture";
}

TEST(StillWriter, TiffReadByLibtiff)
{
    const fs::path dir = Scratch("tiff");
    const auto yuv = YuvPicture();
    CImageWriter w;
    ASSERT_TRUE(w.SaveImage(yuv.data(), yuv.size(), 720, 576, kStillKindYuv420, kStillFormatTiff,
                            dir.string() + "/", 800, 600, Caption(), "shot", 0xFFFF00));
    const auto bytes = ReadAll(dir / "shot.tif");
    ASSERT_GT(bytes.size(), 8u);
    // "MM" at the start of a TIFF marks big-endian byte order.
    EXPECT_EQ(bytes[0], 'M') << "big-endian";
    EXPECT_EQ(bytes[1], 'M');

    TIFF* t = TIFFOpen((dir / "shot.tif").string().c_str(), "r");
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(TIFFIsBigEndian(t));
    std::uint32_t u32 = 0;
    std::uint16_t u16 = 0;
    EXPECT_TRUE(TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &u32));
    EXPECT_EQ(u32, 800u);
    EXPECT_TRUE(TIFFGetField(t, TIFFTAG_IMAGELENGTH, &u32));
    EXPECT_EQ(u32, 600u);
    // One row per strip lets TIFFReadScanline read rows 0, 300 and 599 out of order even under
    // PackBits compression.
    EXPECT_TRUE(TIFFGetField(t, TIFFTAG_ROWSPERSTRIP, &u32));
    EXPECT_EQ(u32, 1u);
    const std::pair<ttag_t, std::uint16_t> tags[] = {
        {TIFFTAG_BITSPERSAMPLE, 8},
        {TIFFTAG_COMPRESSION, COMPRESSION_PACKBITS},
        {TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB},
        {TIFFTAG_SAMPLESPERPIXEL, 3},
        {TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG},
        {TIFFTAG_RESOLUTIONUNIT, RESUNIT_NONE},
        {TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT},
    };
    for (const auto& [tag, value] : tags) {
        EXPECT_TRUE(TIFFGetField(t, tag, &u16)) << tag;
        EXPECT_EQ(u16, value) << tag;
    }
    // Top row first, R, G, B, exactly the rendered pixels.
    const QImage ref = Rendered(yuv);
    std::vector<std::uint8_t> row(2400);
    for (std::uint32_t y : {0u, 300u, 599u}) {
        ASSERT_EQ(TIFFReadScanline(t, row.data(), y, 0), 1);
        // PackBits is lossless and the rows run top first in R, G, B order, so each row must equal
        // the RGB888 reference row byte for byte.
        EXPECT_EQ(0, std::memcmp(row.data(), ref.constScanLine(static_cast<int>(y)), 2400)) << y;
    }
    TIFFClose(t);
}

TEST(StillWriter, LibjpegErrorsReturnInsteadOfEndingTheProcess)
{
    // Wider than libjpeg codes: its error handling must come back to us.
    QImage wide(70000, 1, QImage::Format_RGB888);
    wide.fill(Qt::gray);
    EXPECT_TRUE(CImageWriter::EncodeJpeg(wide).empty());
    QImage fine(16, 16, QImage::Format_RGB888);
    fine.fill(Qt::gray);
    EXPECT_FALSE(CImageWriter::EncodeJpeg(fine).empty()) << "and the next picture codes again";
}

TEST(StillWriter, CaptionCellStartsAtItsPoint)
{
    // 569 + 21 = 590, so the caption cell ends 10 rows above the bottom edge.
    EXPECT_EQ(Font().CaptionHeight(), -21);
    EXPECT_EQ(CImageWriter::CaptionPoint(800, 600, Caption()), QPoint(295, 569));

    // A black picture makes every non-black pixel part of the caption, so the loop finds the
    // text's extent.
    std::vector<std::uint8_t> black(720 * 576 * 3, 0);
    const QImage img =
        CImageWriter::RenderDib(CImageWriter::PictureToImage(black.data(), black.size(), 720, 576, kStillKindRgb24),
                                800, 600, Caption(), 0xFFFF00)
            .convertToFormat(QImage::Format_RGB888);
    int cyan = 0, minX = 800, minY = 600, maxY = 0;
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 800; ++x)
            if (img.pixel(x, y) != qRgb(0, 0, 0)) {
                minX = std::min(minX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
                cyan += img.pixel(x, y) == qRgb(0, 255, 255);
            }
    EXPECT_GT(cyan, 100) << "COLORREF 0xFFFF00 is red 0, green 255, blue 255";
    EXPECT_GE(minX, 295);
    EXPECT_LE(minX, 300);
    EXPECT_GE(minY, 569) << "the text cell's top, not the baseline";
    EXPECT_LE(minY, 575);
    // The caption may reach a few rows past its 21-row cell, but no further.
    EXPECT_LT(maxY, 569 + 21 + 6);
}

TEST(StillWriter, RefusesWhatItCannotDraw)
{
    const fs::path dir = Scratch("refuse");
    std::vector<std::uint8_t> tiny(10 * 10 * 3, 0);
    CImageWriter w;
    // A 10 x 10 picture is below the smallest size the crop accepts.
    EXPECT_FALSE(w.SaveImage(tiny.data(), tiny.size(), 10, 10, kStillKindRgb24, kStillFormatBmp,
                             dir.string() + "/", 800, 600, Caption(), "tiny", 0xFFFF00))
        << "too small for the crop";
    EXPECT_EQ(w.Error(), kStillWriteError);
    const auto yuv = YuvPicture();
    // Kind 7 is not one of the picture kinds, and the next call passes a buffer one byte short of
    // a full 720 x 576 frame. Neither call may create a file.
    EXPECT_FALSE(w.SaveImage(yuv.data(), yuv.size(), 720, 576, 7, kStillFormatBmp, dir.string() + "/", 800,
                             600, Caption(), "kind", 0xFFFF00));
    EXPECT_FALSE(w.SaveImage(yuv.data(), yuv.size() - 1, 720, 576, kStillKindYuv420, kStillFormatBmp,
                             dir.string() + "/", 800, 600, Caption(), "short", 0xFFFF00));
    EXPECT_TRUE(fs::is_empty(dir));
}

// Every format saved three times under one name: each save takes the next
// free name, and the earlier files keep every byte.
TEST(StillWriter, SameNameSavesKeepEveryEarlierFile)
{
    const fs::path dir = Scratch("same");
    const auto yuv = YuvPicture();
    for (int format : {kStillFormatBmp, kStillFormatJpeg, kStillFormatTiff}) {
        const std::string ext = StillExtension(format);
        std::vector<std::vector<std::uint8_t>> kept;
        for (int i = 0; i < 3; ++i) {
            // A new writer for every save makes the name choice depend on the files already on
            // disk, not on state inside one writer.
            CImageWriter w;
            // A different caption each time, so that every file differs.
            ASSERT_TRUE(w.SaveImage(yuv.data(), yuv.size(), 720, 576, kStillKindYuv420, format,
                                    dir.string() + "/", 800, 600, Caption(kCaption + std::to_string(i)), "door_01",
                                    0xFFFF00));
            const fs::path expected =
                dir / (i == 0 ? "door_01" + ext : "door_01-" + std::to_string(i + 1) + ext);
            EXPECT_EQ(w.LastPath(), expected.string());
            kept.push_back(ReadAll(expected));
            ASSERT_FALSE(kept.back().empty());
            // Each new file must differ from every earlier one, so a file that was overwritten
            // would show up.
            for (std::size_t k = 0; k + 1 < kept.size(); ++k)
                EXPECT_NE(kept[k], kept.back());
        }
        EXPECT_EQ(ReadAll(dir / ("door_01" + ext)), kept[0]);
        EXPECT_EQ(ReadAll(dir / ("door_01-2" + ext)), kept[1]);
        EXPECT_EQ(ReadAll(dir / ("door_01-3" + ext)), kept[2]);
    }
    // No temporary file stays behind.
    std::size_t files = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        EXPECT_NE(e.path().filename().string().front(), '.') << e.path();
        ++files;
    }
    EXPECT_EQ(files, 9u);
}

// A write that finds no room (here: a file-size limit below the still's size)
// fails as a full disk, leaves nothing, and the picture already saved under
// the name keeps every byte. A folder that does not exist is not creatable.
TEST(StillWriter, FullDiskAndUncreatableFilesFailAndLeaveNothing)
{
    const fs::path dir = Scratch("bad");
    const auto yuv = YuvPicture();
    CImageWriter first;
    ASSERT_TRUE(first.SaveImage(yuv.data(), yuv.size(), 720, 576, kStillKindYuv420, kStillFormatJpeg,
                                dir.string() + "/", 800, 600, Caption(), "full", 0xFFFF00));
    const auto earlier = ReadAll(dir / "full.jpg");
    ASSERT_FALSE(earlier.empty());
    {
        // RLIMIT_FSIZE caps how large this process may make a file. 4096 bytes is far below the
        // BMP's 1440054.
        struct rlimit old
        {
        };
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
        // Going past the limit raises SIGXFSZ, which by default ends the process. With the signal
        // ignored, the write fails with an error instead.
        const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = old;
        small.rlim_cur = 4096;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        // Only EXPECT is used inside this block, so the limit and the signal handler are always
        // restored below. An ASSERT failing here would return with them still in force.
        for (int format : {kStillFormatBmp, kStillFormatJpeg, kStillFormatTiff}) {
            CImageWriter w;
            EXPECT_FALSE(w.SaveImage(yuv.data(), yuv.size(), 720, 576, kStillKindYuv420, format,
                                     dir.string() + "/", 800, 600, Caption(), "full", 0xFFFF00));
            EXPECT_EQ(w.Error(), kStillDiskFull) << format;
        }
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldSignal);
    }
    // The earlier JPEG under the same name must be unchanged, and no partial file may remain
    // beside it.
    EXPECT_EQ(ReadAll(dir / "full.jpg"), earlier);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"full.jpg"}) << "the partial files are removed";

    CImageWriter w;
    // The writer does not create missing folders, so this save reports kStillNotCreatable.
    EXPECT_FALSE(w.SaveImage(yuv.data(), yuv.size(), 720, 576, kStillKindYuv420, kStillFormatBmp,
                             (dir / "missing/").string(), 800, 600, Caption(), "x", 0xFFFF00));
    EXPECT_EQ(w.Error(), kStillNotCreatable);
}

// A still is made as any new file of the operator's: 0644 less the umask,
// so that under umask 077 no other account reads the pictures.
TEST(StillWriter, ModeFollowsTheUmask)
{
    const fs::path dir = Scratch("umask");
    const auto yuv = YuvPicture();
    struct Case
    {
        mode_t umask;
        mode_t mode;
    };
    // Each expected mode is 0644 with the umask bits cleared: 0644 & ~077 = 0600 and 0644 & ~027 =
    // 0640. A umask of 0 still gives 0644, not 0666.
    const Case cases[] = {{077, 0600}, {027, 0640}, {022, 0644}, {0, 0644}};
    for (const Case& c : cases) {
        for (int format : {kStillFormatBmp, kStillFormatJpeg}) {
            SCOPED_TRACE(testing::Message() << std::oct << c.umask << " " << format);
            // umask is process-wide, so it is put back before the ASSERT, where a failure would
            // otherwise leave it changed for later tests.
            const mode_t old = ::umask(c.umask);
            CImageWriter w;
            const bool ok = w.SaveImage(yuv.data(), yuv.size(), 720, 576, kStillKindYuv420, format,
                                        dir.string() + "/", 800, 600, Caption(), "mode", 0xFFFF00);
            ::umask(old);
            ASSERT_TRUE(ok);
            struct stat st
            {
            };
            ASSERT_EQ(::stat(w.LastPath().c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, c.mode);
        }
    }
}

// The worker: its own copy, its folder, the kind from the picture, done.
CSaveImageThread::Job MakeJob(const fs::path& folder, std::vector<std::uint8_t> picture, int format)
{
    CSaveImageThread::Job job;
    job.channel = 2;
    job.width = 720;
    job.height = 576;
    job.pictureFormat = format;
    job.picture = std::move(picture);
    job.timeText = kCaption;
    job.saveFormat = kStillFormatBmp;
    job.name = "Door";
    job.folder = folder.string() + "/Saved/";
    job.now = 1199243045;
    return job;
}

// Polls every 5 ms for up to 60 s. It returns false on timeout, so a worker that never finishes
// fails the test instead of hanging it.
bool WaitDone(const CSaveImageThread& worker)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!worker.IsDone()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TEST(SaveWorker, WritesIntoTheSavedFolderItCreates)
{
    const fs::path dir = Scratch("worker");
    const auto yuv = YuvPicture();
    // Two workers run at the same time into separate folders, and each creates its own Saved
    // folder.
    CSaveImageThread yuvWorker(MakeJob(dir / "a", yuv, PictureBuffer::kFormatYuv420));
    CSaveImageThread rgbWorker(MakeJob(dir / "b", RgbOf(yuv), PictureBuffer::kFormatBgr24));
    ASSERT_TRUE(WaitDone(yuvWorker));
    ASSERT_TRUE(WaitDone(rgbWorker));
    EXPECT_EQ(yuvWorker.Result(), kStillOk);
    EXPECT_EQ(rgbWorker.Result(), kStillOk);
    EXPECT_EQ(yuvWorker.Path(), (dir / "a/Saved/Door_03.bmp").string());
    const auto a = ReadAll(dir / "a/Saved/Door_03.bmp");
    EXPECT_EQ(a.size(), 1440054u);
    EXPECT_EQ(a, ReadAll(dir / "b/Saved/Door_03.bmp")) << "the kind follows the picture";
}

// Two saves of one channel under one name, and two unnamed ones in the same
// second: the second worker takes the next name, the first file stays.
TEST(SaveWorker, SecondSaveOfANameTakesTheNextName)
{
    const fs::path dir = Scratch("again");
    const auto yuv = YuvPicture();
    for (const char* name : {"Door", ""}) {
        SCOPED_TRACE(name);
        std::tm local{};
        // Computes the expected stem from the job's fixed time converted to local time. Cutting
        // the 4-byte ".bmp" leaves the stem.
        const std::time_t now = MakeJob(dir, {}, 0).now;
        localtime_r(&now, &local);
        const std::string file = StillFileName(name, 2, kStillFormatBmp, local);
        const std::string stem = file.substr(0, file.size() - 4);
        std::vector<std::uint8_t> first;
        for (int i = 0; i < 2; ++i) {
            CSaveImageThread::Job job = MakeJob(dir, yuv, PictureBuffer::kFormatYuv420);
            job.name = name;
            // A different caption for each save makes the two files differ.
            job.timeText = kCaption + std::to_string(i);
            CSaveImageThread worker(std::move(job));
            ASSERT_TRUE(WaitDone(worker));
            EXPECT_EQ(worker.Result(), kStillOk);
            // The first save takes the plain name and the second adds "-2".
            const fs::path expected = dir / "Saved" / (stem + (i == 0 ? "" : "-2") + ".bmp");
            EXPECT_EQ(worker.Path(), expected.string());
            if (i == 0)
                first = ReadAll(expected);
            else
                EXPECT_NE(ReadAll(expected), first);
        }
        EXPECT_EQ(ReadAll(dir / "Saved" / (stem + ".bmp")), first);
    }
}

// A save cut short by a crash leaves its hidden temporary file; the next
// worker removes those older than a minute, and nothing else.
TEST(SaveWorker, TemporaryFilesLeftByACrashGoWhenAWorkerStarts)
{
    const fs::path dir = Scratch("stale");
    fs::create_directories(dir / "Saved");
    struct Case
    {
        const char* name;
        int ageSeconds;
        bool stays;
    };
    // Only names starting ".still-" that are older than a minute go. A 5-second-old temporary,
    // another hidden prefix, a finished still, and the same name without the dot all stay.
    const Case cases[] = {
        {".still-a1B2c3", 3600, false}, {".still-Zz9yx8", 90, false}, {".still-young1", 5, true},
        {".other-a1B2c3", 3600, true},  {"Gate_01.bmp", 3600, true},  {"still-a1B2c3", 3600, true},
    };
    const std::time_t now = std::time(nullptr);
    for (const Case& c : cases) {
        const fs::path p = dir / "Saved" / c.name;
        std::ofstream(p) << "left";
        // Sets both the access and the modification time to the case's age.
        const struct timespec times[2] = {{now - c.ageSeconds, 0}, {now - c.ageSeconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
    }
    CSaveImageThread worker(MakeJob(dir, YuvPicture(), PictureBuffer::kFormatYuv420));
    ASSERT_TRUE(WaitDone(worker));
    EXPECT_EQ(worker.Result(), kStillOk);
    for (const Case& c : cases)
        EXPECT_EQ(fs::exists(dir / "Saved" / c.name), c.stays) << c.name;
}

TEST(SaveWorker, DestroyingAWorkerWaitsForItsFile)
{
    const fs::path dir = Scratch("quit");
    {
        // The worker goes out of scope right after it is constructed, so only its destructor can
        // have waited for the file.
        CSaveImageThread worker(MakeJob(dir, YuvPicture(), PictureBuffer::kFormatYuv420));
    }
    EXPECT_EQ(fs::file_size(dir / "Saved/Door_03.bmp"), 1440054u) << "the file is whole when the owner goes";
}

// The GUI thread draws every caption with the one caption font; the workers
// open no font of their own, and their stills show the caption it drew.
TEST(SaveWorker, WorkersOpenNoFont)
{
    // The count sees a thread that draws text.
    const int before = g_facesOpenedAside.load();
    // Control check: a plain thread drawing text must raise the count. That proves the counting
    // openers above are the ones FreeType's callers reach.
    std::thread([] {
        QImage image(64, 32, QImage::Format_RGB888);
        QPainter p(&image);
        p.setFont(MakeSkinFont("Tahoma", 16, 400));
        p.drawText(QPoint(2, 24), QStringLiteral("12:34"));
    }).join();
    ASSERT_GT(g_facesOpenedAside.load(), before) << "FreeType's face openers are not the ones counted";

    const fs::path dir = Scratch("fonts");
    const auto yuv = YuvPicture();
    const int counted = g_facesOpenedAside.load();
    std::vector<std::unique_ptr<CSaveImageThread>> workers;
    // Sixteen workers run at once, one per channel, and must leave the count unchanged.
    for (int channel = 0; channel < 16; ++channel) {
        CSaveImageThread::Job job = MakeJob(dir, yuv, PictureBuffer::kFormatYuv420);
        job.channel = channel;
        workers.push_back(std::make_unique<CSaveImageThread>(std::move(job)));
    }
    for (const auto& worker : workers) {
        ASSERT_TRUE(WaitDone(*worker));
        EXPECT_EQ(worker->Result(), kStillOk);
    }
    EXPECT_EQ(g_facesOpenedAside.load(), counted) << "a save worker opened a font";
    // Channel 15 writes Door_16. Its bytes must equal the BMP encoding of the reference render.
    EXPECT_EQ(ReadAll(dir / "Saved/Door_16.bmp"), CImageWriter::EncodeBmp(Rendered(yuv)));
}

TEST(SaveWorker, RegularFileInTheSavedFolderPlace)
{
    const fs::path dir = Scratch("blocked");
    // A regular file named Saved stands where the worker needs a folder, so the folder cannot be
    // created.
    std::ofstream(dir / "Saved") << "not a folder";
    CSaveImageThread worker(MakeJob(dir, YuvPicture(), PictureBuffer::kFormatYuv420));
    ASSERT_TRUE(WaitDone(worker));
    EXPECT_EQ(worker.Result(), kStillNotCreatable);
}

} // namespace
