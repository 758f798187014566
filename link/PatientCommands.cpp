// The patient commands of Appl: the host's current patient, finding, showing,
// adding and changing patients, and the folder of the current patient's images.
#include <algorithm>
#include <string>
#include <vector>

#include "conn/Conn.h"
#include "link/Appl.h"
#include "link/PatientRecords.h"
#include "link/TextOut.h"
#include "link/mdlControl.h"
#include "platform/ado/ado.h"
#include "platform/com/classes.h"
#include "platform/com/error.h"
#include "platform/win32/clock.h"
#include "platform/win32/codepage.h"
#include "platform/win32/message.h"
#include "platform/win32/system.h"
#include "platform/win32/window.h"

namespace BXLink {

// Carries the texts of an add or change request as borrowed pointers. None may be null, since
// PatientRecordRequest dereferences them unchecked. The callers fill the struct by position, so
// reordering the members would mix up the fields.
struct PatientArgs {
    std::string *PatID, *FName, *LName, *Sex, *Adress, *TelOne, *TelTwo, *TelMobile, *Email, *Birthdate,
        *Comments, *OtherIDs;
};

namespace {

constexpr int32_t kPatientTimedOut = -6;
constexpr int32_t kWrongReply = -7;
constexpr int32_t kCurrentPatientWaitSeconds = 10;
constexpr int32_t kFindPatientWaitSeconds = 20;
// How long a request without a reply may take the host to accept.
constexpr int32_t kSendWaitSeconds = 20;
constexpr int64_t kShowWaitMs = 20000;
constexpr int64_t kShowPollMs = 500;
// Windows limits an environment variable to 32767 characters, so this leaves room for the closing
// NUL.
constexpr size_t kEnvironmentBuffer = 32768;

// Each request starts with its own size in the first four bytes; the rest is zero, so unwritten
// text fields read as empty.
std::vector<uint8_t> NewRecord(size_t size) {
    std::vector<uint8_t> r(size, 0);
    WriteLe32(r.data(), static_cast<int32_t>(size));
    return r;
}

// Changes only a to z. Accented letters of the code page keep their bytes.
std::string ToUpper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

std::string TempFolder() {
    std::vector<char> buffer(kEnvironmentBuffer, '\0');
    const DWORD n = GetEnvironmentVariableA("TEMP", buffer.data(), static_cast<DWORD>(buffer.size()));
    // On success the count excludes the NUL and is below the buffer size. A buffer too small would
    // give the needed size instead, and a missing variable gives 0; both yield an empty text.
    return n > 0 && n < buffer.size() ? std::string(buffer.data(), n) : std::string();
}

// Puts AddPatient's and ChangePatient's short form back however the call ends.
class ShortForm {
public:
    // The destructor sets the flag to true rather than to its former value, so true is the state
    // between calls and these guards are not meant to be nested.
    explicit ShortForm(bool& flag) : flag_(flag) { flag_ = false; }
    ~ShortForm() { flag_ = true; }
    ShortForm(const ShortForm&) = delete;
    ShortForm& operator=(const ShortForm&) = delete;

private:
    bool& flag_;
};

// Asks the host and waits for its answer of the same code: 1 when it holds a
// patient, 0 when the host has none, else the failure's result.
int32_t PatientQuestion(Appl& appl, int32_t code, const std::vector<uint8_t>& request, int32_t waitSeconds) {
    int32_t arrived = 0;
    switch (appl.CodeWait(code, request.data(), request.size(), waitSeconds, true, arrived)) {
    case WaitOutcome::TimeOut: return kPatientTimedOut;
    case WaitOutcome::HostGone: return kNoHostWindow;
    case WaitOutcome::Reply: break;
    }
    // A reply of another code also ends the wait, so the texts are trusted only when the codes
    // agree.
    if (arrived != code) return kWrongReply;
    return appl.mvarReplyText[0] == "NONE" ? 0 : 1;
}

}  // namespace

// Returns 1 with the host's current patient in the arguments. On any other result the arguments
// stay unchanged, which the polling in ShowPatientEx has to reckon with. It looks after the window
// itself instead of calling HostCheck.
int32_t Appl::GetCurrentPatient(std::string& PatID, std::string& FName, std::string& LName, std::string& Birthdate,
                                std::string& Sex, std::string& Adress, std::string& TelOne, std::string& TelTwo,
                                std::string& Mobile, std::string& Email, std::string& Comments) {
    LinkThreadState& s = ThreadState();
    if (s.StubMode) {
        // Stub mode asks no host. It sets the ID and the two names, with "-" or a blank for an
        // empty stub value, and leaves the other arguments alone.
        PatID = s.StubPatID.empty() ? "-" : s.StubPatID;
        FName = s.StubFName.empty() ? " " : s.StubFName;
        LName = s.StubLName.empty() ? " " : s.StubLName;
        return 1;
    }
    if (s.HostWnd == 0 || !IsWindow(s.HostWnd)) {
        // Clearing the handle first makes the test after Reconnect meaningful: a nonzero handle
        // can then only be a newly found window.
        s.HostWnd = 0;
        Reconnect();
        if (s.HostWnd == 0) return kNoHostWindow;
    }
    const std::vector<uint8_t> request = NewRecord(kPatientShortSize);
    if (const int32_t r = PatientQuestion(*this, lcGetCurrentPatient, request, kCurrentPatientWaitSeconds); r != 1)
        return r;
    std::string* const out[] = {&PatID, &FName, &LName, &Birthdate, &Sex,    &Adress,
                                &TelOne, &TelTwo, &Mobile, &Email,    &Comments};
    const auto texts = mvarReplyText;  // a caller's argument may alias another
    // Slot 0 is the state, so output i takes slot i + 1, in the field order of ReadPatientReply.
    for (size_t i = 0; i < std::size(out); ++i) *out[i] = texts[i + 1];
    return 1;
}

// Looks up a patient's names by ID. In file mode the call is written out as a line, the names are
// cleared and the result is 0, as if the host knew no such patient.
int32_t Appl::FindPatient(std::string& PatID, std::string& FName, std::string& LName) {
    if (ToFile()) {
        TextOut(TextOut::Line("FindPatient", {PatID, FName, LName}));
        FName.clear();
        LName.clear();
        return 0;
    }
    if (const int32_t r = HostCheck(kAllHostChecks, PatID)) return r;
    std::vector<uint8_t> request = NewRecord(kPatientFindSize);
    WriteText(request.data(), PatientFind::ID, PatID);
    if (const int32_t r = PatientQuestion(*this, lcFindPatient, request, kFindPatientWaitSeconds); r != 1) return r;
    const std::string first = mvarReplyText[1], last = mvarReplyText[2];
    FName = first;
    LName = last;
    return 1;
}

int32_t Appl::ShowPatient(std::string& PatID) {
    int32_t options = 0;
    return ShowPatientEx(PatID, options);
}

// Asks the host to show a patient, then polls its current patient until the IDs match. The result
// is 1 on a match and 0 once 20 seconds have passed. In file mode the call is only written out and
// counts as a success.
int32_t Appl::ShowPatientEx(std::string& PatID, int32_t& lOptions) {
    if (ToFile()) {
        TextOut(TextOut::Line("ShowPatientEx", {PatID, std::to_string(lOptions)}));
        return 1;
    }
    try {
        // Option 0 raises the host only when there is an ID to show, option 1 always, and any
        // other option never.
        const bool front = lOptions == 0 ? !PatID.empty() : lOptions == 1;
        // The patient ID check is taken out of the full set here; adding and changing patients
        // keep it.
        if (const int32_t r = HostCheck(kAllHostChecks & ~hcPatientID, PatID)) return r;
        LinkThreadState& s = ThreadState();
        std::vector<uint8_t> request = NewRecord(kPatientFindSize);
        WriteText(request.data(), PatientFind::ID, PatID);
        // The find record serves as the show request, and its first-name field carries the options
        // as decimal text.
        WriteText(request.data(), PatientFind::FName, std::to_string(lOptions));
        // The send and every question of the poll share the command's limit.
        const int64_t deadline = bx::MonotonicMs() + kShowWaitMs;
        const WaitCap cap(*this, deadline);
        SendBefore(lcShowPatient, request.data(), request.size(), deadline);
        if (front) {
            ForceFore::ForceForeground(s.HostWnd);
            if (HostVersion().compare(0, 3, "3.0") == 0) ShowWindowAsync(s.HostWnd, SW_MAXIMIZE);
        }
        // The host opens the patient in its own time: ask for its current
        // patient until it is this one.
        std::string current, d[10];
        const auto poll = [&] {
            // The result is ignored on purpose: a failed question leaves current as it was, so it
            // counts as "not yet" and the loop asks again. The array d takes the ten texts that
            // are not needed.
            GetCurrentPatient(current, d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7], d[8], d[9]);
        };
        poll();
        while (current != PatID && bx::MonotonicMs() < deadline) {
            bx::DoEvents();
            // The host may close while messages are being processed, and without this test the
            // loop would go on asking a window that is gone.
            if (!IsWindow(s.HostWnd)) return kNoHostWindow;
            poll();
            // The pause is cut to the time left: with 200 ms remaining it lasts 200 ms instead of
            // 500, and past the deadline it is 0 rather than negative.
            bx::PumpFor(std::min(kShowPollMs, std::max<int64_t>(deadline - bx::MonotonicMs(), 0)));
        }
        if (current != PatID) return 0;
        if (front) ForceFore::ForceForeground(s.HostWnd);
        return 1;
    } catch (const com::Error& e) {
        RaiseLinkError("ShowPatientEx", e);
    }
}

