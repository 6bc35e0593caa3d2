/*
 * Tests CLocalSettings. It reads a client file whose lines give the title, the data folder, the
 * date format, the draw mode and the password-save flag. It loads and saves setup values in a key
 * store, where any value out of range reads as its default. It fills and applies a
 * LocalSetupRecord edit copy, maps locale names to language ids and default date formats, and
 * splits the standard zone offset. Each store test builds a ScopedRegistry over a ScratchDir so
 * that it starts empty. Each test that calls LoadLocalSetup calls LoadClientFile first, because
 * the default data folder comes from the file's folder line.
 */
#include "TestSupport.h"

#include "app/LocalSettings.h"
#include "platform/RegKey.h"

#include <climits>
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>

namespace {

// Every load is given this fixed time, so date-dependent results such as the zone split repeat on
// each run.
constexpr std::time_t kSomeTime = 1215000000; // July 2008

// The tail may name nested keys separated by backslashes, as the list helpers below pass.
std::string Key(const std::string& tail)
{
    return std::string(CLocalSettings::kRegistryRoot) + tail;
}

// Follows the store layout that SavedValuesReadBack checks: a key named after the value, holding
// one value of the same name. A failing ASSERT here returns only from this helper, not from the
// calling test.
void SetDword(const std::string& name, std::uint32_t value)
{
    RegKey key;
    ASSERT_TRUE(key.Create(Key(name)));
    ASSERT_TRUE(key.SetDword(name, value));
}

// List entries live at List\NN with a value named NN. Numbering starts at 01, so "01" fills
// element 0 and "09" fills element 8.
void SetListBinary(const std::string& list, const std::string& number, const std::string& bytes)
{
    RegKey key;
    ASSERT_TRUE(key.Create(Key(list + "\\" + number)));
    ASSERT_TRUE(key.SetBinary(number, bytes.data(), bytes.size()));
}

// keyTail may differ from the value name, as in "CameraName\\05" holding value "05".
void SetListString(const std::string& keyTail, const std::string& name, const std::string& bytes)
{
    RegKey key;
    ASSERT_TRUE(key.Create(Key(keyTail)));
    ASSERT_TRUE(key.SetString(name, bytes));
}

struct FileCase
{
    const char* name;
    std::string bytes; // empty name of a file: no file at all
    // When false, no file is written and LoadClientFile gets an empty path, which the NoFile case
    // shows leaves every default in place.
    bool present;
    WORD langId;
    std::string title;
    std::string folder;
    const char* dateText;
    const char* drawText;
    BYTE savePassword;
    int drawMode; // after reading the (empty) settings keys
    // This is the index that LoadLocalSetup leaves with an empty store. A non-empty third line
    // selects the language's default, for example 1033 gives 1 and 1031 gives 2. An empty or
    // missing third line leaves 0.
    int dateFormat;
};

class SettingsFileTest : public ::testing::TestWithParam<FileCase>
{
};

// The store stays empty here, so the draw mode and date format read afterwards come only from the
// file's lines and the language id.
TEST_P(SettingsFileTest, LinesGiveTitleFolderAndDefaults)
{
    const FileCase& c = GetParam();
    ScratchDir dir;
    ScopedRegistry reg(dir);
    std::string path;
    // A missing file is modelled by an empty path rather than a path to a file that does not
    // exist.
    if (c.present) {
        path = dir.File("ClientK5.bin");
        WriteFileBytes(path, c.bytes);
    }
    CLocalSettings s;
    // langId matters only when the third line holds text, as the three ThirdLineUses cases show.
    s.LoadClientFile(path, c.langId, kSomeTime);
    EXPECT_EQ(s.m_strTitle, c.title);
    EXPECT_EQ(s.m_strFolder, c.folder);
    EXPECT_EQ(s.m_strDateFormatText, c.dateText);
    EXPECT_EQ(s.m_strDrawModeText, c.drawText);
    EXPECT_EQ(s.m_bSavePassword, c.savePassword);

    // A fourth line of "rgb" or "RGB" gives draw mode 1 and "YUV" gives 0. With no stored value,
    // these pass through unchanged.
    s.LoadLocalSetup();
    EXPECT_EQ(s.m_nDrawMode, c.drawMode);
    EXPECT_EQ(s.m_nDateFormat, c.dateFormat);
    // The default data folder is the folder name under the home folder.
    const char* home = std::getenv("HOME");
    // The expected folder is built from HOME, so the test needs it set.
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(s.m_strLocation, std::string(home) + "/" + c.folder);
}

// 300 characters, so the LongLineIsCut case can show the cut to 259.
const std::string kLong300(300, 'T');
// A NUL ends the text of its line.
const char kNulLines[] = "Title\nFol\0\0der\n\0x\nrgb\0zz\npass_save=no\0";

// In NulEndsALine, "Fol\0\0der" gives "Fol" and "\0x" gives an empty third line, so the format
// stays YYYY-MM-DD. The sizeof - 1 drops only the array's own terminator, leaving the NUL after
// "pass_save=no" in the file. In BareCarriageReturnsEndLines, each lone \r ends a line, so
// "T\rF\r\rRGB" has four lines. In SixthLineIgnored, "pass_save=yes" keeps the flag at 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsFileTest,
    ::testing::Values(FileCase{"NoFile", "", false, 1033, "H264K5", "H264K5", "YYYY-MM-DD", "YUV", 1, 0, 0},
                      FileCase{"TitleAndFolderCrLf", "My Client\r\nCamData", true, 1033, "My Client",
                               "CamData", "YYYY-MM-DD", "YUV", 1, 0, 0},
                      FileCase{"ThirdLineUsesLanguage1033", "T\r\nF\r\nanything", true, 1033, "T", "F",
                               "MM-DD-YYYY", "YUV", 1, 0, 1},
                      FileCase{"ThirdLineUsesLanguage1041", "T\r\nF\r\nx", true, 1041, "T", "F", "YYYY-MM-DD",
                               "YUV", 1, 0, 0},
                      FileCase{"ThirdLineUsesOtherLanguage", "T\r\nF\r\nx", true, 1031, "T", "F",
                               "DD-MM-YYYY", "YUV", 1, 0, 2},
                      FileCase{"EmptyLinesKeepDefaults", "\r\n\r\n\r\nrgb\r\npass_save=no", true, 1033,
                               "H264K5", "H264K5", "YYYY-MM-DD", "rgb", 0, 1, 0},
                      FileCase{"PassSaveIsCaseSensitive", "T\r\nF\r\n\r\nYUV\r\nPASS_SAVE=NO", true, 1033,
                               "T", "F", "YYYY-MM-DD", "YUV", 1, 0, 0},
                      FileCase{"BareLineFeedsEndLines", "T\nF\n\nRGB\npass_save=no\n", true, 1033, "T", "F",
                               "YYYY-MM-DD", "RGB", 0, 1, 0},
                      FileCase{"BareCarriageReturnsEndLines", "T\rF\r\rRGB", true, 1033, "T", "F",
                               "YYYY-MM-DD", "RGB", 1, 1, 0},
                      FileCase{"LongLineIsCut", kLong300 + "\r\nF", true, 1033, std::string(259, 'T'), "F",
                               "YYYY-MM-DD", "YUV", 1, 0, 0},
                      FileCase{"NulEndsALine", std::string(kNulLines, sizeof kNulLines - 1), true, 1033,
                               "Title", "Fol", "YYYY-MM-DD", "rgb", 0, 1, 0},
                      FileCase{"SixthLineIgnored", "T\nF\n\nYUV\npass_save=yes\nextra", true, 1033, "T", "F",
                               "YYYY-MM-DD", "YUV", 1, 0, 0}),
    [](const ::testing::TestParamInfo<FileCase>& info) { return std::string(info.param.name); });

