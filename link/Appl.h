// Appl (ProgID "BXLink.Appl"): the link through which another program drives
// the running host imaging application from its own process and thread. Every
// Appl of one thread shares that thread's LinkThreadState; each object has
// its own hidden reply window and reply state.
#pragma once

#include <algorithm>
#include <array>
#include <deque>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "records/BXClassTypes.h"
#include "link/LinkRecords.h"
#include "platform/com/error.h"
#include "platform/com/variant.h"
#include "platform/win32/message.h"
#include "platform/win32/types.h"

namespace scripting {
class FileSystemObject;
}

namespace BXLink {

// The ObjectType of ShowObject.
enum soObjectTypes : int32_t {
    otPatient = 0,
    otSeries = 1,
    otImagecard = 2,
    otImage = 3,
};

// How the host treats the rights it has stored for a user who logs in.
enum ChangeRightsOptions : int32_t {
    LeaveAsIsOrGetDefaults = 0,
    OverwriteWithDefaults = 1,
    UseSpecifiedRights = 2,
};

// A patient as clients may hold one; nothing in the link reads or writes it.
struct control_Patient_infosp {
    int32_t dwSize = 0;
    std::string ID, FName, LName, Adress, TelOne, TelTwo, Sex, Email, Mobile, Birthdate, Comments;
};

// The arguments of the patient add and change requests and of the user
// log-in requests, as their procedures take them.
struct PatientArgs;
struct UserLoginArgs;

// The link's state for one client thread.
struct LinkThreadState {
    UINT ControlMsg = 0;
    HWND HostWnd = 0;
    HWND HostOldParent = 0;
    bool StubMode = false;
    bool ConnMissing = false;
    std::string HostCompany, HostAppName, HostVersion, HostPathAndFile, SettingsRoot;
    std::string StubPatID, StubFName, StubLName;
    std::shared_ptr<scripting::FileSystemObject> Fso;
    std::string FindClass, FindPrefix;
    // Whom the link believes: the process of HostWnd (kept, so that a reply
    // sent just before the host ends is still recognised), and the processes
    // whose windows the latest search notified.
    DWORD HostProcess = 0;
    std::vector<DWORD> SearchedProcesses;
    // The host version that an InitApplication of this thread last reported,
    // for objects that did not run one themselves.
    std::string LastHostVersion;
};
LinkThreadState& ThreadState();

// Results shared by the commands.
inline constexpr int32_t kReplyFormNotLoaded = -1;
inline constexpr int32_t kReplyWndZero = -2;
inline constexpr int32_t kControlMsgZero = -3;
inline constexpr int32_t kNoHostWindow = -4;
inline constexpr int32_t kEmptyPatientID = -5;
inline constexpr int32_t kTimedOut = -7;
inline constexpr int32_t kNotLoggedIn = -12;

// The steps of the host check a command makes before sending.
enum HostCheckStep : unsigned {
    hcReconnect = 1u << 0,       // H1
    hcHostIsWindow = 1u << 1,    // H2
    hcLoggedIn = 1u << 2,        // H3
    hcPatientID = 1u << 3,       // H4
    hcReplyForm = 1u << 4,       // H5
    hcReplyWnd = 1u << 5,        // H6
    hcControlMsg = 1u << 6,      // H7
};
inline constexpr unsigned kAllHostChecks = 0x7Fu;

// How a wait for a reply ended.
enum class WaitOutcome { Reply, TimeOut, HostGone };

class Appl : public com::Object {
public:
    Appl();
    ~Appl() override;
    Appl(const Appl&) = delete;
    Appl& operator=(const Appl&) = delete;

