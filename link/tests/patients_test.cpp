// The patient commands against the stand-in host: each request's bytes at
// their offsets, each reply read back, the host opening a patient while the
// link waits for it, short and wrong replies, and the stub answers.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "link/Appl.h"
#include "link/tests/support/link_host_run.h"
#include "platform/com/classes.h"

namespace {

using namespace BXLink;
using link_test::Connect;
using link_test::FieldText;
using link_test::HostRun;
using link_test::Le32;
using link_test::OnFreshThread;
using link_test::RequestsOf;

// A host too old to be asked who is logged in: its users count as logged in.
constexpr const char* kLoggedIn = "version 3 1 1000\n";
// A host that is asked, and answers that nobody is logged in.
constexpr const char* kNobody = "version 3 1 1199\nsession logged-in 0\n";

// Checks the half-open range from "from" up to "to". Bytes beyond the end of the buffer are not
// looked at, so the callers assert the size of the request first.
bool AllZero(const std::vector<uint8_t>& b, size_t from, size_t to) {
    for (size_t i = from; i < to && i < b.size(); ++i)
        if (b[i] != 0) return false;
    return true;
}

// The eleven arguments of GetCurrentPatient, filled with values no host sends.
struct Current {
    // The order is that of the call: ID, first name, last name, birthdate, sex, address, two
    // telephone numbers, mobile, email, comments. The add and change commands use another order.
    std::array<std::string, 11> v = {"id?", "f?", "l?", "b?", "s?", "a?", "t1?", "t2?", "m?", "e?", "c?"};
    int32_t Ask(Appl& a) { return a.GetCurrentPatient(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10]); }
};

// Makes the patient known to the host but not current; a case adds "current P-17" for that. A
// value runs to the end of its line, spaces included.
const std::string kAnna =
    "patient P-17 first Anna Lena\npatient P-17 last Berg\npatient P-17 birthdate 1970-05-01\n"
    "patient P-17 sex F\npatient P-17 address Storgatan 1, Lund\npatient P-17 tel1 046-11\n"
    "patient P-17 tel2 046-22\npatient P-17 mobile 070-33\npatient P-17 email anna@example.org\n"
    "patient P-17 comments Allergic to latex\n";

TEST(Patients, TheCurrentPatientIsReadBackFieldByField) {
    const std::string longName(300, 'n');
    struct Case {
        const char* what;
        std::string script;
        int32_t result;
        std::array<std::string, 11> expected;  // empty: the arguments stay as they were
    };
    const std::array<std::string, 11> anna = {"P-17",   "Anna Lena", "Berg",   "1970-05-01",       "F",
                                              "Storgatan 1, Lund", "046-11", "046-22", "070-33",
                                              "anna@example.org", "Allergic to latex"};
    // The 300 letters overfill a 256-byte field, leaving no room for a NUL, so the read has to
    // stop at the field's end by itself. In the short case 80 bytes arrive: with the first name at
    // 68, the nine characters of "Anna Lena" end at 77 and survive, while the later fields read as
    // empty. With no current patient or a failed wait, the arguments keep their values.
    const Case cases[] = {
        {"every field at its place", kAnna + "current P-17\n", 1, anna},
        {"no current patient", kAnna, 0, {}},
        {"a full field without NUL is read whole",
         "patient P-9 first " + longName + "\ncurrent P-9\n", 1,
         {"P-9", longName.substr(0, 256), "", "", "", "", "", "", "", "", ""}},
        {"a short reply leaves the missing fields empty", kAnna + "current P-17\non 1016 short 80\n", 1,
         {"P-17", "Anna Lena", "", "", "", "", "", "", "", "", ""}},
        {"no answer", kAnna + "current P-17\non 1016 silent\n", -6, {}},
        {"a reply of another code", kAnna + "current P-17\non 1016 wrong 1003\n", -7, {}},
        {"the host ends", kAnna + "current P-17\non 1016 end\n", -4, {}},
    };
    for (const auto& c : cases) {
        OnFreshThread([&] {
            SCOPED_TRACE(c.what);
            HostRun host(c.script);
            auto appl = Connect(host);
            ASSERT_TRUE(appl);
            Current cur;
            const Current before = cur;
            EXPECT_EQ(cur.Ask(*appl), c.result);
            // An empty expected ID stands for "nothing written", which works because the
            // successful cases here all have an ID.
            EXPECT_EQ(cur.v, c.expected[0].empty() ? before.v : c.expected);
            const auto sent = RequestsOf(host.Journal(), 1016);
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].Number(1), 2244);
            ASSERT_EQ(sent[0].bytes.size(), 2244u);
            EXPECT_EQ(Le32(sent[0].bytes, 0), 2244);
            // Behind the size the request is blank. The preset arguments are not sent, and what a
            // short reply does not cover therefore reads as empty.
            EXPECT_TRUE(AllZero(sent[0].bytes, 4, 2244));
        });
    }
}