// The rest of an over-long line is dropped, not carried into a new line, so 300 characters plus
// "b" still give two lines.
TEST(SettingsFileTest, LongLineKeepsItsFirst259Characters)
{
    const auto lines = SplitSettingsLines(std::string(300, 'a') + "\r\nb");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], std::string(259, 'a'));
    EXPECT_EQ(lines[1], "b");
}

// The defaults are: each opacity 255, each audio buffer 2, each deinterlace 0, hour system 1, and
// every other choice 0. All 16 camera names are empty in both their string and character-array
// forms.
TEST(LocalSetupRegistry, FirstRunGivesDefaultsAndWritesNothing)
{
    ScratchDir dir;
    ScopedRegistry reg(dir, true);
    CLocalSettings s;
    s.LoadClientFile("", 1033, kSomeTime);
    s.LoadLocalSetup();
    // Checks every element, not just the first, so a default set on only part of a list would
    // fail.
    for (BYTE v : s.m_arrOpacity)
        EXPECT_EQ(v, 255);
    for (BYTE v : s.m_arrAudioBuf)
        EXPECT_EQ(v, 2);
    for (BYTE v : s.m_arrDeinterlace)
        EXPECT_EQ(v, 0);
    EXPECT_EQ(s.m_nHourSystem, 1);
    EXPECT_EQ(s.m_nWatermark, 0);
    EXPECT_EQ(s.m_nMaxAlarm, 0);
    EXPECT_EQ(s.m_nSaveFormat, 0);
    for (int i = 0; i < 16; ++i) {
        EXPECT_TRUE(s.m_strCameraName[i].empty());
        EXPECT_EQ(s.m_szCameraName[i][0], 0);
    }
    // Reading never writes: no store file (nor its folder) appears.
    EXPECT_FALSE(std::filesystem::exists(RegKey::StoreFile()));
}

