// The user commands of Appl: log a user in (alone, with rights as flags or as
// a bit set, or as a member of a group) and out of the host.
#include <cstdlib>
#include <string>
#include <vector>

#include "link/Appl.h"
#include "link/PatientRecords.h"
#include "link/TextOut.h"
#include "platform/com/error.h"
#include "platform/com/runtime.h"

namespace BXLink {

// One log-in as UserLoginRequest takes it. The pointers are the caller's own arguments, borrowed
// for the call: LoginName and Password must be set, the others may be null. The three log-in
// methods fill it by position, so a member added or moved here must be added or moved in their
// brace lists too.
struct UserLoginArgs {
    std::string *LoginName, *Password, *UserGroup, *AdminLoginName, *AdminPassword, *UserPrefix, *UserFirstname,
        *UserLastname, *WorkstationName;
    ChangeRightsOptions* ChangeRightsMethod;
    // UserLogin's flags, by their record offsets; or UserLoginEx's bit set.
    std::vector<std::pair<size_t, int16_t*>> flags;
    // Read only when bitSet is true; null then counts as no bits.
    int32_t* lRights;
    bool bitSet;
};

namespace {

// -5 has two meanings: a blank login name from the log-ins, a wait that ran out from UserLogout. A
// caller has to read it by the method it called.
constexpr int32_t kBlankLoginName = -5;
constexpr int32_t kRightsMethodOutOfRange = -6;
constexpr int32_t kLogoutTimedOut = -5;
constexpr int32_t kUserWaitSeconds = 20;
constexpr unsigned kUserChecks = hcReconnect | hcHostIsWindow | hcReplyForm | hcReplyWnd | hcControlMsg;

std::string Text(const std::string* s) {
    return s ? *s : std::string();
}

// A missing argument counts as method 0, both in the record and in a text-out line.
int32_t Method(const ChangeRightsOptions* m) {
    return m ? static_cast<int32_t>(*m) : 0;
}

int16_t Flag(const int16_t* f) {
    return f ? *f : int16_t{0};
}

// A flag as the record holds it: its absolute value (true, -1, is 1).
int16_t Granted(int16_t flag) {
    const int32_t v = flag < 0 ? -static_cast<int32_t>(flag) : flag;
    // Only -32768 gets here too large: its absolute value 32768 does not fit the 16-bit field, so
    // the log-in fails with an overflow error instead of storing a negative flag.
    if (v > INT16_MAX) com::Raise(com::errOverflow);
    return static_cast<int16_t>(v);
}

std::string Decimal(int64_t v) {
    return std::to_string(v);
}

// Keeps a leading minus sign, so negative results of the host come through. Text without a leading
// number gives 0.
int32_t StatusNumber(const std::string& status) {
    return static_cast<int32_t>(std::strtol(status.c_str(), nullptr, 10));
}

// Clears the passwords of the user record when the request is done with,
// also when it fails.
class PasswordWipe {
public:
    explicit PasswordWipe(std::vector<uint8_t>& record) : record_(record) {}
    // Covers the early returns and exceptions. Wiping twice does no harm, so this may follow an
    // explicit call on the same object.
    ~PasswordWipe() { (*this)(); }
    PasswordWipe(const PasswordWipe&) = delete;
    PasswordWipe& operator=(const PasswordWipe&) = delete;
    void operator()() const {
        Wipe(record_.data() + UserRecord::Password.offset, UserRecord::Password.width);
        Wipe(record_.data() + UserRecord::AdminPassword.offset, UserRecord::AdminPassword.width);
    }

private:
    // Held by reference: the record must outlive this object and be long enough for both password
    // fields.
    std::vector<uint8_t>& record_;
};

}  // namespace

// In text-out mode only a line is written and 1 returned, with no host involved. Otherwise the
// result is that of the host check if it is not 0, -5 when the wait runs out, kNoHostWindow when
// the host goes away, 0 for a reply with another code, and else the number the host sent.
int32_t Appl::UserLogout() {
    if (ToFile()) {
        TextOut(TextOut::Line("UserLogout", {}));
        return 1;
    }
    if (const int32_t r = HostCheck(kUserChecks)) return r;
    // Nothing of an earlier log-in stays in the record.
    Wipe(userRecord_.data(), userRecord_.size());
    int32_t code = 0;
    switch (CodeWait(lcUserLogout, nullptr, 0, kUserWaitSeconds, true, code)) {
    case WaitOutcome::TimeOut: return kLogoutTimedOut;
    case WaitOutcome::HostGone: return kNoHostWindow;
    case WaitOutcome::Reply: break;
    }
    if (code != lcUserLogout) return 0;
    // The decimal text that ReadUserReply makes of the record's 32-bit result field.
    return StatusNumber(mvarReplyText[0]);
}

int32_t Appl::UserLogin(std::string& LoginName, std::string& Password, std::string* AdminLoginName,
                        std::string* AdminPassword, std::string* UserPrefix, std::string* UserFirstname,
                        std::string* UserLastname, ChangeRightsOptions* ChangeRightsMethod, int16_t* ApproveRights,
                        int16_t* EditRights, int16_t* DeleteRights, int16_t* PrintPatientInfoRights,
                        int16_t* ExportDCMRights, int16_t* ImportDCMRights, int16_t* CaptureAndNonDCMImportRights,
                        int16_t* AdminRights, std::string* WorkstationName) {
    // The order is that of the flags in the text-out line, so it must stay as it is. For the
    // record it does not matter, since each flag carries its own offset.
    const std::vector<std::pair<size_t, int16_t*>> flags = {
        {UserRecord::ApproveRights, ApproveRights},
        {UserRecord::EditRights, EditRights},
        {UserRecord::DeleteRights, DeleteRights},
        {UserRecord::PrintPatientInfoRights, PrintPatientInfoRights},
        {UserRecord::ExportDCMRights, ExportDCMRights},
        {UserRecord::ImportDCMRights, ImportDCMRights},
        {UserRecord::CaptureAndNonDCMImportRights, CaptureAndNonDCMImportRights},
        {UserRecord::AdminRights, AdminRights},
    };
    if (ToFile()) {
        // 64 bits wide, so that the absolute value of the lowest 32-bit number can be formed.
        const int64_t method = Method(ChangeRightsMethod);
        std::vector<std::string> fields = {LoginName,           Password,           Text(AdminLoginName),
                                           Text(AdminPassword), Text(UserPrefix), Text(UserFirstname),
                                           Text(UserLastname),  Decimal(method < 0 ? -method : method)};
        for (const auto& f : flags) {
            // Widened to 32 bits, so -32768 is written as 32768 here, while the request to the
            // host raises an overflow for it. True (-1) is written as 1, a missing flag as 0.
            const int32_t v = Flag(f.second);
            fields.push_back(Decimal(v < 0 ? -v : v));
        }
        fields.push_back(Text(WorkstationName));
        TextOut(TextOut::Line("UserLogin", fields));
        return 1;
    }
    return UserLoginRequest(lcUserLogin, "UserLogin",
                            {&LoginName, &Password, nullptr, AdminLoginName, AdminPassword, UserPrefix, UserFirstname,
                             UserLastname, WorkstationName, ChangeRightsMethod, flags, nullptr, false});
}

int32_t Appl::UserLoginEx(std::string& LoginName, std::string& Password, std::string* AdminLoginName,
                          std::string* AdminPassword, std::string* UserPrefix, std::string* UserFirstname,
                          std::string* UserLastname, ChangeRightsOptions* ChangeRightsMethod, int32_t* lRights,
                          std::string* WorkstationName) {
    // The method and the bit set are written with their sign, unlike the method in UserLogin's
    // line. None of the checks of UserLoginRequest run in this mode.
    if (ToFile()) {
        TextOut(TextOut::Line("UserLoginEx",
                              {LoginName, Password, Text(AdminLoginName), Text(AdminPassword),
                               Text(UserPrefix), Text(UserFirstname), Text(UserLastname),
                               Decimal(Method(ChangeRightsMethod)), Decimal(lRights ? *lRights : 0),
                               Text(WorkstationName)}));
        return 1;
    }
    // Uses the same request code as UserLogin; the two differ only in how the rights get into the
    // record. The empty flag list and the true at the end select the bit set.
    return UserLoginRequest(lcUserLogin, "Userloginex",
                            {&LoginName, &Password, nullptr, AdminLoginName, AdminPassword, UserPrefix, UserFirstname,
                             UserLastname, WorkstationName, ChangeRightsMethod, {}, lRights, true});
}

int32_t Appl::UserGroupLogin(std::string& LoginName, std::string& Password, std::string& UserGroup,
                             std::string* AdminLoginName, std::string* AdminPassword, std::string* UserPrefix,
                             std::string* UserFirstname, std::string* UserLastname,
                             ChangeRightsOptions* ChangeRightsMethod, std::string* WorkstationName) {
    if (ToFile()) {
        TextOut(TextOut::Line("UserGroupLogin",
                              {LoginName, Password, UserGroup, Text(AdminLoginName), Text(AdminPassword),
                               Text(UserPrefix), Text(UserFirstname), Text(UserLastname),
                               Decimal(Method(ChangeRightsMethod)), Text(WorkstationName)}));
        return 1;
    }
    // Passes neither flags nor a bit set, so all rights fields of the record stay 0 and the group
    // name goes along instead.
    return UserLoginRequest(lcUserGroupLogin, "UserGroupLogin",
                            {&LoginName, &Password, &UserGroup, AdminLoginName, AdminPassword, UserPrefix,
                             UserFirstname, UserLastname, WorkstationName, ChangeRightsMethod, {}, nullptr, false});
}

// The common path of the three log-ins: check the host and the arguments, build the record, send
// it and wait, then hand the reply back. The checks come before the record is touched, so a
// refused call leaves its contents alone. An overflowing flag raises inside the try block and so
// reaches the caller through RaiseLinkError under the given method name.
int32_t Appl::UserLoginRequest(int32_t code, const char* method, const UserLoginArgs& a) {
    try {
        if (const int32_t r = HostCheck(kUserChecks)) return r;
        // Trimmed for this test only; the name is sent with its blanks.
        if (vb::Trim(*a.LoginName).empty()) return kBlankLoginName;
        const int32_t rightsMethod = Method(a.ChangeRightsMethod);
        if (rightsMethod < LeaveAsIsOrGetDefaults || rightsMethod > UseSpecifiedRights) return kRightsMethodOutOfRange;

        // Built afresh: nothing of an earlier request rides along, and the
        // passwords leave the record as soon as the host has taken it.
        uint8_t* r = userRecord_.data();
        // Stands before the passwords are written, so from then on no way out of the function
        // leaves them in the record.
        const PasswordWipe wipePasswords(userRecord_);
        Wipe(r, userRecord_.size());
        // The record starts with its own size in four bytes, which is why the first text field is
        // at offset 4.
        WriteLe32(r, static_cast<int32_t>(kUserLoginSize));
        WriteText(r, UserRecord::LoginName, *a.LoginName);
        WriteText(r, UserRecord::Password, *a.Password);
        WriteText(r, UserRecord::AdminLoginName, Text(a.AdminLoginName));
        WriteText(r, UserRecord::AdminPassword, Text(a.AdminPassword));
        WriteText(r, UserRecord::UserPrefix, Text(a.UserPrefix));
        WriteText(r, UserRecord::UserFirstname, Text(a.UserFirstname));
        WriteText(r, UserRecord::UserLastname, Text(a.UserLastname));
        WriteText(r, UserRecord::WorkstationName, Text(a.WorkstationName));
        WriteLe32(r + UserRecord::ChangeRightsMethod, rightsMethod);
        // Set by the group log-in alone; for the others the field keeps the zeros of the wipe.
        if (a.UserGroup) WriteText(r, UserRecord::UserGroup, *a.UserGroup);
        // True (-1) becomes 1, but other values keep their size: 2 stays 2.
        for (const auto& f : a.flags) WriteLe16(r + f.first, Granted(Flag(f.second)));
        if (a.bitSet) {
            const int32_t bits = a.lRights ? *a.lRights : 0;
            // Bit n sets the flag at kRightsOfBits[n], so the order of that table is part of the
            // format. For lRights = 5 (binary 101), bit 0 sets EditRights to 1, bit 1 leaves
            // ApproveRights 0 and bit 2 sets DeleteRights to 1; the other six are 0. Bits from 9
            // up set no flag, but still travel in the lRights field.
            for (size_t bit = 0; bit < std::size(UserRecord::kRightsOfBits); ++bit)
                WriteLe16(r + UserRecord::kRightsOfBits[bit], (static_cast<uint32_t>(bits) >> bit) & 1u ? 1 : 0);
            WriteLe32(r + UserRecord::lRights, bits);
        }

        int32_t replyCode = 0;
        // A group log-in is not given up when the host window goes: its wait runs out.
        switch (CodeWait(code, r, kUserLoginSize, kUserWaitSeconds, code != lcUserGroupLogin, replyCode,
                         [&wipePasswords] { wipePasswords(); })) {
        case WaitOutcome::TimeOut: return kTimedOut;
        case WaitOutcome::HostGone: return kNoHostWindow;
        case WaitOutcome::Reply: break;
        }
        // A reply to something else leaves the caller's strings as they were.
        if (replyCode != code) return 0;
        const auto texts = mvarReplyText;
        // The indexes are those of ReadUserReply: 0 result, 1 first name, 2 last name, 3 prefix.
        // The caller's arguments are overwritten with the host's values, where given.
        if (a.UserPrefix) *a.UserPrefix = texts[3];
        if (a.UserFirstname) *a.UserFirstname = texts[1];
        if (a.UserLastname) *a.UserLastname = texts[2];
        return StatusNumber(texts[0]);
    } catch (const com::Error& e) {
        RaiseLinkError(method, e);
    }
}

// Turns the reply in userRecord_ into the texts that UserLogout and UserLoginRequest return. For a
// log-out only the result is taken, and texts 1 to 3 keep their earlier values.
void Appl::ReadUserReply(int32_t code) {
    const uint8_t* r = userRecord_.data();
    if (code != lcUserLogout) {
        mvarReplyText[1] = ReadText(r, UserRecord::UserFirstname);
        mvarReplyText[2] = ReadText(r, UserRecord::UserLastname);
        mvarReplyText[3] = ReadText(r, UserRecord::UserPrefix);
    }
    // The field that carried the rights method in the request holds the host's result in the
    // reply.
    mvarReplyText[0] = std::to_string(ReadLe32(r + UserRecord::ChangeRightsMethod));
}

}  // namespace BXLink
