// The host peer on its own: its options, the checks of every received record,
// and whole sessions against a bare plugin endpoint in a process of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "conn/Conn.h"
#include "conn/global.h"
#include "enhance/cEnhance.h"
#include "enhance/modLAnguageSelector.h"
#include "platform/com/classes.h"
#include "platform/forms/user.h"
#include "platform/testing/files.h"
#include "platform/testing/sandbox.h"
#include "platform/win32/inifile.h"
#include "platform/win32/message.h"
#include "platform/win32/paths.h"
#include "platform/win32/registry.h"
#include "platform/win32/window.h"
#include "plugins/host_interface/PluginRecords.h"
#include "tools/host_peer/host_peer.h"
#include "tools/host_peer/tests/support/peer_support.h"

namespace fs = std::filesystem;
using namespace XrayIfc;
using host_peer::Options;
using host_peer::Session;

namespace {

// Asking rfind to search from position 0 only makes it a plain "starts with" test: a line that
// holds the prefix further in does not match. An empty list gives false.
bool HasLineStarting(const std::vector<std::string>& lines, const std::string& prefix) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
}

// Writes v with its lowest byte first. The cast to unsigned comes before the shift so that
// negative values split into well-defined bytes: -3 becomes FD FF FF FF. The access through at()
// throws when the offset is past the end, so a wrong offset in a test case fails loudly instead of
// damaging memory.
void Put32(std::vector<uint8_t>& b, size_t off, int32_t v) {
    for (int i = 0; i < 4; ++i) b.at(off + i) = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}

// An image record in memory form around `tiff`.
std::vector<uint8_t> ImageRecordBytes(const std::vector<uint8_t>& tiff, int32_t id = 5) {
    // The dimensions and the sensor number set here are the ones the image parsing test expects
    // back, so a change here has to be made there too.
    ImageExRecord r;
    r.ImageID = id;
    r.Width = 4;
    r.Height = 3;
    r.WidthMM = 0.08;
    r.HeightMM = 0.06;
    r.SensorNo = 2;
    r.Format = kImageFormatMemory;
    // DataSize counts the image bytes alone and Size the header plus those bytes. For the ten
    // bytes of kTinyTiff they are 10 and kImageExHeaderSize + 10, which is also the length of the
    // vector returned.
    r.DataSize = static_cast<int32_t>(tiff.size());
    r.Size = static_cast<int32_t>(kImageExHeaderSize + tiff.size());
    // Encode gives a whole record, of which only the header part is kept. The image bytes then
    // follow directly at kImageExHeaderSize, so the result is as long as its own size field says.
    const auto full = Encode(r);
    std::vector<uint8_t> out(kImageExHeaderSize + tiff.size());
    std::copy_n(full.begin(), kImageExHeaderSize, out.begin());
    std::copy(tiff.begin(), tiff.end(), out.begin() + kImageExHeaderSize);
    return out;
}