// store writes raw values into the fresh store before loading, and check inspects the loaded
// object. This lets one test body cover both bad and good values.
struct RangeCase
{
    const char* name;
    std::function<void()> store;
    std::function<void(const CLocalSettings&)> check;
};

class RegistryRangeTest : public ::testing::TestWithParam<RangeCase>
{
};

// Each case gets its own scratch store, so values from one case never reach the next.
TEST_P(RegistryRangeTest, ValueOutsideItsRangeReadsAsDefault)
{
    ScratchDir dir;
    ScopedRegistry reg(dir);
    GetParam().store();
    CLocalSettings s;
    s.LoadClientFile("", 1033, kSomeTime);
    s.LoadLocalSetup();
    GetParam().check(s);
}

// These cases show the opacity range 100..255, where 0 and 0x63 fall back to 255 and 0x64 is kept
// as 100. They show the audio buffer range 2..64, where 1 and 0x41 fall back to 2 and 64 is kept.
// Deinterlace keeps any single byte, but a value longer than one byte counts as missing.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegistryRangeTest,
    ::testing::Values(
        RangeCase{"OpacityZero", [] { SetListBinary("Opacity", "01", std::string(1, '\0')); },
                  [](const CLocalSettings& s) { EXPECT_EQ(s.m_arrOpacity[0], 255); }},
        RangeCase{"OpacityBelowPageRange", [] { SetListBinary("Opacity", "02", "\x63"); },
                  [](const CLocalSettings& s) { EXPECT_EQ(s.m_arrOpacity[1], 255); }},
        RangeCase{"OpacityInRangeKept", [] { SetListBinary("Opacity", "09", "\x64"); },
                  [](const CLocalSettings& s) { EXPECT_EQ(s.m_arrOpacity[8], 100); }},
        RangeCase{"AudioBufBelowTwo", [] { SetListBinary("AudioBuf", "01", "\x01"); },
                  [](const CLocalSettings& s) { EXPECT_EQ(s.m_arrAudioBuf[0], 2); }},
        RangeCase{"AudioBufAbove64", [] { SetListBinary("AudioBuf", "02", "\x41"); },
                  [](const CLocalSettings& s) { EXPECT_EQ(s.m_arrAudioBuf[1], 2); }},
        RangeCase{"AudioBuf64Kept", [] { SetListBinary("AudioBuf", "03", "\x40"); },
                  [](const CLocalSettings& s) { EXPECT_EQ(s.m_arrAudioBuf[2], 64); }},
        RangeCase{"DrawModeBeyondList", [] { SetDword("DrawMode", 2); },
                  [](const CLocalSettings& s) { EXPECT_EQ(s.m_nDrawMode, 0); }},
        RangeCase{"DateFormatBeyondList", [] { SetDword("DateFormat", 7); },
                  [](const CLocalSettings& s) { EXPECT_EQ(s.m_nDateFormat, 0); }},
        RangeCase{"SaveFormatBeyondList", [] { SetDword("SaveFormat", 3); },
                  [](const CLocalSettings& s) { EXPECT_EQ(s.m_nSaveFormat, 0); }},
        RangeCase{"HourSystemBeyondList", [] { SetDword("HourSystem", 5); },
                  [](const CLocalSettings& s) { EXPECT_EQ(s.m_nHourSystem, 1); }},
        RangeCase{"WatermarkBeyondList", [] { SetDword("Watermark", 2); },
                  [](const CLocalSettings& s) { EXPECT_EQ(s.m_nWatermark, 0); }},
        RangeCase{"MaxAlarmAllOnes", [] { SetDword("MaxAlarm", 0xFFFFFFFFu); },
                  [](const CLocalSettings& s) { EXPECT_EQ(s.m_nMaxAlarm, 0); }},
        RangeCase{"ValidChoicesKept",
                  [] {
                      // These values sit inside the ranges whose edges the cases above probe.
                      // DrawMode 2, DateFormat 7, SaveFormat 3, HourSystem 5, Watermark 2 and an
                      // all-ones MaxAlarm each fall back to the default.
                      SetDword("DrawMode", 1);
                      SetDword("DateFormat", 2);
                      SetDword("SaveFormat", 2);
                      SetDword("HourSystem", 0);
                      SetDword("Watermark", 1);
                      SetDword("MaxAlarm", 1);
                  },
                  [](const CLocalSettings& s) {
                      EXPECT_EQ(s.m_nDrawMode, 1);
                      EXPECT_EQ(s.m_nDateFormat, 2);
                      EXPECT_EQ(s.m_nSaveFormat, 2);
                      EXPECT_EQ(s.m_nHourSystem, 0);
                      EXPECT_EQ(s.m_nWatermark, 1);
                      EXPECT_EQ(s.m_nMaxAlarm, 1);
                  }},
        RangeCase{"DeinterlaceLongerThanOneByteIsMissing",
                  [] { SetListBinary("Deinterlace", "01", "\x01\x01"); },
                  [](const CLocalSettings& s) { EXPECT_EQ(s.m_arrDeinterlace[0], 0); }},
        RangeCase{"DeinterlaceOtherValueKept", [] { SetListBinary("Deinterlace", "02", "\x07"); },
                  [](const CLocalSettings& s) { EXPECT_EQ(s.m_arrDeinterlace[1], 7); }},
        RangeCase{"LocationOf2000BytesIsKeptWhole",
                  [] { SetListString("Location", "Location", std::string(2000, 'L')); },
                  [](const CLocalSettings& s) {
                      // 2000 bytes is shorter than PATH_MAX, so the location is kept whole and not
                      // counted as an invalid setting.
                      EXPECT_EQ(s.m_strLocation, std::string(2000, 'L'));
                      EXPECT_EQ(s.InvalidSettings(), 0u);
                  }},
        RangeCase{"LocationLongerThanAnyPathIsMissing",
                  [] { SetListString("Location", "Location", std::string(PATH_MAX, 'L')); },
                  [](const CLocalSettings& s) {
                      // A location of PATH_MAX characters counts as missing, so the default
                      // applies: the client file's default folder under HOME.
                      EXPECT_EQ(s.m_strLocation, std::string(std::getenv("HOME")) + "/H264K5");
                  }},
        RangeCase{"LocationEmptyIsMissing", [] { SetListString("Location", "Location", ""); },
                  [](const CLocalSettings& s) {
                      EXPECT_EQ(s.m_strLocation, std::string(std::getenv("HOME")) + "/H264K5");
                  }},
        RangeCase{"CameraName260BytesIsTerminated",
                  [] { SetListString("CameraName\\05", "05", std::string(260, 'C')); },
                  [](const CLocalSettings& s) {
                      // Value "05" fills index 4. Its 260 stored characters become 259 plus a
                      // terminator in the fixed array.
                      EXPECT_EQ(s.m_strCameraName[4], std::string(259, 'C'));
                      EXPECT_EQ(s.m_szCameraName[4][258], 'C');
                      EXPECT_EQ(s.m_szCameraName[4][259], '\0');
                  }}),
    [](const ::testing::TestParamInfo<RangeCase>& info) { return std::string(info.param.name); });

