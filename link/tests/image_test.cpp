// The image commands against the stand-in host: the request of each at its
// byte offsets, the replies read back, files delivered into the folder named,
// and replies that are wrong, short, late or missing.
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "link/Appl.h"
#include "link/tests/support/link_host_run.h"
#include "platform/com/classes.h"
#include "platform/forms/user.h"
#include "platform/testing/files.h"
#include "platform/testing/sandbox.h"
#include "platform/win32/paths.h"

namespace {

using namespace BXLink;
using link_test::Connect;
using link_test::FieldText;
using link_test::HostRun;
using link_test::Le32;
using link_test::OnFreshThread;

// The expected replies below are cut from these lines. Image 101 reads as type "Bitewing", teeth
// "16,17,", group "Molars", X-ray "70kV" and comment "Left side"; 102 and 201 have no comment, and
// the "-" of 201 comes back as its teeth. A change here has to be carried into the expected
// values.
constexpr const char* kImages =
    "image 101 P1 2024-03-05 Bitewing 16,17, Molars 70kV Left side\n"
    "image 102 P1 2024-04-01 Periapical 11, Front 60kV\n"
    "image 201 P2 05.03.2024 Panoramic - Pano 80kV\n";

// Reads the journal as it stands at the call, so it belongs after the command under test. The
// tests check the count before they index the result.
std::vector<link_test::Entry> Requests(const HostRun& host, long code) {
    return link_test::RequestsOf(host.Journal(), code);
}

// Low byte first: FF FF gives -1 and 01 00 gives 1. An offset past the end gives 0 rather than a
// read out of range, so an expected 0 proves something only once the record's size has been
// checked.
int16_t Le16(const std::vector<uint8_t>& b, size_t o) {
    return o + 2 <= b.size() ? static_cast<int16_t>(b[o] | (b[o + 1] << 8)) : 0;
}

// The nine arguments of the search, the fetch of search fields and the
// selected image, filled with values the host never sends.
struct ImageArgs {
    // The tests fill this struct by position, and all nine members are strings, so a reordering
    // would still compile but shift the values. The "?" endings tell a text the command left alone
    // from one it cleared.
    std::string pictureID = "pic?", patientID = "pat?", date = "date?", type = "type?", orgPath = "org?",
                group = "group?", comment = "comment?", teeth = "teeth?", xray = "xray?";
    // Compares all nine members, so a test also notices a change in a text it did not expect the
    // command to touch.
    bool operator==(const ImageArgs&) const = default;