TEST(Patients, FindPatientAsksForTheIDAndTakesTheNames) {
    struct Case {
        const char* what;
        std::string script, id;
        int32_t result;
        std::string first, last;
        bool sent;
    };
    // The names are written only when the patient was found. The message has 584 bytes: the size,
    // an ID of 64, two texts of 256, which makes 580, and the found flag in the last four. A reply
    // cut at 580 therefore lacks just the flag and counts as not found, even though the names
    // arrived.
    const Case cases[] = {
        {"a known patient", kAnna, "P-17", 1, "Anna Lena", "Berg", true},
        {"an unknown patient: the names stay", kAnna, "P-99", 0, "f?", "l?", true},
        {"an empty ID is not sent", kAnna, "", -5, "f?", "l?", false},
        {"nobody logged in", kNobody + kAnna, "P-17", -12, "f?", "l?", false},
        {"no answer", kAnna + "on 1003 silent\n", "P-17", -6, "f?", "l?", true},
        {"a reply of another code", kAnna + "on 1003 wrong 1016\n", "P-17", -7, "f?", "l?", true},
        {"the host window closes", kAnna + "on 1003 close\n", "P-17", -4, "f?", "l?", true},
        {"a reply without the found flag", kAnna + "on 1003 short 580\n", "P-17", 0, "f?", "l?", true},
    };
    for (const auto& c : cases) {
        OnFreshThread([&] {
            SCOPED_TRACE(c.what);
            // The case with nobody logged in brings a version line of its own behind this one. The
            // later line takes effect, since the result there is -12 and nothing is sent.
            HostRun host(std::string(kLoggedIn) + c.script);
            auto appl = Connect(host);
            ASSERT_TRUE(appl);
            std::string id = c.id, first = "f?", last = "l?";
            EXPECT_EQ(appl->FindPatient(id, first, last), c.result);
            EXPECT_EQ(id, c.id);
            EXPECT_EQ(first, c.first);
            EXPECT_EQ(last, c.last);
            const auto sent = RequestsOf(host.Journal(), 1003);
            ASSERT_EQ(sent.size(), c.sent ? 1u : 0u);
            if (!c.sent) return;
            const auto& b = sent[0].bytes;
            ASSERT_EQ(b.size(), 584u);
            EXPECT_EQ(Le32(b, 0), 584);
            EXPECT_EQ(FieldText(b, 4, 64), c.id);
            // Zeros directly behind the ID show that the old contents of the name arguments are
            // not sent.
            EXPECT_TRUE(AllZero(b, 4 + c.id.size(), 584));
        });
    }
}

