/*
 * Reads the tab-separated skin and string tables into row vectors, adding one located complaint
 * per bad line instead of stopping at the first. TableFiles orders a resource folder's files. Each
 * reader walks those files through ForEachRow, which decodes the file, filters its lines and hands
 * each remaining line, with its 1-based number, to a lambda that parses and checks it. A map from
 * id to first location lasts across all files of one reader call, so duplicates between a main
 * file and its fragments are caught. Unescape and Escape convert string text between its table
 * form and its real characters.
 */
#include "Table.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

QStringList TableFiles(const QString& resDir, const QString& stem)
{
    QDir dir(resDir);
    QStringList files;
    // The main file, when present, comes first; the fragment pattern needs a dash after the stem,
    // so it never lists the main file a second time.
    const QString main = dir.filePath(stem + ".tsv");
    if (QFileInfo::exists(main))
        files << main;
    // Fragments are sorted by name, so skin-a.tsv is read before skin-b.tsv and its ids win any
    // duplicates; a fragment the process cannot read is left out of the list without a complaint.
    const QStringList fragments = dir.entryList({stem + "-*.tsv"}, QDir::Files | QDir::Readable, QDir::Name);
    for (const QString& f : fragments)
        files << dir.filePath(f);
    return files;
}

namespace {

// Calls fn(lineNumber, line) for every line that is not blank or a comment.
template <typename Fn> bool ForEachRow(const QString& file, QStringList& errors, Fn fn)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        errors << file + ": cannot be read";
        return false;
    }
    const QByteArray all = f.readAll();
    const QString text = QString::fromUtf8(all);
    // Invalid bytes decode to replacement characters, so re-encoding differs from the raw bytes
    // exactly when the file is not valid UTF-8; such a file yields no rows at all.
    if (text.toUtf8() != all) {
        errors << file + ": not valid UTF-8";
        return false;
    }
    const QStringList lines = text.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        // Strips the carriage return of CRLF files so it never ends up in the last column.
        if (line.endsWith('\r'))
            line.chop(1);
        // A comment needs '#' in the very first column; an indented '#' line is parsed as a row.
        if (line.trimmed().isEmpty() || line.startsWith('#'))
            continue;
        // Numbers are 1-based and count skipped lines too, so messages match the line an editor
        // shows.
        fn(i + 1, line);
    }
    return true;
}

bool ParseInt(const QString& s, int min, int max, int& out)
{
    bool ok = false;
    // Surrounding spaces are accepted but only base-10 digits; min and max are inclusive, and out
    // is left unchanged on failure, so " 0" fails the id range 1 to 65535.
    const int v = s.trimmed().toInt(&ok, 10);
    if (!ok || v < min || v > max)
        return false;
    out = v;
    return true;
}

QString Shown(const QString& file)
{
    // Messages name files relative to the folder above res/ when possible.
    const QFileInfo fi(file);
    // For /a/res/skin-x.tsv this gives res/skin-x.tsv.
    return fi.dir().dirName() + "/" + fi.fileName();
}

} // namespace