// Every value here is non-default but in range, so a round trip can tell a kept value from a
// fallback. Opacity i is 100 + 10i, so index 2 is 120 and index 8 is 180, numbers later checks
// rely on. Camera 15 carries a byte above 0x7F to check the name comes back byte for byte.
CLocalSettings SomeSettings()
{
    CLocalSettings s;
    s.LoadClientFile("", 1033, kSomeTime);
    s.m_nDrawMode = 1;
    s.m_nDateFormat = 2;
    s.m_nSaveFormat = 1;
    s.m_strLocation = "/data/k5";
    for (int i = 0; i < 9; ++i)
        s.m_arrOpacity[i] = static_cast<BYTE>(100 + 10 * i);
    s.m_arrAudioBuf = {3, 4, 64};
    s.m_arrDeinterlace[3] = 1;
    s.m_nHourSystem = 0;
    s.m_nWatermark = 1;
    s.m_nMaxAlarm = 1;
    s.m_strCameraName[0] = "Gate";
    s.m_strCameraName[15] = std::string("Hall \xE9", 6);
    return s;
}

// The values are saved from one object and read by a fresh one, so only what reached the store can
// pass.
TEST(LocalSetupRegistry, SavedValuesReadBack)
{
    ScratchDir dir;
    ScopedRegistry reg(dir);
    CLocalSettings saved = SomeSettings();
    ASSERT_TRUE(saved.SaveLocalSetup());

    CLocalSettings s;
    s.LoadClientFile("", 1033, kSomeTime);
    s.LoadLocalSetup();
    EXPECT_EQ(s.m_nDrawMode, 1);
    EXPECT_EQ(s.m_nDateFormat, 2);
    EXPECT_EQ(s.m_nSaveFormat, 1);
    EXPECT_EQ(s.m_strLocation, "/data/k5");
    EXPECT_EQ(s.m_arrOpacity, saved.m_arrOpacity);
    EXPECT_EQ(s.m_arrAudioBuf, saved.m_arrAudioBuf);
    EXPECT_EQ(s.m_arrDeinterlace, saved.m_arrDeinterlace);
    EXPECT_EQ(s.m_nHourSystem, 0);
    EXPECT_EQ(s.m_nWatermark, 1);
    EXPECT_EQ(s.m_nMaxAlarm, 1);
    EXPECT_EQ(s.m_strCameraName, saved.m_strCameraName);
    EXPECT_STREQ(s.m_szCameraName[0], "Gate");

    // The layout of the store: one key per value, lists numbered from 01.
    RegKey key;
    // Key Opacity\03 holds element 2, which is 100 + 10*2 = 120, stored as one Binary byte.
    ASSERT_TRUE(key.Open(Key("Opacity\\03")));
    unsigned char b[4] = {};
    std::size_t size = sizeof b;
    RegType type = RegType::None;
    ASSERT_TRUE(key.QueryValue("03", b, size, &type));
    EXPECT_EQ(size, 1u);
    EXPECT_EQ(type, RegType::Binary);
    EXPECT_EQ(b[0], 120);
    // "/data/k5" is 8 characters, so a size of 8 shows the string went in with no terminator.
    ASSERT_TRUE(key.Open(Key("Location")));
    char text[300] = {};
    size = sizeof text;
    ASSERT_TRUE(key.QueryValue("Location", text, size, &type));
    EXPECT_EQ(type, RegType::String);
    EXPECT_EQ(size, 8u) << "stored without its terminator";
}

