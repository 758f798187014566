// The capture application's parts that need no window: options, settings,
// the synthetic image and its files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "platform/lead/lead.h"
#include "platform/testing/sandbox.h"
#include "platform/win32/environment.h"
#include "platform/win32/inifile.h"
#include "platform/win32/paths.h"
#include "tools/ezsensor/ezsensor.h"
#include "tools/ezsensor/tests/support/capture_app.h"

namespace ezsensor {
namespace {

struct GoodArgs {
    std::vector<std::string> args;
    Options expected;
    friend void PrintTo(const GoodArgs& c, std::ostream* os) {
        for (const auto& a : c.args) *os << a << ' ';
    }
};

// Starts from the default options, so a table row states just what its arguments change. The
// parameter is a plain function pointer, which means the lambdas passed in cannot capture.
Options Make(void (*change)(Options&)) {
    Options o;
    change(o);
    return o;
}

class ParseGoodTest : public ::testing::TestWithParam<GoodArgs> {};

// The fields are compared one by one because Options has no equality operator; a field added to it
// goes unchecked until it gets a line here.
TEST_P(ParseGoodTest, ReadsEveryOption) {
    Options o;
    o.exposureMs = -7;  // overwritten whole on success
    std::string error;
    ASSERT_TRUE(ParseOptions(GetParam().args, o, error)) << error;
    const Options& e = GetParam().expected;
    EXPECT_EQ(o.exposureMs, e.exposureMs);
    EXPECT_EQ(o.width, e.width);
    EXPECT_EQ(o.height, e.height);
    EXPECT_EQ(o.exposures, e.exposures);
    EXPECT_EQ(o.processing, e.processing);
    EXPECT_EQ(o.hang, e.hang);
    EXPECT_EQ(o.noFile, e.noFile);
    EXPECT_EQ(o.truncated, e.truncated);
    EXPECT_EQ(o.help, e.help);
}

// The rows cover the processing number both as a separate argument and joined to its switch, the
// upper-case X in a size, and the limits 8192 and 1 for a side. Empty arguments must give the
// plain defaults.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseGoodTest,
    ::testing::Values(
        GoodArgs{{}, Options{}},
        GoodArgs{{"-p", "3"}, Make([](Options& o) { o.processing = 3; })},
        GoodArgs{{"-p10"}, Make([](Options& o) { o.processing = 10; })},
        GoodArgs{{"--size", "640x480", "--exposure-ms", "25", "--exposures", "4"}, Make([](Options& o) {
                     o.width = 640;
                     o.height = 480;
                     o.exposureMs = 25;
                     o.exposures = 4;
                 })},
        GoodArgs{{"--size", "8192X1"}, Make([](Options& o) {
                     o.width = 8192;
                     o.height = 1;
                 })},
        GoodArgs{{"--hang", "--no-file", "--truncated", "--help"}, Make([](Options& o) {
                     o.hang = o.noFile = o.truncated = o.help = true;
                 })}));

class ParseBadTest : public ::testing::TestWithParam<std::vector<std::string>> {};

// The width 77 is neither the default 1500 nor a width in the table, so a reset to defaults or a
// half-finished parse that had stored its width would both show.
TEST_P(ParseBadTest, RefusesWithAMessageAndLeavesOptionsAlone) {
    Options o;
    o.width = 77;
    std::string error;
    EXPECT_FALSE(ParseOptions(GetParam(), o, error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(o.width, 77);
}

// 8193 is one past kMaxSide, and 99999999999999 does not fit a 32-bit int. "-p -1" is refused even
// though -1 is the field's own mark for no processing, so that mark cannot come from the command
// line. The last row has a valid start, which must not rescue the stray word after it.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseBadTest,
    ::testing::Values(std::vector<std::string>{"--size", "0x48"}, std::vector<std::string>{"--size", "64"},
                      std::vector<std::string>{"--size", "8193x10"}, std::vector<std::string>{"--size", "x10"},
                      std::vector<std::string>{"--size", "10x"}, std::vector<std::string>{"--size", "-5x10"},
                      std::vector<std::string>{"--size"}, std::vector<std::string>{"-p"},
                      std::vector<std::string>{"-p", "x"}, std::vector<std::string>{"-pz"},
                      std::vector<std::string>{"-p", "-1"}, std::vector<std::string>{"--exposure-ms", "0"},
                      std::vector<std::string>{"--exposure-ms", "12abc"},
                      std::vector<std::string>{"--exposure-ms", "99999999999999"},
                      std::vector<std::string>{"--exposures", "0"}, std::vector<std::string>{"--bogus"},
                      std::vector<std::string>{"-p", "3", "extra"}));

TEST(EzSensorNames, RawFileNameCarriesPrefixAndSize) {
    EXPECT_EQ(RawFileName(false, 1500, 2000), "$CAP1500x2000.RAW");
    EXPECT_EQ(RawFileName(true, 7, 9), "$ENH7x9.RAW");
}

TEST(EzSensorImage, TwelveBitSamplesWithBrightTeeth) {
    Image img = MakeImage(300, 400, 0, 1);
    ASSERT_EQ(img.samples.size(), 300u * 400u);
    auto [lo, hi] = std::minmax_element(img.samples.begin(), img.samples.end());
    EXPECT_LE(*hi, 4095);
    EXPECT_LT(*lo, *hi);
    EXPECT_GT(*lo, 0);  // no cut-off corners without a radius
    // Rows run top to bottom, so (x, y) is at y * 300 + x; x = 150 is the middle column and y =
    // 132 about a third of the way down.
    auto at = [&](int x, int y) { return img.samples[size_t(y) * 300 + size_t(x)]; };
    // The middle crown stands out from the soft tissue below it.
    EXPECT_GT(at(150, 132), at(150, 390) + 500);
}

// Equal seeds must give equal samples, because the capture tests rebuild an exposure from its
// frame number and compare it byte for byte with the files left behind.
TEST(EzSensorImage, NoiseFollowsTheSeed) {
    EXPECT_EQ(MakeImage(40, 30, 0, 5).samples, MakeImage(40, 30, 0, 5).samples);
    EXPECT_NE(MakeImage(40, 30, 0, 5).samples, MakeImage(40, 30, 0, 6).samples);
}

TEST(EzSensorImage, CutOffCornersAreBlack) {
    const int w = 50, h = 40, r = 10;
    Image img = MakeImage(w, h, r, 1);
    auto at = [&](int x, int y) { return img.samples[size_t(y) * w + size_t(x)]; };
    // With the rounding's centre at (10, 10), the point (2, 1) is 8 and 9 pixels away, about 12 in
    // a straight line and so beyond the radius of 10. The point (48, 37) is its counterpart at the
    // opposite corner.
    for (auto [x, y] : {std::pair{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}, {2, 1}, {w - 2, h - 3}})
        EXPECT_EQ(at(x, y), 0) << x << "," << y;
    // Inside the rounding and along the straight edges the image is seen.
    for (auto [x, y] : {std::pair{r, r}, {w - 1 - r, h - 1 - r}, {w / 2, 0}, {0, h / 2}, {r, 0}, {0, r}})
        EXPECT_GT(at(x, y), 0) << x << "," << y;
}

// An empty sample list is the sign of a refused size; one side is below the range and the other
// just above it.
TEST(EzSensorImage, OutOfRangeSizeGivesNoImage) {
    EXPECT_TRUE(MakeImage(0, 10, 0, 1).samples.empty());
    EXPECT_TRUE(MakeImage(10, kMaxSide + 1, 0, 1).samples.empty());
}

TEST(EzSensorFiles, RawIsLittleEndianInTheSensorsPolarityAndTruncatedIsShorter) {
    Image img;
    img.width = 4;
    img.height = 1;
    // Light in the display is few counts on the sensor: 4095 - sample.
    img.samples = {0x0123, 0x0FFF, 0x0400, 0};
    // The first sample is 4095 - 0x0123 = 0x0EDC, stored low byte first as DC 0E. Full white
    // becomes 0 and black becomes 0x0FFF. The truncated form keeps two of the four samples, hence
    // four bytes.
    EXPECT_EQ(EncodeRaw(img, false), (std::vector<uint8_t>{0xDC, 0x0E, 0x00, 0x00, 0xFF, 0x0B, 0xFF, 0x0F}));
    EXPECT_EQ(EncodeRaw(img, true), (std::vector<uint8_t>{0xDC, 0x0E, 0x00, 0x00}));
}

TEST(EzSensorFrames, EachCallTakesTheNextFrameAndKeepsIt) {
    const std::string dir = bx::testing::MakeTempDir("frames");
    EXPECT_EQ(NextFrameNumber(dir), 1u);
    EXPECT_EQ(NextFrameNumber(dir), 2u);
    EXPECT_EQ(NextFrameNumber(dir), 3u);
    EXPECT_EQ(testing::ReadAll(dir + "/" + kFrameFileName), (std::vector<uint8_t>{'3', '\n'}));
    // What cannot be read as a frame number starts again at 1; the largest wraps to 1.
    for (const char* text : {"", "x7", "-4", "12abc", "99999999999", "4294967295"}) {
        { std::ofstream(dir + "/" + kFrameFileName, std::ios::trunc) << text; }
        // 4294967295 is the largest 32-bit number, so its successor would be 0, which is never
        // expected as a frame. Each call also rewrites the file, which is why the loop puts its
        // text there afresh every time.
        EXPECT_EQ(NextFrameNumber(dir), 1u) << text;
    }
    { std::ofstream(dir + "/" + kFrameFileName, std::ios::trunc) << " 41 \n"; }
    // Blanks and a line end around the number are accepted, unlike the letters in "12abc".
    EXPECT_EQ(NextFrameNumber(dir), 42u);
    // A folder that cannot hold the file still gives a frame.
    EXPECT_EQ(NextFrameNumber(dir + "/missing/folder"), 1u);
}

TEST(EzSensorFiles, BitmapLoadsAsEightBitGrayTheRightWayUp) {
    // An odd width exercises the row padding.
    Image img = MakeImage(65, 31, 0, 3);
    // Three differently marked corners tell a vertical flip from a horizontal one. BMP rows are
    // padded to a multiple of four bytes, so 65 pixels take 68; a wrong padding would skew every
    // row after the first.
    img.samples[0] = 4095;           // top-left
    img.samples[64] = 0;             // top-right
    img.samples[30 * 65] = 0x0A50;   // bottom-left
    auto bmp = EncodeBmp8(img);
    const std::string dir = bx::testing::MakeTempDir("bmp");
    ASSERT_TRUE(WriteFileAtomically(dir, "Image.bmp", bmp));

    bx::lead::LeadControl lead;
    ASSERT_EQ(lead.Load(dir + "/Image.bmp"), 0);
    auto b = lead.Image();
    ASSERT_TRUE(b);
    ASSERT_EQ(b->width, 65);
    ASSERT_EQ(b->height, 31);
    EXPECT_EQ(b->bits, 8);
    EXPECT_EQ(b->samples[0], 255);
    EXPECT_EQ(b->samples[64], 0);
    // 0x0A50 shifted down by 4 is 0xA5.
    EXPECT_EQ(b->samples[30 * 65], 0xA5);
    for (size_t i = 0; i < b->samples.size(); ++i) ASSERT_EQ(b->samples[i], img.samples[i] >> 4) << i;
}

TEST(EzSensorFiles, AtomicWriteMakesTheFolderAndLeavesNothingElse) {
    const std::string dir = bx::testing::MakeTempDir("atomic") + "/a/b";
    std::vector<uint8_t> data(100000);
    // The pattern repeats only after 256 bytes, so a shifted or misplaced stretch of the file
    // would normally differ from the original.
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7);
    ASSERT_TRUE(WriteFileAtomically(dir, "$CAP1x1.RAW", data));
    EXPECT_EQ(testing::ReadAll(dir + "/$CAP1x1.RAW"), data);
    // The data goes through a temporary file in this same folder, so a single name here shows that
    // it was renamed and not left behind.
    EXPECT_EQ(testing::FolderNames(dir), std::vector<std::string>{"$CAP1x1.RAW"});
    // Written again, the file is replaced whole.
    ASSERT_TRUE(WriteFileAtomically(dir, "$CAP1x1.RAW", {1, 2}));
    // The second content is far shorter than the first, so leftover old bytes would show in the
    // size.
    EXPECT_EQ(testing::ReadAll(dir + "/$CAP1x1.RAW"), (std::vector<uint8_t>{1, 2}));
}

TEST(EzSensorFiles, AtomicWriteFailsCleanlyWhereNoFolderCanBe) {
    const std::string dir = bx::testing::MakeTempDir("blocked");
    { std::ofstream(dir + "/file") << "x"; }
    // A regular file stands where the folder would have to be, so the folder cannot be created;
    // the empty folder name below must fail too.
    EXPECT_FALSE(WriteFileAtomically(dir + "/file", "$CAP1x1.RAW", {1, 2}));
    EXPECT_FALSE(WriteFileAtomically("", "$CAP1x1.RAW", {1, 2}));
    EXPECT_EQ(testing::FolderNames(dir), std::vector<std::string>{"file"});
}

// Settings of the program's folder.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override { dir_ = bx::testing::MakeTempDir("prog"); }
    // A failed ASSERT leaves just this helper, not the test that called it; the test goes on with
    // the failure recorded.
    void Ini(const char* key, const char* value) {
        ASSERT_TRUE(WritePrivateProfileStringA("Settings", key, value, (dir_ + "/EZSensor.ini").c_str()));
    }
    // DumpTemps has its own file and section, apart from the keys that Ini writes.
    void Tsf(const char* value) {
        ASSERT_TRUE(WritePrivateProfileStringA("Capture application", "DumpTemps", value,
                                               (dir_ + "/EZSensor.tsf").c_str()));
    }
    std::string dir_;
};

