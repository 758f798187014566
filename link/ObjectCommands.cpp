// The general requests that show an object in the host, start a worklist
// query and read the current patient's responsible person.
#include <cstddef>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>

#include "link/Appl.h"
#include "link/LinkRecords.h"
#include "link/mdlControl.h"
#include "platform/com/error.h"
#include "platform/com/runtime.h"
#include "platform/win32/window.h"

namespace BXLink {

namespace {

using BXClass::GeneralType;
// The request block is handled as raw bytes, so the offsets are taken from GeneralType and follow
// any change to that structure.
constexpr size_t kFunc = offsetof(GeneralType, lFunc), kL1 = offsetof(GeneralType, l1),
                 kL2 = offsetof(GeneralType, l2), kL3 = offsetof(GeneralType, l3),
                 kDte1 = offsetof(GeneralType, dte1);
constexpr size_t kS1 = offsetof(GeneralType, s1_256), kS2 = offsetof(GeneralType, s2_256),
                 kS3 = offsetof(GeneralType, s3_256), kS4 = offsetof(GeneralType, s4_256),
                 kS5 = offsetof(GeneralType, s5_1024), kS6 = offsetof(GeneralType, s6_1024);
constexpr size_t k256 = sizeof(BXClass::xigString256), k1024 = sizeof(BXClass::xigString1024);

constexpr int32_t kShowWaitSeconds = 30;
constexpr int32_t kQueryWaitSeconds = 20;
constexpr int32_t kShowTimedOut = -6;
constexpr int32_t kShowWrongReply = -7;
constexpr unsigned kObjectChecks = hcReconnect | hcHostIsWindow | hcLoggedIn | hcReplyForm | hcReplyWnd | hcControlMsg;

// Optional arguments arrive as null pointers; a missing one counts as an empty text.
std::string Text(const std::string* s) {
    return s ? *s : std::string();
}

// Hosts whose version starts with "3.0" are also maximized. ShowWindowAsync posts that request
// without waiting for the host's thread.
void BringHostToFront(const std::string& hostVersion) {
    const HWND host = ThreadState().HostWnd;
    ForceFore::ForceForeground(host);
    if (hostVersion.substr(0, 3) == "3.0") ShowWindowAsync(host, SW_MAXIMIZE);
}

}  // namespace

// Sends general_ and waits for the general reply. An empty optional means the reply is in place
// and may be read; a value is the result the caller must return at once, which is 0 when a reply
// of another code came.
std::optional<int32_t> Appl::GeneralWait() {
    int32_t code = 0;
    switch (CodeWait(lcGeneral, general_.data(), kGeneralSize, kQueryWaitSeconds, true, code)) {
    case WaitOutcome::HostGone: return kNoHostWindow;
    case WaitOutcome::TimeOut: return kTimedOut;
    case WaitOutcome::Reply: break;
    }
    if (code != lcGeneral) return 0;
    return std::nullopt;
}

// Writes the size and the function only. The rest of general_ keeps its earlier content, so a
// command must set each further field its function depends on.
void Appl::BeginGeneral(int32_t function) {
    uint8_t* g = general_.data();
    WriteLe32(g, static_cast<int32_t>(kGeneralSize));
    WriteLe32(g + kFunc, function);
}

// Shows an object in the host. A patient named by text alone, with lDBID 0, goes through
// ShowPatientEx; anything else is sent as a general request whose reply carries the result.
int32_t Appl::ShowObject(soObjectTypes& ObjectType, int32_t& lDBID, std::string* sUID, int32_t* lOptions) {
    try {
        const int32_t options = lOptions ? *lOptions : 0;
        bool front = false;
        // With option 0 the host comes to the front only if an ID or a UID names an object; option
        // 1 always brings it forward, and other options leave it where it is.
        if (options == 0) front = lDBID != 0 || !Text(sUID).empty();
        else if (options == 1) front = true;
        if (const int32_t r = HostCheck(kObjectChecks)) return r;
        int32_t result = 0;
        if (ObjectType == otPatient && lDBID == 0) {
            // ShowPatientEx needs references, so copies stand in for the optional pointers, and
            // the ID is written back only if the caller gave a place for it.
            std::string patID = Text(sUID);
            int32_t showOptions = options;
            result = ShowPatientEx(patID, showOptions);
            if (sUID) *sUID = patID;
        } else {
            BeginGeneral(BXClass::gtShowObject);
            uint8_t* g = general_.data();
            WriteLe32(g + kL1, ObjectType);
            WriteLe32(g + kL2, lDBID);
            WriteLe32(g + kL3, options);
            WriteTextField(g + kS1, k256, Text(sUID));
            int32_t code = 0;
            switch (CodeWait(lcGeneral, g, kGeneralSize, kShowWaitSeconds, true, code)) {
            case WaitOutcome::HostGone: return kNoHostWindow;
            case WaitOutcome::TimeOut: return kShowTimedOut;
            case WaitOutcome::Reply: break;
            }
            // The reply arrives in the block that held the request, where l1 was the object type.
            // Without the code check, that type could be returned as if it were the host's result.
            result = code == lcGeneral ? ReadLe32(g + kL1) : kShowWrongReply;
            if (front) BringHostToFront(HostVersion());
        }
        if (result == 0 && front) ForceFore::ForceForeground(ThreadState().HostWnd);
        return result;
    } catch (const com::Error& e) {
        RaiseLinkError("ShowObject", e);
    }
}

int32_t Appl::MWLQuery(std::string* PatID, std::string* PatName, std::string* AccNo, std::string* ProcID,
                       com::DateValue* StartDate, std::string* StationAE, std::string* Modality) {
    try {
        if (const int32_t r = HostCheck(kObjectChecks)) return r;
        BeginGeneral(BXClass::gtMWLQuery);
        uint8_t* g = general_.data();
        // The texts do not follow the parameter order: s1 takes the accession number and s3 the
        // patient ID. After the reply s1 holds the count instead.
        WriteTextField(g + kS1, k256, Text(AccNo));
        WriteTextField(g + kS2, k256, Text(Modality));
        WriteTextField(g + kS3, k256, Text(PatID));
        WriteTextField(g + kS4, k256, Text(PatName));
        WriteTextField(g + kS5, k1024, Text(ProcID));
        WriteTextField(g + kS6, k1024, Text(StationAE));
        // A missing date is sent as 0, which in this day count is 1899-12-30.
        const double days = StartDate ? StartDate->days : 0.0;
        std::memcpy(g + kDte1, &days, sizeof days);
        if (const auto failed = GeneralWait()) return *failed;
        // Rounded half to even; a count beyond 32 bits is an overflow.
        return vb::CLng(vb::Variant(vb::Val(ReadTextField(g + kS1, k256))));
    } catch (const com::Error& e) {
        RaiseLinkError("MWLQuery", e);
    }
}

// Reads the responsible person from the general reply. Each output may be null and is then
// skipped, and none is touched when the check or the wait fails.
int32_t Appl::GetRespPerson(int32_t* rpID, std::string* rpPrefix, std::string* rpFirstname, std::string* rpLastname,
                            std::string* rpGUID, std::string* rpShortname, std::string* rpContactInfo,
                            std::string* rpEMail, std::string* rpLoginname, int32_t* rpType) {
    try {
        if (const int32_t r = HostCheck(kObjectChecks)) return r;
        BeginGeneral(BXClass::gtGetRespPerson);
        uint8_t* g = general_.data();
        if (const auto failed = GeneralWait()) return *failed;
        if (rpID) *rpID = ReadLe32(g + kL2);
        if (rpType) *rpType = ReadLe32(g + kL3);
        // Reply texts 0 to 7 are s1_256 to s8_1024.
        std::string* texts[] = {rpShortname, rpFirstname, rpLastname, rpPrefix,
                                rpContactInfo, rpEMail, rpGUID, rpLoginname};
        // General replies fill mvarReplyText from slot 0, unlike patient and image replies, which
        // keep their state there. The list therefore follows the record: rpPrefix, entry 3, is
        // s4_256, and rpGUID, entry 6, is s7_1024.
        for (size_t i = 0; i < std::size(texts); ++i)
            if (texts[i]) *texts[i] = mvarReplyText[i];
        return ReadLe32(g + kL1);
    } catch (const com::Error& e) {
        RaiseLinkError("GetRespPerson", e);
    }
}

}  // namespace BXLink