    // Members in the order of the class's interface.
    int32_t InitApplication(std::string& AppName, std::string& AppVersion);
    int32_t CloseApplication();
    int32_t GetCurrentPatient(std::string& PatID, std::string& FName, std::string& LName, std::string& Birthdate,
                              std::string& Sex, std::string& Adress, std::string& TelOne, std::string& TelTwo,
                              std::string& Mobile, std::string& Email, std::string& Comments);
    int32_t FindPatient(std::string& PatID, std::string& FName, std::string& LName);
    int32_t ShowPatient(std::string& PatID);
    int32_t AddPatient(std::string& PatID, std::string& FName, std::string& LName, std::string& Sex,
                       std::string& Adress, std::string& TelOne, std::string& TelTwo, std::string& TelMobile,
                       std::string& Email, std::string& Birthdate, std::string& Comments);
    int32_t ChangePatient(std::string& PatID, std::string& FName, std::string& LName, std::string& Sex,
                          std::string& Adress, std::string& TelOne, std::string& TelTwo, std::string& TelMobile,
                          std::string& Email, std::string& Birthdate, std::string& Comments);
    int32_t SearchImage(std::string& patientid, std::string& indate, std::string& PictureID,
                        std::string& captureDate, std::string& imagetype, std::string& ToothGroupname,
                        std::string& comment, std::string& toothgroups, std::string& Xraydata);
    int32_t GetImage(std::string& PictureID, std::string& templib, std::string& PicturePath);
    int32_t FindImages(std::string& PictureID, std::string& patientid, std::string& FromDate, std::string& ToDate,
                       std::string& imagetype, std::string& ToothGroupname, std::string& comment,
                       std::string& toothgroups, std::string& Xraydata);
    int32_t GetSelectedImageInfo(std::string& PictureID, std::string& patientid, std::string& ImageDate,
                                 std::string& imagetype, std::string& OrgPath, std::string& ToothGroupname,
                                 std::string& comment, std::string& toothgroups, std::string& Xraydata);
    int32_t GetSelectedImageCard(int32_t& ImageCardID, std::string& patientid, std::string& ICXML,
                                 std::string& ImagePath, int16_t& bGetImages, int16_t& bGetOriginals);
    int32_t UserLogout();
    // The optional arguments may be left out (nullptr): texts then count as
    // empty, numbers and rights as 0. Only the three name parts are written.
    int32_t UserLogin(std::string& LoginName, std::string& Password, std::string* AdminLoginName = nullptr,
                      std::string* AdminPassword = nullptr, std::string* UserPrefix = nullptr,
                      std::string* UserFirstname = nullptr, std::string* UserLastname = nullptr,
                      ChangeRightsOptions* ChangeRightsMethod = nullptr, int16_t* ApproveRights = nullptr,
                      int16_t* EditRights = nullptr, int16_t* DeleteRights = nullptr,
                      int16_t* PrintPatientInfoRights = nullptr, int16_t* ExportDCMRights = nullptr,
                      int16_t* ImportDCMRights = nullptr, int16_t* CaptureAndNonDCMImportRights = nullptr,
                      int16_t* AdminRights = nullptr, std::string* WorkstationName = nullptr);
    std::string GetCurrentPatientFolder();
    int32_t SetWindowState(int16_t iState = 0, int32_t lXPos = 0, int32_t lYPos = 0, int32_t lwidth = 0,
                           int32_t lheight = 0, int32_t lParent = 0);
    // Every key optional (nullptr: empty, or date 0).
    int32_t MWLQuery(std::string* PatID = nullptr, std::string* PatName = nullptr, std::string* AccNo = nullptr,
                     std::string* ProcID = nullptr, com::DateValue* StartDate = nullptr,
                     std::string* StationAE = nullptr, std::string* Modality = nullptr);
    int32_t UserGroupLogin(std::string& LoginName, std::string& Password, std::string& UserGroup,
                           std::string* AdminLoginName = nullptr, std::string* AdminPassword = nullptr,
                           std::string* UserPrefix = nullptr, std::string* UserFirstname = nullptr,
                           std::string* UserLastname = nullptr, ChangeRightsOptions* ChangeRightsMethod = nullptr,
                           std::string* WorkstationName = nullptr);
    int32_t UserLoginEx(std::string& LoginName, std::string& Password, std::string* AdminLoginName = nullptr,
                        std::string* AdminPassword = nullptr, std::string* UserPrefix = nullptr,
                        std::string* UserFirstname = nullptr, std::string* UserLastname = nullptr,
                        ChangeRightsOptions* ChangeRightsMethod = nullptr, int32_t* lRights = nullptr,
                        std::string* WorkstationName = nullptr);
    // Every argument optional; one given receives the host's value.
    int32_t GetRespPerson(int32_t* rpID = nullptr, std::string* rpPrefix = nullptr,
                          std::string* rpFirstname = nullptr, std::string* rpLastname = nullptr,
                          std::string* rpGUID = nullptr, std::string* rpShortname = nullptr,
                          std::string* rpContactInfo = nullptr, std::string* rpEMail = nullptr,
                          std::string* rpLoginname = nullptr, int32_t* rpType = nullptr);
    int32_t ShowPatientEx(std::string& PatID, int32_t& lOptions);
    // sUID and lOptions optional (empty, 0).
    int32_t ShowObject(soObjectTypes& ObjectType, int32_t& lDBID, std::string* sUID = nullptr,
                       int32_t* lOptions = nullptr);
    // Every argument optional (nullptr); a text, number or flag given is sent
    // or receives the host's value.
    int32_t GetSessionInfo(int32_t* UserID = nullptr, std::string* UserPrefix = nullptr,
                           std::string* UserFirstname = nullptr, std::string* UserLastname = nullptr,
                           std::string* UserLogin = nullptr, std::string* UserGroup = nullptr,
                           std::string* WorkstationName = nullptr, bool* IsLoggedIn = nullptr,
                           int16_t* LoginMethod = nullptr, int16_t* Rights = nullptr,
                           std::string* sextra = nullptr);
    int32_t AddPatientEx(std::string& PatID, std::string& FName, std::string& LName, std::string& Sex,
                         std::string& Adress, std::string& TelOne, std::string& TelTwo, std::string& TelMobile,
                         std::string& Email, std::string& Birthdate, std::string& Comments,
                         std::string& OtherIDs);
    // OtherIDs may be left out (nullptr): it then counts as empty.
    int32_t ChangePatientEx(std::string& PatID, std::string& FName, std::string& LName, std::string& Sex,
                            std::string& Adress, std::string& TelOne, std::string& TelTwo, std::string& TelMobile,
                            std::string& Email, std::string& Birthdate, std::string& Comments,
                            std::string* OtherIDs = nullptr);
    bool ToFile() const;
    void GetComputerOrClientName();