int32_t Appl::AddPatient(std::string& PatID, std::string& FName, std::string& LName, std::string& Sex,
                         std::string& Adress, std::string& TelOne, std::string& TelTwo, std::string& TelMobile,
                         std::string& Email, std::string& Birthdate, std::string& Comments) {
    // The guard needs a name. An unnamed temporary would end with its own statement and set the
    // flag back before the request is built.
    const ShortForm form(mvarPatientExRecords);
    std::string none;
    return AddPatientEx(PatID, FName, LName, Sex, Adress, TelOne, TelTwo, TelMobile, Email, Birthdate, Comments, none);
}

int32_t Appl::ChangePatient(std::string& PatID, std::string& FName, std::string& LName, std::string& Sex,
                            std::string& Adress, std::string& TelOne, std::string& TelTwo, std::string& TelMobile,
                            std::string& Email, std::string& Birthdate, std::string& Comments) {
    const ShortForm form(mvarPatientExRecords);
    std::string none;
    return ChangePatientEx(PatID, FName, LName, Sex, Adress, TelOne, TelTwo, TelMobile, Email, Birthdate, Comments,
                           &none);
}

int32_t Appl::AddPatientEx(std::string& PatID, std::string& FName, std::string& LName, std::string& Sex,
                           std::string& Adress, std::string& TelOne, std::string& TelTwo, std::string& TelMobile,
                           std::string& Email, std::string& Birthdate, std::string& Comments,
                           std::string& OtherIDs) {
    return PatientRecordRequest(false, {&PatID, &FName, &LName, &Sex, &Adress, &TelOne, &TelTwo, &TelMobile, &Email,
                                        &Birthdate, &Comments, &OtherIDs});
}