// The smallest image the tests pass off as a TIFF. ParseImage has to accept a record around it,
// and has to refuse the same record once the first of these bytes is changed to 'X'.
const std::vector<uint8_t> kTinyTiff = {'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0};

// Returns a marker text instead of failing, so that a test can tell a key that was never created
// ("<no key>") from a key that lacks the value ("<no value>"). A value that is not REG_SZ, or that
// does not fit the 512 byte buffer, also reads as "<no value>".
std::string RegRead(const std::string& key, const std::string& name) {
    HKEY h = 0;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return "<no key>";
    char buf[512] = {};
    // The size goes in as the room in the buffer and comes back as the length of the data, so it
    // has to be set before the query.
    DWORD size = sizeof buf, type = 0;
    const LONG rc = RegQueryValueExA(h, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
    RegCloseKey(h);
    return rc == ERROR_SUCCESS && type == REG_SZ ? std::string(buf) : "<no value>";
}

}  // namespace

TEST(HostPeerOptions, ReadsEachOptionAndRefusesBadValues) {
    Options o;
    std::string error;
    // An empty command line is valid and leaves the defaults, which the later run tests rely on
    // when they expect "image 1 of 3" and "sensor 1".
    ASSERT_TRUE(host_peer::ParseOptions({}, o, error));
    EXPECT_EQ(o.images, 3);
    EXPECT_EQ(o.sensor, 1);
    EXPECT_EQ(o.outputFolder, "captures");
    EXPECT_FALSE(o.installCaptureApp);
    EXPECT_FALSE(o.installHost);

    // Every value here differs from its default, so an option that was parsed but not stored would
    // show. The switch --install-ezsensor is the one that sets installCaptureApp.
    ASSERT_TRUE(host_peer::ParseOptions({"--images", "5", "--sensor", "12", "--output", "/tmp/x", "--plugin", "/p",
                                         "--capture-app", "C:\\Cap\\App.exe", "--install-ezsensor", "--install-host", "--timeout", "9"},
                                        o, error))
        << error;
    EXPECT_EQ(o.images, 5);
    EXPECT_EQ(o.sensor, 12);
    EXPECT_EQ(o.outputFolder, "/tmp/x");
    EXPECT_EQ(o.pluginProgram, "/p");
    EXPECT_EQ(o.captureApp, "C:\\Cap\\App.exe");
    EXPECT_TRUE(o.installCaptureApp);
    EXPECT_TRUE(o.installHost);
    EXPECT_EQ(o.timeoutSeconds, 9);

    // Each message is looked for as a part of the error, so the parser may add to it. "3x" shows
    // that the whole word must be a number, and 4294967296 is 2^32, which would turn into 0 if it
    // were cut to 32 bits before the range check.
    const struct {
        std::vector<std::string> args;
        const char* error;
    } bad[] = {
        {{"--images", "0"}, "--images takes 1 to 1000"},
        {{"--images", "3x"}, "--images takes 1 to 1000"},
        {{"--images"}, "--images needs a value"},
        {{"--sensor", "4294967296"}, "--sensor takes a sensor number from 1 up, not \"4294967296\""},
        {{"--sensor", "0"}, "--sensor takes a sensor number from 1 up, not \"0\""},
        {{"--sensor", "-3"}, "--sensor takes a sensor number from 1 up, not \"-3\""},
        {{"--sensor", "abc"}, "--sensor takes a sensor number from 1 up, not \"abc\""},
        {{"--timeout", "0"}, "--timeout takes 1 to 86400"},
        {{"--output", ""}, "--output needs a folder"},
        {{"--frobnicate"}, "unknown option \"--frobnicate\""},
    };
    for (const auto& c : bad) {
        Options keep;
        // Seven is neither the default of 3 nor a value from the cases, so both a partly stored
        // option and a reset to the defaults would be noticed.
        keep.images = 7;
        error.clear();
        EXPECT_FALSE(host_peer::ParseOptions(c.args, keep, error)) << c.args[0];
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_EQ(keep.images, 7) << "a refused command line changes nothing";
    }
}

TEST(HostPeerOptions, SetupEditsAreReadOneByOne) {
    Options o;
    std::string error;
    // Each edit needs a --setup of its own, and the edits add up in one SetupEdits. Numbered
    // fields become map entries, so "name.2=Bite wing" is stored as names[2]. An empty name is a
    // real edit: "name.3=" stores an empty text for 3 rather than being skipped.
    ASSERT_TRUE(host_peer::ParseOptions({"--setup", "name.2=Bite wing", "--setup", "offered.10=1", "--setup",
                                         "processing.1=2", "--setup", "cl.1=-P 4", "--setup", "bits=16", "--setup",
                                         "corner=White", "--setup", "visible=0", "--setup", "capture-app=C:\\A.exe",
                                         "--setup", "backlog=C:\\b.raw", "--setup", "name.3="},
                                        o, error))
        << error;
    EXPECT_TRUE(o.setup);
    const host_peer::SetupEdits& e = o.setupEdits;
    EXPECT_EQ(e.names, (std::map<int, std::string>{{2, "Bite wing"}, {3, ""}}));
    EXPECT_EQ(e.offered, (std::map<int, bool>{{10, true}}));
    EXPECT_EQ(e.processing, (std::map<int, int>{{1, 2}}));
    EXPECT_EQ(e.commandLines, (std::map<int, std::string>{{1, "-P 4"}}));
    EXPECT_EQ(e.bitDepth, 16);
    EXPECT_EQ(e.corner, "White");
    EXPECT_EQ(e.visible, 0);
    EXPECT_EQ(e.captureApp, "C:\\A.exe");
    EXPECT_EQ(e.backlogImage, "C:\\b.raw");
    EXPECT_TRUE(e.ok);
    // The word cancel is taken without an equals sign and turns ok off, while "name.2" without one
    // is refused below.
    ASSERT_TRUE(host_peer::ParseOptions({"--setup", "cancel"}, o, error));
    EXPECT_FALSE(o.setupEdits.ok);

    // The limits from both sides: name numbers 0 and 11 are refused, and offered takes 1 but not
    // 2. An empty value is refused for backlog although it is allowed for a name.
    for (const char* bad : {"bits=12", "corner=Red", "name.0=x", "name.11=x", "offered.1=2", "processing.2=3",
                            "visible=yes", "backlog=", "colour=1", "name.2"}) {
        Options keep;
        error.clear();
        EXPECT_FALSE(host_peer::ParseOptions({"--setup", bad}, keep, error)) << bad;
        // The error has to quote the refused edit itself, since a command line can hold many
        // --setup options and the user must see which one was wrong.
        EXPECT_NE(error.find(bad), std::string::npos) << error;
        EXPECT_FALSE(keep.setup) << bad;
    }
}

TEST(HostPeerText, NumbersAreListedAsAUserReadsThem) {
    // Three or more numbers in a row shrink to first "to" last, while two are joined by "and" even
    // when they are neighbours: 1, 2 gives "1 and 2". Numbers with gaps are listed one by one, as
    // in "1, 3 and 7". The texts before and after go around every number printed, which gives
    // "image_0.tif to image_2.tif".
    const struct {
        std::vector<int32_t> numbers;
        const char* before;
        const char* after;
        const char* want;
    } cases[] = {
        {{}, "", "", "none"},
        {{4}, "", "", "4"},
        {{1, 2}, "", "", "1 and 2"},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, "", "", "1 to 10"},
        {{1, 3, 7}, "", "", "1, 3 and 7"},
        {{0, 1, 2}, "image_", ".tif", "image_0.tif to image_2.tif"},
        {{5, 9}, "image_", ".tif", "image_5.tif and image_9.tif"},
    };
    for (const auto& c : cases) EXPECT_EQ(host_peer::ListNumbers(c.numbers, c.before, c.after), c.want);
}

namespace images {

// Every entry of a folder by name, with what each file holds.
std::map<std::string, std::string> Contents(const std::string& folder) {
    // Comparing this map as a whole catches a changed file, a missing one and an unexpected extra
    // one in a single check, including a temporary file left behind. Folders are not entered; they
    // appear only as "(folder)".
    std::map<std::string, std::string> out;
    for (const auto& e : fs::directory_iterator(folder))
        out[e.path().filename().string()] = e.is_regular_file() ? bx::testing::FileBytes(e.path()) : "(folder)";
    return out;
}

}  // namespace images

