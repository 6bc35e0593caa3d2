/*
 * Renders skin bitmaps from rows that name a recipe and its arguments. RenderRow finds the recipe
 * in a static name table and hands it an Args built over the row and the error list. Each recipe
 * calls CheckKeys first, then reads its values with typed getters, and draws nothing if Args is
 * not Ok. Most recipes paint one frame on a transparent layer, flatten it onto a background
 * colour, and copy it into each frame slot of a black RGB32 strip; Button and Digits paint each
 * frame apart. RenderRow rejects any picture whose size differs from the row's and returns RGB32.
 */
#include "Recipes.h"

#include "Designs.h"
#include "Icons.h"
#include "Style.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLinearGradient>
#include <QPainter>
#include <QPolygonF>
#include <QTransform>
#include <cmath>
#include <functional>
#include <map>
#include <vector>

namespace {

// Button takes look f % 4 and the second set for f >= 4, so eight frames give two sets of four
// looks; a longer strip fails.
constexpr int kMaxButtonFrames = 8;

// Converts points to pixels at 1.33 per point, rounded half up: 9 pt gives int(11.97 + 0.5) = 12
// px.
int PointsToPixels(double points)
{
    return int(points * 1.33 + 0.5);
}

// Copies each flattened frame into its place in the strip.
void PutFrame(QImage& strip, const QImage& frame, int index)
{
    QPainter p(&strip);
    // Source mode replaces the strip's pixels instead of blending, so a frame's exact colours land
    // in the strip whatever was beneath.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    // Slots are frame.width() apart, so the frame must be as wide as the row's frame width: frame
    // 2 of a 32 px frame starts at x = 64.
    p.drawImage(index * frame.width(), 0, frame);
}

QImage NewStrip(const SkinRow& row)
{
    QImage strip(row.width, row.height, QImage::Format_RGB32);
    // Any pixel that no frame covers stays black.
    strip.fill(Qt::black);
    return strip;
}

// ---- fill -----------------------------------------------------------------
QImage Fill(const SkinRow& row, Args& a)
{
    // Unknown keys are rejected before any value is read.
    if (!a.CheckKeys({"color", "from", "bg"}))
        return {};
    // Color takes a default, but fill refuses to run without an explicit color=.
    if (!a.Has("color")) {
        a.Fail("fill needs color=");
        return {};
    }
    const QColor c = a.Color("color", QRgb(0x000000));
    // from is clamped to 0..width; columns below it get bg, so from=10 paints columns 0 to 9 with
    // bg and the rest with color.
    const int from = a.Int("from", 0, 0, row.width);
    const QColor bg = a.Color("bg", Pal::Surface);
    // Every argument is read before this single check, so drawing starts only when Args reports no
    // failure.
    if (!a.Ok())
        return {};
    QImage img = NewStrip(row);
    img.fill(c);
    if (from > 0) {
        QPainter p(&img);
        p.fillRect(QRect(0, 0, from, row.height), bg);
    }
    return img;
}

// ---- panel ----------------------------------------------------------------
QImage Panel(const SkinRow& row, Args& a)
{
    if (!a.CheckKeys({"fill", "border", "bevel", "radius", "corner", "title", "titlebar", "titlesize", "grid",
                      "rows", "hours", "ink"}))
        return {};
    const QColor fill = a.Color("fill", Pal::Surface);
    // border=none is tested as a string before Color reads it, so "none" never reaches the colour
    // parser and no border ring is drawn.
    const bool noBorder = a.Str("border") == "none";
    const QColor border = noBorder ? QColor() : a.Color("border", QColor(0x0c0d10));
    const QString bevel = a.Choice("bevel", {"raised", "sunken", "flat"});
    const int fw = row.FrameWidth(), h = row.height;
    // The radius is capped at half the frame's shorter side: a 40 x 30 frame allows up to 15.
    const int radius = a.Int("radius", 0, 0, std::min(fw, h) / 2);
    const QColor corner = a.Color("corner", Pal::Key);
    const QString title = a.Str("title");
    // A title bar of 24 px appears by default only when a title is given; titlebar= can set one
    // without a title.
    const int titlebar = a.Int("titlebar", title.isEmpty() ? 0 : 24, 0, h);
    // Title size is in points, 5 to 40, turned into pixels where the font is made.
    const double titlePt = a.Int("titlesize", 9, 5, 40);
    const int grid = a.Int("grid", 0, 0, 512);
    const int rows = a.Int("rows", 0, 0, 512);
    const QRect hours = a.Rect("hours", QRect());
    const QColor ink = a.Color("ink", Pal::Text);
    if (!a.Ok())
        return {};

    // The panel is painted once at frame width and the flattened frame is copied into every slot
    // below.
    QImage layer = NewLayer(fw, h);
    {
        QPainter p(&layer);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r(0, 0, fw, h);
        const QPainterPath outline = RoundedRect(r, radius);
        p.setPen(Qt::NoPen);
        if (!noBorder) {
            p.setBrush(border);
            // The outline is filled with the border colour; the inner path drawn over it, one
            // pixel in, leaves a one-pixel ring.
            p.drawPath(outline);
        }
        const QRectF inner = noBorder ? r : r.adjusted(1, 1, -1, -1);
        // The inner radius is one less so the ring keeps its width around the corners.
        const QPainterPath innerPath = RoundedRect(inner, std::max(0, radius - 1));
        QLinearGradient g(0, 0, 0, h);
        // Raised and flat run from 6% lighter at the top to 4% darker at the bottom; sunken starts
        // 4% darker and ends at the fill itself.
        g.setColorAt(0, fill.lighter(bevel == "sunken" ? 96 : 106));
        g.setColorAt(1, fill.darker(bevel == "sunken" ? 100 : 104));
        p.setBrush(g);
        p.drawPath(innerPath);
        // Clipping to the inner path keeps the grid, row lines and title band inside the rounded
        // corners and the border.
        p.setClipPath(innerPath);
        if (grid > 0) {
            // A faint dot grid, for large empty surfaces.
            p.setPen(QPen(QColor(255, 255, 255, 10), 1));
            // The grid starts half a step in and below the title bar: grid=16 with a 24 px bar
            // puts the first dots at y = 32, x = 8.
            for (int y = grid / 2 + titlebar; y < h; y += grid)
                for (int x = grid / 2; x < fw; x += grid)
                    p.drawPoint(x, y);
        }
        if (rows > 0) {
            // A thin line where one row of cells meets the next, so that equal
            // neighbours still read as separate cells.
            p.setPen(QPen(QColor(0, 0, 0, 90), 1));
            // Lines fall on each multiple of rows short of the last pixel row, and the half-pixel
            // offset keeps each one pixel sharp: rows=20, h=61 gives lines at 20 and 40.
            for (int y = rows; y < h - 1; y += rows)
                p.drawLine(QPointF(inner.left(), y + 0.5), QPointF(inner.right(), y + 0.5));
        }
        if (titlebar > 0) {
            const QRectF band(inner.left(), inner.top(), inner.width(), titlebar);
            QLinearGradient tg(band.topLeft(), band.bottomLeft());
            tg.setColorAt(0, fill.lighter(125));
            tg.setColorAt(1, fill.lighter(112));
            p.setPen(Qt::NoPen);
            p.setBrush(tg);
            p.drawRect(band);
            p.setPen(QPen(QColor(0, 0, 0, 140), 1));
            p.drawLine(QPointF(band.left(), band.bottom() + 0.5), QPointF(band.right(), band.bottom() + 0.5));
            // The accent tick that marks every window's title.
            p.setPen(Qt::NoPen);
            p.setBrush(Rgb(Pal::Accent));
            // The tick is at least 8 px tall, else 45% of the bar: a 24 px bar gives 10.8 px.
            const qreal tick = std::max<qreal>(8, titlebar * 0.45);
            p.drawRoundedRect(QRectF(band.left() + 8, band.center().y() - tick / 2, 3, tick), 1.5, 1.5);
            if (!title.isEmpty()) {
                p.setFont(SkinFont(PointsToPixels(titlePt), true));
                p.setPen(Rgb(Pal::Text));
                // The title starts 18 px in, clear of the tick at x 8 to 11.
                p.drawText(band.adjusted(18, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft, title);
            }
        }
        if (bevel != "flat") {
            const bool raised = bevel == "raised";
            p.setPen(QPen(raised ? QColor(255, 255, 255, 30) : QColor(0, 0, 0, 120), 1));
            p.setBrush(Qt::NoBrush);
            // The bevel is the inner outline shifted down a pixel: faint white on raised panels,
            // dark on sunken ones.
            p.drawPath(innerPath.translated(0, 1));
        }
    }
    // The hour labels are drawn after the first painter has closed, so no clip from the inner path
    // applies to them.
    if (!hours.isEmpty()) {
        // The hours of a day, one box of the given size per hour, stacked
        // downwards: the scale beside a day-by-hour grid.
        QPainter p(&layer);
        p.setRenderHint(QPainter::TextAntialiasing);
        // Text is the box height less 3, at most 11 px: 12 px boxes give 9 px text.
        const qreal px = std::min<qreal>(hours.height() - 3, 11);
        for (int hour = 0; hour < 24; ++hour) {
            // Hour n sits n box heights below hours' top, so 20 px boxes put 23:00 at y + 460.
            const QRectF box(hours.x(), hours.y() + hour * hours.height(), hours.width(), hours.height());
            DrawFittedText(p, box, QString::asprintf("%02d:00", hour), ink, false, px, Qt::AlignRight);
        }
    }
    // Where the layer is transparent, the corner colour shows, by default Pal::Key.
    const QImage frame = Flatten(layer, corner);
    QImage strip = NewStrip(row);
    for (int f = 0; f < row.frames; ++f)
        PutFrame(strip, frame, f);
    return strip;
}

// ---- frame ----------------------------------------------------------------
QImage Frame(const SkinRow& row, Args& a)
{
    if (!a.CheckKeys({"design", "at"}))
        return {};
    const QString name = a.Str("design");
    const QPoint at = a.Point("at", QPoint(0, 0));
    if (!a.Ok())
        return {};
    // An unknown name gives a null design, and the error lists the known names.
    const QImage* design = Design(name);
    if (!design) {
        a.Fail("unknown design '" + name + "' (known: " + DesignNames().join(", ") + ")");
        return {};
    }
    // The piece has the row's full size, not one frame's, and must lie wholly inside the design:
    // at=(600,0) with width 64 on a 640 wide design fails.
    const QRect piece(at, QSize(row.width, row.height));
    if (!design->rect().contains(piece)) {
        a.Fail(
            QString("the piece lies outside the %1 x %2 design").arg(design->width()).arg(design->height()));
        return {};
    }
    // A design piece is copied as is, with no layer or flattening.
    return design->copy(piece).convertToFormat(QImage::Format_RGB32);
}

// ---- button ---------------------------------------------------------------
QImage Button(const SkinRow& row, Args& a)
{
    if (!a.CheckKeys({"icon", "text", "icon2", "text2", "style", "bg", "corner", "size", "tint", "faces"}))
        return {};
    const QString style = a.Choice("style", {"tool", "flat", "round", "tab", "plain"});
    const QColor bg = a.Color("bg", Pal::Surface);
    const QColor tint = a.Color("tint", Pal::Text);
    const int sizePt = a.Int("size", 0, 0, 40);
    const QString icon = a.Str("icon"), icon2 = a.Str("icon2");
    const QString text = a.Str("text"), text2 = a.Str("text2");
    // corner= fails instead of being ignored, to point the row at bg=.
    if (a.Has("corner"))
        a.Fail("corner= is not used by buttons; bg= is the colour around the face");
    // An empty name means no icon; a named one must exist.
    for (const QString& n : {icon, icon2})
        if (!n.isEmpty() && !HasIcon(n))
            a.Fail("unknown icon '" + n + "'");
    if (row.frames > kMaxButtonFrames)
        a.Fail(QString("a button strip has at most %1 frames").arg(kMaxButtonFrames));
    // Face colours of the four looks, for captions whose state colours are
    // given by their owners: each face chosen so that its caption reads as
    // the state it stands for.
    QColor faces[4];
    if (a.Has("faces")) {
        const QStringList names = a.Str("faces").split(',');
        // Exactly four colours are required, but up to four entries are still parsed so that each
        // bad one is named too.
        if (names.size() != 4)
            a.Fail("faces= takes four colours: normal, selected, hover, disabled");
        for (int i = 0; i < 4 && i < names.size(); ++i)
            if (!ParseColor(names[i].trimmed(), faces[i]))
                a.Fail("faces=: '" + names[i] + "' is not a colour");
    }
    // None of the checks above returns early; this single check stops drawing if any of them
    // failed.
    if (!a.Ok())
        return {};

    const int fw = row.FrameWidth(), h = row.height;
    const QColor lit = QColor(0x6cb9ff);
    QImage strip = NewStrip(row);
    for (int f = 0; f < row.frames; ++f) {
        // Frames 4 to 7 are the second set, with icon2, text2 and the blue ink; frames f and f + 4
        // share a look.
        const bool second = f >= 4;
        const FaceLook look = static_cast<FaceLook>(f % 4);
        QImage layer = NewLayer(fw, h);
        QPainter p(&layer);
        p.setRenderHint(QPainter::Antialiasing);

        const QRectF r(0, 0, fw, h);
        QPainterPath shape;
        // Corners are 3 px when the shorter side is under 22 px, 4 px otherwise.
        const qreal radius = std::min(fw, h) < 22 ? 3 : 4;
        if (style == "round") {
            // A round button is a centred circle two pixels smaller than the shorter side.
            const qreal d = std::min(fw, h) - 2;
            shape.addEllipse(QRectF(r.center().x() - d / 2, r.center().y() - d / 2, d, d));
        } else if (style == "tab") {
            const QRectF t = r.adjusted(1, 1, -1, 0);
            shape.addRoundedRect(t.adjusted(0, 0, 0, radius), radius, radius);
            // The rounded rect is stretched radius below the bottom and cut back to the
            // unstretched rect, leaving rounded top corners and a square bottom that touches the
            // frame's lower edge.
            shape = shape.intersected(RoundedRect(t, 0));
        } else {
            shape = RoundedRect(r.adjusted(1, 1, -1, -1), radius);
        }
        // tool, round and tab draw a face for every look; flat only when selected or hovered;
        // plain never.
        const bool face = style == "tool" || style == "round" || style == "tab" ||
                          (style == "flat" && (look == FaceLook::Selected || look == FaceLook::Hover));
        if (face)
            DrawFace(p, shape, shape.boundingRect(), look, faces[f % 4]);

        QColor ink;
        switch (look) {
        case FaceLook::Normal:
            // The first set's normal ink is tint; the second set's is the blue, lighter on hover;
            // disabled is always Pal::Disabled whatever the set.
            ink = second ? lit : tint;
            break;
        case FaceLook::Selected:
            ink = style == "plain" ? Rgb(Pal::Accent) : QColor(Qt::white);
            break;
        case FaceLook::Hover:
            ink = second ? lit.lighter(115) : QColor(Qt::white);
            break;
        case FaceLook::Disabled:
            ink = Rgb(Pal::Disabled);
            break;
        }
        // A plain button's first-set hover shows the accent 30% lighter instead of white.
        if (style == "plain" && look == FaceLook::Hover && !second)
            ink = Rgb(Pal::Accent).lighter(130);

        // A second-set frame falls back to icon and text when icon2 or text2 is empty.
        const QString ic = second && !icon2.isEmpty() ? icon2 : icon;
        const QString tx = second && !text2.isEmpty() ? text2 : text;
        const QRectF content = shape.boundingRect().adjusted(2, 2, -2, -2);
        // Without size=, text is 42% of the height, at most 13 px: h = 24 gives 10.08 px.
        const qreal textPx = sizePt ? PointsToPixels(sizePt) : std::min<qreal>(h * 0.42, 13);
        if (!ic.isEmpty() && !tx.isEmpty()) {
            // A button at least twice as wide as tall sets the icon left of the text, the pair
            // centred: 96 x 24 gives an icon of round(min(20, 14.4)) = 14 px.
            if (fw >= 2 * h) {
                const qreal side = std::round(std::min(content.height(), h * 0.6));
                const QFontMetricsF fm(SkinFont(textPx));
                const qreal total = side + 5 + fm.horizontalAdvance(tx);
                // The pair's width is icon, 5 px gap and text advance; rounding x0 keeps the icon
                // on whole pixels.
                const qreal x0 = std::round(content.center().x() - total / 2);
                const QRectF ibox(x0, content.center().y() - side / 2, side, side);
                DrawIcon(p, ic, ibox, ink, IconStroke(side));
                DrawFittedText(
                    p,
                    QRectF(x0 + side + 5, content.top(), content.right() - x0 - side - 5, content.height()),
                    tx, ink, false, textPx, Qt::AlignLeft | Qt::AlignVCenter);
            } else {
                // A narrower button stacks the icon, 55% of the content height, above the text,
                // which takes the rest.
                const qreal side = std::round(content.height() * 0.55);
                DrawIcon(p, ic, QRectF(content.center().x() - side / 2, content.top(), side, side), ink,
                         IconStroke(side));
                DrawFittedText(
                    p, QRectF(content.left(), content.top() + side, content.width(), content.height() - side),
                    tx, ink, false, textPx);
            }
        } else if (!ic.isEmpty()) {
            // An icon alone is 72% of the shorter side on plain buttons and 56% elsewhere: 32 px
            // gives 23 or 18.
            const qreal side = std::round(std::min(fw, h) * (style == "plain" ? 0.72 : 0.56));
            DrawIcon(p, ic, QRectF(r.center().x() - side / 2, r.center().y() - side / 2, side, side), ink,
                     IconStroke(side));
        } else if (!tx.isEmpty()) {
            DrawFittedText(p, content, tx, ink, true, textPx);
        }
        // Painting on the layer is ended before Flatten reads it.
        p.end();
        PutFrame(strip, Flatten(layer, bg), f);
    }
    return strip;
}

// ---- slider ---------------------------------------------------------------
QImage Slider(const SkinRow& row, Args& a)
{
    if (!a.CheckKeys({"part", "bg", "thick"}))
        return {};
    const QString part = a.Choice("part", {"channel", "active", "thumb", "thumbdrag"});
    // Both thumb and thumbdrag are knobs.
    const bool thumb = part.startsWith("thumb");
    // Around a knob the default is Pal::Key; around a groove, Pal::Sunken.
    const QColor bg = a.Color("bg", thumb ? Pal::Key : Pal::Sunken);
    const int fw = row.FrameWidth(), h = row.height;
    // The default thickness is h - 2 held to 2..6: h = 10 gives 6, h = 5 gives 3, h = 3 gives 2.
    const int thick = a.Int("thick", std::max(2, std::min(6, h - 2)), 1, h);
    if (!a.Ok())
        return {};
    QImage layer = NewLayer(fw, h);
    {
        QPainter p(&layer);
        p.setRenderHint(QPainter::Antialiasing);
        if (!thumb) {
            // The groove spans the whole width, so the normal and the active
            // bitmap join seamlessly at any position.
            const QRectF groove(0, (h - thick) / 2.0, fw, thick);
            const qreal rad = thick / 2.0;
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0x070809));
            p.drawRoundedRect(groove, rad, rad);
            // The groove gets a one-pixel dark rim and its fill inside it.
            const QRectF in = groove.adjusted(1, 1, -1, -1);
            if (part == "active") {
                QLinearGradient g(in.topLeft(), in.bottomLeft());
                g.setColorAt(0, QColor(0x5ab0ff));
                g.setColorAt(1, QColor(0x1f7fdc));
                p.setBrush(g);
            } else {
                p.setBrush(QColor(0x202329));
            }
            // With thick 1 or 2 the inside has no height, so only the rim is drawn.
            if (in.height() > 0)
                p.drawRoundedRect(in, std::max<qreal>(0, rad - 1), std::max<qreal>(0, rad - 1));
        } else {
            // The knob is a centred circle one pixel smaller than the shorter side.
            const qreal d = std::min(fw, h) - 1;
            const QRectF knob(fw / 2.0 - d / 2, h / 2.0 - d / 2, d, d);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0x0c0d10));
            p.drawEllipse(knob);
            QLinearGradient g(knob.topLeft(), knob.bottomLeft());
            g.setColorAt(0, part == "thumb" ? QColor(0xf2f4f6) : QColor(0x8cc8ff));
            g.setColorAt(1, part == "thumb" ? QColor(0xb4b9c1) : QColor(0x2f9bff));
            p.setBrush(g);
            p.drawEllipse(knob.adjusted(1, 1, -1, -1));
            // The centre dot appears only on knobs of 9 px or more; d = 15 gives c = 3 and a dot
            // radius of 2.
            if (d >= 9) {
                p.setBrush(part == "thumb" ? Rgb(Pal::Accent) : QColor(Qt::white));
                const qreal c = std::max<qreal>(2, d / 5);
                p.drawEllipse(knob.center(), c / 2 + 0.5, c / 2 + 0.5);
            }
        }
    }
    const QImage frame = Flatten(layer, bg);
    QImage strip = NewStrip(row);
    for (int f = 0; f < row.frames; ++f)
        PutFrame(strip, frame, f);
    return strip;
}