    // The date is taken by value, so a test can pass a literal and the command still gets a named
    // string. The search has no argument for orgPath, which therefore keeps "org?" in the expected
    // results.
    int32_t Search(Appl& a, std::string indate) {
        return a.SearchImage(patientID, indate, pictureID, date, type, group, comment, teeth, xray);
    }
    int32_t Selected(Appl& a) {
        return a.GetSelectedImageInfo(pictureID, patientID, date, type, orgPath, group, comment, teeth, xray);
    }
    // The two dates take the place of the date and orgPath members, which this call does not pass.
    // Tests put "-" in those two.
    int32_t Find(Appl& a, std::string from, std::string to) {
        return a.FindImages(pictureID, patientID, from, to, type, group, comment, teeth, xray);
    }
};

// Filled by position like ImageArgs. The command writes its results back into the same members, so
// the values set before the call are also what a failed call is checked against.
struct CardArgs {
    int32_t id = 0;
    std::string patientID, xml, path;
    int16_t images = 0, originals = 0;
    int32_t Get(Appl& a) { return a.GetSelectedImageCard(id, patientID, xml, path, images, originals); }
};

// Without this session line the commands answer kNotLoggedIn and send no search or fetch, as
// ChecksComeFirstAndStopTheRequest shows.
const std::string kLoggedIn = "session logged-in 1\n";

// ---- requests ------------------------------------------------------------

TEST(ImageCommands, TheSearchSendsThePatientAndTheDateAsWrittenOrOneBlank) {
    struct Case {
        std::string patient, indate, sentDate;
    };
    // A date in any of the first three forms goes out unchanged, with its time if it has one. Text
    // that is no date, or an impossible one such as month 13, goes out as a single blank. The
    // patient " " is not taken as missing: its request is still sent.
    const Case cases[] = {
        {"P1", "2024-03-05", "2024-03-05"},
        {"P2", "05.03.2024", "05.03.2024"},
        {"P1", "03/05/2024 10:30", "03/05/2024 10:30"},
        {"P1", "yesterday", " "},
        {"P1", "", " "},
        {" ", "2024-13-40", " "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.patient + " / " + c.indate);
        OnFreshThread([&] {
            HostRun host(kLoggedIn + kImages);
            auto appl = Connect(host);
            // A failed ASSERT returns from the lambda only, so the remaining rows still run.
            ASSERT_TRUE(appl);
            ImageArgs args;
            args.patientID = c.patient;
            args.Search(*appl, c.indate);
            const auto sent = Requests(host, 1012);
            ASSERT_EQ(sent.size(), 1u);
            const auto& b = sent[0].bytes;
            // 388 = 4 for the size + 64 for the patient + 64 for the date + 256 for a last text.
            // The size in the first four bytes counts itself.
            ASSERT_EQ(b.size(), 388u);
            EXPECT_EQ(Le32(b, 0), 388);
            EXPECT_EQ(FieldText(b, 4, 64), c.patient);
            EXPECT_EQ(FieldText(b, 68, 64), c.sentDate);
            // The search has nothing to put in the last text, which is where the fetch carries its
            // folder. It must go out as zeros, with no leftover bytes.
            EXPECT_EQ(std::vector<uint8_t>(b.begin() + 132, b.end()), std::vector<uint8_t>(256, 0));
        });
    }
}

TEST(ImageCommands, TheFetchNamesTheFolderWithOneClosingBackslash) {
    struct Case {
        std::string templib, folder;
    };
    // A folder that already ends in a backslash must not get a second one.
    const Case cases[] = {{"C:\\Tmp", "C:\\Tmp\\"}, {"C:\\Tmp\\", "C:\\Tmp\\"}, {"", "\\"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.templib);
        OnFreshThread([&] {
            HostRun host(kLoggedIn + "on 1010 answer\n");
            auto appl = Connect(host);
            ASSERT_TRUE(appl);
            // The path is an output of the fetch, but its incoming text is sent too, at offset 68.
            // The value set here makes that visible.
            std::string id = "77", templib = c.templib, path = "as passed";
            appl->GetImage(id, templib, path);
            const auto sent = Requests(host, 1010);
            ASSERT_EQ(sent.size(), 1u);
            const auto& b = sent[0].bytes;
            ASSERT_EQ(b.size(), 388u);
            EXPECT_EQ(Le32(b, 0), 388);
            EXPECT_EQ(FieldText(b, 4, 64), "77");
            EXPECT_EQ(FieldText(b, 68, 64), "as passed");
            EXPECT_EQ(FieldText(b, 132, 256), c.folder);
            EXPECT_EQ(templib, c.templib);  // the caller's folder is not changed
        });
    }
}

TEST(ImageCommands, TheSelectedImageAndTheSearchFieldsSendEveryArgumentAtItsOffset) {
    OnFreshThread([] {
        HostRun host(kLoggedIn + kImages + "selected-image 102\n");
        auto appl = Connect(host);
        ASSERT_TRUE(appl);
        // Every text differs from its neighbours and from its counterpart in the second call, so a
        // value written at the wrong offset cannot pass unnoticed.
        ImageArgs a{"PIC", "PAT", "2024-01-02", "TYPE", "C:\\Org\\1.bmp", "GROUP", "COMMENT", "11,12,", "XRAY"};
        // This call has to come first. Its reply leaves the original path of image 102 behind, and
        // the next request is expected to carry that path at offset 1156, since FindImages takes
        // no such argument.
        EXPECT_EQ(a.Selected(*appl), 1);
        ImageArgs f{"PIC2", "PAT2", "-", "TYPE2", "-", "GROUP2", "COMMENT2", "21,", "XRAY2"};
        EXPECT_EQ(f.Find(*appl, "2020-01-01", "2024-12-31"), 0);

        // The selected image is asked for with code 1017 and the search fields with 1015; both use
        // the same record layout.
        const auto selected = Requests(host, 1017);
        const auto found = Requests(host, 1015);
        ASSERT_EQ(selected.size(), 1u);
        ASSERT_EQ(found.size(), 1u);
        struct Field {
            size_t offset, width;
            const char* selected;
            const char* found;
        };
        // The fields follow one another without gaps: 4 + 64 = 68, 68 + 256 = 324, and so on to
        // 1476 + 64 = 1540, the size of the record. The table therefore covers every field after
        // the size.
        const Field fields[] = {
            {4, 64, "PAT", "PAT2"},          {68, 256, "PIC", "PIC2"},
            {324, 64, "2024-01-02", "2024-12-31"},  // the search fields carry the end date only
            {388, 256, "11,12,", "21,"},     {644, 256, "TYPE", "TYPE2"},
            {900, 256, "COMMENT", "COMMENT2"},
            {1156, 256, "C:\\Org\\1.bmp", "C:\\Images\\102.bmp"},  // what the last reply left
            {1412, 64, "GROUP", "GROUP2"},   {1476, 64, "XRAY", "XRAY2"},
        };
        for (const auto* r : {&selected[0], &found[0]}) {
            ASSERT_EQ(r->bytes.size(), 1540u);
            EXPECT_EQ(Le32(r->bytes, 0), 1540);
        }
        for (const auto& f : fields) {
            SCOPED_TRACE(f.offset);
            EXPECT_EQ(FieldText(selected[0].bytes, f.offset, f.width), f.selected);
            EXPECT_EQ(FieldText(found[0].bytes, f.offset, f.width), f.found);
        }
        // The start date is in no field.
        const std::string raw(found[0].bytes.begin(), found[0].bytes.end());
        // The string is built from the whole byte range and keeps the zero bytes, so the search
        // does not stop at the end of the first text.
        EXPECT_EQ(raw.find("2020-01-01"), std::string::npos);
    });
}

TEST(ImageCommands, TheSelectedCardSendsItsNumberTextsAndTheTwoFlagsAsOneOrZero) {
    struct Case {
        int16_t images, originals;
        int16_t sentImages, sentOriginals;
    };
    // The caller's true may be -1 or 1, and both must reach the host as 1.
    const Case cases[] = {{-1, 0, 1, 0}, {0, -1, 0, 1}, {1, 1, 1, 1}, {0, 0, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.images) + "/" + std::to_string(c.originals));
        OnFreshThread([&] {
            HostRun host(kLoggedIn);
            auto appl = Connect(host);
            ASSERT_TRUE(appl);
            // The negative number shows that the sign survives in the four bytes at offset 4.
            CardArgs a{-9, "PAT", "<x/>", "C:\\Cards", c.images, c.originals};
            EXPECT_EQ(a.Get(*appl), 0);
            const auto sent = Requests(host, 1018);
            ASSERT_EQ(sent.size(), 1u);
            const auto& b = sent[0].bytes;
            // The texts end at 8 + 64 + 20001 + 256 = 20329, an odd offset. One filler byte brings
            // the first 16-bit flag to 20330, the second follows at 20332, and two more bytes at
            // 20334 complete the 20336. The filler is checked to be zero as well.
            ASSERT_EQ(b.size(), 20336u);
            EXPECT_EQ(Le32(b, 0), 20336);
            EXPECT_EQ(Le32(b, 4), -9);
            EXPECT_EQ(FieldText(b, 8, 64), "PAT");
            EXPECT_EQ(FieldText(b, 72, 20001), "<x/>");
            EXPECT_EQ(FieldText(b, 20073, 256), "C:\\Cards");
            EXPECT_EQ(b[20329], 0);
            EXPECT_EQ(Le16(b, 20330), c.sentImages);
            EXPECT_EQ(Le16(b, 20332), c.sentOriginals);
            EXPECT_EQ(Le16(b, 20334), 0);
        });
    }
}

