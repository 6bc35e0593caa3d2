#include "app/ClientDlgUntoldEnds.h"

#include <QString>

std::vector<std::string> UntoldDownloadEndLines(std::string_view stored)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < stored.size()) {
        std::size_t end = stored.find('\n', start);
        if (end == std::string_view::npos)
            end = stored.size();
        // Only what reads as text is shown: control characters become blanks,
        // bytes that are no characters the replacement mark.
        const std::string_view piece = stored.substr(start, end - start);
        QString line = QString::fromLocal8Bit(piece.data(), static_cast<qsizetype>(piece.size()));
        for (QChar& c : line)
            if (c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line ||
                c.category() == QChar::Separator_Paragraph)
                c = QLatin1Char(' ');
        line = line.simplified();
        if (line.size() > kUntoldEndChars) {
            qsizetype cut = kUntoldEndChars - 3;
            if (line[cut - 1].isHighSurrogate())
                --cut;
            line = line.left(cut) + QStringLiteral("...");
        }
        if (!line.isEmpty())
            lines.push_back(line.toLocal8Bit().toStdString());
        start = end + 1;
    }
    if (lines.size() > kUntoldEndsKept)
        lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(kUntoldEndsKept));
    return lines;
}