TEST(HostPeerImageFiles, AnImageTakesTheFirstFreeNumberFromItsIdUpAndReplacesNoFile) {
    // The search starts at the image's own id and goes up, never back: with 0, 1 and 2 taken, id 2
    // gives 3. A gap is used when it is met, so with 0 and 2 taken id 0 gives 1. A free number
    // below the id does not count, and a negative id follows the same rule, -1 moving on to 0.
    struct Case {
        std::vector<int> existing;
        int32_t id;
        int32_t want;
    } cases[] = {
        {{}, 0, 0},       {{7}, 0, 0},       {{0, 1, 2}, 0, 3}, {{0, 1, 2}, 2, 3},
        {{0, 2}, 0, 1},   {{5}, 5, 6},       {{-1}, -1, 0},
    };
    for (const auto& c : cases) {
        const std::string dir = bx::testing::MakeTempDir("images");
        auto before = images::Contents(dir);
        for (int n : c.existing) {
            // The stream is a temporary that closes at the end of this statement, so the file is
            // complete on disk before the new image is written.
            std::ofstream(dir + "/image_" + std::to_string(n) + ".tif") << "earlier run's image " << n;
            before["image_" + std::to_string(n) + ".tif"] = "earlier run's image " + std::to_string(n);
        }
        const std::string data = "image " + std::to_string(c.id);
        // A number no case expects, so a call that reports success without setting it fails the
        // comparison.
        int32_t number = -99;
        std::string why;
        ASSERT_TRUE(host_peer::WriteNewImage(dir, c.id, data.data(), data.size(), {}, number, why)) << why;
        EXPECT_EQ(number, c.want) << "image " << c.id;
        // The expected folder is the earlier files unchanged plus exactly one new file, so
        // overwriting an old image or leaving a working file behind both fail here.
        auto want = before;
        want["image_" + std::to_string(c.want) + ".tif"] = data;
        EXPECT_EQ(images::Contents(dir), want) << "image " << c.id;
    }
    // A folder in the way counts as a taken name.
    const std::string dir = bx::testing::MakeTempDir("images");
    // Creating image_0.tif as a folder shows that the choice of a name depends on whether anything
    // has that name, not on whether a regular file has it.
    fs::create_directory(dir + "/image_0.tif");
    int32_t number = -99;
    std::string why;
    ASSERT_TRUE(host_peer::WriteNewImage(dir, 0, "x", 1, {}, number, why)) << why;
    EXPECT_EQ(number, 1);
    EXPECT_EQ(images::Contents(dir), (std::map<std::string, std::string>{{"image_0.tif", "(folder)"}, {"image_1.tif", "x"}}));
}

TEST(HostPeerImageFiles, TheFinishingStepWorksOnThePartAndItsFailureLeavesNothing) {
    const std::string dir = bx::testing::MakeTempDir("images");
    std::ofstream(dir + "/image_0.tif") << "earlier";
    std::string seen;
    // The step receives the path of the working file, which already holds the image data, and
    // appends to it. The stream closes within the statement, so the addition is on disk before the
    // step reports success.
    const auto append = [&](const std::string& part, std::string&) {
        seen = part;
        std::ofstream(part, std::ios::app) << " finished";
        return true;
    };
    int32_t number = -1;
    std::string why;
    ASSERT_TRUE(host_peer::WriteNewImage(dir, 0, "new", 3, append, number, why)) << why;
    EXPECT_EQ(number, 1);
    // The working file starts with a dot and carries the number asked for, 0, although the image
    // ends up as image_1.tif. A finishing step therefore cannot learn the final number from the
    // path it is given.
    EXPECT_NE(fs::path(seen).filename().string().rfind(".image_0.tif.", 0), std::string::npos) << seen;
    EXPECT_EQ(images::Contents(dir),
              (std::map<std::string, std::string>{{"image_0.tif", "earlier"}, {"image_1.tif", "new finished"}}));

    // A finishing step that returns false makes the whole write fail, and its text must come
    // through unchanged as the reason. The unchanged folder listing afterwards shows that the
    // working file was removed as well.
    const auto refuse = [](const std::string&, std::string& w) {
        w = "cannot write the resolution";
        return false;
    };
    EXPECT_FALSE(host_peer::WriteNewImage(dir, 0, "new", 3, refuse, number, why));
    EXPECT_EQ(why, "cannot write the resolution");
    EXPECT_EQ(images::Contents(dir),
              (std::map<std::string, std::string>{{"image_0.tif", "earlier"}, {"image_1.tif", "new finished"}}));
}

// Two runs writing into one folder at once, each its images 0 to 39: every
// image of both is kept, whole, under a name of its own.
TEST(HostPeerImageFiles, TwoWritersAtOnceKeepEveryImage) {
    // Both threads go through the same ids, so they compete for the same names. Picking a free
    // number and claiming it must be one step: if both saw a number as free and then wrote, one
    // image would replace the other.
    const std::string dir = bx::testing::MakeTempDir("images");
    constexpr int kImages = 40;
    std::vector<std::string> failures;
    std::mutex m;
    auto run = [&](const std::string& who) {
        for (int32_t id = 0; id < kImages; ++id) {
            // The text names the writer and the id, so each of the 80 images is different, and the
            // 4096 dots give it enough length for a cut or mixed file to show in the comparison.
            const std::string data = who + " image " + std::to_string(id) + std::string(4096, '.');
            int32_t number = -1;
            std::string why;
            if (!host_peer::WriteNewImage(dir, id, data.data(), data.size(), {}, number, why)) {
                // Both threads add to the one list, so it is locked here. The check after the
                // joins needs no lock, because both writers have ended by then.
                std::lock_guard lock(m);
                failures.push_back(why);
            }
        }
    };
    std::thread a(run, "first"), b(run, "second");
    a.join();
    b.join();
    EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
    // Only the contents are compared, without their numbers, because which thread gets which
    // number changes from run to run. A multiset also counts copies, so an image stored twice
    // would be noticed.
    std::multiset<std::string> held;
    for (const auto& [name, data] : images::Contents(dir)) {
        // Working files begin with a dot, so one left over from either writer fails this check.
        EXPECT_EQ(name.rfind("image_", 0), 0u) << name;
        held.insert(data);
    }
    std::multiset<std::string> want;
    for (const char* who : {"first", "second"})
        for (int id = 0; id < kImages; ++id) want.insert(who + std::string(" image ") + std::to_string(id) + std::string(4096, '.'));
    EXPECT_EQ(held, want);
}