TEST(LocalSetupRecordTest, FillApplyAndReset)
{
    CLocalSettings s = SomeSettings();
    LocalSetupRecord rec;
    // Filling the record with 0xCC first shows which bytes FillLocalSetup writes; the Unused bytes
    // must come back 0.
    std::memset(&rec, 0xCC, sizeof rec);
    s.FillLocalSetup(rec, false);
    EXPECT_EQ(rec.DrawMode, 1);
    EXPECT_EQ(rec.DateFormat, 2);
    EXPECT_EQ(rec.SaveFormat, 1);
    EXPECT_EQ(rec.MaxAlarm, 1);
    EXPECT_STREQ(rec.Location, "/data/k5");
    EXPECT_EQ(rec.Opacity[8], 180);
    EXPECT_EQ(rec.Unused[0], 0);
    EXPECT_EQ(rec.Unused[1], 0);
    EXPECT_EQ(rec.AudioBuf[2], 64);
    EXPECT_EQ(rec.HourSystem, 0);
    EXPECT_EQ(rec.Watermark, 1);
    EXPECT_EQ(rec.Deinterlace[3], 1);
    EXPECT_STREQ(rec.CameraName[0], "Gate");
    const auto* bytes = reinterpret_cast<const unsigned char*>(&rec);
    // These pin the record's byte layout: Opacity starts at byte 264, so element 8 sits at 272,
    // and the camera names start at 296.
    EXPECT_EQ(bytes[264 + 8], 180) << "Opacity[8] at byte 272";
    EXPECT_EQ(bytes[296], 'G') << "first camera name at byte 296";

    // Same values: the draw mode did not change.
    EXPECT_FALSE(s.ApplyLocalSetupValues(rec, false));

    // Unterminated texts in the edit copy are cut to 259 characters.
    std::memset(rec.Location, 'x', sizeof rec.Location);
    // The whole field is filled with no terminator, testing the cut when applied.
    std::memset(rec.CameraName[2], 'n', sizeof rec.CameraName[2]);
    rec.DrawMode = 0;
    rec.Opacity[0] = 200;
    // The result is true because the draw mode changed from 1 to 0; the opacity change alone is
    // not what the earlier false call tested.
    EXPECT_TRUE(s.ApplyLocalSetupValues(rec, false));
    EXPECT_EQ(s.m_nDrawMode, 0);
    EXPECT_EQ(s.m_strLocation, std::string(259, 'x'));
    EXPECT_EQ(s.m_strCameraName[2], std::string(259, 'n'));
    EXPECT_EQ(s.m_szCameraName[2][259], '\0');
    EXPECT_EQ(s.m_arrOpacity[0], 200);

    // Reset (Cancel) gives back the working values.
    LocalSetupRecord again;
    // A second fill shows the applied values, including the cut location: 259 'x' characters, then
    // a NUL.
    s.FillLocalSetup(again, false);
    EXPECT_EQ(again.Opacity[0], 200);
    EXPECT_EQ(again.Location[258], 'x');
    EXPECT_EQ(again.Location[259], '\0');
}