// ---- replies -------------------------------------------------------------

TEST(ImageCommands, TheSearchReadsTheHostsImageOrItsEmptyAnswer) {
    OnFreshThread([] {
        HostRun host(kLoggedIn + kImages);
        auto appl = Connect(host);
        ASSERT_TRUE(appl);
        ImageArgs found;
        found.patientID = "P1";
        EXPECT_EQ(found.Search(*appl, "2024-03-05"), 1);
        ImageArgs expected{"101", "P1", "2024-03-05", "Bitewing", "org?", "Molars", "Left side", "16,17,", "70kV"};
        EXPECT_TRUE(found == expected) << found.pictureID << " " << found.comment;

        // A search the host finds nothing for still writes the seven texts.
        ImageArgs none;
        none.patientID = "P2";
        // The only image of P2 is written in the script as 05.03.2024. It is the same day, yet
        // this search is expected to miss it.
        EXPECT_EQ(none.Search(*appl, "2024-03-05"), 0);
        ImageArgs empty{"", "P2", "", "", "org?", "", "", "", ""};
        EXPECT_TRUE(none == empty);
    });
}

TEST(ImageCommands, TheFetchDeliversTheFileIntoTheFolderAndReturnsItsPath) {
    OnFreshThread([] {
        HostRun host(kLoggedIn + kImages);
        auto appl = Connect(host);
        ASSERT_TRUE(appl);
        // The folder has to lie on drive C:, or the fetch would deliver nothing, as the later part
        // of this test shows.
        const std::string dir = link_test::MakeFolderOnC("fetch");
        std::string folder = bx::WindowsPath(dir);
        std::string id = "102", path;
        EXPECT_EQ(appl->GetImage(id, folder, path), 1);
        // The folder was passed without a closing backslash, so the returned path shows the one
        // that was added, followed by the identifier and ".bmp".
        EXPECT_EQ(path, folder + "\\102.bmp");
        const std::string bytes = bx::testing::FileBytes(bx::HostPath(path));
        ASSERT_EQ(bytes.size(), 58u);
        EXPECT_EQ(bytes.substr(0, 2), "BM");

        // An image the host does not hold: no file, an empty path, 0.
        std::string unknown = "999", path2 = "before";
        // An answered fetch that finds nothing clears the path. One that times out leaves it as it
        // was, which AFetchWithoutAnExactReplyTimesOutWithItsMessage checks.
        EXPECT_EQ(appl->GetImage(unknown, folder, path2), 0);
        EXPECT_EQ(path2, "");
        EXPECT_FALSE(std::filesystem::exists(dir + "/999.bmp"));

        // Only into a folder on drive C:: an empty folder is no folder (never
        // the root of the file system), nor is one on another drive or one
        // that climbs off the drive.
        const std::string offDrive = bx::testing::MakeTempDir("offdrive");
        const std::string onC = link_test::MakeFolderOnC("leads-off");
        // The link sits on C: but leads to a folder outside it, so a check of the path's text
        // alone would let the file through.
        std::filesystem::create_directory_symlink(offDrive, onC + "/off");
        for (const std::string& elsewhere : {std::string(), std::string("\\"), bx::WindowsPath(offDrive),
                                             bx::WindowsPath(onC) + "\\off"}) {
            SCOPED_TRACE(elsewhere);
            std::string picture = "102", path4 = "before";
            std::string target = elsewhere;
            EXPECT_EQ(appl->GetImage(picture, target, path4), 0);
            EXPECT_EQ(path4, "");
        }
        EXPECT_FALSE(std::filesystem::exists("/102.bmp"));
        EXPECT_TRUE(std::filesystem::is_empty(offDrive));

        // -1: every image, delivered within the long wait.
        const std::string all = link_test::MakeFolderOnC("fetchall");
        std::string allFolder = bx::WindowsPath(all) + "\\", minusOne = "-1", path3;
        EXPECT_EQ(appl->GetImage(minusOne, allFolder, path3), 1);
        // With several files there is no single path to return, so the folder itself comes back.
        // Image 201 shows that the fetch is not limited to one patient.
        EXPECT_EQ(path3, allFolder);
        for (const char* f : {"101.bmp", "102.bmp", "201.bmp"}) EXPECT_TRUE(std::filesystem::exists(all + "/" + f)) << f;
    });
}

