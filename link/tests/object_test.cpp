// Showing an object, the worklist query and the responsible person against
// the stand-in host: the general request of each at its byte offsets, the
// replies read back with numbers at and beyond their limits, the front
// window, and the waits that fail.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "link/Appl.h"
#include "link/tests/support/link_host_run.h"
#include "platform/com/classes.h"
#include "platform/com/error.h"
#include "platform/win32/window.h"

namespace {

using namespace BXLink;
using link_test::Connect;
using link_test::FieldText;
using link_test::HostRun;
using link_test::Le32;
using link_test::OnFreshThread;

const std::string kLoggedIn = "session logged-in 1\n";
// A host too old to be asked about its session: every general request that
// reaches it is the command's own.
const std::string kUnasked = "version 3 1 1000\n";

// Several commands share code 1500 and differ by function number: 0 is the worklist query, 1 the
// responsible person, 2 showing an object. Filtering by it keeps the log-in question out of the
// counts, so a test can expect exactly one request.
std::vector<link_test::Entry> General(const HostRun& host, long function) {
    return link_test::RequestsOf(host.Journal(), 1500, function);
}

// A value that would run past the end of the buffer reads as 0 instead of going out of bounds.
// Copying the bytes makes the offset free of alignment rules.
double Double(const std::vector<uint8_t>& b, size_t o) {
    double d = 0;
    if (o + sizeof d <= b.size()) std::memcpy(&d, b.data() + o, sizeof d);
    return d;
}

// The output arguments of GetRespPerson, preset to values that no script here sends. An argument
// left alone therefore differs from one set to 0 or to an empty text.
struct Person {
    int32_t id = -77, type = -77;
    std::string prefix = "p?", first = "f?", last = "l?", guid = "g?", shortname = "s?", contact = "c?",
                email = "e?", login = "n?";
    bool operator==(const Person&) const = default;
    int32_t Ask(Appl& a) {
        return a.GetRespPerson(&id, &prefix, &first, &last, &guid, &shortname, &contact, &email, &login, &type);
    }
};

// ---- showing an object ---------------------------------------------------

TEST(ShowObject, TheRequestCarriesTypeKeyOptionsAndIdentifier) {
    struct Case {
        soObjectTypes type;
        int32_t key;
        std::string uid;
        int32_t options;
        std::string objects;
        int32_t result;
    };
    // An object line gives a type number and a key. Image card 7 is asked for while the host knows
    // key 7 under type 1, so the result is 0: the key alone is no match. The last case sends a
    // type outside the named ones and a key of -1, which must arrive unchanged. Patient 5 has a
    // key and so goes out as a general request.
    const Case cases[] = {
        {otPatient, 5, "", 0, "object 0 5\n", 1},
        {otSeries, 12, "1.2.840.1", 2, "object 1 12\n", 1},
        {otImagecard, 7, "", 1, "object 1 7\n", 0},
        {otImage, INT32_MIN, "x", INT32_MAX, "object 3 -2147483648\n", 1},
        {static_cast<soObjectTypes>(9), -1, "", -1, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.key));
        // Each case has its own thread and host, so a connection kept per thread does not reach
        // the next case. A failed ASSERT returns from this lambda alone and the loop goes on.
        OnFreshThread([&] {
            HostRun host(kLoggedIn + c.objects);
            auto appl = Connect(host);
            ASSERT_TRUE(appl);
            soObjectTypes type = c.type;
            int32_t key = c.key, options = c.options;
            std::string uid = c.uid;
            EXPECT_EQ(appl->ShowObject(type, key, &uid, &options), c.result);
            const auto sent = General(host, 2);
            ASSERT_EQ(sent.size(), 1u);
            const auto& b = sent[0].bytes;
            ASSERT_EQ(b.size(), 26236u);
            EXPECT_EQ(Le32(b, 0), 26236);
            EXPECT_EQ(Le32(b, 8), c.type);
            EXPECT_EQ(Le32(b, 12), c.key);
            EXPECT_EQ(Le32(b, 16), c.options);
            EXPECT_EQ(FieldText(b, 88, 256), c.uid);
            EXPECT_TRUE(link_test::EntriesOf(host.Journal(), "request").size() >= 2);  // the log-in question first
        });
    }
}