// A data folder longer than the record's field is left out of the edit copy
// and stays in force whole through an OK; a folder chosen that fits is
// taken. Each long folder is stored whole, one long folder after another.
TEST(LocalSetupRecordTest, AFolderTheRecordCannotHoldStaysWhole)
{
    // The loop runs twice so that a second long folder, stored after the first, is also kept
    // whole.
    ScratchDir dir;
    ScopedRegistry reg(dir);
    CLocalSettings s = SomeSettings();
    ASSERT_TRUE(s.SaveLocalSetup());
    s.LoadLocalSetup();
    for (const char fill : {'f', 'g'}) {
        const std::string folder = "/" + std::string(300, fill);
        s.m_strLocation = folder;
        LocalSetupRecord rec;
        s.FillLocalSetup(rec, false);
        // A folder longer than the field leaves the field empty rather than holding a cut path.
        EXPECT_EQ(rec.Location[0], '\0');
        rec.SaveFormat = 2;
        // Applying that empty field leaves the long folder in force, while the SaveFormat change
        // is still taken.
        s.ApplyLocalSetupValues(rec, false);
        EXPECT_EQ(s.m_strLocation, folder);
        ASSERT_TRUE(s.SaveLocalSetup());
        CLocalSettings again;
        again.LoadClientFile("", 1033, kSomeTime);
        again.LoadLocalSetup();
        EXPECT_EQ(again.m_strLocation, folder);
    }
    LocalSetupRecord rec;
    s.FillLocalSetup(rec, false);
    // A folder that fits the field replaces the long one.
    std::strcpy(rec.Location, "/short");
    s.ApplyLocalSetupValues(rec, false);
    EXPECT_EQ(s.m_strLocation, "/short");
}