TEST(ImageCommands, TheSelectedImageIsReadOrNothingChanges) {
    struct Case {
        const char* what;
        std::string script;
        int32_t result;
        ImageArgs expected;
    };
    const ImageArgs untouched;
    // A reply with the right code counts as success here even when it is short or empty, unlike
    // the fetch, which accepts its exact size only. Image 555 is not in kImages, so the host has
    // nothing to name.
    const Case cases[] = {
        {"an image selected", "selected-image 201\n", 1,
         {"201", "P2", "05.03.2024", "Panoramic", "C:\\Images\\201.bmp", "Pano", "", "-", "80kV"}},
        {"nothing selected", "", 0, untouched},
        {"a selection the host cannot name", "selected-image 555\n", 0, untouched},
        {"a reply of only its size: the request's own texts come back", "on 1017 short 4\n", 1, untouched},
        {"an empty reply", "on 1017 short 0\n", 1, untouched},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OnFreshThread([&] {
            HostRun host(kLoggedIn + kImages + c.script);
            auto appl = Connect(host);
            ASSERT_TRUE(appl);
            ImageArgs a;
            EXPECT_EQ(a.Selected(*appl), c.result);
            EXPECT_TRUE(a == c.expected) << a.pictureID << " " << a.orgPath;
        });
    }
}

