// The still-picture writer: one channel's picture, as the grid holds it, to
// an 800 x 600 captioned still in a BMP, JPEG or TIFF file. It runs on a save
// worker's thread and touches no window and no font: the picture is drawn
// into a 24-bit image in memory with the caption the GUI thread drew, coded
// there and written to its file in one step, so a failed write is seen (and
// the partial file removed) in one place.
#pragma once

#include "platform/Paths.h"
#include "platform/Types.h"

#include <QFont>
#include <QImage>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

// The picture kinds SaveImage takes.
constexpr int kStillKindYuv420 = 0;
constexpr int kStillKindRgb24 = 1; // B, G, R, rows bottom-up

// The file formats (the SaveFormat setting).
constexpr int kStillFormatJpeg = 0;
constexpr int kStillFormatBmp = 1;
constexpr int kStillFormatTiff = 2;

// Why a still was not written; the values are the write-failed
// notification's sub-codes for pictures.
enum StillError : int
{
    kStillOk = 0,
    kStillDiskFull = 3,
    kStillNotCreatable = 4,
    kStillWriteError = 5
};

// The part of a w x h picture a still shows, rows counted from the top of the
// picture as shown. False for a picture too small to crop.
struct StillCrop
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};
bool StillCropRect(int width, int height, StillCrop& crop);

// The extension a format's file takes (".jpg", ".bmp", ".tif").
const char* StillExtension(int format);

// One file name component on the file systems stills are written to.
constexpr std::size_t kStillMaxFileName = Paths::kMaxFileNameBytes;
// What a typed name leaves free for the suffix of a taken name ("-99999").
constexpr std::size_t kStillSuffixRoom = 6;
using Paths::CutUtf8;
// The n-th name tried for a still whose name is taken (n >= 2):
// "door_01.jpg" -> "door_01-2.jpg", the stem cut so the name still fits.
std::string StillNameWithSuffix(const std::string& fileName, int n);

// The error a failed open (creating the file) or write answers by errno.
StillError StillErrorOfOpen(int err);
StillError StillErrorOfWrite(int err);

// A still's caption as the GUI thread draws it: how much of each pixel the
// text covers (0-255), and where the text cell's top-left corner lies in
// that mask. A save worker only blends it into its picture. Text drawn on
// the worker itself would load the font in the worker's own thread, under
// the font database's lock that the GUI thread takes too: with slow file
// opens the window stood still behind every worker's load in turn.
struct StillCaption
{
    QImage coverage; // Format_Alpha8; null draws nothing
    QPoint cell;     // the text cell's top-left corner in `coverage`
    std::size_t length = 0; // the caption's characters, which place it
    int height = 0;         // the font's character height (negative)
};

// The caption font: the face and weight at the size in points, with its
// character height (negative, as the font helper makes it). Made and used
// on the GUI thread only.
class CStillCaptionFont
{
public:
    CStillCaptionFont(int points, int weight, const std::string& face);
    int CaptionHeight() const { return m_nHeight; }
    // The caption, drawn for a worker to blend.
    StillCaption Render(const std::string& text) const;

private:
    QFont m_font;
    int m_nHeight = 0;
};

class CImageWriter
{
public:
    CImageWriter() = default;

    // Draws the picture (kind kStillKindRgb24 or kStillKindYuv420, `bytes`
    // long) at outWidth x outHeight with the caption at the bottom and writes
    // it as `folder` + `name` + the format's extension. False when the kind,
    // size or bytes are wrong or the file could not be written (Error() says
    // why; nothing of the file is left behind).
    bool SaveImage(const std::uint8_t* picture, std::size_t bytes, int width, int height, int kind,
                   int format, const std::string& folder, int outWidth, int outHeight,
                   const StillCaption& caption, const std::string& name, COLORREF colour);
    StillError Error() const { return m_nError; }
    // The path of the last file written (with its suffix), or attempted.
    const std::string& LastPath() const { return m_strPath; }

    // The steps, open for tests.
    // The picture as a top-down 24-bit image; null for a wrong kind or size.
    static QImage PictureToImage(const std::uint8_t* picture, std::size_t bytes, int width, int height,
                                 int kind);
    static QImage RenderDib(const QImage& picture, int outWidth, int outHeight, const StillCaption& caption,
                            COLORREF colour);
    // Where the caption's text cell starts (its top-left corner).
    static QPoint CaptionPoint(int outWidth, int outHeight, const StillCaption& caption);
    // `image` is Format_RGB888.
    static void DrawCaption(QImage& image, const StillCaption& caption, COLORREF colour);
    static std::vector<std::uint8_t> EncodeBmp(const QImage& image);
    // Empty when libjpeg or libtiff failed.
    static std::vector<std::uint8_t> EncodeJpeg(const QImage& image);
    static std::vector<std::uint8_t> EncodeTiff(const QImage& image);
    // Writes the bytes as a new file at `path`, never replacing a file there:
    // they go to a temporary file in the same folder first, which is then
    // linked into place under the first free name of `path`,
    // StillNameWithSuffix(path, 2), ... The name used goes to `written`. On
    // failure nothing is left behind and no existing file was touched.
    static StillError WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes,
                                     std::string* written = nullptr);
    // Removes from the folder the temporary files of saves that a crash cut
    // short: those last written more than a minute before `now`.
    static void RemoveStaleTemporaries(const std::string& folder, std::time_t now);

private:
    StillError m_nError = kStillOk;
    std::string m_strPath;
};
