// The session question against the stand-in host: what a host of each age and
// each scripted session gives the caller, the request it gets, numbers that do
// not fit, the waits that fail, and the log-in check the commands make.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/Appl.h"
#include "link/tests/support/link_host_run.h"
#include "platform/com/classes.h"
#include "platform/com/error.h"

namespace {

using namespace BXLink;
using link_test::Connect;
using link_test::HostRun;
using link_test::OnFreshThread;

// Every argument of the call, filled with values the host never sends.
struct Session {
    int32_t userID = -77;
    std::string prefix = "p?", first = "f?", last = "l?", login = "n?", group = "g?", workstation = "w?";
    bool loggedIn = false;
    int16_t method = -77, rights = -77;
    // This text travels both ways: it goes out in the request and is overwritten by what the host
    // returns.
    std::string extra = "extra text";

    int32_t Ask(Appl& appl) {
        return appl.GetSessionInfo(&userID, &prefix, &first, &last, &login, &group, &workstation, &loggedIn,
                                   &method, &rights, &extra);
    }
    // Memberwise equality lets one comparison with a copy taken before the call show that no
    // argument was touched.
    bool operator==(const Session&) const = default;
};

// Picks the requests with code 1500, the ones that carry the session question, so that other
// requests in the journal do not disturb the counts.
std::vector<link_test::Entry> GeneralRequests(const HostRun& host) {
    std::vector<link_test::Entry> out;
    for (const auto& e : link_test::EntriesOf(host.Journal(), "request"))
        if (e.Number(0) == 1500) out.push_back(e);
    return out;
}

struct AnswerCase {
    const char* what;
    std::string script;
    int32_t result;
    Session expected;  // from a Session{} asked
};

TEST(SessionInfo, TheHostsSessionReachesEveryArgument) {
    Session a;
    a.userID = 42, a.prefix = "Dr", a.first = "Anna Lena", a.last = "Berg", a.login = "aberg", a.group = "Xray",
    a.workstation = "OP-2", a.loggedIn = true, a.method = 2, a.rights = 7;
    // The second script names no user id and no texts. The expected 0 and empty strings show that
    // absent values overwrite the caller's arguments rather than leave "p?" or -77 standing.
    // Rounding goes down, not towards zero: -1.5 becomes -2, as 7.9 becomes 7.
    Session out = a;
    out.loggedIn = false, out.rights = -2, out.method = -32768, out.userID = 0;
    out.prefix = out.first = out.last = out.login = out.group = out.workstation = "";
    const std::vector<AnswerCase> cases = {
        {"every field; l3 other than 1 is logged in; rights rounded down",
         "session result 4\nsession user-id 42\nsession prefix Dr\nsession first Anna Lena\nsession last Berg\n"
         "session login aberg\nsession group Xray\nsession workstation OP-2\nsession logged-in 5\n"
         "session method 2\nsession rights 7.9\n",
         4, a},
        {"nobody logged in; negative rights rounded down; the 16-bit limits",
         "session result 1\nsession logged-in 0\nsession rights -1.5\nsession method -32768\n", 1, out},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OnFreshThread([&] {
            HostRun host(c.script);
            auto appl = Connect(host);
            // Inside the lambda a failed ASSERT leaves just the lambda; the host's destructor
            // still ends its process and the loop goes on.
            ASSERT_TRUE(appl);
            Session s;
            EXPECT_EQ(s.Ask(*appl), c.result);
            EXPECT_TRUE(s == c.expected);
            // The comparison above tells merely that something differs; these repeat single fields
            // so that a failure prints their values.
            EXPECT_EQ(s.first, c.expected.first);
            EXPECT_EQ(s.rights, c.expected.rights);
            EXPECT_EQ(s.extra, "extra text");  // sent, and back from the host

            const auto requests = GeneralRequests(host);
            // Asking twice would be a failure too, and the check must stop here on an empty list
            // because the next line takes the first element.
            ASSERT_EQ(requests.size(), 1u);
            const auto& b = requests[0].bytes;
            ASSERT_EQ(b.size(), 26236u);
            // The record opens with its own size, then the function number, 3 for the session
            // question. The caller's text lies at 2136 in a field of 1024 bytes.
            EXPECT_EQ(link_test::Le32(b, 0), 26236);
            EXPECT_EQ(link_test::Le32(b, 4), 3);
            EXPECT_EQ(link_test::FieldText(b, 2136, 1024), "extra text");
        });
    }
}

TEST(SessionInfo, AnOlderHostIsNotAskedAndCountsAsLoggedIn) {
    // The question needs 3.1.1199 or newer. 3.1.1198 misses by one revision, and 2.9.9999 shows
    // that a large minor number or revision does not make up for a smaller major one.
    const std::vector<std::pair<std::string, bool>> cases = {{"3 1 1198", false}, {"3 1 1199", true},
                                                             {"2 9 9999", false}, {"4 0 0", true}};
    for (const auto& [version, asked] : cases) {
        SCOPED_TRACE(version);
        // The init-captures give the lambda names of its own for the structured bindings. Holding
        // the version by reference is sound because OnFreshThread joins before the loop moves on.
        OnFreshThread([&, &version = version, asked = asked] {
            // The script says nobody is logged in and gives result 9, so the 1 and the true
            // expected from an older host cannot have come from its reply.
            HostRun host("version " + version + "\nsession logged-in 0\nsession result 9\n");
            auto appl = Connect(host);
            ASSERT_TRUE(appl);
            Session s;
            const Session before = s;
            const int32_t r = s.Ask(*appl);
            EXPECT_EQ(GeneralRequests(host).size(), asked ? 1u : 0u);
            if (asked) {
                EXPECT_EQ(r, 9);
                EXPECT_FALSE(s.loggedIn);
            } else {
                Session expected = before;
                expected.loggedIn = true;
                EXPECT_EQ(r, 1);
                EXPECT_TRUE(s == expected);
            }
        });
    }
}

TEST(SessionInfo, NumbersBeyond16BitsRaiseAndLeaveEveryArgument) {
    // A 16-bit number ends at 32767 and -32768: the first two scripts miss that by one, and 1e300
    // is beyond every integer type, so the range has to be checked before the conversion.
    const std::vector<std::string> scripts = {"session rights 32768\n", "session rights -32769\n",
                                              "session method 70000\n", "session method -40000\n",
                                              "session rights 1e300\n"};
    for (const auto& script : scripts) {
        SCOPED_TRACE(script);
        OnFreshThread([&] {
            // The user id and first name are valid here. If arguments were filled one by one
            // before the range check, 5 or "Eva" would show up in the comparison below.
            HostRun host(script + "session logged-in 1\nsession user-id 5\nsession first Eva\n");
            auto appl = Connect(host);
            ASSERT_TRUE(appl);
            Session s;
            const Session before = s;
            try {
                s.Ask(*appl);
                ADD_FAILURE() << "no error";
            } catch (const com::Error& e) {
                EXPECT_EQ(e.Number, -100);
                EXPECT_EQ(e.Source, "BXLink.Appl.GetSessionInfo");
                // Finding the text at position 0 makes this a prefix test: the original number 6
                // must be there, the wording after the line break is left open.
                EXPECT_EQ(e.Description.rfind("BXLink.Appl.GetSessionInfo error 6\r\n", 0), 0u) << e.Description;
            }
            EXPECT_TRUE(s == before);
        });
    }
}

struct FailCase {
    const char* what;
    std::string behaviour;
    int32_t result;
};

TEST(SessionInfo, AFailedWaitLeavesTheArgumentsAndCountsNobodyLoggedIn) {
    // Since the arguments stay as they were, the result is what tells these failures apart: -7, 0
    // and -4. The script offers a logged-in user 5, who must not reach the caller.
    const std::vector<FailCase> cases = {
        {"no reply", "on 1500 silent\n", -7},
        {"a reply of another code", "on 1500 wrong 1019\n", 0},
        {"the host ends", "on 1500 end\n", -4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OnFreshThread([&] {
            HostRun host(c.behaviour + "session logged-in 1\nsession user-id 5\n");
            auto appl = Connect(host);
            ASSERT_TRUE(appl);
            Session s;
            const Session before = s;
            EXPECT_EQ(s.Ask(*appl), c.result);
            EXPECT_TRUE(s == before);
        });
    }
}

TEST(SessionInfo, TheLogInCheckFollowsTheHostsSession) {
    // Any doubt counts as not logged in: a host that stays silent, or rights of 99999, for which
    // GetSessionInfo raises an error that the check turns into its result. Host 3.1.1000 passes
    // despite its 0 because it is too old to be asked.
    const std::vector<std::pair<std::string, int32_t>> cases = {
        {"session logged-in 1\n", 0},
        {"session logged-in -1\n", 0},
        {"session logged-in 0\n", kNotLoggedIn},
        {"session logged-in 1\non 1500 silent\n", kNotLoggedIn},
        {"session logged-in 1\nsession rights 99999\n", kNotLoggedIn},
        {"version 3 1 1000\nsession logged-in 0\n", 0},
    };
    for (const auto& [script, result] : cases) {
        SCOPED_TRACE(script);
        OnFreshThread([&, &script = script, result = result] {
            HostRun host(script);
            auto appl = Connect(host);
            ASSERT_TRUE(appl);
            EXPECT_EQ(appl->HostCheck(kAllHostChecks), result);
            // Without the log-in step nothing is asked.
            const size_t asked = GeneralRequests(host).size();
            // Clearing the one bit keeps the other checks running, and the unchanged request count
            // proves that the question was skipped, not just its answer ignored.
            EXPECT_EQ(appl->HostCheck(kAllHostChecks & ~hcLoggedIn), 0);
            EXPECT_EQ(GeneralRequests(host).size(), asked);
        });
    }
}

TEST(SessionInfo, WithoutAHostTheAnswerIsNoHostWindow) {
    OnFreshThread([] {
        // Has to live through the calls below, as it keeps a search for the host from starting a
        // program.
        link_test::LongSearch search;
        auto appl = com::CreateObjectAs<Appl>("BXLink.Appl");
        Session s;
        const Session before = s;
        EXPECT_EQ(s.Ask(*appl), kNoHostWindow);
        EXPECT_TRUE(s == before);
        // Every argument may be left out; the result alone is then the answer.
        EXPECT_EQ(appl->GetSessionInfo(), kNoHostWindow);
    });
}

}  // namespace