// ---- progress -------------------------------------------------------------
QImage Progress(const SkinRow& row, Args& a)
{
    if (!a.CheckKeys({"part", "bg"}))
        return {};
    const QString part = a.Choice("part", {"back", "bar"});
    const QColor bg = a.Color("bg", Pal::Surface);
    // Exactly three frames, so both rounded ends fall in the cap frames.
    if (row.frames != 3)
        a.Fail("a progress strip has 3 frames: left cap, middle, right cap");
    if (!a.Ok())
        return {};
    const int h = row.height;
    // One bar across the whole strip: its ends fall into the cap frames.
    QImage layer = NewLayer(row.width, h);
    {
        QPainter p(&layer);
        p.setRenderHint(QPainter::Antialiasing);
        // The bar spans the whole row, not one frame, inset half a pixel, and is returned without
        // copying into slots.
        const QRectF r(0.5, 0.5, row.width - 1, h - 1);
        // The end radius is half the height but no more than a frame's width, keeping each rounded
        // end within its cap: h = 12, frame 4 px wide gives 4.
        const qreal rad = std::min<qreal>(h / 2.0, row.FrameWidth());
        p.setPen(Qt::NoPen);
        // The back is a dark outline with a fill one pixel inside; the bar draws only that inner
        // shape.
        if (part == "back") {
            p.setBrush(QColor(0x070809));
            p.drawRoundedRect(r, rad, rad);
            p.setBrush(QColor(0x1a1c21));
            p.drawRoundedRect(r.adjusted(1, 1, -1, -1), rad - 1, rad - 1);
        } else {
            QLinearGradient g(r.topLeft(), r.bottomLeft());
            g.setColorAt(0, QColor(0x63b5ff));
            g.setColorAt(0.5, QColor(0x2f9bff));
            g.setColorAt(1, QColor(0x1d74c9));
            p.setBrush(g);
            p.drawRoundedRect(r.adjusted(1, 1, -1, -1), rad - 1, rad - 1);
        }
    }
    return Flatten(layer, bg);
}