int32_t Appl::ChangePatientEx(std::string& PatID, std::string& FName, std::string& LName, std::string& Sex,
                              std::string& Adress, std::string& TelOne, std::string& TelTwo, std::string& TelMobile,
                              std::string& Email, std::string& Birthdate, std::string& Comments,
                              std::string* OtherIDs) {
    std::string none;
    // The request needs a place for the other IDs even when the caller has none, so a local empty
    // text replaces a null pointer.
    return PatientRecordRequest(true, {&PatID, &FName, &LName, &Sex, &Adress, &TelOne, &TelTwo, &TelMobile, &Email,
                                       &Birthdate, &Comments, OtherIDs ? OtherIDs : &none});
}

// Builds and sends the request behind all four add and change commands. The flag
// mvarPatientExRecords, lowered by ShortForm, selects the short record without other IDs. A result
// of 1 means the request was sent, not that the host has stored the patient, since no reply is
// awaited.
int32_t Appl::PatientRecordRequest(bool change, const PatientArgs& a) {
    // The form is chosen once: a reconnection inside the call does not change it.
    const bool full = mvarPatientExRecords;
    const char* method = change ? "ChangePatientEx" : "AddPatientEx";
    // A ten-character ID is the other identity: the two change places.
    if (a.PatID->size() == 10) {
        // The exchange happens in the caller's own strings and is visible after the call. PatID
        // "1234567890" with OtherIDs "ab12" becomes "AB12" and "1234567890"; only the text that
        // moves into PatID is upper-cased.
        std::string given = *a.PatID;
        *a.PatID = ToUpper(*a.OtherIDs);
        *a.OtherIDs = std::move(given);
    }
    if (ToFile()) {
        TextOut(TextOut::Line(method, {*a.PatID, *a.FName, *a.LName, *a.Sex, *a.Adress, *a.TelOne, *a.TelTwo,
                                       *a.TelMobile, *a.Email, *a.Birthdate, *a.Comments, *a.OtherIDs}));
        return 1;
    }
    try {
        if (const int32_t r = HostCheck(kAllHostChecks, *a.PatID)) return r;
        // Size and command code both depend on full and must agree: the short form sends 2244
        // bytes as 1005 or 1006, the full form 3524 bytes as 1007 or 1008.
        std::vector<uint8_t> request = NewRecord(full ? kPatientExSize : kPatientShortSize);
        uint8_t* r = request.data();
        WriteText(r, PatientInfo::ID, *a.PatID);
        WriteText(r, PatientInfo::FName, *a.FName);
        WriteText(r, PatientInfo::LName, *a.LName);
        WriteText(r, PatientInfo::Adress, *a.Adress);
        WriteText(r, PatientInfo::TelOne, *a.TelOne);
        WriteText(r, PatientInfo::TelTwo, *a.TelTwo);
        WriteText(r, PatientInfo::Sex, *a.Sex);
        WriteText(r, PatientInfo::Email, *a.Email);
        WriteText(r, PatientInfo::Mobile, *a.TelMobile);
        WriteText(r, PatientInfo::Birthdate, *a.Birthdate);
        WriteText(r, PatientInfo::Comments, *a.Comments);
        if (full) WriteText(r, PatientInfo::OtherIDs, *a.OtherIDs);
        const int32_t code = change ? (full ? lcChangePatientEx : lcChangePatient)
                                    : (full ? lcAddPatientEx : lcAddPatient);
        SendRequest(code, request.data(), request.size(), kSendWaitSeconds);
        return 1;
    } catch (const com::Error& e) {
        RaiseLinkError(method, e);
    }
}