TEST(LocalSetupRecordTest, ReadOnlyMediaShowsNoFolderAndKeepsLocation)
{
    CLocalSettings s = SomeSettings();
    LocalSetupRecord rec;
    // On read-only media, the location field is left empty. Applying ignores whatever is typed
    // there but still takes the other fields.
    s.FillLocalSetup(rec, true);
    EXPECT_EQ(rec.Location[0], '\0');
    std::strcpy(rec.Location, "/elsewhere");
    rec.SaveFormat = 2;
    s.ApplyLocalSetupValues(rec, true);
    EXPECT_EQ(s.m_strLocation, "/data/k5");
    EXPECT_EQ(s.m_nSaveFormat, 2);
}

struct LangCase
{
    const char* locale;
    WORD id;
    int dateFormat;
};

TEST(DefaultDateFormat, ByLanguageOfTheLocale)
{
    // The region matters as well as the language: en_US gives 1, en_GB gives 2 and en_ZA gives 0.
    // "C" maps to 1033, and an unknown locale maps to id 0 with format 2.
    const LangCase cases[] = {
        {"en_US.UTF-8", 1033, 1}, {"C", 1033, 1},           {"ja_JP.UTF-8", 1041, 0}, {"ko_KR", 1042, 0},
        {"zh_TW.UTF-8", 1028, 0}, {"zh_CN", 2052, 0},       {"hu_HU", 1038, 0},       {"pl_PL", 1045, 0},
        {"fr_CA", 3084, 0},       {"en_ZA.UTF-8", 7177, 0}, {"es_PA", 6154, 1},       {"en_ZW", 12297, 1},
        {"en_PH", 13321, 1},      {"fr_FR.UTF-8", 1036, 2}, {"de_DE@euro", 1031, 2},  {"en_GB", 2057, 2},
        {"xx_YY", 0, 2},
    };
    for (const LangCase& c : cases) {
        EXPECT_EQ(LangIdFromLocaleName(c.locale), c.id) << c.locale;
        EXPECT_EQ(GetDefaultDateFormat(LangIdFromLocaleName(c.locale)), c.dateFormat) << c.locale;
    }
    // An id with no locale row in the table is still mapped.
    EXPECT_EQ(GetDefaultDateFormat(9225), 1);

    // With LC_ALL unset, the LC_TIME locale is taken over LANG, giving the id of ja_JP.
    ScopedEnv all("LC_ALL", nullptr);
    ScopedEnv time("LC_TIME", "ja_JP.UTF-8");
    ScopedEnv lang("LANG", "en_US.UTF-8");
    EXPECT_EQ(GetUserDefaultLangId(), 1041);
}

struct ZoneCase
{
    const char* tz;
    int hour, minute, second;
};

// Only the standard offset counts, never the summer saving. It is split into hours, minutes and
// seconds that each carry the sign of the whole, so NST3:30 gives -3 and -30, which is -12600
// seconds.
TEST(ZoneOffset, StandardOffsetSplitTowardZero)
{
    const ZoneCase cases[] = {
        {"UTC0", 0, 0, 0},
        {"IST-5:30", 5, 30, 0},
        {"NPT-5:45", 5, 45, 0},
        {"EST5EDT,M3.2.0,M11.1.0", -5, 0, 0}, // July: daylight saving is not included
        {"NST3:30NDT,M3.2.0,M11.1.0", -3, -30, 0},
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1, 0, 0},
        // Irish time as the zone data has it: winter is a negative saving.
        {"IST-1GMT0,M10.5.0,M3.5.0/1", 0, 0, 0},
        {"<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", 10, 30, 0}, // half an hour of saving
    };
    for (const ZoneCase& c : cases) {
        // tzset after setting TZ makes the C library read the new zone before the offset is
        // computed.
        ScopedEnv tz("TZ", c.tz);
        ::tzset();
        CLocalSettings s;
        // The fixed time decides which side of each zone's saving rule the date falls on.
        s.ComputeZoneOffset(kSomeTime);
        EXPECT_EQ(s.m_nZoneHour, c.hour) << c.tz;
        EXPECT_EQ(s.m_nZoneMin, c.minute) << c.tz;
        EXPECT_EQ(s.m_nZoneSec, c.second) << c.tz;
        // The three parts must add back to the whole offset in seconds.
        EXPECT_EQ(s.ZoneOffsetSeconds(), c.hour * 3600 + c.minute * 60 + c.second) << c.tz;
    }
    ::tzset();
}

} // namespace