    // The subclassing component's interface: the reply window's WM_COPYDATA
    // comes here; the host's send always gets 0.
    int32_t MsgResponse() const { return 0; }
    void MsgResponse(int32_t) {}
    LRESULT WindowProc(HWND hWnd, UINT iMsg, WPARAM wParam, LPARAM lParam);

    // The transport the commands use.
    // The host check: the steps given, in their order; 0 when all pass, else
    // the failing step's result. `patientID` serves H4.
    int32_t HostCheck(unsigned steps, const std::string& patientID = " ");
    // Sends one request to the host window. A host that does not take it
    // within `waitSeconds` is not waited for longer; false then (or when the
    // window is gone).
    bool SendRequest(int32_t code, const void* record, size_t size, int32_t waitSeconds);
    // The same, the send allowed until `deadline` (platform clock).
    bool SendBefore(int32_t code, const void* record, size_t size, int64_t deadline);
    // The end of a wait of that many seconds from now, never later than an
    // enclosing command's deadline (see WaitCap).
    int64_t WaitDeadline(int32_t waitSeconds) const;
    // While it lives, no wait of the object runs past `deadline`: a command
    // whose limit covers the waits of the commands it calls.
    class WaitCap {
    public:
        WaitCap(Appl& a, int64_t deadline) : cap_(a.waitCap_), saved_(a.waitCap_) {
            cap_ = saved_ != 0 ? std::min(saved_, deadline) : deadline;
        }
        ~WaitCap() { cap_ = saved_; }
        WaitCap(const WaitCap&) = delete;
        WaitCap& operator=(const WaitCap&) = delete;