// ShowPatientEx sends the show command, code 1004, once and then asks for the current patient,
// code 1016, until that ID is the wanted one or the wait is over. The number of 1016 requests
// therefore tells whether it returned at the first look or went on waiting.
TEST(Patients, ShowPatientWaitsUntilTheHostShowsIt) {
    struct Case {
        const char* what;
        std::string script, id;
        int32_t options;
        int32_t result;
        size_t polls;  // the host's current patient asked for; 0: more than once
    };
    // Starting from current patient P-1 makes the first look fail, so the delayed case has to ask
    // again before it gives 1. An empty ID is sent here, unlike in FindPatient, and equals the
    // answer of a host without a current patient, so it succeeds at the first look. Options 7
    // travels unchanged as the text "7".
    const Case cases[] = {
        {"shown at once", kAnna, "P-17", 0, 1, 1},
        {"the host opens it while the link waits", kAnna + "current P-1\nshow after 3000\n", "P-17", 1, 1, 0},
        {"never shown: nothing after the wait", kAnna + "current P-1\nshow never\n", "P-17", 2, 0, 0},
        {"an empty ID and no current patient", kAnna + "show never\n", "", 0, 1, 1},
        {"options other than 0 to 2 count as 2", kAnna, "P-17", 7, 1, 1},
    };
    for (const auto& c : cases) {
        OnFreshThread([&] {
            SCOPED_TRACE(c.what);
            HostRun host(std::string(kLoggedIn) + c.script);
            auto appl = Connect(host);
            ASSERT_TRUE(appl);
            std::string id = c.id;
            int32_t options = c.options;
            EXPECT_EQ(appl->ShowPatientEx(id, options), c.result);
            const auto shows = RequestsOf(host.Journal(), 1004);
            ASSERT_EQ(shows.size(), 1u);
            const size_t polls = RequestsOf(host.Journal(), 1016).size();
            // How often the link asks during a wait depends on timing, so a waiting case has a
            // lower bound and no exact number.
            if (c.polls) EXPECT_EQ(polls, c.polls);
            else EXPECT_GE(polls, 2u);
            const auto& b = shows[0].bytes;
            ASSERT_EQ(b.size(), 584u);
            EXPECT_EQ(Le32(b, 0), 584);
            EXPECT_EQ(FieldText(b, 4, 64), c.id);
            EXPECT_EQ(FieldText(b, 68, 256), std::to_string(c.options));
            EXPECT_TRUE(AllZero(b, 324, 584));
        });
    }
}

// The result would be 1 with other options too, so the options text in the request is what proves
// the zero.
TEST(Patients, ShowPatientIsShowPatientExWithOptionsZero) {
    OnFreshThread([] {
        HostRun host(std::string(kLoggedIn) + kAnna);
        auto appl = Connect(host);
        ASSERT_TRUE(appl);
        std::string id = "P-17";
        EXPECT_EQ(appl->ShowPatient(id), 1);
        const auto shows = RequestsOf(host.Journal(), 1004);
        ASSERT_EQ(shows.size(), 1u);
        EXPECT_EQ(FieldText(shows[0].bytes, 68, 256), "0");
        // The host's current patient is now the one shown.
        Current cur;
        EXPECT_EQ(cur.Ask(*appl), 1);
        EXPECT_EQ(cur.v[1], "Anna Lena");
    });
}

// The argument values of an add or change, each distinct.
struct PatientValues {
    // Distinct values make a swapped field visible. The ID is shorter than ten characters on
    // purpose, because a ten-character one would trade places with "other".
    std::string id = "P-40", first = "Eva", last = "Ek", sex = "F", address = "Lilla torget 2", tel1 = "040-1",
                tel2 = "040-2", mobile = "070-9", email = "eva@example.org", birthdate = "1981-02-03",
                comments = "Prefers mornings", other = "X-5";
};

// The four commands differ in their parameter lists, so each case wraps its call in a function and
// names the code and size it expects.
struct SendCase {
    const char* what;
    std::function<int32_t(Appl&, PatientValues&)> call;
    long code;
    size_t size;
};