TEST(HostPeerTiff, AResolutionIsWrittenOnlyIntoAReadableTiffOfAKnownSize) {
    const std::string dir = bx::testing::MakeTempDir("resolution");
    std::string why;
    EXPECT_FALSE(host_peer::SetTiffResolution(dir + "/missing.tif", 10, 10, 1.0, 1.0, why));
    EXPECT_NE(why.find("missing.tif"), std::string::npos) << why;
    { std::ofstream(dir + "/text.tif") << "not a TIFF file"; }
    // Cleared so that the reason from the call before cannot satisfy the next check.
    why.clear();
    EXPECT_FALSE(host_peer::SetTiffResolution(dir + "/text.tif", 10, 10, 1.0, 1.0, why));
    EXPECT_NE(why.find("text.tif"), std::string::npos) << why;
    // The file is still the text file, yet the complaint must be about the size, so the sizes are
    // judged before the content of the file. NaN needs care because every ordered comparison with
    // it is false: a test for "zero or less" alone would let it pass. The first entry is spelled
    // as a pair so that the type of the list can be deduced.
    for (auto [mm, w] : {std::pair{0.0, 10}, {-1.0, 10}, {1.0, 0}, {std::nan(""), 10}}) {
        why.clear();
        EXPECT_FALSE(host_peer::SetTiffResolution(dir + "/text.tif", w, 10, mm, 1.0, why)) << mm << " " << w;
        EXPECT_NE(why.find("no resolution"), std::string::npos) << why;
    }
}

TEST(HostPeerRecords, EachRecordMustHaveTheLengthItsCodeAndSizeFieldSay) {
    // Builds a block of n zero bytes with lead as its size field. A block shorter than four bytes
    // has no room for the field and stays all zero.
    auto sized = [](size_t n, int32_t lead) {
        std::vector<uint8_t> b(n, 0);
        if (n >= 4) Put32(b, 0, lead);
        return b;
    };
    // A settings record is twelve bytes followed by its text, with the length of the text at
    // offset 8: 12 + 4 = 16. In the second copy the text claims 40 bytes, which would need 52,
    // while the size field still agrees with the real 16. Only the inner length can give it away.
    std::vector<uint8_t> settings = sized(12 + 4, 16);
    Put32(settings, 8, 4);
    std::vector<uint8_t> settingsPast = settings;
    Put32(settingsPast, 8, 40);  // the text would run past the block

    // A record must pass two tests: its size field equals the real length, and that length is one
    // its code allows. A status may be 12 or 256 bytes, so 100 is refused even with a matching
    // field, and 12 bytes that claim 13 are refused too. Code 99 and pcInitializePlugin are
    // refused whatever their size field says, and three bytes are too few to hold the field.
    const struct {
        int32_t code;
        std::vector<uint8_t> bytes;
        bool ok;
    } cases[] = {
        {pcGetStatus, sized(12, 12), true},
        {pcGetStatus, sized(256, 256), true},
        {pcGetStatus, sized(12, 13), false},
        {pcGetStatus, sized(100, 100), false},
        {pcGetInformation, sized(336, 336), true},
        {pcGetInformation, sized(335, 335), false},
        {pcGetInformation, sized(336, 0), false},
        {pcGetCapabilities, sized(20, 20), true},
        {pcGetSensorCount, sized(8, 8), true},
        {pcGetSensorCount, sized(9, 9), false},
        {pcGetSensorInformation, sized(220, 220), true},
        {pcGetSensorInformation, sized(220, -220), false},
        {pcActiveSecondsLeft, sized(8, 8), true},
        {pcGetSettings, settings, true},
        {pcGetSettings, settingsPast, false},
        {99, sized(8, 8), false},
        {pcInitializePlugin, sized(4, 4), false},
        {pcGetStatus, sized(3, 0), false},
        {pcImageCapturedEx, ImageRecordBytes(kTinyTiff), true},
    };
    for (const auto& c : cases) {
        std::string why;
        EXPECT_EQ(host_peer::CheckRecord(c.code, c.bytes.data(), c.bytes.size(), why), c.ok)
            << "code " << c.code << ", " << c.bytes.size() << " bytes: " << why;
        if (!c.ok) {
            EXPECT_FALSE(why.empty());
        }
    }
}