// ---- check ----------------------------------------------------------------
QImage Check(const SkinRow& row, Args& a)
{
    if (!a.CheckKeys({"state", "bg"}))
        return {};
    const QString state = a.Choice("state", {"off", "on", "mask"});
    const QColor bg = a.Color("bg", Pal::Surface);
    if (!a.Ok())
        return {};
    const int fw = row.FrameWidth(), h = row.height;
    // The box is two pixels smaller than the shorter side, centred, with corners side / 5 and at
    // least 2: side 14 gives 2.8.
    const qreal side = std::min(fw, h) - 2;
    const QRectF box((fw - side) / 2.0, (h - side) / 2.0, side, side);
    const qreal rad = std::max<qreal>(2, side / 5);
    QImage layer = NewLayer(fw, h);
    {
        QPainter p(&layer);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // The mask is the bare box in solid black.
        if (state == "mask") {
            p.setBrush(Qt::black);
            p.drawRoundedRect(box, rad, rad);
        } else {
            p.setBrush(QColor(0x07080a));
            p.drawRoundedRect(box, rad, rad);
            const QRectF in = box.adjusted(1, 1, -1, -1);
            if (state == "on") {
                QLinearGradient g(in.topLeft(), in.bottomLeft());
                g.setColorAt(0, QColor(0x4aa8ff));
                g.setColorAt(1, QColor(0x1f7fdc));
                p.setBrush(g);
                p.drawRoundedRect(in, rad - 1, rad - 1);
                // The tick's stroke is side / 7, at least 1.5.
                DrawIcon(p, "check", in.adjusted(1, 1, -1, -1), Qt::white, std::max<qreal>(1.5, side / 7));
            } else {
                QLinearGradient g(in.topLeft(), in.bottomLeft());
                g.setColorAt(0, QColor(0x15171b));
                g.setColorAt(1, QColor(0x24272d));
                p.setBrush(g);
                p.drawRoundedRect(in, rad - 1, rad - 1);
                p.setPen(QPen(QColor(0x4a505a), 1));
                p.setBrush(Qt::NoBrush);
                // The off box gets a lighter outline on half pixels so it lands on whole pixel
                // rows.
                p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), rad, rad);
            }
        }
    }
    QImage frame;
    if (state == "mask") {
        // Black where the box shows, white outside: the owner cuts its window
        // region from the white pixels, so the edge is hard.
        frame = QImage(fw, h, QImage::Format_RGB32);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < fw; ++x)
                frame.setPixel(x, y, qAlpha(layer.pixel(x, y)) >= 128 ? 0xff000000u : 0xffffffffu);
    } else {
        frame = Flatten(layer, bg);
    }
    QImage strip = NewStrip(row);
    for (int f = 0; f < row.frames; ++f)
        PutFrame(strip, frame, f);
    return strip;
}

