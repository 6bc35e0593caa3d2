// Reads a printout back with poppler's tools (pdfinfo, pdftotext, pdffonts),
// independent of the code that wrote it.
#pragma once

#include <QRectF>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace pdftools {

// Started with fork and exec rather than QProcess: Qt starts its child by a
// clone that shares the parent's memory until the exec, which the thread
// sanitizer cannot see, and the child's steps then read to it as the
// parent's (a later test's mutex on the same stack reads as not held).
inline QString Run(const QString& tool, const QStringList& args)
{
    std::vector<std::string> words{tool.toStdString()};
    for (const QString& a : args)
        words.push_back(a.toStdString());
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return QString();
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(out[0]);
        ::close(out[1]);
        return QString();
    }
    if (child == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    QByteArray bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        bytes.append(buffer, n);
    }
    ::close(out[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return QString();
    return QString::fromUtf8(bytes);
}

// The page count, -1 when the file is not a readable PDF.
inline int Pages(const QString& path)
{
    const QString info = Run(QStringLiteral("pdfinfo"), {path});
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^Pages:\\s+(\\d+)"), QRegularExpression::MultilineOption)
            .match(info);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// The text of pages first..last (1-based), in reading order.
inline QString Text(const QString& path, int first = 0, int last = 0)
{
    QStringList args{QStringLiteral("-layout")};
    if (first > 0)
        args << QStringLiteral("-f") << QString::number(first);
    if (last > 0)
        args << QStringLiteral("-l") << QString::number(last);
    args << path << QStringLiteral("-");
    return Run(QStringLiteral("pdftotext"), args);
}

// A word of a page as pdftotext places it: its text and its box in points
// from the page's top-left corner.
struct Word
{
    QString text;
    QRectF box;
};

// The words of page `page` (1-based), in reading order.
inline std::vector<Word> Words(const QString& path, int page)
{
    const QString html = Run(QStringLiteral("pdftotext"),
                             {QStringLiteral("-bbox"), QStringLiteral("-f"), QString::number(page),
                              QStringLiteral("-l"), QString::number(page), path, QStringLiteral("-")});
    static const QRegularExpression word(QStringLiteral(
        "<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">(.*?)</word>"));
    std::vector<Word> words;
    for (auto it = word.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        QString text = m.captured(5);
        text.replace(QStringLiteral("&lt;"), QStringLiteral("<"))
            .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
            .replace(QStringLiteral("&quot;"), QStringLiteral("\""))
            .replace(QStringLiteral("&apos;"), QStringLiteral("'"))
            .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
        const QPointF from(m.captured(1).toDouble(), m.captured(2).toDouble());
        const QPointF to(m.captured(3).toDouble(), m.captured(4).toDouble());
        words.push_back({text, QRectF(from, to)});
    }
    return words;
}

// The text without any white space.
inline QString Squeezed(QString text)
{
    text.remove(QRegularExpression(QStringLiteral("\\s+")));
    return text;
}

// The base names of the embedded fonts, without the subset prefix.
inline QStringList Fonts(const QString& path)
{
    QStringList names;
    const QStringList lines = Run(QStringLiteral("pdffonts"), {path}).split('\n', Qt::SkipEmptyParts);
    for (int i = 2; i < lines.size(); ++i) {
        QString name = lines[i].section(' ', 0, 0);
        const int plus = name.indexOf('+');
        if (plus >= 0)
            name = name.mid(plus + 1);
        if (!names.contains(name))
            names << name;
    }
    names.sort();
    return names;
}

} // namespace pdftools
