// The skin generator on small tables: fragments merge, duplicates and bad rows
// stop the build with their places named, texts keep their escapes, key
// colours stay exact, and maps put their outline where its degrees fall.
#include "platform/ResourceLibrary.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Result of one generator run: the exit code, or -1 when the process did not exit normally, plus
// everything it wrote to standard error.
struct GenRun
{
    int exitCode = -1;
    QString errors;
};

// Each test gets a fresh temporary directory. Inputs are written under res/, and the generator is
// told to write its sources to gen/ and its extra files to bin/ inside that same directory.
class Generator : public ::testing::Test
{
protected:
    // If the temporary directory could not be made, the test stops here, before any file is
    // written.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    // Creates res/ when needed and opens the file WriteOnly, which truncates it. Writing the same
    // name again replaces its text, and the looping tests rely on that.
    void Write(const QString& name, const QByteArray& text)
    {
        QDir().mkpath(m_dir.filePath("res"));
        QFile f(m_dir.filePath("res/" + name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }

    // Runs the generator at K5_SKINGEN on the res/ tables and waits for it to finish. Tests match
    // on the error text, so it is kept.
    GenRun Generate()
    {
        QProcess p;
        p.start(K5_SKINGEN, {"--res", m_dir.filePath("res"), "--out", m_dir.filePath("gen"), "--bin",
                             m_dir.filePath("bin")});
        // Waits at most 60000 ms; a generator that is still running then does not count as a
        // normal exit.
        p.waitForFinished(60000);
        // The exit code is only trusted after a normal exit; a crash or timeout gives -1. Standard
        // error is decoded as UTF-8 so QString::contains can search it.
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                QString::fromUtf8(p.readAllStandardError())};
    }

    // Generates and packs the bundle; the path of the .rcc, empty on failure.
    std::string Bundle()
    {
        // A failed generation is reported with its errors, and the empty path returned makes the
        // caller's ASSERT_FALSE(rcc.empty()) end the test.
        const GenRun run = Generate();
        EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
        if (run.exitCode != 0)
            return {};
        const QString rcc = m_dir.filePath("test.rcc");
        QProcess p;
        // Packs the generated gen/MiraRes.qrc into a binary .rcc without zstd, which
        // ResourceLibrary::Load then opens.
        p.start(K5_RCC, {"--binary", "--no-zstd", "-o", rcc, m_dir.filePath("gen/MiraRes.qrc")});
        p.waitForFinished(60000);
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return rcc.toStdString();
    }

    QTemporaryDir m_dir;
};

TEST_F(Generator, MergesFragmentsAndKeepsEscapes)
{
    // Rows come from two skin files and two string files, so both fragments must end up in the one
    // bundle. Comment and blank lines are skipped.
    Write("skin.tsv", "# comment\n\n2000\t90\t30\t3\tbutton\ticon=play\tbg=key\n");
    Write("skin-extra.tsv", "2001\t20\t10\t1\tfill\tcolor=#123456\n");
    // Holds the escapes \n, \t and \\, and an id 101 whose text is empty but must still exist.
    Write("strings.tsv", "100\tTwo\\nlines\\tand a tab \\\\ back\n101\t\n");
    Write("strings-extra.tsv", "102\t  Blanks kept  \n103\tUmlaut \xc3\xa4\n");
    const std::string rcc = Bundle();
    ASSERT_FALSE(rcc.empty());
    ResourceLibrary lib;
    ASSERT_TRUE(lib.Load(rcc));
    EXPECT_EQ(lib.LoadBitmap(2000).size(), QSize(90, 30));
    const QImage fill = lib.LoadBitmap(2001);
    ASSERT_EQ(fill.size(), QSize(20, 10));
    // A pixel inside the fill must carry the exact colour #123456 at full alpha.
    EXPECT_EQ(fill.pixel(7, 3), 0xff123456u);
    EXPECT_EQ(lib.LoadResString(100), "Two\nlines\tand a tab \\ back");
    EXPECT_TRUE(lib.HasString(101));
    EXPECT_EQ(lib.LoadResString(101), "");
    EXPECT_EQ(lib.LoadResString(102), "  Blanks kept  ");
    EXPECT_EQ(lib.LoadResString(103), QString::fromUtf8("Umlaut \xc3\xa4"));
    // No row names LogoK5.bmp, yet the test expects the generator to write it into bin/.
    EXPECT_TRUE(QFile::exists(m_dir.filePath("bin/LogoK5.bmp")));
}

TEST_F(Generator, DuplicateIdNamesBothFiles)
{
    const struct
    {
        const char* what;
        const char* mainFile;
        QByteArray main;
        const char* fragment;
        QByteArray frag;
    } cases[] = {
        {"bitmap", "skin.tsv", "10\t8\t8\t1\tfill\tcolor=key\n", "skin-b.tsv",
         "\n10\t4\t4\t1\tfill\tcolor=cut\n"},
        {"string", "strings.tsv", "7\tone\n", "strings-b.tsv", "# c\n7\ttwo\n"},
    };
    // Each case clears res/ and writes empty base tables, so that the duplicate id is the only
    // thing that can fail.
    for (const auto& c : cases) {
        QDir(m_dir.filePath("res")).removeRecursively();
        Write("skin.tsv", "");
        Write("strings.tsv", "");
        Write(c.mainFile, c.main);
        Write(c.fragment, c.frag);
        const GenRun run = Generate();
        EXPECT_NE(run.exitCode, 0) << c.what;
        EXPECT_TRUE(run.errors.contains(QString("res/%1:1").arg(c.mainFile))) << run.errors.toStdString();
        EXPECT_TRUE(run.errors.contains(QString("res/%1:2").arg(c.fragment))) << run.errors.toStdString();
    }
}

TEST_F(Generator, BadRowsStopTheBuildWithTheirPlace)
{
    const struct
    {
        const char* row;
        const char* complaint;
    } cases[] = {
        {"5\t10\t10\t1\tblob", "unknown recipe"},
        {"5\t10\t10\t1\ticon\tname=nosuchicon", "unknown icon"},
        {"5\t10\t10\t3\tbutton\ticon=play", "not a multiple"},
        {"5\t10\t10\t1\tfill\tcolor=#12345", "neither #RRGGBB"},
        {"5\t10\t10\t1\tpanel\tshade=1", "unknown argument"},
        {"5\tten\t10\t1\tfill\tcolor=key", "bad width"},
        {"5\t72\t8\t9\tbutton\ticon=play", "at most 8 frames"},
        {"5\t10\t10\t1\tframe\tdesign=main\tat=900,690", "outside"},
        {"5\t22\t11\t2\tdigits\tglyphs=0,x", "unknown glyph"},
        {"5\t40\t40\t1\tpanel\thours=2,30,46", "X,Y,W,H"},
        {"5\t5\t19\t1\tfill\tcolor=accent\tfrom=6", "from must be a number from 0 to 5"},
        {"5\t36\t18\t1\tmap\toutline=nosuch.txt", "nosuch.txt: cannot be read"},
        {"5\t36\t18\t1\tmap\toutline=bad.txt", "bad.txt:3: '1,x' is not a longitude,latitude pair"},
        {"5\t36\t18\t1\tmap\toutline=short.txt", "short.txt:1: a ring needs three points"},
        {"5\t36\t18\t1\tmap\toutline=island.txt\tmap=36\tat=10", "outside the map"},
    };
    Write("bad.txt", "# comment\n0,0 10,0 10,10\n0,0 1,x 5,5\n");
    Write("short.txt", "0,0 1,1\n");
    Write("island.txt", "0,0 10,0 10,10\n");
    // A valid strings table keeps every failure in these cases on the skin row.
    Write("strings.tsv", "1\tok\n");
    for (const auto& c : cases) {
        Write("skin.tsv", QByteArray("# header\n") + c.row + "\n");
        const GenRun run = Generate();
        EXPECT_NE(run.exitCode, 0) << c.row;
        EXPECT_TRUE(run.errors.contains("res/skin.tsv:2")) << c.row << ": " << run.errors.toStdString();
        EXPECT_TRUE(run.errors.contains(c.complaint)) << c.row << ": " << run.errors.toStdString();
    }
    Write("skin.tsv", "");
    Write("strings.tsv", "1\tbad \\x escape\n");
    const GenRun run = Generate();
    EXPECT_NE(run.exitCode, 0);
    EXPECT_TRUE(run.errors.contains("res/strings.tsv:1")) << run.errors.toStdString();
}

// Over a key colour a shape's antialiased edge must not blend with the key:
// a near-key pixel would show as a coloured fringe where the window has holes.
TEST_F(Generator, KeyColoursStayExact)
{
    // Four bitmaps drawn over the key colour: a round button, a slider thumb, a titled rounded
    // panel and a plain text button.
    Write("skin.tsv", "1\t136\t34\t4\tbutton\ticon=record\tbg=key\tstyle=round\n"
                      "2\t14\t14\t1\tslider\tpart=thumb\n"
                      "3\t200\t60\t1\tpanel\tradius=12\ttitle=Title\n"
                      "4\t80\t30\t2\tbutton\ttext=OK\tstyle=plain\tbg=key\n");
    Write("strings.tsv", "");
    const std::string rcc = Bundle();
    ASSERT_FALSE(rcc.empty());
    ResourceLibrary lib;
    ASSERT_TRUE(lib.Load(rcc));
    for (int id = 1; id <= 4; ++id) {
        const QImage img = lib.LoadBitmap(id);
        ASSERT_FALSE(img.isNull()) << id;
        // The top-left corner stays exact key magenta, 0xffff00ff.
        EXPECT_EQ(img.pixel(0, 0), 0xffff00ffu) << id;
        int keys = 0, fringe = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QColor c = img.pixelColor(x, y);
                // Any pixel that is not exact key but has red and blue each more than 60 above
                // green counts as fringe; for example, (250,10,250) would count.
                if (c.rgb() == 0xffff00ffu)
                    ++keys;
                else if (c.red() - c.green() > 60 && c.blue() - c.green() > 60)
                    ++fringe;
            }
        EXPECT_GT(keys, 0) << id;
        EXPECT_EQ(fringe, 0) << id;
    }
}