TEST(HostPeerRecords, AnImageIsUsedOnlyWhenItsSizesMatchItsRealLength) {
    host_peer::ImageHeader h;
    std::string why;
    const auto good = ImageRecordBytes(kTinyTiff, 7);
    // The unchanged record has to be accepted first; otherwise the refusals below could come from
    // a fault they all share.
    ASSERT_TRUE(host_peer::ParseImage(good.data(), good.size(), h, why)) << why;
    EXPECT_EQ(h.imageID, 7);
    EXPECT_EQ(h.width, 4);
    EXPECT_EQ(h.height, 3);
    EXPECT_DOUBLE_EQ(h.widthMM, 0.08);
    EXPECT_DOUBLE_EQ(h.heightMM, 0.06);
    EXPECT_EQ(h.sensorNo, 2);
    EXPECT_EQ(h.dataSize, static_cast<int32_t>(kTinyTiff.size()));
    EXPECT_EQ(h.dataOffset, kImageExHeaderSize);
    EXPECT_TRUE(std::equal(kTinyTiff.begin(), kTinyTiff.end(), good.begin() + h.dataOffset));

    // Each case starts from a fresh copy of the good record and changes one field, so a refusal
    // can only come from that field. The offsets are those of the encoded header: 0 for the size,
    // 8 and 12 for width and height, 48 for the format and 308 for the data size.
    auto with = [&](size_t off, int32_t v) {
        auto b = good;
        Put32(b, off, v);
        return b;
    };
    const int32_t size = static_cast<int32_t>(good.size());
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } bad[] = {
        {"size field one too many", with(0, size + 1)},
        {"size field one too few", with(0, size - 1)},
        {"data size past the end", with(308, static_cast<int32_t>(kTinyTiff.size()) + 1)},
        {"negative data size", with(308, -1)},
        {"file form", with(48, kImageFormatFile)},
        {"no width", with(8, 0)},
        {"negative height", with(12, -3)},
        {"not a TIFF", [&] {
             auto b = good;
             b[kImageExHeaderSize] = 'X';
             return b;
         }()},
        {"cut inside the header", std::vector<uint8_t>(good.begin(), good.begin() + kImageExHeaderSize - 1)},
        {"header without image bytes", [&] {
             // Here the size field and the data size are both corrected to fit the shorter block,
             // so all the lengths agree. The record is still refused, because an image without any
             // bytes is of no use.
             auto b = std::vector<uint8_t>(good.begin(), good.begin() + kImageExHeaderSize);
             Put32(b, 0, static_cast<int32_t>(kImageExHeaderSize));
             Put32(b, 308, 0);
             return b;
         }()},
    };
    for (const auto& c : bad) {
        host_peer::ImageHeader keep;
        // The good record has id 7, so a parser that filled in the header before finding the fault
        // would leave 7 here. The caller's header must stay as it was when the record is refused.
        keep.imageID = -99;
        why.clear();
        EXPECT_FALSE(host_peer::ParseImage(c.bytes.data(), c.bytes.size(), keep, why)) << c.what;
        EXPECT_FALSE(why.empty()) << c.what;
        EXPECT_EQ(keep.imageID, -99) << c.what;
    }
}

TEST(HostPeerSettings, TheCaptureApplicationIsSetBelowThePluginsCompanyKey) {
    const fs::path root = bx::testing::MakeTempDir("install");
    // The program sits one level down because plugins.ini is looked for beside its folder, not in
    // it: <root>/bin/program goes with <root>/plugins.ini.
    fs::create_directories(root / "bin");
    const std::string program = (root / "bin" / "BrixolaSensorPlugin").string();
    std::ofstream(program) << "x";

    // No plugins.ini exists yet, so this is the key with the default company. Once the file names
    // another company, the same call gives a key below that one, which shows that the file is read
    // on each call.
    EXPECT_EQ(host_peer::PluginSettingsKey(program), "SOFTWARE\\Brixola AB\\Plugins\\Brixola Sensor Plugin");
    ASSERT_TRUE(WritePrivateProfileStringA("Settings", "Company", "Vantro data AB",
                                           bx::WindowsPath((root / "plugins.ini").string()).c_str()));
    const std::string key = host_peer::PluginSettingsKey(program);
    EXPECT_EQ(key, "SOFTWARE\\Vantro data AB\\Plugins\\Brixola Sensor Plugin");

    // One call sets two values. The image file is derived from the folder of the application:
    // "C:\Sensor App\Cap.exe" gives "C:\Sensor App\BACKUP\Image.bmp".
    ASSERT_TRUE(host_peer::SetCaptureApplication(program, "C:\\Sensor App\\Cap.exe"));
    EXPECT_EQ(RegRead(key + "\\Options", "CaptureEXE"), "C:\\Sensor App\\Cap.exe");
    EXPECT_EQ(RegRead(key + "\\Options", "ImageFile"), "C:\\Sensor App\\BACKUP\\Image.bmp");
}

// Empty registry and drive C:, a plugin program in <root>/bin and the
// connection provider's library folder beside it, as in a build folder, so
// the plugin and the provider read the same plugins.ini.
class HostInstall : public ::testing::Test {
protected:
    void SetUp() override { Fresh(); }
    // The library folder is a setting of the whole process, so it is cleared to keep this test's
    // folder from reaching the tests that follow.
    void TearDown() override { BXConn::SetLibraryFolder(""); }

    // Also called in the middle of a test to start a new case. The root must be renewed first
    // because the paths after it are built from it, and an object created before the call may
    // still hold what it learned from the old one.
    void Fresh() {
        root_ = bx::testing::FreshRegistryAndDrive("host");
        fs::create_directories(fs::path(root_) / "bin");
        program_ = (fs::path(root_) / "bin" / "BrixolaSensorPlugin").string();
        std::ofstream(program_) << "x";
        BXConn::SetLibraryFolder(bx::WindowsPath((fs::path(root_) / "bin").string()));
        ForgetHost();
    }

    // The provider keeps the host identity it found for the whole process;
    // a plugin started afterwards looks afresh.
    static void ForgetHost() {
        BXConn::gsCompany.clear();
        BXConn::gsAppName.clear();
        BXConn::gHostInfo = {};
    }

    // An empty argument leaves its entry out of the file, so that the default applies. Call it
    // after Fresh, which changes the root. A failed assertion here leaves only this helper; the
    // calling test goes on.
    void WriteIni(const std::string& company, const std::string& hostApp) {
        const std::string ini = bx::WindowsPath((fs::path(root_) / "plugins.ini").string());
        if (!company.empty()) {
            ASSERT_TRUE(WritePrivateProfileStringA("Settings", "Company", company.c_str(), ini.c_str()));
        }
        if (!hostApp.empty()) {
            ASSERT_TRUE(WritePrivateProfileStringA("Settings", "HostApp", hostApp.c_str(), ini.c_str()));
        }
    }