// Builds the folder from the root directory in the database, a bucket derived from the patient's
// key, and the key itself. The host supplies the patient's ID, and the database translates it into
// that key. In stub mode the TEMP folder is returned without asking either.
std::string Appl::GetCurrentPatientFolder() {
    LinkThreadState& s = ThreadState();
    if (s.StubMode) return TempFolder();
    auto provider = com::CreateObjectAs<BXConn::Conn>("BXConn.Conn");
    std::shared_ptr<ado::Connection> db;
    provider->GetConnection(db, &s.HostCompany, &s.HostAppName);
    std::string root;
    if (db) {
        auto rs = ado::Recordset::Create();
        // Only the first row with Status 1 is used; with no such row the root stays empty.
        rs->Open("SELECT * FROM Root_T WHERE Status =1;", db, ado::adOpenForwardOnly, ado::adLockReadOnly,
                 ado::adCmdText);
        // The database carries UTF-8; the link's callers speak the code page.
        if (!rs->Eof()) root = bx::Utf8ToAnsi(rs->Fields("RootDirectory").Value().ToString());
        rs->Close();
    }
    std::string patID, d[10];
    GetCurrentPatient(patID, d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7], d[8], d[9]);
    // Zero stands for "no patient found". It remains when the host gives no ID or no row matches,
    // and the function then returns an empty text instead of a path.
    int32_t key = 0;
    if (!patID.empty()) {
        // The host's ID is a value, never part of the statement: compared
        // whole, so that no character in it can match another patient. Also
        // the row an older program wrote with it, the one a load takes.
        const std::string number = bx::AnsiToUtf8(patID);
        // Without a connection the statement raises as any other.
        const ado::Connection::KeyCondition byNumber =
            db ? db->TextKeyCondition("PersonNr_CH", number, "PatientID")
               : ado::Connection::KeyCondition{"PersonNr_CH = ?", {com::Variant(number)}, ""};
        auto rs = ado::Recordset::Create();
        rs->Open("SELECT * FROM Patient_T WHERE " + byNumber.sql + byNumber.order + ";", byNumber.parameters, db,
                 ado::adOpenForwardOnly, ado::adLockReadOnly, ado::adCmdText);
        // The condition brings its own ordering, so which of several matching rows counts is
        // decided there; only the first is read.
        if (!rs->Eof()) key = rs->Fields("PatientID").Value().ToLong();
        rs->Close();
    }
    if (key == 0) return {};
    return root + "\\" + mdlControl::PatientFolderBucket(key) + "\\" + std::to_string(key);
}

// Turns a patient reply into mvarReplyText before PatientQuestion looks at slot 0. The find reply
// has its own layout and a Found field; any other code passed here is read with the PatientInfo
// offsets.
void Appl::ReadPatientReply(int32_t code) {
    const uint8_t* r = ReplyRecord(code).data();
    if (code == lcFindPatient) {
        mvarReplyText[1] = ReadText(r, PatientFind::FName);
        mvarReplyText[2] = ReadText(r, PatientFind::LName);
        // Whether a patient was found depends on the Found field alone, so a patient with empty
        // names still counts.
        mvarReplyText[0] = ReadLe16(r + PatientFind::Found) == 0 ? "NONE" : "-";
        return;
    }
    // GetCurrentPatient hands the texts out by position, so this order and its out list must
    // change together.
    const TextField fields[] = {PatientInfo::ID,      PatientInfo::FName,  PatientInfo::LName, PatientInfo::Birthdate,
                                PatientInfo::Sex,     PatientInfo::Adress, PatientInfo::TelOne, PatientInfo::TelTwo,
                                PatientInfo::Mobile,  PatientInfo::Email,  PatientInfo::Comments};
    for (size_t i = 0; i < std::size(fields); ++i) mvarReplyText[i + 1] = ReadText(r, fields[i]);
    // This record has no Found field read here; an empty ID is what marks the absence of a current
    // patient.
    mvarReplyText[0] = mvarReplyText[1].empty() ? "NONE" : "-";
}

}  // namespace BXLink
