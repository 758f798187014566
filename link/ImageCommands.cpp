// The image commands of Appl: search, fetch into a folder, hand over search
// fields, and read the host's selected image and image card.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "link/Appl.h"
#include "link/ImageRecords.h"
#include "link/LinkRecords.h"
#include "link/PatientRecords.h"
#include "platform/com/error.h"
#include "platform/com/runtime.h"
#include "platform/forms/dialogs.h"

namespace BXLink {

namespace {

namespace Req = ImageRecord::Request;
namespace Info = ImageRecord::Info;
namespace Card = ImageRecord::Card;
using ImageRecord::Field;

// SearchImage and GetImage turn a trapped com::Error into this result. FindImages and
// GetSelectedImageInfo show the error in a box instead, and GetSelectedImageCard passes it to
// RaiseLinkError.
constexpr int32_t kImageError = -10;
// Returned by the two commands that wait through CodeWait. SearchImage and GetImage answer a
// timeout with 0, the same result as finding nothing.
constexpr int32_t kCodeTimedOut = -6;
constexpr int32_t kWrongReply = -7;
constexpr int32_t kSearchWaitSeconds = 15;
constexpr int32_t kImageWaitSeconds = 5;
constexpr int32_t kAllImagesWaitSeconds = 60;
constexpr int32_t kSelectedImageWaitSeconds = 20;
constexpr int32_t kSelectedCardWaitSeconds = 60;
// How long the search-field request, which awaits no reply, may take the host to accept.
constexpr int32_t kSendWaitSeconds = 20;
constexpr const char* kNothingSelected = "NONE";
constexpr const char* kSomethingSelected = "-";

// The patient ID check is not part of this set because most image commands run without a patient.
// SearchImage adds hcPatientID itself.
constexpr unsigned kImageChecks = hcReconnect | hcHostIsWindow | hcLoggedIn | hcReplyForm | hcReplyWnd | hcControlMsg;

// The record's size is not compared with the field, so the block must already reach the field's
// end. Callers pass blocks created at the full size of their record type.
void Put(std::vector<uint8_t>& record, Field f, const std::string& text) {
    WriteText(record.data(), f, text);
}
std::string Get(const std::vector<uint8_t>& record, Field f) {
    return ReadText(record.data(), f);
}
// The search fields that the search-field request and the selected-image
// request both send.
void PutSearchFields(std::vector<uint8_t>& info, const std::string& date, const std::string& comment,
                     const std::string& type, const std::string& patient, const std::string& picture,
                     const std::string& teeth, const std::string& group, const std::string& xray) {
    // OrgPath is not among these fields. GetSelectedImageInfo writes it separately, and after
    // FindImages the block still holds the OrgPath it had before.
    Put(info, Info::ImageDate, date);
    Put(info, Info::Comment, comment);
    Put(info, Info::ImageType, type);
    Put(info, Info::PatientID, patient);
    Put(info, Info::PictureID, picture);
    Put(info, Info::ToothGroups, teeth);
    Put(info, Info::ToothGroupName, group);
    Put(info, Info::XrayData, xray);
}
// A 16-bit Boolean as the host reads it: its absolute value (true, -1, is 1).
int16_t Magnitude(int16_t flag) {
    return static_cast<int16_t>(flag < 0 ? -static_cast<int32_t>(flag) : flag);
}

// A text that is a number whose value is -1 ("-1", " -1 ", "-1.0", "-1e0").
bool ReadsAsMinusOne(const std::string& text) {
    // The comparison is on the parsed value, not the spelling, so a text that does not parse is
    // simply not -1. GetImage uses the answer to choose its longer wait.
    double value = 0;
    return vb::ParseNumber(text, &value) && value == -1.0;
}

void ShowTrapped(const std::string& method, const com::Error& e) {
    vb::MsgBox(method + ": " + std::to_string(e.Number) + " " + e.Description, vb::vbOKOnly);
}

}  // namespace

// Spreads a received record over mvarReplyText, where the commands waiting in CodeWait pick it up.
// Slot 0 holds the state and the fields start at slot 1. A code other than the two handled here
// leaves the texts as they were.
void Appl::ReadImageReply(int32_t code) {
    if (code == lcGetSelectedImageInfo) {
        const std::vector<uint8_t>& r = imageInfo_;
        // This order is a contract with the out list in GetSelectedImageInfo: entry i lands in
        // slot i + 1 and is handed out from there, so a field moved here must move there too.
        // PictureID has to stay first because slot 1 decides the state.
        const Field order[] = {Info::PictureID, Info::PatientID,      Info::ImageDate, Info::ImageType,  Info::OrgPath,
                               Info::ToothGroupName, Info::Comment, Info::ToothGroups, Info::XrayData};
        for (size_t i = 0; i < std::size(order); ++i) mvarReplyText[i + 1] = Get(r, order[i]);
    } else if (code == lcGetSelectedImageCard) {
        const std::vector<uint8_t>& r = imageCard_;
        mvarReplyText[1] = Get(r, Card::PatientID);
        mvarReplyText[2] = Get(r, Card::ImagePath);
        mvarReplyText[3] = Get(r, Card::ICXML);
        // The card number travels as text like the other slots, and GetSelectedImageCard converts
        // it back with CLng.
        mvarReplyText[4] = std::to_string(ReadLe32(r.data() + Card::ImageCardID));
    } else {
        return;
    }
    // Slot 1 is the picture ID for an image and the patient ID for a card. If it is empty, the
    // whole reply counts as nothing selected, whatever the other fields hold.
    mvarReplyText[0] = mvarReplyText[1].empty() ? kNothingSelected : kSomethingSelected;
}

// Asks the host for an image of the patient and returns 1 with the search fields filled, or 0 when
// no picture came back or the wait ran out. A failed host check returns its own code before
// anything is sent.
int32_t Appl::SearchImage(std::string& patientid, std::string& indate, std::string& PictureID,
                          std::string& captureDate, std::string& imagetype, std::string& ToothGroupname,
                          std::string& comment, std::string& toothgroups, std::string& Xraydata) {
    try {
        if (const int32_t r = HostCheck(kImageChecks | hcPatientID, patientid)) return r;
        // A text that is no date goes out as a single blank, so the field is not left empty.
        const std::string date = vb::IsDate(vb::Variant(indate)) ? indate : std::string(" ");
        std::vector<uint8_t> request(kImageRequestSize, 0);
        WriteLe32(request.data(), static_cast<int32_t>(kImageRequestSize));
        Put(request, Req::ID, patientid);
        Put(request, Req::Info, date);
        switch (FlagWait(lcSearchImage, request.data(), request.size(), kSearchWaitSeconds)) {
        case WaitOutcome::HostGone: return kNoHostWindow;
        case WaitOutcome::TimeOut: return 0;
        case WaitOutcome::Reply: break;
        }
        // Request and reply have different layouts: the 388-byte request goes out from a local
        // block, while the reply is read from imageInfo_ with the 1540-byte offsets. The arguments
        // are overwritten even when the picture ID is empty and the result is 0.
        PictureID = Get(imageInfo_, Info::PictureID);
        captureDate = Get(imageInfo_, Info::ImageDate);
        comment = Get(imageInfo_, Info::Comment);
        imagetype = Get(imageInfo_, Info::ImageType);
        toothgroups = Get(imageInfo_, Info::ToothGroups);
        ToothGroupname = Get(imageInfo_, Info::ToothGroupName);
        Xraydata = Get(imageInfo_, Info::XrayData);
        return PictureID.empty() ? 0 : 1;
    } catch (const com::Error&) {
        return kImageError;
    }
}

// Has the host put a picture into the folder templib. PicturePath works both ways: its text goes
// out in the Info field, and on a reply it is replaced by the Path field of imageReply_. An empty
// path gives 0.
int32_t Appl::GetImage(std::string& PictureID, std::string& templib, std::string& PicturePath) {
    try {
        // Exactly one trailing backslash is ensured when none is there: "C:\img" becomes
        // "C:\img\", while "C:\img\" stays as it is.
        const std::string folder = (!templib.empty() && templib.back() == '\\') ? templib : templib + "\\";
        if (const int32_t r = HostCheck(kImageChecks)) return r;
        std::vector<uint8_t> request(kImageRequestSize, 0);
        WriteLe32(request.data(), static_cast<int32_t>(kImageRequestSize));
        Put(request, Req::ID, PictureID);
        Put(request, Req::Info, PicturePath);
        Put(request, Req::Path, folder);
        // A picture ID of -1 gets 60 seconds, any other 5.
        const int32_t wait = ReadsAsMinusOne(PictureID) ? kAllImagesWaitSeconds : kImageWaitSeconds;
        switch (FlagWait(lcGetImage, request.data(), request.size(), wait)) {
        case WaitOutcome::HostGone: return kNoHostWindow;
        case WaitOutcome::TimeOut:
            mvarReplyArrived = false;
            vb::MsgBox("GetImage timed out after " + std::to_string(wait) + " seconds.", vb::vbOKOnly);
            return 0;
        case WaitOutcome::Reply: break;
        }
        PicturePath = Get(imageReply_, Req::Path);
        return PicturePath.empty() ? 0 : 1;
    } catch (const com::Error&) {
        return kImageError;
    }
}

// Hands the search fields to the host and waits for no reply. The result is 0 both after sending
// and after a trapped error, so only a failed host check can return something else.
int32_t Appl::FindImages(std::string& PictureID, std::string& patientid, std::string&, std::string& ToDate,
                         std::string& imagetype, std::string& ToothGroupname, std::string& comment,
                         std::string& toothgroups, std::string& Xraydata) {
    const int32_t result = 0;
    try {
        if (const int32_t r = HostCheck(kImageChecks)) return r;
        // This is a reference to the object's own block, not a copy, so the fields written here
        // stay in it for later commands.
        std::vector<uint8_t>& info = imageInfo_;
        PutSearchFields(info, ToDate, comment, imagetype, patientid, PictureID, toothgroups, ToothGroupname, Xraydata);
        // The same block receives replies, so its leading size is written anew for each request.
        WriteLe32(info.data(), static_cast<int32_t>(kImageInfoSize));
        SendRequest(lcFindImages, info.data(), info.size(), kSendWaitSeconds);
    } catch (const com::Error& e) {
        ShowTrapped("FindImages", e);
    }
    return result;
}

// Sends the caller's texts as search fields and replaces them with those of the host's selected
// image. The arguments change only when the result is 1; on a timeout, a foreign reply or no
// selection they keep what the caller passed.
int32_t Appl::GetSelectedImageInfo(std::string& PictureID, std::string& patientid, std::string& ImageDate,
                                   std::string& imagetype, std::string& OrgPath, std::string& ToothGroupname,
                                   std::string& comment, std::string& toothgroups, std::string& Xraydata) {
    int32_t result = 0;
    try {
        if (const int32_t r = HostCheck(kImageChecks)) return r;
        std::vector<uint8_t>& info = imageInfo_;
        PutSearchFields(info, ImageDate, comment, imagetype, patientid, PictureID, toothgroups, ToothGroupname,
                        Xraydata);
        Put(info, Info::OrgPath, OrgPath);
        WriteLe32(info.data(), static_cast<int32_t>(kImageInfoSize));
        int32_t code = 0;
        switch (CodeWait(lcGetSelectedImageInfo, info.data(), info.size(), kSelectedImageWaitSeconds, true, code)) {
        case WaitOutcome::HostGone: return kNoHostWindow;
        case WaitOutcome::TimeOut: return kCodeTimedOut;
        case WaitOutcome::Reply: break;
        }
        // The wait can end on a reply with another code. The texts then do not belong to this
        // request and must not be read.
        if (code != lcGetSelectedImageInfo) return kWrongReply;
        if (mvarReplyText[0] == kNothingSelected) return 0;
        // Same order as in ReadImageReply, shifted by one slot for the state: ToothGroupname is
        // entry 5 here and comes from slot 6.
        std::string* out[] = {&PictureID, &patientid, &ImageDate, &imagetype, &OrgPath,
                              &ToothGroupname, &comment, &toothgroups, &Xraydata};
        for (size_t i = 0; i < std::size(out); ++i) *out[i] = mvarReplyText[i + 1];
        result = 1;
    } catch (const com::Error& e) {
        ShowTrapped("GetSelectedImageInfo", e);
    }
    return result;
}

// Sends the caller's card data and the two flags, then returns the selected card through the same
// arguments. The flags are input only. The request is built in a zeroed local block, so nothing
// from an earlier card goes out with it.
int32_t Appl::GetSelectedImageCard(int32_t& ImageCardID, std::string& patientid, std::string& ICXML,
                                   std::string& ImagePath, int16_t& bGetImages, int16_t& bGetOriginals) {
    try {
        if (const int32_t r = HostCheck(kImageChecks)) return r;
        std::vector<uint8_t> request(kImageCardSize, 0);
        WriteLe32(request.data(), static_cast<int32_t>(kImageCardSize));
        WriteLe32(request.data() + Card::ImageCardID, ImageCardID);
        Put(request, Card::PatientID, patientid);
        Put(request, Card::ImagePath, ImagePath);
        Put(request, Card::ICXML, ICXML);
        // The caller's Boolean true is -1 and goes out as 1; false stays 0.
        WriteLe16(request.data() + Card::GetImages, Magnitude(bGetImages));
        WriteLe16(request.data() + Card::GetOriginals, Magnitude(bGetOriginals));
        int32_t code = 0;
        switch (CodeWait(lcGetSelectedImageCard, request.data(), request.size(), kSelectedCardWaitSeconds, true,
                         code)) {
        case WaitOutcome::HostGone: return kNoHostWindow;
        case WaitOutcome::TimeOut: return kCodeTimedOut;
        case WaitOutcome::Reply: break;
        }
        if (code != lcGetSelectedImageCard) return kWrongReply;
        if (mvarReplyText[0] == kNothingSelected) return 0;
        // The number is read before anything is handed out.
        const int32_t cardID = vb::CLng(vb::Variant(mvarReplyText[4]));
        patientid = mvarReplyText[1];
        ImagePath = mvarReplyText[2];
        ICXML = mvarReplyText[3];
        ImageCardID = cardID;
        return 1;
    } catch (const com::Error& e) {
        RaiseLinkError("GetSelectedImageCard", e, " error: ");
    }
}

}  // namespace BXLink