// ---- digits ---------------------------------------------------------------
QImage Digits(const SkinRow& row, Args& a)
{
    if (!a.CheckKeys({"glyphs", "color", "bg", "bold"}))
        return {};
    // One glyph per frame, comma separated; the count must equal the frame count.
    const QStringList glyphs = a.Str("glyphs").split(',');
    const QColor colour = a.Color("color", Pal::Text);
    const QColor bg = a.Color("bg", Pal::Sunken);
    const bool bold = a.Int("bold", 0, 0, 1) == 1;
    if (glyphs.size() != row.frames)
        a.Fail(QString("%1 glyphs for %2 frames").arg(glyphs.size()).arg(row.frames));
    for (const QString& g : glyphs) {
        static const QStringList words = {"am", "pm", "24h", "blank"};
        // A glyph is one character from the digit set or one of the words.
        if (!(g.size() == 1 && QString("0123456789:/-.").contains(g)) && !words.contains(g))
            a.Fail("unknown glyph '" + g + "'");
    }
    if (!a.Ok())
        return {};
    const int fw = row.FrameWidth(), h = row.height;
    // One size for every digit: the largest whose digits fit the cell.
    const int pad = h >= 12 ? 2 : 1;
    qreal px = h * 1.6;
    for (; px > 4; px -= 0.5) {
        const QFontMetricsF fm(SkinFont(px, bold));
        if (fm.tightBoundingRect("0").height() <= h - pad && fm.horizontalAdvance("0") <= fw + 0.6)
            break;
    }
    const QFont font = SkinFont(px, bold);
    const QFontMetricsF fm(font);
    const qreal digitTop = fm.tightBoundingRect("0").top();
    const qreal digitH = fm.tightBoundingRect("0").height();
    // The baseline centres the zero's tight box: h = 16, digit height 12 and tight top -12 give
    // round(2 + 12) = 14.
    const qreal baseline = std::round((h - digitH) / 2 - digitTop);
    QImage strip = NewStrip(row);
    for (int f = 0; f < row.frames; ++f) {
        const QString g = glyphs[f];
        QImage layer = NewLayer(fw, h);
        QPainter p(&layer);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        if (g == "am" || g == "pm" || g == "24h") {
            // am and pm are upper-cased and 24h becomes 24H, fitted into the whole cell at up to h
            // px.
            const QString word = g == "24h" ? "24H" : g.toUpper();
            DrawFittedText(p, QRectF(0, 0, fw, h), word, colour, true, h);
        } else if (g == ":") {
            // Two square dots read better than the font's colon at small sizes.
            const qreal d = std::max<qreal>(1.5, std::round(digitH / 6));
            const qreal cx = std::round(fw / 2.0 - d / 2);
            const qreal top = baseline - digitH;
            p.setPen(Qt::NoPen);
            p.setBrush(colour);
            p.drawRect(QRectF(cx, std::round(top + digitH * 0.28 - d / 2), d, d));
            p.drawRect(QRectF(cx, std::round(top + digitH * 0.78 - d / 2), d, d));
        } else if (g != "blank") {
            p.setFont(font);
            p.setPen(colour);
            const qreal w = fm.horizontalAdvance(g);
            // Each glyph is centred by its own advance on the shared baseline.
            p.drawText(QPointF(std::round((fw - w) / 2), baseline), g);
        }
        p.end();
        PutFrame(strip, Flatten(layer, bg), f);
    }
    return strip;
}