    static std::shared_ptr<BXConn::Conn> NewConn() { return com::CreateObjectAs<BXConn::Conn>("BXConn.Conn"); }
    // The object is dropped at once: what the tests want is the effect of creating it, which loads
    // the texts or shows a message.
    static void NewEnhance() { com::CreateObjectAs<BXEnhanc::cEnhance>(BXEnhanc::kProgId); }

    std::string root_;
    std::string program_;
};

TEST_F(HostInstall, TheConnectionProviderFindsTheInstalledHostAndItsLanguageFolder) {
    const struct {
        const char* iniCompany;
        const char* iniHostApp;
        const char* company;
        const char* application;
        const char* pathValue;
    } cases[] = {
        {"", "", "Brixola AB", "Brixola 3", "BrixolaPath"},
        {"Vantro data AB", "Calvessa 3", "Vantro data AB", "Calvessa 3", "CalvessaPath"},
        {"Ostrell Imaging", "Quenmark Viewer 3", "Ostrell Imaging", "Quenmark Viewer 3", "QuenviewPath"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.application);
        // Besides the new root, this drops the host identity the provider kept. Without that, the
        // second row would be answered with the host found for the first.
        Fresh();
        WriteIni(c.iniCompany, c.iniHostApp);
        // This only works out names and paths from plugins.ini; the registry value and the files
        // appear when InstallHost is called. The third row's path value cannot be formed from the
        // application's name, so it has to be looked up.
        const host_peer::HostInstallation host = host_peer::HostInstallationFor(program_);
        EXPECT_EQ(host.company, c.company);
        EXPECT_EQ(host.application, c.application);
        EXPECT_EQ(host.key, std::string("SOFTWARE\\") + c.company + "\\" + c.application);
        EXPECT_EQ(host.pathValue, c.pathValue);
        EXPECT_EQ(host.folder, std::string("C:\\Program Files\\") + c.company + "\\" + c.application);

        std::string why;
        ASSERT_TRUE(host_peer::InstallHost(host, why)) << why;
        EXPECT_EQ(RegRead(host.key, host.pathValue), host.program);
        EXPECT_TRUE(fs::is_regular_file(bx::HostPath(host.program)));

        // What the enhancement library asks for, answered by the provider.
        auto conn = NewConn();
        // From here on the answers come from the provider, which finds the host through the
        // registry and plugins.ini by itself. Agreement with the values above shows that the
        // installation is laid out the way the provider reads it.
        std::string company, application;
        EXPECT_TRUE(conn->GetHostInfo(&company, &application));
        EXPECT_EQ(company, c.company);
        EXPECT_EQ(application, c.application);
        const std::string folder = conn->GetFolder(BXConn::sfHostAppFolder);
        EXPECT_EQ(folder, host.folder);
        EXPECT_TRUE(fs::is_regular_file(bx::HostPath(folder + "\\language\\BXEnhance_English.lan")));
    }
}

TEST_F(HostInstall, TheEnhancementLibraryLoadsItsEnglishTextsWithoutAMessage) {
    // Takes the place of a person at the screen and records each message box, so the test can
    // count the boxes and read their text.
    bx::ScriptedUser user;
    bx::UserScope scope(user);

    // Without the host's installation every new object complains.
    NewEnhance();
    ASSERT_EQ(user.boxes.size(), 1u);
    EXPECT_NE(user.boxes[0].box.text.find("Initlanguage: 53"), std::string::npos) << user.boxes[0].box.text;
    EXPECT_EQ(BXEnhanc::GetText(3524), "");

    // An older installation: the program stays, stale texts are replaced.
    const host_peer::HostInstallation host = host_peer::HostInstallationFor(program_);
    // Built by hand before InstallHost runs, to show that the two files are treated differently:
    // an existing program is kept, while the language file is written again. If the old text
    // stayed, caption 3524 would read "Old" below.
    fs::create_directories(bx::HostPath(host.folder) + "/language");
    std::ofstream(bx::HostPath(host.program)) << "the host's own program";
    std::ofstream(bx::HostPath(host.folder) + "/language/BXEnhance_English.lan") << "3524 Old\r\n";
    std::string why;
    ASSERT_TRUE(host_peer::InstallHost(host, why)) << why;
    const auto program = peer_test::ReadFile(bx::HostPath(host.program));
    EXPECT_EQ(std::string(program.begin(), program.end()), "the host's own program");

    // The first object was created before the host was installed, so what the provider kept from
    // that time has to go before the next one looks.
    ForgetHost();
    NewEnhance();
    // The one box is still that of the first object; a second would mean that the texts were not
    // found.
    EXPECT_EQ(user.boxes.size(), 1u) << user.boxes.back().box.text;
    // The dialog's captions and the raw preview's label, as the host ships them.
    const std::pair<int32_t, const char*> captions[] = {
        {3500, "Image enhancement"},
        {3502, "Image enhancement options"},
        {3130, "OK"},
        {3140, "Cancel"},
        {3524, "Raw image:"},
        {3526, "Enhanced image:"},
        {3528, "Preview not available!"},
        {3506, "Enable noise reduction"},
        {3132, "Mask size"},
        {3133, "Threshold"},
        {3131, "Enable edge enhance"},
        {3134, "Amount"},
        {3513, "Equalize histogram"},
        {3514, "Enable histogram stretch"},
        {3516, "Upper histogram cut (% of pixels)"},
        {3518, "Lower histogram cut (% of pixels)"},
        {3512, "Gamma correction (0 - 5)"},
        {3508, "Brightness (-100 - 100)"},
        {3510, "Contrast (-100 - 100)"},
        {3520, "Defaults"},
        {3522, "Update Preview"},
    };
    for (const auto& [number, text] : captions) EXPECT_EQ(BXEnhanc::GetText(number), text) << number;
    // The tool tips of the check boxes and buttons (their number followed by 1).
    for (int32_t number : {31301, 31401, 35061, 31311, 35131, 35141, 35201, 35221})
        EXPECT_FALSE(BXEnhanc::GetText(number).empty()) << number;
}