    private:
        int64_t& cap_;
        const int64_t saved_;
    };
    // The code wait: clears the reply code, sends, and pumps until a reply,
    // the time-out or (with `watchHost`) the host window's end. `code` holds
    // the code that arrived for WaitOutcome::Reply.
    // `afterSend`, when given, runs as soon as the send returns, before the wait.
    WaitOutcome CodeWait(int32_t requestCode, const void* record, size_t size, int32_t waitSeconds,
                         bool watchHost, int32_t& code, const std::function<void()>& afterSend = {});
    // The flag wait of the image requests.
    WaitOutcome FlagWait(int32_t requestCode, const void* record, size_t size, int32_t waitSeconds);
    // The reply dispatch: false for a reply that is not taken (unknown code,
    // a sender that is not the host, a malformed record).
    bool DispatchHostReply(HWND hWnd, WPARAM wParam, const COPYDATASTRUCT& data, DWORD senderProcess);

    // Reply state.
    int32_t mvarReplyCode = 0;
    bool mvarReplyArrived = false;
    std::array<std::string, 12> mvarReplyText;
    const std::vector<uint8_t>& ReplyRecord(int32_t code) const;
    // The version of the host that answered this object, else the one the
    // thread last knew.
    const std::string& HostVersion() const;
    HWND ReplyWnd() const { return mvarReplyWnd; }
    bool ReplyFormLoaded() const { return mvarReplyFormLoaded; }
    const std::string& ComputerName() const { return mvarComputerName; }
    const std::string& Workstation() const { return mvarWorkstation; }

private:
    void Construct();
    void Destruct();
    void LaunchExe();
    void Reconnect();
    void ParseHostAnswer(const uint8_t* data, size_t size, DWORD senderProcess);
    // The reply texts of the selected image and image card replies.
    void ReadImageReply(int32_t code);
    // Starts a general request of that function in the object's record.
    void BeginGeneral(int32_t function);
    // Sends the general record and waits 20 s for its reply: nothing when it
    // came, else the result (time-out -7, another reply 0, host gone -4).
    std::optional<int32_t> GeneralWait();
    std::vector<uint8_t>& RecordOf(int32_t code);
    // Text-out mode.
    void SetUpTextOut();
    void TextOut(const std::string& sLine);
    void LinkTimer_Timer();
    std::string TextOutFile() const;
    // Patient and user commands.
    int32_t PatientRecordRequest(bool change, const PatientArgs& a);
    void ReadPatientReply(int32_t code);
    int32_t UserLoginRequest(int32_t code, const char* method, const UserLoginArgs& a);
    void ReadUserReply(int32_t code);

    HWND mvarReplyForm = 0;
    bool mvarReplyFormLoaded = false;
    HWND mvarReplyWnd = 0;
    std::string mvarHostVersion;
    bool mvarPatientExRecords = false;
    std::string mvarComputerName, mvarWorkstation;
    std::string mvarTextOutFolder;
    bool mvarTextQueueMade = false;
    std::deque<std::string> mvarTextQueue;
    // The repeating flush timer (the link's private timer class).
    std::shared_ptr<com::Object> LinkTimer;
    // Whether a launch was tried in this InitApplication, and short timing.
    bool launchTried_ = false;
    bool shortTiming_ = false;
    // Whether InitApplication searches now (discovery answers are taken).
    bool searching_ = false;
    struct SearchScope {
        explicit SearchScope(bool& flag) : flag_(flag) { flag_ = true; }
        ~SearchScope() { flag_ = false; }
        SearchScope(const SearchScope&) = delete;
        SearchScope& operator=(const SearchScope&) = delete;
        bool& flag_;
    };
    // The deadline of the enclosing command's waits, 0 for none.
    int64_t waitCap_ = 0;
    // The records the replies are copied into, by code.
    std::vector<uint8_t> patientFind_, patientShort_, imageReply_, imageInfo_, imageCard_, userRecord_,
        general_, none_;
};

// The error that commands with a trap raise: -100, source "BXLink.Appl." and
// the method, the description that source, `separator` (" error " for all
// but one), the caught number, CR LF and the caught description.
[[noreturn]] void RaiseLinkError(const std::string& method, const com::Error& caught,
                                 const std::string& separator = " error ");

}  // namespace BXLink