// The order in the message is not that of the arguments: the address follows the last name, and
// the sex comes after the second telephone number. Both forms share the first 2244 bytes. The full
// form adds the other ID with 256 bytes at 2244 and a field of 1024 at 2500, which gives 3524.
TEST(Patients, AddAndChangeSendEveryFieldAtItsOffset) {
    const SendCase cases[] = {
        {"add, full form",
         [](Appl& a, PatientValues& v) {
             return a.AddPatientEx(v.id, v.first, v.last, v.sex, v.address, v.tel1, v.tel2, v.mobile, v.email,
                                   v.birthdate, v.comments, v.other);
         },
         1007, 3524},
        {"change, full form",
         [](Appl& a, PatientValues& v) {
             return a.ChangePatientEx(v.id, v.first, v.last, v.sex, v.address, v.tel1, v.tel2, v.mobile, v.email,
                                      v.birthdate, v.comments, &v.other);
         },
         1008, 3524},
        {"add, short form",
         [](Appl& a, PatientValues& v) {
             return a.AddPatient(v.id, v.first, v.last, v.sex, v.address, v.tel1, v.tel2, v.mobile, v.email,
                                 v.birthdate, v.comments);
         },
         1005, 2244},
        {"change, short form",
         [](Appl& a, PatientValues& v) {
             return a.ChangePatient(v.id, v.first, v.last, v.sex, v.address, v.tel1, v.tel2, v.mobile, v.email,
                                    v.birthdate, v.comments);
         },
         1006, 2244},
    };
    for (const auto& c : cases) {
        OnFreshThread([&] {
            SCOPED_TRACE(c.what);
            HostRun host(kLoggedIn);
            auto appl = Connect(host);
            ASSERT_TRUE(appl);
            PatientValues v;
            EXPECT_EQ(c.call(*appl, v), 1);
            const auto sent = RequestsOf(host.Journal(), c.code);
            ASSERT_EQ(sent.size(), 1u);
            const auto& b = sent[0].bytes;
            ASSERT_EQ(b.size(), c.size);
            EXPECT_EQ(Le32(b, 0), static_cast<int32_t>(c.size));
            const std::pair<size_t, std::string> fields[] = {
                {4, v.id},       {68, v.first},    {324, v.last},  {580, v.address},  {836, v.tel1},
                {1092, v.tel2},  {1348, v.sex},    {1412, v.email}, {1668, v.mobile}, {1924, v.birthdate},
                {1988, v.comments}};
            // 64 bytes is the width of the narrowest fields, so one length serves the whole table.
            // The values used here are shorter and are compared in full.
            for (const auto& [offset, text] : fields) EXPECT_EQ(FieldText(b, offset, 64), text.substr(0, 64)) << offset;
            if (c.size == 3524) {
                EXPECT_EQ(FieldText(b, 2244, 256), "X-5");
                EXPECT_TRUE(AllZero(b, 2500, 3524));  // the extra field goes empty
            }
            // The host now knows the patient the link added or changed.
            std::string id = "P-40", first, last;
            // The names start empty, so they can only come from the host. It was started without
            // patients, which means that a change command also leaves a patient it did not know
            // before.
            EXPECT_EQ(appl->FindPatient(id, first, last), 1);
            EXPECT_EQ(first + " " + last, "Eva Ek");
        });
    }
}

// The ID "ABCDEFGHIJ" has ten characters, so it moves to the other ID, and "x1" takes its place in
// capitals as "X1". The swap shows in the caller's variables as well as in the request. In the
// short form nothing comes back in exchange, and the emptied ID is refused with -5 before anything
// is sent.
TEST(Patients, ATenCharacterIDTradesPlacesWithTheOtherID) {
    OnFreshThread([] {
        HostRun host(kLoggedIn);
        auto appl = Connect(host);
        ASSERT_TRUE(appl);
        PatientValues v;
        v.id = "ABCDEFGHIJ";
        v.other = "x1";
        EXPECT_EQ(appl->AddPatientEx(v.id, v.first, v.last, v.sex, v.address, v.tel1, v.tel2, v.mobile, v.email,
                                     v.birthdate, v.comments, v.other),
                  1);
        EXPECT_EQ(v.id, "X1");
        EXPECT_EQ(v.other, "ABCDEFGHIJ");
        const auto sent = RequestsOf(host.Journal(), 1007);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(FieldText(sent[0].bytes, 4, 64), "X1");
        EXPECT_EQ(FieldText(sent[0].bytes, 2244, 256), "ABCDEFGHIJ");

        // The short form has no other ID to trade with: the ID goes empty.
        PatientValues s;
        s.id = "ABCDEFGHIJ";
        EXPECT_EQ(appl->AddPatient(s.id, s.first, s.last, s.sex, s.address, s.tel1, s.tel2, s.mobile, s.email,
                                   s.birthdate, s.comments),
                  -5);
        EXPECT_EQ(s.id, "");
        EXPECT_TRUE(RequestsOf(host.Journal(), 1005).empty());
    });
}