TEST_F(HostInstall, RefusesWhatTheProviderCouldNotFindAndSaysWhy) {
    // A host application the provider has no program path value for.
    WriteIni("Brixola AB", "Dental 9");
    const host_peer::HostInstallation host = host_peer::HostInstallationFor(program_);
    // An empty path value is how HostInstallationFor reports an application it does not know.
    // InstallHost then has to refuse before it creates anything, which the missing folder and the
    // missing key below confirm.
    EXPECT_EQ(host.pathValue, "");
    std::string why;
    EXPECT_FALSE(host_peer::InstallHost(host, why));
    EXPECT_NE(why.find("\"Dental 9\""), std::string::npos) << why;
    EXPECT_FALSE(fs::exists(bx::HostPath(host.folder)));
    EXPECT_EQ(RegRead(host.key, "BrixolaPath"), "<no key>");

    // A user who may not write the machine's settings.
    Fresh();
    // Holds until the end of the test. The call to Fresh before it removed the unknown
    // application's plugins.ini, so the default host applies and the refusal comes from the
    // registry write and not from a missing path value.
    peer_test::ScopedEnv readOnly("BX_HKLM_READONLY", "1");
    why.clear();
    EXPECT_FALSE(host_peer::InstallHost(host_peer::HostInstallationFor(program_), why));
    EXPECT_NE(why.find("SOFTWARE\\Brixola AB\\Brixola 3 value BrixolaPath"), std::string::npos) << why;
}

TEST(HostPeerSession, DrivesABarePluginEndpointAndRefusesStrangers) {
    const std::string helper = peer_test::BuiltProgram("bx_plugin_endpoint_helper");
    Session s;
    // The host's window exists as soon as the session does, before the plugin is started, so the
    // plugin has something to answer to.
    ASSERT_NE(s.Window(), 0u);
    ASSERT_TRUE(s.StartPlugin(helper)) << s.Error();
    ASSERT_TRUE(s.Discover(20000)) << s.Error();
    // Compares the owner of the window found with the process started here, so that a plugin
    // window belonging to some other process would not pass.
    DWORD pid = 0;
    GetWindowThreadProcessId(s.PluginWindow(), &pid);
    EXPECT_EQ(pid, s.PluginProcessId());

    EXPECT_EQ(s.WindowCommand(pcInitializePlugin), -1);
    s.WindowCommand(pcGetInformation);
    s.WindowCommand(pcGetCapabilities);
    s.WindowCommand(pcGetSensorCount);
    s.Command(pcGetSensorInformation, 3);
    // The answers arrive as messages of their own and not as results of the commands, so the
    // session has to wait until they have been recorded.
    ASSERT_TRUE(s.WaitUntil([&] { return s.Count(pcGetSensorInformation) == 1 && s.Count(pcGetInformation) == 1; },
                            20000));
    EXPECT_EQ(peer_test::StatusText(s.RecordsOf(pcGetStatus).front()->bytes), "16");
    SensorInfoRecord info;
    const auto& b = s.RecordsOf(pcGetSensorInformation).front()->bytes;
    ASSERT_TRUE(Decode(b.data(), b.size(), info));
    EXPECT_EQ(info.SensorNo, 3);
    EXPECT_TRUE(s.Faults().empty());

    // A window that is not the plugin's cannot hand the host a record.
    HWND stranger = bx::CreateWindowWithProc(0, "Stranger", "Stranger", WS_OVERLAPPED, 0, 0, 10, 10, 0,
                                             [](HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); });
    // The record itself is well formed: twelve bytes, with 12 in its size field. The sender is the
    // only thing wrong with it, so the refusal must come from the check of the window handle
    // passed along.
    std::vector<uint8_t> status(12, 0);
    Put32(status, 0, 12);
    Put32(status, 4, 64);
    COPYDATASTRUCT cds{static_cast<ULONG_PTR>(pcGetStatus), 12, status.data()};
    const size_t before = s.Records().size();
    {
        bx::PtrParam p(&cds);
        EXPECT_EQ(SendMessageA(s.Window(), WM_COPYDATA, stranger, p), 0);
    }
    EXPECT_EQ(s.Records().size(), before);
    // Stops the test here if no fault was noted, because back() on an empty list is undefined.
    ASSERT_FALSE(s.Faults().empty());
    EXPECT_NE(s.Faults().back().find("not the plugin's"), std::string::npos);
    DestroyWindow(stranger);

    EXPECT_EQ(s.WindowCommand(pcShutdownPlugin), -1);
    // Set to a value that is not expected, so that an exit code that was never filled in is not
    // taken for success.
    DWORD code = 99;
    ASSERT_TRUE(s.WaitForExit(20000, &code));
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(peer_test::StatusText(s.RecordsOf(pcGetStatus).back()->bytes), "0");
}

