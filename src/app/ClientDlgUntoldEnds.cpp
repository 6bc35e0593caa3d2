/*
 * Turns the settings-store value of untold ends into bounded, showable lines and back again.
 * Stored text is split on '\n' by ForEachLine, and each piece goes through CleanLine, which blanks
 * controls, collapses spaces and cuts long lines with "...". Pieces that come out empty are
 * dropped, and KeepNewest then trims the list to the last kUntoldEndsKept. FormatUntoldAtStart
 * writes tagged "E" and "L" lines that ParseUntoldAtStart reads back, and ParseUntoldAtStart sums
 * the lost counts up to INT_MAX. AddUntoldEnds appends new ends under the same cleaning and bound.
 */
#include "app/ClientDlgUntoldEnds.h"

#include <QString>

#include <algorithm>
#include <climits>
#include <cstdint>

namespace {

// One line as it may be shown, or empty.
std::string CleanLine(std::string_view piece)
{
    // Only what reads as text is shown: control characters become blanks,
    // bytes that are no characters the replacement mark.
    QString line = QString::fromLocal8Bit(piece.data(), static_cast<qsizetype>(piece.size()));
    // Each QChar is one UTF-16 unit, so the category is judged unit by unit.
    for (QChar& c : line)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line ||
            c.category() == QChar::Separator_Paragraph)
            c = QLatin1Char(' ');
    // simplified() trims both ends and folds runs of whitespace into one space, so a line of
    // nothing but controls becomes empty and callers drop it.
    line = line.simplified();
    if (line.size() > kUntoldEndChars) {
        qsizetype cut = kUntoldEndChars - 3;
        // A cut between the halves of a surrogate pair would leave a lone high half: with a pair
        // at units 296–297, cut 297 sees a high surrogate at 296 and drops to 296, giving 296
        // units plus "...".
        if (line[cut - 1].isHighSurrogate())
            --cut;
        line = line.left(cut) + QStringLiteral("...");
    }
    return line.toLocal8Bit().toStdString();
}

// Ends are kept oldest first, so erasing from the front keeps the newest: 23 ends lose their first
// 3.
void KeepNewest(std::vector<std::string>& ends)
{
    if (ends.size() > kUntoldEndsKept)
        ends.erase(ends.begin(), ends.end() - static_cast<std::ptrdiff_t>(kUntoldEndsKept));
}

// Calls `line` for each line of `stored`.
template <typename Line> void ForEachLine(std::string_view stored, Line&& line)
{
    std::size_t start = 0;
    // An empty input makes no call, and a trailing '\n' adds no empty last piece, but two '\n' in
    // a row pass an empty piece.
    while (start < stored.size()) {
        std::size_t end = stored.find('\n', start);
        if (end == std::string_view::npos)
            end = stored.size();
        line(stored.substr(start, end - start));
        start = end + 1;
    }
}

constexpr char kEndTag = 'E';
constexpr char kLostTag = 'L';

} // namespace

std::vector<std::string> UntoldDownloadEndLines(std::string_view stored)
{
    std::vector<std::string> lines;
    ForEachLine(stored, [&lines](std::string_view piece) {
        std::string line = CleanLine(piece);
        if (!line.empty())
            lines.push_back(std::move(line));
    });
    KeepNewest(lines);
    return lines;
}

std::string FormatUntoldAtStart(const UntoldAtStart& untold)
{
    std::string text;
    for (const std::string& end : untold.ends) {
        // An end is one line of the store, whatever it holds.
        std::string line = end;
        std::replace(line.begin(), line.end(), '\n', ' ');
        text += std::string(1, kEndTag) + '\t' + line + '\n';
    }
    // A zero count writes no "L" line, so an Empty() value formats as an empty string.
    if (untold.lostLogRecords > 0)
        text += std::string(1, kLostTag) + '\t' + std::to_string(untold.lostLogRecords) + '\n';
    return text;
}

UntoldAtStart ParseUntoldAtStart(std::string_view stored)
{
    UntoldAtStart untold;
    std::int64_t lost = 0;
    ForEachLine(stored, [&](std::string_view piece) {
        // Lines shorter than tag plus tab, or without the tab right after the tag, are skipped.
        if (piece.size() < 2 || piece[1] != '\t')
            return;
        const std::string_view body = piece.substr(2);
        if (piece[0] == kEndTag) {
            // A trailing '\r' is a control, so CleanLine blanks it and trims it away.
            std::string line = CleanLine(body);
            if (!line.empty())
                untold.ends.push_back(std::move(line));
        } else if (piece[0] == kLostTag) {
            // A line end of another system, or blanks, around the digits.
            std::string_view digits = body;
            while (!digits.empty() && (digits.back() == '\r' || digits.back() == ' '))
                digits.remove_suffix(1);
            while (!digits.empty() && digits.front() == ' ')
                digits.remove_prefix(1);
            std::int64_t count = 0;
            // At most 10 digits keeps the count below 10^10, which fits in int64 before the cap is
            // applied.
            if (digits.empty() || digits.size() > 10 ||
                !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
                return;
            for (const char c : digits)
                count = count * 10 + (c - '0');
            // Several "L" lines add up; capping at INT_MAX keeps the narrowing to int below in
            // range.
            lost = std::min<std::int64_t>(lost + count, INT_MAX);
        }
    });
    KeepNewest(untold.ends);
    untold.lostLogRecords = static_cast<int>(lost);
    return untold;
}

void AddUntoldEnds(UntoldAtStart& untold, const std::vector<std::string>& ends)
{
    for (const std::string& end : ends) {
        // Added ends are cleaned like stored ones, so a caller's multi-line or overlong text is
        // bounded the same way.
        std::string line = CleanLine(end);
        if (!line.empty())
            untold.ends.push_back(std::move(line));
    }
    KeepNewest(untold.ends);
}