// A map row: the outline's land on the sea where its longitudes and
// latitudes fall, from the given west edge, and a band of it cut at `at`.
TEST_F(Generator, MapsPutTheOutlineWhereItsDegreesFall)
{
    // A square island from 10 to 30 degrees east, 10 to 30 north, and one
    // that runs on across the date line (170 east to 170 west).
    Write("land.txt", "# two islands\n10,10 30,10 30,30 10,30\n170,-30 190,-30 190,-10 170,-10\n");
    // Maps of 360 by 180 give one pixel per degree. Map 1 starts at 180W and map 2 at Greenwich.
    // Map 3 is the 20-column band of a 360-wide map that begins at column 180.
    Write("skin.tsv",
          "1\t360\t180\t1\tmap\toutline=land.txt\twest=-180\tsea=#000080\tland=#00ff00\tcoast=#00ff00\t"
          "grid=#000080\n"
          "2\t360\t180\t1\tmap\toutline=land.txt\twest=0\tsea=#000080\tland=#00ff00\tcoast=#00ff00\t"
          "grid=#000080\n"
          "3\t20\t180\t1\tmap\toutline=land.txt\twest=0\tmap=360\tat=180\tsea=#000080\t"
          "land=#ffff00\tcoast=#ffff00\tgrid=#000080\n");
    Write("strings.tsv", "");
    const std::string rcc = Bundle();
    ASSERT_FALSE(rcc.empty());
    ResourceLibrary lib;
    ASSERT_TRUE(lib.Load(rcc));
    // Land and coast share one colour, and grid shares the sea's colour, so each probe sees only
    // sea or land.
    const QRgb sea = 0xff000080u, land = 0xff00ff00u, lit = 0xffffff00u;
    struct Probe
    {
        int id;
        QPoint at;
        QRgb colour;
    };
    // Each probe is x = longitude minus west and y = 90 minus latitude. For map 1 at 20E 20N, x =
    // 20 + 180 = 200 and y = 70. For map 3, x = 5 is column 185 of the full map, which is 175W
    // inside the 170E to 170W island. x = 15 is column 195, which is 165W and lies past it.
    const Probe probes[] = {
        {1, {180 + 20, 90 - 20}, land}, // 20E 20N from 180W at the left edge
        {1, {180 - 20, 90 - 20}, sea},  // 20W
        {1, {180 + 20, 90 + 20}, sea},  // 20S
        {1, {5, 90 + 20}, land},        // 175W, the island across the date line
        {1, {355, 90 + 20}, land},      // 175E
        {2, {20, 90 - 20}, land},       // 20E from Greenwich at the left edge
        {2, {180, 90 + 20}, land},      // 180
        {2, {300, 90 - 20}, sea},
        {3, {5, 90 + 20}, lit},  // columns 180-199 of the second map: 180 to 160W
        {3, {15, 90 + 20}, sea}, // 165W, past the island
    };
    for (const Probe& p : probes) {
        const QImage img = lib.LoadBitmap(p.id);
        ASSERT_FALSE(img.isNull()) << p.id;
        EXPECT_EQ(img.pixel(p.at), p.colour) << "bitmap " << p.id << " at " << p.at.x() << "," << p.at.y();
    }
    // The band keeps its own 20 by 180 size and is not the full map's 360 columns.
    EXPECT_EQ(lib.LoadBitmap(3).size(), QSize(20, 180));
}

} // namespace