// ---- icon -----------------------------------------------------------------
QImage Icon(const SkinRow& row, Args& a)
{
    if (!a.CheckKeys({"name", "color", "bg", "stroke", "pad"}))
        return {};
    const QString name = a.Str("name");
    // An unknown icon is recorded, and reading the rest continues.
    if (!HasIcon(name))
        a.Fail("unknown icon '" + name + "'");
    const QColor colour = a.Color("color", Pal::Text);
    const QColor bg = a.Color("bg", Pal::Surface);
    const int fw = row.FrameWidth(), h = row.height;
    // The default pad is an eighth of the shorter side, at least 1: a 32 px frame gives pad 4 and
    // a 24 px icon.
    const int pad = a.Int("pad", std::max(1, std::min(fw, h) / 8), 0, std::min(fw, h) / 2 - 1);
    const qreal side = std::min(fw, h) - 2 * pad;
    const int stroke = a.Int("stroke", 0, 0, 16);
    if (!a.Ok())
        return {};
    QImage layer = NewLayer(fw, h);
    {
        QPainter p(&layer);
        // stroke=0, the default, leaves the stroke to IconStroke for the icon's size.
        DrawIcon(p, name, QRectF((fw - side) / 2, (h - side) / 2, side, side), colour,
                 stroke ? stroke : IconStroke(side));
    }
    const QImage frame = Flatten(layer, bg);
    QImage strip = NewStrip(row);
    for (int f = 0; f < row.frames; ++f)
        PutFrame(strip, frame, f);
    return strip;
}