TEST(HostPeerRun, GivesUpOnAPluginThatDeliversNoImageAndShutsItDown) {
    Options o;
    o.images = 3;
    o.pluginProgram = peer_test::BuiltProgram("bx_plugin_endpoint_helper");
    std::string out;
    std::vector<std::string> said, failed;
    std::unique_ptr<Session> s;
    int rc = -1;
    // The time-out is the whole run's, the plugin's start included: one that
    // starts slowly (a busy machine) can use all of it before capture begins.
    // Until capture has begun within it, the run is made again with twice the
    // time, so that it always reaches its case: no image within the time-out.
    for (o.timeoutSeconds = 2;; o.timeoutSeconds *= 2) {
        // Each attempt gets an empty folder, so the check at the end sees only what the last run
        // left there.
        out = bx::testing::MakeTempDir("captures");
        o.outputFolder = out;
        said.clear();
        failed.clear();
        // The session lives outside the loop because the checks after it still read its records.
        // The new one is made before the old one is destroyed, so for a moment both exist.
        s = std::make_unique<Session>();
        rc = host_peer::RunCapture(*s, o, [&](const std::string& l) { said.push_back(l); },
                                   [&](const std::string& l) { failed.push_back(l); });
        if (HasLineStarting(said, "capturing on sensor 1")) break;
        // Only the start may have taken the time.
        ASSERT_FALSE(failed.empty());
        // A run that ended before capture must have failed in one of the three waits of the start:
        // for the window, for the first status or for the answers. Any other message is a real
        // error and not a slow machine.
        const std::string seconds = std::to_string(o.timeoutSeconds) + " s";
        EXPECT_TRUE(failed.front() == "the plugin did not announce its window within " + seconds ||
                    failed.front() == "timed out after " + seconds + " waiting for the status after InitializePlugin" ||
                    failed.front() == "timed out after " + seconds + " waiting for the answers to the queries")
            << failed.front();
        // The time doubles from 2 through 4, 8 and 16 to 32 seconds, so at most five attempts are
        // made before the test fails.
        ASSERT_LT(o.timeoutSeconds, 32) << "the plugin did not start within " << o.timeoutSeconds << " s";
    }
    EXPECT_EQ(rc, 1);
    EXPECT_TRUE(HasLineStarting(said, "discovered plugin window " + std::to_string(s->PluginWindow())));
    EXPECT_TRUE(HasLineStarting(said, "initialized: Helper ver: 3.0(.7), 11 sensors, sensor 1 is \"Sensor 1\""));
    ASSERT_FALSE(failed.empty());
    EXPECT_EQ(failed.front(), "timed out after " + std::to_string(o.timeoutSeconds) + " s waiting for image 1 of 3");
    // The failed run still stopped capture and shut the plugin down.
    EXPECT_FALSE(s->PluginRunning());
    std::vector<std::string> statuses;
    for (const auto* r : s->RecordsOf(pcGetStatus)) statuses.push_back(peer_test::StatusText(r->bytes));
    // The whole order matters: 16 follows initialization, and its return after 64 together with
    // the final 0 shows that capture was stopped before the plugin was shut down, although the run
    // had already failed.
    EXPECT_EQ(statuses, (std::vector<std::string>{"16", "32 'Ready for exposure!'", "64", "16", "0"}));
    EXPECT_TRUE(fs::is_empty(out));
}

TEST(HostPeerRun, NamesWhatIsMissingWhenThePluginCannotRun) {
    std::vector<std::string> failed;
    // Each call uses a session of its own, which ends with the call, and clears the messages, so
    // the first message checked belongs to that run alone.
    auto run = [&](const std::string& program) {
        Options o;
        o.pluginProgram = program;
        o.outputFolder = bx::testing::MakeTempDir("captures");
        o.timeoutSeconds = 20;
        failed.clear();
        Session s;
        return host_peer::RunCapture(s, o, [](const std::string&) {}, [&](const std::string& l) { failed.push_back(l); });
    };
    // The folder was just made and is empty, so the program is sure to be missing. The message
    // must name the full path that was tried.
    const std::string missing = bx::testing::MakeTempDir("none") + "/BrixolaSensorPlugin";
    EXPECT_EQ(run(missing), 1);
    ASSERT_FALSE(failed.empty());
    EXPECT_EQ(failed.front(), "no plugin program at " + missing);

    // A program that ends without announcing a window.
    if (!fs::exists("/bin/false")) GTEST_SKIP() << "no /bin/false on this machine";
    // This program ends at once with status 1. The message about its end, rather than about the 20
    // second time-out, shows that the peer watches the process while it waits for the window.
    EXPECT_EQ(run("/bin/false"), 1);
    ASSERT_FALSE(failed.empty());
    EXPECT_EQ(failed.front(), "the plugin ended before it announced its window (exit status 1)");
}

TEST(HostPeerProgram, ExplainsItsOptionsAndFailsClearly) {
    const std::string peer = peer_test::BuiltProgram("bx_host_peer");
    // The tests below fix the program's exit codes: 0 after the help, 2 for a command line it
    // refuses and 1 for a run that failed. Scripts can tell a wrong call from a failed capture by
    // them.
    auto help = peer_test::RunProgram(peer, {"--help"}, 20000);
    EXPECT_EQ(help.status, 0);
    ASSERT_FALSE(help.out.empty());
    EXPECT_EQ(help.out.front(), "usage: bx_host_peer [options]");

    auto bad = peer_test::RunProgram(peer, {"--images", "none"}, 20000);
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("bx_host_peer: --images takes 1 to 1000, not \"none\""), std::string::npos) << bad.err;

    const std::string out = bx::testing::MakeTempDir("captures");
    // The number of images and the sensor are left out, so the defaults show in the messages:
    // sensor 1 and "image 1 of 3". The 60000 here limits the whole program and is far above its
    // own time-out of 2 seconds, so the peer gives up by itself first.
    auto run = peer_test::RunProgram(
        peer,
        {"--plugin", peer_test::BuiltProgram("bx_plugin_endpoint_helper"), "--timeout", "2", "--output", out}, 60000);
    EXPECT_EQ(run.status, 1);
    // Progress goes to standard output and failures to standard error with the program's name in
    // front, so the two are looked for in different places.
    EXPECT_TRUE(HasLineStarting(run.out, "discovered plugin window ")) << run.err;
    EXPECT_TRUE(HasLineStarting(run.out, "capturing on sensor 1"));
    EXPECT_NE(run.err.find("bx_host_peer: timed out after 2 s waiting for image 1 of 3"), std::string::npos)
        << run.err;
}