TEST_F(SettingsTest, DefaultsWithoutFiles) {
    Settings s = ReadSettings(dir_);
    EXPECT_EQ(s.programFolder, dir_);
    EXPECT_EQ(s.backlogFolder, dir_ + "/BACKUP");
    // Without the tsf file no raw file is wanted, whereas an installation writes "1" unless told
    // otherwise.
    EXPECT_FALSE(s.dumpTemps);
    EXPECT_EQ(s.cutOffRadius, 0);
    EXPECT_EQ(s.serialId, "");
}

TEST_F(SettingsTest, ReadsTheKeysTrimmed) {
    Tsf(" 1 ");
    Ini("SerialId", "  A-1  ");
    Ini("RCCutOffR", "12");
    Settings s = ReadSettings(dir_);
    EXPECT_TRUE(s.dumpTemps);
    EXPECT_EQ(s.serialId, "A-1");
    EXPECT_EQ(s.cutOffRadius, 12);
}

TEST_F(SettingsTest, CutOffRadiusIsKeptInRange) {
    // Negative and non-numeric text gives 0, and a huge value stops at half the largest side,
    // 4096. "7px" counts as 7, more lenient than the command line, which refuses "12abc".
    for (auto [text, want] : {std::pair{"-3", 0}, {"abc", 0}, {"999999", kMaxSide / 2}, {"7px", 7}}) {
        Ini("RCCutOffR", text);
        EXPECT_EQ(ReadSettings(dir_).cutOffRadius, want) << text;
    }
}