// ---- text -----------------------------------------------------------------
QImage Text(const SkinRow& row, Args& a)
{
    if (!a.CheckKeys({"text", "color", "bg", "size", "bold", "align"}))
        return {};
    const QString text = a.Str("text");
    const QColor colour = a.Color("color", Pal::Text);
    const QColor bg = a.Color("bg", Pal::Surface);
    // Size is in points, 4 to 72.
    const int sizePt = a.Int("size", 9, 4, 72);
    const bool bold = a.Int("bold", 0, 0, 1) == 1;
    const QString align = a.Choice("align", {"left", "center", "right"});
    if (!a.Ok())
        return {};
    const int fw = row.FrameWidth(), h = row.height;
    QImage layer = NewLayer(fw, h);
    {
        QPainter p(&layer);
        p.setFont(SkinFont(PointsToPixels(sizePt), bold));
        p.setPen(colour);
        const Qt::Alignment al = align == "left"    ? Qt::AlignLeft
                                 : align == "right" ? Qt::AlignRight
                                                    : Qt::AlignHCenter;
        // The text box is inset 2 px at each side and centred vertically.
        p.drawText(QRectF(2, 0, fw - 4, h), al | Qt::AlignVCenter, text);
    }
    const QImage frame = Flatten(layer, bg);
    QImage strip = NewStrip(row);
    for (int f = 0; f < row.frames; ++f)
        PutFrame(strip, frame, f);
    return strip;
}