void ReadSkinTables(const QStringList& files, std::vector<SkinRow>& rows, QStringList& errors)
{
    // Maps each accepted id to the place that defined it; it is shared by all files of this call.
    std::map<int, QString> seen;
    for (const QString& file : files) {
        const QString name = Shown(file);
        ForEachRow(file, errors, [&](int lineNo, const QString& line) {
            const QStringList f = line.split('\t');
            const QString where = name + ":" + QString::number(lineNo);
            SkinRow row;
            row.file = name;
            row.path = file;
            row.line = lineNo;
            // Every rejection returns before push_back, so a bad row adds nothing and does not
            // claim its id for the duplicate check.
            if (f.size() < 5) {
                errors << where + ": a row needs id, width, height, frames and recipe";
                return;
            }
            if (!ParseInt(f[0], 1, 65535, row.id)) {
                errors << where + ": bad id '" + f[0] + "'";
                return;
            }
            if (!ParseInt(f[1], 1, 4096, row.width) || !ParseInt(f[2], 1, 4096, row.height) ||
                !ParseInt(f[3], 1, 64, row.frames)) {
                errors << where + ": bad width, height or frames";
                return;
            }
            // Frames sit side by side in the bitmap: width 96 with 4 frames gives FrameWidth 24,
            // while width 100 with 3 frames is rejected.
            if (row.width % row.frames != 0) {
                errors << where + QString(": width %1 is not a multiple of %2 frames")
                                      .arg(row.width)
                                      .arg(row.frames);
                return;
            }
            row.recipe = f[4].trimmed();
            // Columns after the recipe are optional arguments; empty cells, such as those from
            // trailing tabs, are skipped.
            for (int i = 5; i < f.size(); ++i) {
                const QString a = f[i].trimmed();
                if (a.isEmpty())
                    continue;
                const int eq = a.indexOf('=');
                // An eq of -1 means no '=' and 0 means an empty key; both reject the row.
                if (eq <= 0) {
                    errors << where + ": argument '" + a + "' is not key=value";
                    return;
                }
                const QString key = a.left(eq).trimmed();
                if (row.args.count(key)) {
                    errors << where + ": argument '" + key + "' given twice";
                    return;
                }
                // Only the whole cell and the key are trimmed, so "speed= 3" stores the value "
                // 3".
                row.args[key] = a.mid(eq + 1);
            }
            // The first definition keeps the id; each later one is reported with that first
            // location.
            const auto it = seen.find(row.id);
            if (it != seen.end()) {
                errors << where + QString(": bitmap id %1 is already defined at ").arg(row.id) + it->second;
                return;
            }
            seen[row.id] = where;
            rows.push_back(row);
        });
    }
}

void ReadStringTables(const QStringList& files, std::vector<StringRow>& rows, QStringList& errors)
{
    std::map<int, QString> seen;
    for (const QString& file : files) {
        const QString name = Shown(file);
        ForEachRow(file, errors, [&](int lineNo, const QString& line) {
            const QString where = name + ":" + QString::number(lineNo);
            // Only the first tab separates id from text, so the text itself may hold literal tabs.
            const int tab = line.indexOf('\t');
            StringRow row;
            row.file = name;
            row.line = lineNo;
            if (tab < 0 || !ParseInt(line.left(tab), 1, 65535, row.id)) {
                errors << where + ": a row is id<TAB>text";
                return;
            }
            if (!Unescape(line.mid(tab + 1), row.text)) {
                errors << where + ": unknown escape (only \\n, \\t and \\\\ are allowed)";
                return;
            }
            const auto it = seen.find(row.id);
            if (it != seen.end()) {
                errors << where + QString(": string id %1 is already defined at ").arg(row.id) + it->second;
                return;
            }
            seen[row.id] = where;
            rows.push_back(row);
        });
    }
}

bool Unescape(const QString& in, QString& out)
{
    // On failure out holds whatever was converted before the bad escape.
    out.clear();
    out.reserve(in.size());
    for (int i = 0; i < in.size(); ++i) {
        const QChar c = in[i];
        if (c != '\\') {
            out += c;
            continue;
        }
        // A backslash as the last character has nothing to escape and fails.
        if (++i >= in.size())
            return false;
        // For example, the table text a\nb becomes 'a', a newline and 'b'.
        switch (in[i].unicode()) {
        case 'n':
            out += '\n';
            break;
        case 't':
            out += '\t';
            break;
        case '\\':
            out += '\\';
            break;
        default:
            return false;
        }
    }
    return true;
}

QString Escape(const QString& in)
{
    QString out;
    out.reserve(in.size());
    // Each backslash, newline and tab becomes its two-character escape, so Unescape(Escape(s))
    // gives back s for any s; all other characters, carriage returns included, pass through
    // unchanged.
    for (const QChar c : in) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else
            out += c;
    }
    return out;
}