TEST_F(SettingsTest, BacklogFolderForms) {
    const std::string driveC = bx::DriveCFolder();
    std::filesystem::create_directories(driveC + "/Images");
    struct Case {
        const char* value;
        std::string want;
    } cases[] = {
        {"C:\\Images\\Backlog", bx::HostPath("C:\\Images\\Backlog")},
        {"sub\\dir", dir_ + "/sub/dir"},
        {"..\\up", std::filesystem::path(dir_).parent_path().string() + "/up"},
        {"/host/abs", "/host/abs"},
        {"Q:\\elsewhere", ""},  // a drive that is not mapped: no usable folder
    };
    for (const Case& c : cases) {
        Ini("BacklogFolder", c.value);
        EXPECT_EQ(ReadSettings(dir_).backlogFolder, c.want) << c.value;
    }
    // Were this path empty, the first case would compare two empty strings and prove nothing.
    EXPECT_FALSE(bx::HostPath("C:\\Images\\Backlog").empty());
}

// The installed program is a link to the built one. Following it would lead to the build's folder
// instead of the one holding the ini files, so the path is only tidied as text.
TEST(EzSensorProgramFolder, TakenFromTheStartingPathWithoutResolvingLinks) {
    EXPECT_EQ(ProgramFolder("/some/where/EZSensor.exe"), "/some/where");
    EXPECT_EQ(ProgramFolder("/some/where/./x/../EZSensor.exe"), "/some/where");
    // A bare name: the running program's own folder.
    EXPECT_EQ(ProgramFolder("EZSensor"), bx::testing::ProgramDir());
}

