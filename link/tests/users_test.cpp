// The user commands against the stand-in host: the log-in record at its
// offsets for each of the three log-ins, the rights, the host's answer read
// back, the checks, the waits, and a record that keeps no password and
// nothing of an earlier request.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "link/Appl.h"
#include "link/tests/support/link_host_run.h"
#include "platform/com/classes.h"
#include "platform/com/error.h"

namespace {

using namespace BXLink;
using link_test::Connect;
using link_test::FieldText;
using link_test::HostRun;
using link_test::Le32;
using link_test::OnFreshThread;
using link_test::RequestsOf;

// The words after "user" are the log-in name, password and group, then prefix, first name and last
// name; the second user has "-" in the prefix place. The text ends with a newline because tests
// append further script lines straight to it.
constexpr const char* kUsers = "user aberg s3cret Xray Dr Anna Berg\nuser olle pw2 Front - Olle Ek\n";

// Reads a signed little-endian 16-bit field, so the bytes FF FF give -1 and not 65535. A flag sent
// as -1 therefore cannot pass for the expected 1. An offset beyond the end reads as 0, so check
// the record's size before trusting a zero.
int Le16(const std::vector<uint8_t>& b, size_t o) {
    return o + 2 <= b.size() ? static_cast<int16_t>(b[o] | (b[o + 1] << 8)) : 0;
}

// The rights fields in the order Admin, Approve, Delete, Edit, PrintPatientInfo,
// ExportDCM, ImportDCM, CaptureAndNonDCMImport, then Extra.
std::vector<int> Rights(const std::vector<uint8_t>& b) {
    std::vector<int> out;
    // The step of two bytes from 1608 to 1622 gives eight fields. The ninth lies apart at 1880,
    // right behind the workstation text, which fills 1624 to 1879.
    for (size_t o = 1608; o <= 1622; o += 2) out.push_back(Le16(b, o));
    out.push_back(Le16(b, 1880));
    return out;
}

// Every argument of a log-in, with values the host does not send.
struct Login {
    // The three name parts start as "p?", "f?" and "l?", so a test can tell a value the host wrote
    // back from one left untouched.
    std::string name = "aberg", password = "s3cret", admin = "root", adminPassword = "t0p", prefix = "p?",
                first = "f?", last = "l?", workstation = "OP-2", group = "Xray";
    // This method travels as 2 in the field at 1604, the value ExpectTexts looks for.
    ChangeRightsOptions method = UseSpecifiedRights;
    // True is -1 here and must arrive as 1. The mix of set and clear flags makes swapped fields
    // show up in the comparison.
    int16_t approve = -1, edit = 0, remove = -1, print = 0, exportDcm = -1, importDcm = 0, capture = -1, admin_ = 0;
    int32_t bits = 0;

