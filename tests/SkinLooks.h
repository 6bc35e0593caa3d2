// Reading a shown window's looks against the skin: which strip of the skin
// table a button draws from and how many frames it has, and how strongly a
// control's text stands out from the face under it.
#pragma once

#include "platform/ResourceLibrary.h"
#include "ui/SkinButton.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace looks {

struct SkinRowSize
{
    int id = 0;
    int width = 0;
    int height = 0;
    int frames = 1;
    int FrameWidth() const { return frames > 0 ? width / frames : width; }
};

// The id, size and frame count of every row of the source tree's skin tables.
inline std::map<int, SkinRowSize> SkinTable()
{
    std::map<int, SkinRowSize> rows;
    const QDir res(QStringLiteral(K5_SOURCE_DIR "/res"));
    for (const QString& name : res.entryList({QStringLiteral("skin*.tsv")}, QDir::Files)) {
        QFile f(res.filePath(name));
        if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        while (!f.atEnd()) {
            const QString line = QString::fromUtf8(f.readLine()).trimmed();
            if (line.isEmpty() || line.startsWith('#'))
                continue;
            const QStringList fields = line.split('\t');
            if (fields.size() < 4)
                continue;
            const SkinRowSize row{fields[0].toInt(), fields[1].toInt(), fields[2].toInt(), fields[3].toInt()};
            rows[row.id] = row;
        }
    }
    return rows;
}

// Finds the skin row a button's strip was loaded from, by its pixels.
class StripIndex
{
public:
    explicit StripIndex(const ResourceLibrary& bundle = ResourceLibrary::Current())
        : m_bundle(bundle), m_rows(SkinTable())
    {
        for (const auto& [id, row] : m_rows) {
            if (row.frames > 1)
                m_bySize[{row.width, row.height}].push_back(id);
        }
    }
    // The multi-frame row the button draws (of rows drawn alike, the first),
    // or 0.
    int IdOf(const CSkinButton& button)
    {
        const QImage strip = button.m_bmpStrip.convertToFormat(QImage::Format_RGB32);
        const auto it = m_bySize.find({strip.width(), strip.height()});
        if (it == m_bySize.end())
            return 0;
        for (int id : it->second) {
            if (Loaded(id) == strip)
                return id;
        }
        return 0;
    }
    const SkinRowSize& Row(int id) { return m_rows[id]; }
    const QImage& Loaded(int id)
    {
        auto it = m_images.find(id);
        if (it == m_images.end())
            it = m_images
                     .emplace(id,
                              ResourceLibrary::Current().LoadBitmap(id).convertToFormat(QImage::Format_RGB32))
                     .first;
        return it->second;
    }

private:
    const ResourceLibrary& m_bundle;
    std::map<int, SkinRowSize> m_rows;
    std::map<std::pair<int, int>, std::vector<int>> m_bySize;
    std::map<int, QImage> m_images;
};

// How far the text inside `box` stands out from the face under it: the
// largest grey-level distance of any pixel from the box's most common grey
// (the face, where text covers the lesser part).
inline int TextContrast(const QImage& img, const QRect& box)
{
    std::vector<int> greys;
    const QRect r = box & img.rect();
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            greys.push_back(qGray(img.pixel(x, y)));
    if (greys.empty())
        return 0;
    std::vector<int> sorted = greys;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2),
                     sorted.end());
    const int face = sorted[sorted.size() / 2];
    int most = 0;
    for (int g : greys)
        most = std::max(most, std::abs(g - face));
    return most;
}

// The face-to-text distance of each of a calendar's buttons, by whether it
// holds recordings.
struct CellReading
{
    int withData = 255; // the weakest among the cells with recordings
    int without = 0;    // the strongest among those without
    int counted[2] = {0, 0};
};

inline CellReading ReadCells(QWidget& page, CCalendarButton* cells, int count)
{
    const QImage seen = page.grab().toImage().convertToFormat(QImage::Format_RGB32);
    CellReading r;
    for (int i = 0; i < count; ++i) {
        const CCalendarButton& b = cells[i];
        if (!b.isVisible() || b.m_nState == 2)
            continue;
        const QRect box(b.mapTo(&page, QPoint(3, 3)), b.size() - QSize(6, 6));
        const int contrast = looks::TextContrast(seen, box);
        if (b.m_bHasData == 1) {
            r.withData = std::min(r.withData, contrast);
            ++r.counted[1];
        } else {
            r.without = std::max(r.without, contrast);
            ++r.counted[0];
        }
    }
    return r;
}

// Every shown strip button under `root` is as wide as one frame of its
// strip, so each state shows one whole frame; the strips met go into `seen`.
inline void ExpectWholeFrames(QWidget& root, StripIndex& strips, std::set<int>& seen,
                              const std::string& where)
{
    for (CSkinButton* b : root.findChildren<CSkinButton*>()) {
        const int strip = b->isVisible() ? strips.IdOf(*b) : 0;
        if (strip == 0)
            continue;
        seen.insert(strip);
        const SkinRowSize& row = strips.Row(strip);
        EXPECT_EQ(b->width(), row.FrameWidth())
            << where << ": control " << b->GetDlgCtrlID() << " " << b->width() << "x" << b->height()
            << " draws bitmap " << strip << ", " << row.frames << " frames of " << row.FrameWidth();
        EXPECT_LE(b->height(), row.height)
            << where << ": control " << b->GetDlgCtrlID() << " draws bitmap " << strip;
    }
}

// A calendar's months and days on the shown page: those with recordings read
// clearly, the others dim.
inline void ExpectCalendarReads(QWidget& page, CCalendarButton* months, CCalendarButton* days)
{
    for (auto [cells, count, name] : {std::tuple{months, 12, "months"}, std::tuple{days, 31, "days"}}) {
        const CellReading r = ReadCells(page, cells, count);
        ASSERT_GT(r.counted[0], 0) << name;
        ASSERT_GT(r.counted[1], 0) << name;
        EXPECT_GE(r.withData, 100) << name << " with recordings do not read clearly";
        EXPECT_LE(r.without, 60) << name << " without recordings do not read dim";
    }
}

} // namespace looks