TEST(ImageCommands, TheSelectedCardIsReadWithItsNumberAndTheImagesAskedFor) {
    struct Case {
        const char* what;
        std::string card;
        int32_t result;
        int32_t id;
        std::string patient;
    };
    // The two extremes show that the number passes through all 32 bits with its sign, both in the
    // reply and in the XML.
    const Case cases[] = {
        {"a card", "selected-card 7 P1\n", 1, 7, "P1"},
        {"a negative number", "selected-card -5 P1\n", 1, -5, "P1"},
        {"the largest number", "selected-card 2147483647 P1\n", 1, 2147483647, "P1"},
        {"the smallest number", "selected-card -2147483648 P2\n", 1, INT32_MIN, "P2"},
        {"no card selected", "", 0, 3, "mine"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OnFreshThread([&] {
            HostRun host(kLoggedIn + kImages + c.card);
            auto appl = Connect(host);
            ASSERT_TRUE(appl);
            const std::string dir = link_test::MakeFolderOnC("card");
            // The flags ask for the images but not the originals. Number, patient and XML hold
            // values of the caller's own, so the row without a card can show that they were left
            // alone.
            CardArgs a{3, "mine", "<old/>", bx::WindowsPath(dir) + "\\", -1, 0};
            EXPECT_EQ(a.Get(*appl), c.result);
            EXPECT_EQ(a.id, c.id);
            EXPECT_EQ(a.patientID, c.patient);
            if (c.result == 1) {
                EXPECT_EQ(a.path, bx::WindowsPath(dir) + "\\");
                const std::vector<std::string> ids = c.patient == "P1" ? std::vector<std::string>{"101", "102"}
                                                                       : std::vector<std::string>{"201"};
                // rfind with position 0 tests only the start of the text, so the XML must begin
                // with the card element: for card 7, <ImageCard ID="7".
                EXPECT_EQ(a.xml.rfind("<ImageCard ID=\"" + std::to_string(c.id) + "\"", 0), 0u) << a.xml;
                for (const auto& i : ids) {
                    EXPECT_NE(a.xml.find("<Image ID=\"" + i + "\""), std::string::npos) << i;
                    EXPECT_TRUE(std::filesystem::exists(dir + "/" + i + ".bmp")) << i;
                }
            } else {
                EXPECT_EQ(a.xml, "<old/>");
                EXPECT_TRUE(std::filesystem::is_empty(dir));
            }
        });
    }
}

// ---- failures ------------------------------------------------------------

struct FailCase {
    const char* what;
    std::string behaviour;
    int32_t selected;  // GetSelectedImageInfo's result
    int32_t card;      // GetSelectedImageCard's result
};

TEST(ImageCommands, TheSelectedImageAndCardEndAsTheHostFails) {
    // A reply of another code ends the wait at once with -7. Code 1013 is passed over instead, so
    // a host that sends nothing else ends as -6, the same as silence.
    const FailCase cases[] = {
        {"no reply", "on 1017 silent\non 1018 silent\n", -6, -6},
        {"a reply of another code", "on 1017 wrong 1016\non 1018 wrong 1003\n", -7, -7},
        {"the ignored code only", "on 1017 wrong 1013\non 1018 wrong 1013\n", -6, -6},
        {"the host ends mid-wait", "on 1017 end\non 1018 end\n", -4, -4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OnFreshThread([&] {
            // An image and a card are selected in every row, so a failure can come only from the
            // scripted behaviour and not from an empty selection.
            HostRun host(kLoggedIn + kImages + "selected-image 101\nselected-card 7 P1\n" + c.behaviour);
            auto appl = Connect(host);
            ASSERT_TRUE(appl);
            ImageArgs a;
            const ImageArgs before = a;
            EXPECT_EQ(a.Selected(*appl), c.selected);
            EXPECT_TRUE(a == before);
            if (c.card == -4) return;  // the host is gone
            CardArgs card{3, "mine", "<old/>", "C:\\", 0, 0};
            EXPECT_EQ(card.Get(*appl), c.card);
            EXPECT_EQ(card.id, 3);
            EXPECT_EQ(card.xml, "<old/>");
        });
    }
}

TEST(ImageCommands, AFetchWithoutAnExactReplyTimesOutWithItsMessage) {
    struct Case {
        const char* what;
        std::string behaviour;
        std::string id;
        std::string message;
    };
    // The exact reply is 388 bytes, and 387 and 389 miss it by one on either side. The identifier
    // " -1.0 " is read as the number -1 despite its blanks and decimals, and so gets the 60 second
    // wait for every image; the others get 5 seconds.
    const Case cases[] = {
        {"one byte short", "on 1010 short 387\n", "101", "GetImage timed out after 5 seconds."},
        {"one byte long", "on 1010 long 389\n", "101", "GetImage timed out after 5 seconds."},
        {"no reply", "on 1010 silent\n", "ABC", "GetImage timed out after 5 seconds."},
        {"no reply, no identifier", "on 1010 silent\n", "", "GetImage timed out after 5 seconds."},
        {"no reply for every image", "on 1010 silent\n", " -1.0 ", "GetImage timed out after 60 seconds."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OnFreshThread([&] {
            HostRun host(kLoggedIn + kImages + c.behaviour);
            auto appl = Connect(host);
            ASSERT_TRUE(appl);
            bx::ScriptedUser user;
            // The scope has to be in place before the fetch, so that the message box lands in
            // user.boxes, where its text can be checked.
            bx::UserScope scope(user);
            std::string id = c.id, folder = "C:\\Tmp", path = "kept";
            EXPECT_EQ(appl->GetImage(id, folder, path), 0);
            // No reply was accepted, so nothing may be written to the caller's path.
            EXPECT_EQ(path, "kept");
            ASSERT_EQ(user.boxes.size(), 1u);
            EXPECT_EQ(user.boxes[0].box.text, c.message);
        });
    }
}

TEST(ImageCommands, ALateReplyDoesNotEndTheNextFlagWait) {
    OnFreshThread([] {
        HostRun host(kLoggedIn + kImages + "on 1012 late 20000\n");
        auto appl = Connect(host);
        ASSERT_TRUE(appl);
        ImageArgs a;
        a.patientID = "P1";
        EXPECT_EQ(a.Search(*appl, "2024-03-05"), 0);  // 15 s pass without a reply
        // The reply is due 20 s after the request. The search gives up after 15 s, and 8 s more of
        // pumping make 23 s, so the reply arrives between the two searches.
        link_test::Pump(8000);                         // the late reply arrives meanwhile
        // The host now stays silent, so only the late reply of the first search could end the
        // second one early.
        host.SetScript(kLoggedIn + kImages + "on 1012 silent\n");
        ImageArgs b;
        b.patientID = "P1";
        EXPECT_EQ(b.Search(*appl, "2024-03-05"), 0);
        // The result 0 alone would not tell a timeout from an empty answer. An empty answer clears
        // the text and the late reply would have brought "101"; only a real timeout leaves "pic?".
        EXPECT_EQ(b.pictureID, "pic?");
    });
}

TEST(ImageCommands, ChecksComeFirstAndStopTheRequest) {
    struct Case {
        const char* what;
        std::string script;
        std::string patient;
        int32_t search, fetch;
    };
    // A session question that gets no answer counts as nobody logged in. An empty patient stops
    // the search only: the fetch takes no patient, so it goes out and returns 0 because the host
    // holds no image 999.
    const Case cases[] = {
        {"nobody logged in", "session logged-in 0\n", "P1", kNotLoggedIn, kNotLoggedIn},
        {"no session answer", "on 1500 silent\n", "P1", kNotLoggedIn, kNotLoggedIn},
        {"an empty patient", kLoggedIn, "", kEmptyPatientID, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OnFreshThread([&] {
            HostRun host(c.script + kImages);
            auto appl = Connect(host);
            ASSERT_TRUE(appl);
            bx::ScriptedUser user;
            bx::UserScope scope(user);
            ImageArgs a;
            a.patientID = c.patient;
            EXPECT_EQ(a.Search(*appl, "2024-03-05"), c.search);
            std::string id = "999", folder = "C:\\", path;
            EXPECT_EQ(appl->GetImage(id, folder, path), c.fetch);
            EXPECT_TRUE(Requests(host, 1012).empty());
            // A fetch result of 0 marks the row in which the request was really sent; the other
            // rows must leave no 1010 in the journal.
            EXPECT_EQ(Requests(host, 1010).size(), c.fetch == 0 ? 1u : 0u);
            EXPECT_FALSE(Requests(host, 1500).empty());  // the log-in question was asked
        });
    }
}

TEST(ImageCommands, WithoutAHostEveryCommandAnswersNoHostWindow) {
    OnFreshThread([] {
        link_test::LongSearch search;
        // The object is used without InitApplication, so each command has to notice by itself that
        // there is no host window.
        auto appl = com::CreateObjectAs<Appl>("BXLink.Appl");
        ImageArgs a;
        a.patientID = "P1";
        EXPECT_EQ(a.Search(*appl, "2024-03-05"), kNoHostWindow);
        std::string id = "1", folder, path;
        EXPECT_EQ(appl->GetImage(id, folder, path), kNoHostWindow);
        EXPECT_EQ(a.Find(*appl, "", ""), kNoHostWindow);
        EXPECT_EQ(a.Selected(*appl), kNoHostWindow);
        CardArgs card;
        EXPECT_EQ(card.Get(*appl), kNoHostWindow);
        // Only the patient differs from the defaults, because the test set it. The refused
        // commands must have written nothing.
        const ImageArgs untouched{"pic?", "P1", "date?", "type?", "org?", "group?", "comment?", "teeth?", "xray?"};
        EXPECT_TRUE(a == untouched);
    });
    // Stub mode answers the start, but has no host to send to.
    OnFreshThread([] {
        link_test::SetHostPath("");
        auto appl = com::CreateObjectAs<Appl>("BXLink.Appl");
        std::string name, version;
        // The start returns 1 in stub mode too, so that result does not prove a host is there. The
        // StubMode check makes sure that the commands below really run in that mode.
        ASSERT_EQ(appl->InitApplication(name, version), 1);
        ASSERT_TRUE(ThreadState().StubMode);
        ImageArgs a;
        a.patientID = "P1";
        EXPECT_EQ(a.Search(*appl, "2024-03-05"), kNoHostWindow);
        std::string id = "1", folder, path;
        EXPECT_EQ(appl->GetImage(id, folder, path), kNoHostWindow);
        EXPECT_EQ(a.Selected(*appl), kNoHostWindow);
        CardArgs card;
        EXPECT_EQ(card.Get(*appl), kNoHostWindow);
        EXPECT_EQ(a.pictureID, "pic?");
    });
}

}  // namespace