TEST(EzSensorInstall, InstallsLinkSettingsAndBacklogFolder) {
    InstallSettings s;
    s.dumpTemps = "0";
    s.serialId = "X9";
    std::string folder = testing::FreshInstall(s);
    ASSERT_EQ(folder, bx::DriveCFolder() + "/EZSensor");
    struct stat st {};
    // stat follows the link, so a regular file here means that the link's target exists; lstat
    // would report the link itself.
    ASSERT_EQ(stat((folder + "/EZSensor.exe").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_TRUE(std::filesystem::is_directory(folder + "/BACKUP"));
    Settings read = ReadSettings(folder);
    EXPECT_FALSE(read.dumpTemps);
    EXPECT_EQ(read.serialId, "X9");
    // The plugin's default paths reach it.
    EXPECT_EQ(bx::HostPath("C:\\EZSensor\\EZSensor.exe"), folder + "/EZSensor.exe");
    // The folder was made as "EZSensor" but is asked for as "EzSensor", so the lookup has to
    // ignore case.
    EXPECT_EQ(bx::HostPath("C:\\EzSensor\\BACKUP"), folder + "/BACKUP");
    // Installing again replaces the link and keeps working.
    EXPECT_EQ(InstallEZSensor(bx::DriveCFolder()), folder);
    // The default settings carry "1" for DumpTemps, which replaces the "0" written by the first
    // installation.
    EXPECT_TRUE(ReadSettings(folder).dumpTemps);
}

}  // namespace
}  // namespace ezsensor