// With the window handle cleared, AddPatient must find the host again before it sends. Doing so
// must not turn the short form, code 1005 with 2244 bytes, into the full one, code 1007. A try may
// fail to find the host, hence the loop; the single request in the journal shows that failed tries
// sent nothing.
TEST(Patients, TheShortFormHoldsWhenTheHostHadToBeFoundAgain) {
    OnFreshThread([] {
        HostRun host(kLoggedIn);
        auto appl = Connect(host);
        ASSERT_TRUE(appl);
        link_test::LongSearch search;
        int32_t result = 0;
        for (int i = 0; i < 10 && result != 1; ++i) {
            ThreadState().HostWnd = 0;  // as after another object of the thread ended
            // Built anew for each try, because the call may change its arguments.
            PatientValues v;
            result = appl->AddPatient(v.id, v.first, v.last, v.sex, v.address, v.tel1, v.tel2, v.mobile, v.email,
                                      v.birthdate, v.comments);
        }
        ASSERT_EQ(result, 1);
        const auto sent = RequestsOf(host.Journal(), 1005);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].Number(1), 2244);
        EXPECT_TRUE(RequestsOf(host.Journal(), 1007).empty());
        // The next extended call has the full form again.
        PatientValues v;
        EXPECT_EQ(appl->AddPatientEx(v.id, v.first, v.last, v.sex, v.address, v.tel1, v.tel2, v.mobile, v.email,
                                     v.birthdate, v.comments, v.other),
                  1);
        EXPECT_EQ(RequestsOf(host.Journal(), 1007).size(), 1u);
    });
}

TEST(Patients, NobodyLoggedInStopsTheCommandsThatAsk) {
    OnFreshThread([] {
        // P-17 is made current so that GetCurrentPatient has something to return: its 1 shows that
        // this command works without a log-in, while the others stop before sending.
        HostRun host(kNobody + kAnna + "current P-17\n");
        auto appl = Connect(host);
        ASSERT_TRUE(appl);
        // The current patient is no question of a log-in.
        Current cur;
        EXPECT_EQ(cur.Ask(*appl), 1);
        PatientValues v;
        int32_t options = 0;
        EXPECT_EQ(appl->ShowPatientEx(v.id, options), kNotLoggedIn);
        EXPECT_EQ(appl->AddPatientEx(v.id, v.first, v.last, v.sex, v.address, v.tel1, v.tel2, v.mobile, v.email,
                                     v.birthdate, v.comments, v.other),
                  kNotLoggedIn);
        EXPECT_EQ(appl->ChangePatientEx(v.id, v.first, v.last, v.sex, v.address, v.tel1, v.tel2, v.mobile, v.email,
                                        v.birthdate, v.comments),
                  kNotLoggedIn);
        for (long code : {1004L, 1005L, 1006L, 1007L, 1008L}) EXPECT_TRUE(RequestsOf(host.Journal(), code).empty()) << code;
    });
}

// InitApplication succeeds without a running host and switches the thread to stub mode.
// GetCurrentPatient then gives 1 with "-" as ID and a blank for each name, and leaves the other
// eight arguments alone. Commands that need a real host answer kNoHostWindow.
TEST(Patients, StubModeAnswersWithoutAHost) {
    OnFreshThread([] {
        link_test::SetHostPath("");
        setenv("TEMP", "C:\\Temp\\Stub", 1);
        auto appl = com::CreateObjectAs<Appl>("BXLink.Appl");
        std::string name, version;
        ASSERT_EQ(appl->InitApplication(name, version), 1);
        ASSERT_TRUE(ThreadState().StubMode);

        Current cur;
        EXPECT_EQ(cur.Ask(*appl), 1);
        const std::array<std::string, 11> stub = {"-", " ", " ", "b?", "s?", "a?", "t1?", "t2?", "m?", "e?", "c?"};
        EXPECT_EQ(cur.v, stub);
        EXPECT_EQ(appl->GetCurrentPatientFolder(), "C:\\Temp\\Stub");
        // TEMP is read at each call and not kept from InitApplication, so removing it changes the
        // next answer to an empty folder.
        unsetenv("TEMP");
        EXPECT_EQ(appl->GetCurrentPatientFolder(), "");

        PatientValues v;
        int32_t options = 1;
        EXPECT_EQ(appl->FindPatient(v.id, v.first, v.last), kNoHostWindow);
        EXPECT_EQ(appl->ShowPatientEx(v.id, options), kNoHostWindow);
        EXPECT_EQ(appl->AddPatientEx(v.id, v.first, v.last, v.sex, v.address, v.tel1, v.tel2, v.mobile, v.email,
                                     v.birthdate, v.comments, v.other),
                  kNoHostWindow);
        EXPECT_EQ(appl->ChangePatient(v.id, v.first, v.last, v.sex, v.address, v.tel1, v.tel2, v.mobile, v.email,
                                      v.birthdate, v.comments),
                  kNoHostWindow);
        EXPECT_EQ(v.first, "Eva");
    });
}

}  // namespace