    // Passes pointers to the members, so the host's answer lands in this struct. The argument
    // order is not the record's: edit comes before remove here but after it in the record, and
    // admin_ is near the end here but first there.
    int32_t Plain(Appl& a) {
        return a.UserLogin(name, password, &admin, &adminPassword, &prefix, &first, &last, &method, &approve, &edit,
                           &remove, &print, &exportDcm, &importDcm, &capture, &admin_, &workstation);
    }
    // Carries the rights as one bit mask in place of the separate flags.
    int32_t Ex(Appl& a) {
        return a.UserLoginEx(name, password, &admin, &adminPassword, &prefix, &first, &last, &method, &bits,
                             &workstation);
    }
    // Takes a group by name and has no rights arguments, so the rights fields of its record are
    // expected to be zero.
    int32_t Group(Appl& a) {
        return a.UserGroupLogin(name, password, group, &admin, &adminPassword, &prefix, &first, &last, &method,
                                &workstation);
    }
};

void ExpectTexts(const std::vector<uint8_t>& b, const Login& l) {
    // The record starts with its own length. The last field, the group, starts at 1888 and is 256
    // bytes wide, which ends at 2144.
    EXPECT_EQ(Le32(b, 0), 2144);
    EXPECT_EQ(FieldText(b, 4, 256), l.name);
    EXPECT_EQ(FieldText(b, 260, 256), l.password);
    EXPECT_EQ(FieldText(b, 516, 256), l.admin);
    EXPECT_EQ(FieldText(b, 772, 256), l.adminPassword);
    // The name parts are compared with literals because the log-in has already overwritten the
    // struct's copies with the host's answer.
    EXPECT_EQ(FieldText(b, 1028, 64), "p?");
    EXPECT_EQ(FieldText(b, 1092, 256), "f?");
    EXPECT_EQ(FieldText(b, 1348, 256), "l?");
    EXPECT_EQ(Le32(b, 1604), 2);
    EXPECT_EQ(FieldText(b, 1624, 256), l.workstation);
}

TEST(Users, EachLogInSendsItsFieldsAtTheirOffsets) {
    struct Case {
        const char* what;
        std::function<int32_t(Appl&, Login&)> call;
        long code;
        std::vector<int> rights;
        int32_t lRights;
        std::string group;
    };
    // The flag row sends approve, remove, exportDcm and capture as -1, which gives 1 at positions
    // 2, 3, 6 and 8 of the list. In the mask rows 9 is 1 + 8, so bit 0 sets edit and bit 3 sets
    // admin, while -1 has all bits set and turns on all nine rights. The mask itself also travels
    // unchanged at 1884, and stays 0 for the log-ins without one.
    const Case cases[] = {
        {"flags as their absolute values",
         [](Appl& a, Login& l) { return l.Plain(a); }, 1019, {0, 1, 1, 0, 0, 1, 0, 1, 0}, 0, ""},
        {"bits 0 and 3: edit and admin",
         [](Appl& a, Login& l) { l.bits = 9; return l.Ex(a); }, 1019, {1, 0, 0, 1, 0, 0, 0, 0, 0}, 9, ""},
        {"bit 8: the ninth right only",
         [](Appl& a, Login& l) { l.bits = 256; return l.Ex(a); }, 1019, {0, 0, 0, 0, 0, 0, 0, 0, 1}, 256, ""},
        {"every bit", [](Appl& a, Login& l) { l.bits = -1; return l.Ex(a); }, 1019, {1, 1, 1, 1, 1, 1, 1, 1, 1}, -1,
         ""},
        {"a group and no rights", [](Appl& a, Login& l) { return l.Group(a); }, 1021, {0, 0, 0, 0, 0, 0, 0, 0, 0}, 0,
         "Xray"},
    };
    for (const auto& c : cases) {
        OnFreshThread([&] {
            // A trace applies only to the thread that sets it, so it stands inside the lambda,
            // next to the checks it labels. A failed ASSERT leaves just this lambda, and the loop
            // goes on to the next case.
            SCOPED_TRACE(c.what);
            HostRun host(kUsers);
            auto appl = Connect(host);
            ASSERT_TRUE(appl);
            Login l;
            EXPECT_EQ(c.call(*appl, l), 1);
            // The host's name parts come back; nothing else is written.
            EXPECT_EQ(l.prefix + "|" + l.first + "|" + l.last, "Dr|Anna|Berg");
            EXPECT_EQ(l.password, "s3cret");
            const auto sent = RequestsOf(host.Journal(), c.code);
            ASSERT_EQ(sent.size(), 1u);
            // The request's number carries the size of the record with it: 2144 here, 0 for a
            // log-out.
            EXPECT_EQ(sent[0].Number(1), 2144);
            const auto& b = sent[0].bytes;
            ASSERT_EQ(b.size(), 2144u);
            ExpectTexts(b, l);
            EXPECT_EQ(Rights(b), c.rights);
            EXPECT_EQ(Le32(b, 1884), c.lRights);
            EXPECT_EQ(FieldText(b, 1888, 256), c.group);
        });
    }
}

TEST(Users, OmittedArgumentsCountAsEmptyAndFalse) {
    OnFreshThread([] {
        HostRun host(kUsers);
        auto appl = Connect(host);
        ASSERT_TRUE(appl);
        std::string name = "olle", password = "pw2";
        int16_t approve = -1;
        // Approve is the ninth argument, so the optional ones before it are passed as null and
        // those after it are left to their defaults.
        EXPECT_EQ(appl->UserLogin(name, password, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &approve), 1);
        const auto sent = RequestsOf(host.Journal(), 1019);
        ASSERT_EQ(sent.size(), 1u);
        const auto& b = sent[0].bytes;
        EXPECT_EQ(Rights(b), (std::vector<int>{0, 1, 0, 0, 0, 0, 0, 0, 0}));
        EXPECT_EQ(Le32(b, 1604), 0);
        // Reads 64 bytes at each offset because the prefix field at 1028 is only that wide; a
        // longer read would run into the first name at 1092.
        for (size_t o : {516u, 772u, 1028u, 1092u, 1348u, 1624u}) EXPECT_EQ(FieldText(b, o, 64), "") << o;
    });
}

TEST(Users, NothingOfAnEarlierRequestRidesAlong) {
    OnFreshThread([] {
        HostRun host(kUsers);
        auto appl = Connect(host);
        ASSERT_TRUE(appl);
        // The order matters: the group log-in fills the group field, the next one sets all rights
        // and both passwords, and the last passes almost nothing, so leftovers of either would
        // show.
        Login group;
        EXPECT_EQ(group.Group(*appl), 1);
        Login ex;
        ex.bits = -1;
        EXPECT_EQ(ex.Ex(*appl), 1);
        std::string name = "olle", password;
        EXPECT_EQ(appl->UserLogin(name, password), -3);  // the host refuses the empty password

        const auto logins = RequestsOf(host.Journal(), 1019);
        // The group log-in went out under 1021, so the list holds the mask log-in first and the
        // nearly empty one second.
        ASSERT_EQ(logins.size(), 2u);
        EXPECT_EQ(FieldText(logins[0].bytes, 1888, 256), "");  // no group after the group log-in
        const auto& last = logins[1].bytes;
        EXPECT_EQ(FieldText(last, 4, 256), "olle");
        EXPECT_EQ(FieldText(last, 260, 256), "");  // not the earlier password
        EXPECT_EQ(FieldText(last, 772, 256), "");
        EXPECT_EQ(Rights(last), std::vector<int>(9, 0));
        EXPECT_EQ(Le32(last, 1884), 0);
    });
}

TEST(Users, ThePasswordsLeaveTheRecordOnceSent) {
    // A reply shorter than the record leaves the rest of the request in it.
    for (const char* behaviour : {"", "on 1019 short 8\n", "on 1019 late 500\n", "on 1019 silent\n"}) {
        OnFreshThread([&] {
            SCOPED_TRACE(behaviour);
            HostRun host(std::string(kUsers) + behaviour);
            auto appl = Connect(host);
            ASSERT_TRUE(appl);
            Login l;
            // The result is not checked, since the behaviours differ in how the wait ends and only
            // the kept record matters here.
            l.Plain(*appl);
            const std::vector<uint8_t>& kept = appl->ReplyRecord(1019);
            ASSERT_EQ(kept.size(), 2144u);
            // Checks the full width byte by byte, so remains of a password behind a leading zero
            // would be found too.
            for (size_t i = 260; i < 516; ++i) ASSERT_EQ(kept[i], 0) << i;
            for (size_t i = 772; i < 1028; ++i) ASSERT_EQ(kept[i], 0) << i;
            // The name is still there, which shows that the zeros above come from clearing the
            // passwords and not from an empty record.
            EXPECT_EQ(FieldText(kept, 4, 256), "aberg");
            // The request itself carried them.
            const auto sent = RequestsOf(host.Journal(), 1019);
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(FieldText(sent[0].bytes, 260, 256), "s3cret");
            EXPECT_EQ(FieldText(sent[0].bytes, 772, 256), "t0p");
        });
    }
}

TEST(Users, TheHostsNumberIsTheResult) {
    struct Case {
        const char* what;
        std::string script;
        std::function<int32_t(Appl&, Login&)> call;
        int32_t result;
        std::string names;  // prefix|first|last afterwards
    };
    // The short reply of 1604 bytes ends just before the field at 1604. The name parts, at 1028 to
    // 1603, are the host's, but the result is read from what the request left there, the method 2.
    // A closing host window gives -4 in a plain log-in, while a group log-in waits on until -7.
    // The values -5 and -6 come from checks made before sending.
    const Case cases[] = {
        {"a wrong password", "", [](Appl& a, Login& l) { l.password = "nope"; return l.Plain(a); }, -3, "p?|f?|l?"},
        {"an unknown user", "", [](Appl& a, Login& l) { l.name = "nobody"; return l.Ex(a); }, 0, "p?|f?|l?"},
        {"a group that is not the user's", "",
         [](Appl& a, Login& l) { l.group = "Front"; return l.Group(a); }, 0, "p?|f?|l?"},
        {"a short reply reads back the request's own result", "on 1019 short 1604\n",
         [](Appl& a, Login& l) { return l.Plain(a); }, 2, "Dr|Anna|Berg"},
        {"a reply of the group code while a log-in waits", "on 1019 wrong 1021\n",
         [](Appl& a, Login& l) { return l.Plain(a); }, 0, "p?|f?|l?"},
        {"no answer", "on 1019 silent\n", [](Appl& a, Login& l) { return l.Ex(a); }, -7, "p?|f?|l?"},
        {"the host window closes", "on 1019 close\n", [](Appl& a, Login& l) { return l.Plain(a); }, -4,
         "p?|f?|l?"},
        {"the host window closes during a group log-in: the wait runs out", "on 1021 close\n",
         [](Appl& a, Login& l) { return l.Group(a); }, -7, "p?|f?|l?"},
        {"a blank log-in name is not sent", "",
         [](Appl& a, Login& l) { l.name = "   "; return l.Plain(a); }, -5, "p?|f?|l?"},
        {"a rights method above 2", "",
         [](Appl& a, Login& l) { l.method = static_cast<ChangeRightsOptions>(3); return l.Ex(a); }, -6, "p?|f?|l?"},
        {"a rights method below 0", "",
         [](Appl& a, Login& l) { l.method = static_cast<ChangeRightsOptions>(-1); return l.Group(a); }, -6,
         "p?|f?|l?"},
    };
    for (const auto& c : cases) {
        OnFreshThread([&] {
            SCOPED_TRACE(c.what);
            HostRun host(kUsers + c.script);
            auto appl = Connect(host);
            ASSERT_TRUE(appl);
            Login l;
            EXPECT_EQ(c.call(*appl, l), c.result);
            EXPECT_EQ(l.prefix + "|" + l.first + "|" + l.last, c.names);
            // Both codes are looked up because a refused case may be a plain, a mask or a group
            // log-in.
            if (c.result == -5 || c.result == -6) {
                EXPECT_TRUE(RequestsOf(host.Journal(), 1019).empty());
                EXPECT_TRUE(RequestsOf(host.Journal(), 1021).empty());
            }
        });
    }
}

TEST(Users, LogOutSendsNoRecordAndTakesTheHostsNumber) {
    struct Case {
        const char* what;
        std::string script;
        int32_t result;
    };
    // The numbers belong to the command: no answer is -5 here but -7 for a log-in, where -5 means
    // a blank name. A reply without data and one of another code both give 0, even though a user
    // was logged in.
    const Case cases[] = {
        {"a user was logged in", "logged-in olle\n", 1},
        {"nobody was logged in", "", 0},
        {"a reply without data", "logged-in olle\non 1020 short 0\n", 0},
        {"no answer", "on 1020 silent\n", -5},
        {"a reply of another code", "logged-in olle\non 1020 wrong 1019\n", 0},
        {"the host ends", "on 1020 end\n", -4},
    };
    for (const auto& c : cases) {
        OnFreshThread([&] {
            SCOPED_TRACE(c.what);
            HostRun host(kUsers + c.script);
            auto appl = Connect(host);
            ASSERT_TRUE(appl);
            EXPECT_EQ(appl->UserLogout(), c.result);
            const auto sent = RequestsOf(host.Journal(), 1020);
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].Number(1), 0);
            EXPECT_TRUE(sent[0].bytes.empty());
            // Nothing of the log-in is kept.
            if (c.result != -4) {
                const std::vector<uint8_t>& kept = appl->ReplyRecord(1020);
                // The offsets are those of the log-in record: 4 is the log-in name and 1092 the
                // first name.
                EXPECT_EQ(FieldText(kept, 4, 256), "");
                EXPECT_EQ(FieldText(kept, 1092, 256), "");
            }
        });
    }
}