// ---- map ------------------------------------------------------------------
// The rings of an outline file: one ring a line of "lon,lat" pairs; a line
// that starts with a blank is a hole of the ring before it. False, with the
// line named, on anything else.
bool ReadOutline(const QString& path, std::vector<QPolygonF>& rings, QString& error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        error = path + ": cannot be read";
        return false;
    }
    int line = 0;
    while (!f.atEnd()) {
        const QString text = QString::fromUtf8(f.readLine()).trimmed();
        ++line;
        // Blank and # lines are skipped but still counted, so error line numbers match the file.
        if (text.isEmpty() || text.startsWith('#'))
            continue;
        QPolygonF ring;
        // Points are separated by spaces, each exactly two comma-separated numbers.
        for (const QString& pair : text.split(' ', Qt::SkipEmptyParts)) {
            const QStringList ll = pair.split(',');
            bool okLon = false, okLat = false;
            const double lon = ll.size() == 2 ? ll[0].toDouble(&okLon) : 0;
            const double lat = ll.size() == 2 ? ll[1].toDouble(&okLat) : 0;
            // Longitude may run to plus or minus 540, past the date line, so a ring can cross it.
            if (!okLon || !okLat || lat < -90 || lat > 90 || lon < -540 || lon > 540) {
                error = QString("%1:%2: '%3' is not a longitude,latitude pair").arg(path).arg(line).arg(pair);
                return false;
            }
            ring << QPointF(lon, lat);
        }
        // A ring needs at least three points.
        if (ring.size() < 3) {
            error = QString("%1:%2: a ring needs three points").arg(path).arg(line);
            return false;
        }
        rings.push_back(ring);
    }
    return true;
}

