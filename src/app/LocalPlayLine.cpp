#include "app/LocalPlayLine.h"

#include "app/ClockText.h"
#include "app/ResIds2.h"

#include <QStringList>
#include <algorithm>

namespace {

// Words enough for the moments a crossing brings together (sets passed, a
// set cut short, the pause that follows); the oldest give way.
constexpr std::size_t kToldKept = 6;

QString TimeText(std::uint32_t t)
{
    return QString::fromStdString(ClockTimeText(ClockFieldsUtc(t)));
}

QString NameText(const std::string& name)
{
    return QString::fromLocal8Bit(name.c_str());
}

bool Moves(int command)
{
    return command == 1 || command == 2 || command == 3 || command == 7 || command == 10 || command == 11;
}

} // namespace

void CLocalPlayLine::Begin()
{
    m_set.clear();
    m_nShown = 0;
    m_told.clear();
}

void CLocalPlayLine::Showing(const std::string& name)
{
    if (name == m_set)
        return;
    ++m_nShown;
    m_set = name;
    // What was told just before this set showed came with the crossing into
    // it; everything older is about a moment play has left. A cut set's end
    // that play stands at, or goes back into, holds only in that set.
    std::erase_if(m_told, [this](const Told& t) {
        return t.pause || t.shown != m_nShown - 1 ||
               (t.kind == Kind::Cut && t.cut.then != LocalPlayCut::Then::PlaysFrom && t.cut.set != m_set);
    });
}

void CLocalPlayLine::Add(Told told)
{
    told.shown = m_nShown;
    // A pause is the moment now: what earlier crossings told has passed.
    if (told.pause)
        std::erase_if(m_told, [this](const Told& t) { return t.pause || t.shown < m_nShown; });
    std::erase(m_told, told);
    m_told.push_back(std::move(told));
    if (m_told.size() > kToldKept)
        m_told.erase(m_told.begin(), m_told.end() - static_cast<std::ptrdiff_t>(kToldKept));
}

void CLocalPlayLine::Cut(const LocalPlayCut& cut)
{
    Told t;
    t.kind = Kind::Cut;
    t.cut = cut;
    Add(std::move(t));
}

void CLocalPlayLine::NextDownload(const std::string& name, bool forward)
{
    Told t;
    t.kind = Kind::NextDownload;
    t.name = name;
    t.forward = forward;
    t.pause = true;
    Add(std::move(t));
}

void CLocalPlayLine::AtEnd(bool forward)
{
    Told t;
    t.kind = Kind::AtEnd;
    t.forward = forward;
    t.pause = true;
    Add(std::move(t));
}

void CLocalPlayLine::Skipped(const std::string& name, const std::string& missing)
{
    Told t;
    t.kind = Kind::Skipped;
    t.name = name;
    t.missing = missing;
    Add(std::move(t));
}

void CLocalPlayLine::CommandDone(int command)
{
    if (Moves(command))
        std::erase_if(m_told, [](const Told& t) { return t.pause; });
}

QString CLocalPlayLine::Text(const std::function<QString(int)>& loadString) const
{
    QStringList parts;
    if (!m_set.empty())
        parts << NameText(m_set);
    for (const Told& t : m_told) {
        switch (t.kind) {
        case Kind::Cut: {
            // The box's own words, on one line.
            if (t.cut.then != LocalPlayCut::Then::PlaysFrom) {
                parts << loadString(IDS_NOTIFY_PLAY_CUT_ENDS).arg(NameText(t.cut.set), TimeText(t.cut.reach));
                break;
            }
            parts << loadString(IDS_NOTIFY_PLAY_CUT_HOLDS).arg(NameText(t.cut.set), TimeText(t.cut.reach)) +
                         QLatin1Char(' ') + loadString(IDS_NOTIFY_PLAY_CUT_FROM).arg(TimeText(t.cut.from));
            break;
        }
        case Kind::NextDownload:
            parts << loadString(t.forward ? IDS_LINE_PAUSED_NEXT : IDS_LINE_PAUSED_BEFORE)
                         .arg(NameText(t.name));
            break;
        case Kind::AtEnd:
            parts << loadString(t.forward ? IDS_LINE_PAUSED_END : IDS_LINE_PAUSED_START);
            break;
        case Kind::Skipped:
            if (t.missing.empty())
                parts << loadString(IDS_LINE_SET_UNREADABLE).arg(NameText(t.name));
            else
                parts << loadString(IDS_LINE_SET_MISSING).arg(NameText(t.name), NameText(t.missing));
            break;
        }
    }
    return parts.join(QStringLiteral("  \u00B7  "));
}