TEST(Users, TheHostsSessionFollowsTheLogIn) {
    OnFreshThread([&] {
        HostRun host(kUsers);
        auto appl = Connect(host);
        ASSERT_TRUE(appl);
        Login l;
        // Stops here if the log-in fails, since the session values below would then say nothing.
        ASSERT_EQ(l.Plain(*appl), 1);
        std::string login;
        bool loggedIn = false;
        EXPECT_EQ(appl->GetSessionInfo(nullptr, nullptr, nullptr, nullptr, &login, nullptr, nullptr, &loggedIn), 1);
        EXPECT_TRUE(loggedIn);
        EXPECT_EQ(login, "aberg");
    });
}

TEST(Users, AnErrorInsideALogInIsRaisedAsTheLinksOwn) {
    OnFreshThread([] {
        HostRun host(kUsers);
        auto appl = Connect(host);
        ASSERT_TRUE(appl);
        Login l;
        l.edit = -32768;  // its absolute value has no 16-bit room
        try {
            l.Plain(*appl);
            // Without this line the test would pass silently if the call returned normally.
            ADD_FAILURE() << "no error";
        } catch (const com::Error& e) {
            EXPECT_EQ(e.Number, -100);
            EXPECT_EQ(e.Source, "BXLink.Appl.UserLogin");
            // Searching backwards from position 0 can match only at the start, so this tests the
            // beginning of the description and leaves the rest open.
            EXPECT_EQ(e.Description.rfind("BXLink.Appl.UserLogin error 6\r\n", 0), 0u) << e.Description;
        }
        // The conversion fails before anything goes out, so the host never sees a half-filled
        // record.
        EXPECT_TRUE(RequestsOf(host.Journal(), 1019).empty());
    });
}

TEST(Users, WithoutAHostEveryUserCommandFindsNoWindow) {
    OnFreshThread([] {
        link_test::LongSearch search;
        auto appl = com::CreateObjectAs<Appl>("BXLink.Appl");
        // One set of acceptable values serves all three log-ins, so neither -5 nor -6 can arise
        // from the arguments.
        Login l;
        EXPECT_EQ(l.Plain(*appl), kNoHostWindow);
        EXPECT_EQ(l.Ex(*appl), kNoHostWindow);
        EXPECT_EQ(l.Group(*appl), kNoHostWindow);
        EXPECT_EQ(appl->UserLogout(), kNoHostWindow);
    });
}

}  // namespace