// With key 0 and an identifier, ShowObject sends the show-patient command, code 1004, instead of a
// general request. Its layout is different: the ID takes 64 bytes from offset 4, so the options
// start at 68, and they travel as text, "2" for the number 2.
TEST(ShowObject, APatientWithoutKeyIsShownByItsIdentifier) {
    struct Case {
        const char* what;
        std::string show;
        int32_t result;
    };
    const Case cases[] = {
        {"the host opens it", "show at-once\n", 1},
        {"the host never opens it", "show never\n", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OnFreshThread([&] {
            HostRun host(kLoggedIn + "patient P7 first Eva\npatient P7 last Berg\n" + c.show);
            auto appl = Connect(host);
            ASSERT_TRUE(appl);
            soObjectTypes type = otPatient;
            int32_t key = 0, options = 2;
            std::string uid = "P7";
            EXPECT_EQ(appl->ShowObject(type, key, &uid, &options), c.result);
            EXPECT_TRUE(General(host, 2).empty());
            const auto shows = link_test::RequestsOf(host.Journal(), 1004);
            ASSERT_EQ(shows.size(), 1u);
            EXPECT_EQ(FieldText(shows[0].bytes, 4, 64), "P7");
            EXPECT_EQ(FieldText(shows[0].bytes, 68, 256), "2");
        });
    }
}

// A negative number from the host is passed on like the others, so -6 is an answer here although a
// missing reply gives -6 too. Both limits fit std::stol even where long has 32 bits.
TEST(ShowObject, TheHostsNumberIsTheResultWhateverItIs) {
    for (const std::string n : {"-2147483648", "2147483647", "-6", "0", "12"}) {
        SCOPED_TRACE(n);
        OnFreshThread([&] {
            HostRun host(kLoggedIn + "show-result " + n + "\n");
            auto appl = Connect(host);
            ASSERT_TRUE(appl);
            soObjectTypes type = otSeries;
            int32_t key = 3;
            EXPECT_EQ(appl->ShowObject(type, key), std::stol(n));
        });
    }
}

TEST(ShowObject, TheHostComesToTheFrontAsTheOptionsSay) {
    struct Case {
        const char* what;
        std::string behaviour;
        int32_t key;
        std::string uid;
        int32_t options;
        int32_t result;
        bool front;
    };
    // Options 0 brings the host forward if there is a key or an identifier, 1 does so without
    // either, and 2 or 7 leaves the client in front. Whether the object was found plays no part:
    // the identifier-only case gives 0 and still moves the host. With options 1 a reply of the
    // wrong code brings it too, but a time-out does not.
    const Case cases[] = {
        {"shown, options 0 with a key", "object 1 4\n", 4, "", 0, 1, true},
        {"options 0 without key or identifier", "object 1 0\n", 0, "", 0, 1, false},
        {"options 0 with an identifier only", "", 0, "1.2.3", 0, 0, true},
        {"options 1 always", "object 1 0\n", 0, "", 1, 1, true},
        {"options 2 never", "object 1 4\n", 4, "", 2, 1, false},
        {"any other option never", "", 4, "", 7, 0, false},
        {"a reply of another code still brings it", "on 1500 wrong 1019\n", 4, "", 1, -7, true},
        {"a time-out brings nothing", "on 1500 silent\n", 4, "", 1, -6, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OnFreshThread([&] {
            // The "on 1500" lines act on general requests, and the log-in question is one. A host
            // that is not asked makes sure the scripted behaviour meets the command itself.
            HostRun host(kUnasked + c.behaviour);
            auto appl = Connect(host);
            ASSERT_TRUE(appl);
            // The client's own window is put in front first, so a later change of the foreground
            // window is the work of ShowObject. Windows requires the creating thread to destroy
            // it.
            const HWND mine = CreateWindowExA(0, "Static", "client", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100,
                                              100, 0, 0, 0, nullptr);
            ASSERT_TRUE(SetForegroundWindow(mine));
            soObjectTypes type = otSeries;
            int32_t key = c.key, options = c.options;
            std::string uid = c.uid;
            EXPECT_EQ(appl->ShowObject(type, key, &uid, &options), c.result);
            EXPECT_EQ(GetForegroundWindow(), c.front ? host.Window() : mine);
            DestroyWindow(mine);
        });
    }
}

TEST(ShowObject, FailedWaitsGiveTheirResults) {
    struct Case {
        const char* what;
        std::string behaviour;
        int32_t result;
    };
    // In the short case the 8 bytes that arrive end just before offset 8, where the request held
    // the type. That number is still there when the result is read, so the call returns otImage,
    // 3, and not the key 8. An ended host and a closed window count as the same failure.
    const Case cases[] = {
        {"the host ends", "end", kNoHostWindow},
        {"the window closes", "close", kNoHostWindow},
        {"a short reply keeps the request's numbers", "short 8", otImage},
        {"no reply", "silent", -6},
        {"a reply of another code", "wrong 1019", -7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OnFreshThread([&] {
            HostRun host(kUnasked + "on 1500 " + c.behaviour + "\n");
            auto appl = Connect(host);
            ASSERT_TRUE(appl);
            soObjectTypes type = otImage;
            int32_t key = 8;
            EXPECT_EQ(appl->ShowObject(type, key), c.result);
        });
    }
}

// ---- the worklist --------------------------------------------------------

TEST(MWLQuery, TheKeysGoIntoTheirFields) {
    OnFreshThread([] {
        // P1 fits two of the three items and IO fits two as well, so the count of 1 below shows
        // that both keys took part.
        HostRun host(kLoggedIn + "worklist P1 IO\nworklist P1 PX\nworklist P2 IO\n");
        auto appl = Connect(host);
        ASSERT_TRUE(appl);
        std::string pat = "P1", name = "Berg^Anna", acc = "ACC-9", proc = "PROC-3", ae = "STATION_AE", mod = "IO";
        com::DateValue start{45000.5};
        EXPECT_EQ(appl->MWLQuery(&pat, &name, &acc, &proc, &start, &ae, &mod), 1);
        EXPECT_EQ(appl->MWLQuery(), 3);  // no keys: every item
        const auto sent = General(host, 0);
        ASSERT_EQ(sent.size(), 2u);
        const auto& b = sent[0].bytes;
        ASSERT_EQ(b.size(), 26236u);
        EXPECT_EQ(Le32(b, 0), 26236);
        // The fields do not follow the argument order: the third argument comes first and the last
        // one second. Four texts of 256 bytes start at 88, then two of 1024 at 1112 and 2136.
        // Distinct values make a swap visible.
        EXPECT_EQ(FieldText(b, 88, 256), "ACC-9");
        EXPECT_EQ(FieldText(b, 344, 256), "IO");
        EXPECT_EQ(FieldText(b, 600, 256), "P1");
        EXPECT_EQ(FieldText(b, 856, 256), "Berg^Anna");
        EXPECT_EQ(FieldText(b, 1112, 1024), "PROC-3");
        EXPECT_EQ(FieldText(b, 2136, 1024), "STATION_AE");
        EXPECT_EQ(Double(b, 56), 45000.5);
        const auto& empty = sent[1].bytes;
        for (size_t o : {88u, 344u, 600u, 856u}) EXPECT_EQ(FieldText(empty, o, 256), "") << o;
        EXPECT_EQ(Double(empty, 56), 0.0);
    });
}

// The count arrives as text. The number at its start is taken, so "12 items" gives 12, and a text
// without one gives 0. Halves go to the even neighbour: 2.5 becomes 2 and 3.5 becomes 4. Rounding
// comes before the range check, so -2147483648.4 still fits.
TEST(MWLQuery, TheCountTextIsReadAsARoundedNumber) {
    struct Case {
        std::string text;
        int32_t result;
    };
    const Case cases[] = {
        {"12", 12},          {"", 0},
        {"abc", 0},          {"12 items", 12},
        {"2.5", 2},          {"3.5", 4},
        {"-2.5", -2},        {"2147483647", INT32_MAX},
        {"-2147483648", INT32_MIN}, {"-2147483648.4", INT32_MIN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        OnFreshThread([&] {
            HostRun host(kLoggedIn + "worklist-count " + c.text + "\n");
            auto appl = Connect(host);
            ASSERT_TRUE(appl);
            EXPECT_EQ(appl->MWLQuery(), c.result);
        });
    }
}

TEST(MWLQuery, ACountBeyond32BitsRaisesTheTrappedOverflow) {
    // 2147483647.5 rounds to the even 2147483648, one past the 32-bit maximum. 1e10 shows that the
    // exponent is read, since a reader that stopped at the letter would return 1.
    for (const std::string text : {"2147483648", "2147483647.5", "-2147483649", "1e10"}) {
        SCOPED_TRACE(text);
        OnFreshThread([&] {
            HostRun host(kLoggedIn + "worklist-count " + text + "\n");
            auto appl = Connect(host);
            ASSERT_TRUE(appl);
            try {
                appl->MWLQuery();
                ADD_FAILURE() << "no error";
            } catch (const com::Error& e) {
                EXPECT_EQ(e.Number, -100);
                EXPECT_EQ(e.Source, "BXLink.Appl.MWLQuery");
                // Searching backwards from position 0 can match at the start only, so the rest of
                // the description is left open.
                EXPECT_EQ(e.Description.rfind("BXLink.Appl.MWLQuery error 6\r\n", 0), 0u) << e.Description;
            }
        });
    }
}

// ---- the responsible person ------------------------------------------------

TEST(GetRespPerson, EveryFieldOfTheReplyReachesItsArgument) {
    struct Case {
        const char* what;
        std::string script;
        int32_t result;
        Person expected;
    };
    Person full;
    full.id = 4711, full.type = 2, full.prefix = "Dr", full.first = "Anna Lena", full.last = "Berg",
    full.guid = "{0A1B}", full.shortname = "AB", full.contact = "Main St 1, Town", full.email = "ab@example.org",
    full.login = "aberg";
    // The second script names no texts, so the arguments are overwritten with empty ones instead
    // of keeping their presets. The negative result does not stop the ID and type from being
    // filled.
    Person limits;
    limits.id = INT32_MIN, limits.type = INT32_MAX;
    limits.prefix = limits.first = limits.last = limits.guid = limits.shortname = limits.contact = limits.email =
        limits.login = "";
    const Case cases[] = {
        {"every field",
         "resp-person result 1\nresp-person id 4711\nresp-person type 2\nresp-person prefix Dr\n"
         "resp-person first Anna Lena\nresp-person last Berg\nresp-person guid {0A1B}\nresp-person shortname AB\n"
         "resp-person contact Main St 1, Town\nresp-person email ab@example.org\nresp-person login aberg\n",
         1, full},
        {"the 32-bit limits", "resp-person result -2147483648\nresp-person id -2147483648\n"
                              "resp-person type 2147483647\n",
         INT32_MIN, limits},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OnFreshThread([&] {
            HostRun host(kLoggedIn + c.script);
            auto appl = Connect(host);
            ASSERT_TRUE(appl);
            Person p;
            EXPECT_EQ(p.Ask(*appl), c.result);
            EXPECT_TRUE(p == c.expected) << p.first << " " << p.contact << " " << p.id;
            const auto sent = General(host, 1);
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].bytes.size(), 26236u);
            EXPECT_EQ(Le32(sent[0].bytes, 0), 26236);
        });
    }
}

// GetRespPerson sends the texts as the last reply left them. MWLQuery put ACC-1 at offset 88, the
// reply replaced it with the count text "5", and that is what the next request carries there.
TEST(GetRespPerson, TheTextsOfThePreviousReplyRideAlong) {
    OnFreshThread([] {
        // No session question in between, whose reply would overwrite the texts.
        HostRun host(kUnasked + "worklist-count 5\n");
        auto appl = Connect(host);
        ASSERT_TRUE(appl);
        std::string acc = "ACC-1", mod = "IO";
        EXPECT_EQ(appl->MWLQuery(nullptr, nullptr, &acc, nullptr, nullptr, nullptr, &mod), 5);
        Person p;
        p.Ask(*appl);
        const auto sent = General(host, 1);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(FieldText(sent[0].bytes, 88, 256), "5");    // the worklist's reply
        EXPECT_EQ(FieldText(sent[0].bytes, 344, 256), "IO");  // the worklist's key, echoed back
    });
}

// ---- failed waits ----------------------------------------------------------

TEST(GeneralCommands, FailedWaitsLeaveEveryArgument) {
    struct Case {
        const char* what;
        std::string behaviour;
        int32_t query, person;
    };
    // A reply of another code gives 0 in these two commands, where ShowObject gives -7. A result
    // of 0 from MWLQuery can therefore also mean a failed wait.
    const Case cases[] = {
        {"no reply", "silent", kTimedOut, kTimedOut},
        {"a reply of another code", "wrong 1019", 0, 0},
        {"the host ends", "end", kNoHostWindow, kNoHostWindow},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // 0 runs the worklist query and 1 the responsible person. Each needs a host of its own,
        // because the scripted one may end during the first command.
        for (int which = 0; which < 2; ++which) {
            OnFreshThread([&] {
                HostRun host(kUnasked + "on 1500 " + c.behaviour + "\n");
                auto appl = Connect(host);
                ASSERT_TRUE(appl);
                Person p;
                const Person before = p;
                EXPECT_EQ(which == 0 ? appl->MWLQuery() : p.Ask(*appl), which == 0 ? c.query : c.person);
                EXPECT_TRUE(p == before);
            });
        }
    }
}

TEST(GeneralCommands, WithoutAHostOrALoggedInUserNothingIsSent) {
    OnFreshThread([] {
        link_test::LongSearch search;
        auto appl = com::CreateObjectAs<Appl>("BXLink.Appl");
        soObjectTypes type = otSeries;
        int32_t key = 1;
        EXPECT_EQ(appl->ShowObject(type, key), kNoHostWindow);
        EXPECT_EQ(appl->MWLQuery(), kNoHostWindow);
        Person p;
        EXPECT_EQ(p.Ask(*appl), kNoHostWindow);
        EXPECT_TRUE(p == Person{});
    });
    OnFreshThread([] {
        // The scripted object and count would answer 1 and 4, so kNotLoggedIn shows that the
        // commands stopped before asking the host for them.
        HostRun host("session logged-in 0\nworklist-count 4\nobject 1 1\n");
        auto appl = Connect(host);
        ASSERT_TRUE(appl);
        soObjectTypes type = otSeries;
        int32_t key = 1;
        EXPECT_EQ(appl->ShowObject(type, key), kNotLoggedIn);
        EXPECT_EQ(appl->MWLQuery(), kNotLoggedIn);
        Person p;
        EXPECT_EQ(p.Ask(*appl), kNotLoggedIn);
        // The log-in question is a general request as well, so the check goes by function number
        // instead of expecting an empty journal.
        for (long f : {0L, 1L, 2L}) EXPECT_TRUE(General(host, f).empty()) << f;
    });
}

}  // namespace