QImage Map(const SkinRow& row, Args& a)
{
    if (!a.CheckKeys({"outline", "west", "map", "at", "sea", "land", "coast", "grid"}))
        return {};
    const QString outline = a.Str("outline");
    const int west = a.Int("west", -180, -180, 180);
    // The map is as wide as the picture by default; at is the picture's first column in it.
    const int mapWidth = a.Int("map", row.width, 1, 4096);
    const int at = a.Int("at", 0, 0, 4096);
    const QColor sea = a.Color("sea", QRgb(0x1d3b57));
    const QColor land = a.Color("land", QRgb(0x7f9a6b));
    const QColor coast = a.Color("coast", QRgb(0xb4c9a2));
    const QColor grid = a.Color("grid", QRgb(0x2c5274));
    if (outline.isEmpty())
        a.Fail("map needs outline=");
    if (row.frames != 1)
        a.Fail("a map is one picture");
    // The picture's columns at to at + width must lie inside the map.
    if (at + row.width > mapWidth)
        a.Fail("the picture lies outside the map");
    std::vector<QPolygonF> rings;
    QString error;
    // The outline path is taken relative to the row file's directory and read only when all
    // arguments are good.
    if (a.Ok() && !ReadOutline(QFileInfo(row.path).dir().filePath(outline), rings, error))
        a.Fail(error);
    if (!a.Ok())
        return {};

    // Equirectangular: the whole world across the map's width, pole to pole
    // down its height, longitude `west` at its left edge. This picture is the
    // columns from `at` on, so that a band of the map can be drawn apart.
    const double sx = mapWidth / 360.0, sy = row.height / 180.0;
    QTransform toMap;
    toMap.translate(-at - west * sx, 90 * sy);
    // The result is x = (lon - west) * sx - at, y = (90 - lat) * sy: a 720 x 360 map with west
    // -180 puts lon 0, lat 45 at (360, 90).
    toMap.scale(sx, -sy);
    QPainterPath world;
    // Odd-even fill leaves a hole inside its outer ring as sea.
    world.setFillRule(Qt::OddEvenFill);
    for (const QPolygonF& ring : rings) {
        world.addPolygon(toMap.map(ring));
        world.closeSubpath();
    }
    QImage img = NewStrip(row);
    img.fill(sea);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // A meridian every hour of longitude, Greenwich and the date line among them.
    p.setPen(QPen(grid, 1));
    for (int lon = -180; lon < 180; lon += 15) {
        double x = (lon - west) * sx - at;
        // Each of the 24 meridians is wrapped into 0..mapWidth: west -180, at 0 and width 720 put
        // lon -180 at x = 0.
        x -= std::floor(x / mapWidth) * mapWidth;
        p.drawLine(QPointF(std::floor(x) + 0.5, 0), QPointF(std::floor(x) + 0.5, row.height));
    }
    p.setPen(QPen(coast, 1));
    p.setBrush(land);
    // Rings may run past either edge (longitudes go on across the date line):
    // each is drawn again one map width to either side.
    for (int k = -2; k <= 2; ++k)
        p.drawPath(world.translated(k * mapWidth, 0));
    p.end();
    return img;
}

using RecipeFn = std::function<QImage(const SkinRow&, Args&)>;

// The table is built on first use and ordered by name.
const std::map<QString, RecipeFn>& Recipes()
{
    static const std::map<QString, RecipeFn> kRecipes = {
        {"fill", Fill},     {"panel", Panel},       {"frame", Frame}, {"button", Button},
        {"slider", Slider}, {"progress", Progress}, {"check", Check}, {"digits", Digits},
        {"icon", Icon},     {"text", Text},         {"map", Map},
    };
    return kRecipes;
}

} // namespace

// Names come out in the table's order, which is alphabetical.
QStringList RecipeNames()
{
    QStringList names;
    for (const auto& [name, fn] : Recipes())
        names << name;
    return names;
}

QImage RenderRow(const SkinRow& row, QStringList& errors)
{
    Args args(row, errors);
    const auto it = Recipes().find(row.recipe);
    if (it == Recipes().end()) {
        // An unknown recipe is reported with the list of known ones.
        args.Fail("unknown recipe '" + row.recipe + "' (known: " + RecipeNames().join(", ") + ")");
        return {};
    }
    QImage img = it->second(row, args);
    // A recipe's recorded failure discards its picture even if it drew one.
    if (!args.Ok())
        return {};
    // A picture of any other size than the row's is refused.
    if (img.size() != QSize(row.width, row.height)) {
        args.Fail("drew a picture of the wrong size");
        return {};
    }
    return img.convertToFormat(QImage::Format_RGB32);
}
