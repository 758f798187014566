// Finishing and sending one captured image: the corner mask, the enhancement
// through the enhancement library with the device's settings, the image
// record and the hand-over to the endpoint; and the device defaults that the
// enhancement library asks for.
#include <cmath>
#include <string>
#include <vector>

#include "platform/com/classes.h"
#include "platform/com/error.h"
#include "platform/com/runtime.h"
#include "platform/forms/dialogs.h"
#include "platform/win32/globalmem.h"
#include "plugins/capture/frmMain.h"
#include "plugins/capture/mdlGlobal.h"

using namespace mdlGlobal;
using namespace BXEnhanc;
namespace d = bx::lead::dispid;

namespace {

// A number as the status log shows it: whole numbers without decimals.
std::string Num(double v) {
    // The 1e15 bound keeps the cast within the range of int64_t. So 1300.0 becomes "1300", while
    // 2.5 takes the CStr path.
    if (std::nearbyint(v) == v && std::fabs(v) < 1e15) return std::to_string(static_cast<int64_t>(v));
    return vb::CStr(com::Variant(v));
}

// Frees the enhancement library's output block whatever happens after it came.
struct BlockGuard {
    HGLOBAL h = 0;
    ~BlockGuard() {
        if (h != 0) GlobalFree(h);
    }
};

}  // namespace

void frmMain::NewEnhancer() {
    // The library keeps its device records per thread: an object left from
    // earlier work must go before the new one builds them.
    BXE.reset();
    // Both handlers are connected straight after creation, before GrabFrameLead sets or runs
    // anything, so requests for defaults raised during that work reach this form.
    BXE = com::CreateObjectAs<cEnhance>(kProgId);
    BXE->DefaultsNeededForDevice.Connect([this](int32_t& id) { BXE_DefaultsNeededForDevice(id); });
    BXE->RegistryValuesEmptyForDevice.Connect([this](int32_t& id) { BXE_RegistryValuesEmptyForDevice(id); });
}

// Runs the bitmap held by leadIMG through the enhancement library, loads the result back into the
// same control, masks the corners and sends it. Returns false when the plugin has ended on the way
// or an exception was caught; the exception is shown in a message box and does not reach the
// caller.
bool frmMain::GrabFrameLead(cImg& img) {
    try {
        ImgProps input;
        input.itType = itLeadOLEHandle;
        input.lMemHandle = leadIMG.GetProperty(d::Bitmap).ToLong();
        ImgProps output;

        NewEnhancer();
        BXE->SetPluginName(sOEMName);
        BXE->SetPluginShortName(sProductShortName);

        int32_t bpp = leadIMG.GetProperty(d::BitsPerPixel).ToLong();
        // Depths from 9 to 23 bits pass through Adjust870 before the enhancement; 8 bits and less,
        // or 24 and more, are left alone.
        if (bpp > 8 && bpp < 24) leadIMG.Call(d::Adjust870, int32_t{0}, int32_t{11});

        BXE->SetBitdepthOverride(iBitDepth);
        // doSetup stores 16 for its second depth choice, and that value is handed to the library
        // as 12. A stored 8 passes unchanged.
        if (BXE->BitdepthOverride() == 16) BXE->SetBitdepthOverride(12);

        if (!Plugin || !oDevices) return false;  // ended while the enhancer was made
        // Devices are looked up by a text key made of "K" and the ID, so device 3 is "K3". doSetup
        // builds the same key, and whoever adds devices must keep to this form.
        std::shared_ptr<::cDevice> p = oDevices->Item(com::Variant("K" + std::to_string(img.DeviceID)));
        // Type 1 is enhanced under the device's own ID and with pre-inversion set at all depths.
        // Other types run under ID 0, where pre-inversion is set here only for 9 to 23 bits.
        if (p->ProcessingType == 1) {
            BXE->SetProperty(img.DeviceID, pnPreInvert, 1);
            BXE->DoEnhancements(img.DeviceID, input, output, true);
        } else {
            // Read afresh, because the value taken earlier dates from before the Adjust870 call.
            bpp = leadIMG.GetProperty(d::BitsPerPixel).ToLong();
            if (bpp > 8 && bpp < 24) BXE->SetProperty(0, pnPreInvert, 1);
            BXE->DoEnhancements(0, input, output, true);
        }

        if (output.lMemHandle != 0) {
            // The handle arrives as a signed 32-bit number. Going through uint32_t stops a
            // negative value from being sign-extended into a wrong handle on a 64-bit build. The
            // guard then frees the block at the end of this scope, even when LoadMemory throws.
            BlockGuard block{static_cast<HGLOBAL>(static_cast<uint32_t>(output.lMemHandle))};
            std::vector<com::Variant> args{com::Variant(output.lMemHandle), com::Variant(int32_t{0}),
                                           com::Variant(int32_t{0}), com::Variant(int32_t{1}),
                                           com::Variant(output.lMemSize)};
            leadIMG.Invoke(d::LoadMemory, args);
        }
        // The enhancer is dropped once its output is loaded; both default handlers test BXE for
        // null and do nothing from here on.
        BXE.reset();

        ApplyCornerMask();

        const double h = leadIMG.GetProperty(d::BitmapHeight).ToDouble();
        const double w = leadIMG.GetProperty(d::BitmapWidth).ToDouble();
        // The size is taken after enhancement and masking, from the bitmap that will really be
        // sent, since SendLeadImageEx refuses a record whose height or width differs from the
        // control's.
        ImageExRec.Height = static_cast<int32_t>(std::nearbyint(h));
        ImageExRec.Width = static_cast<int32_t>(std::nearbyint(w));
        // The pitch is in micrometres, hence the division by 1000: at a pitch of 20, 1500 pixels
        // would make 30 mm.
        ImageExRec.HeightMM = h * kPixelPitchUm / 1000;
        ImageExRec.WidthMM = w * kPixelPitchUm / 1000;
        ImageExRec.SensorNo = img.SensorNo;
        ImageExRec.ImageID = img.ImageID;

        if (!Plugin) return false;
        const HWND host = Plugin->BX2hWnd();
        // Without a host window the sensor and plugin information is skipped, but the image itself
        // still goes on to SendLeadImageEx.
        if (host != 0) {
            int32_t cmdNo = 0;
            int32_t sensor = ImageExRec.SensorNo;
            Plugin_GetSensorInformation(cmdNo, sensor);
            // Each send lets the host's messages in, and the host may end the
            // plugin in one of them: nothing goes out from a form that is gone.
            XrayIfc::SendSensorInformation(host, hWnd(), Plugin->SensorInfoRec());
            if (!Plugin) return false;
            XrayIfc::SendInformation(host, hWnd(), Plugin->InfoRec());
            if (!Plugin) return false;
        }

        // This is the moment of sending, not that of the exposure.
        ImageExRec.CaptureDate = vb::Now().days;
        SendLeadImageEx(ImageExRec, "", "");

        AddStatus("Image sent, colorcount: " + Num(leadIMG.GetProperty(d::BitmapColors).ToDouble()) +
                  ", W: " + Num(leadIMG.GetProperty(d::BitmapWidth).ToDouble()) +
                  ", H: " + Num(leadIMG.GetProperty(d::BitmapHeight).ToDouble()));
        // A hidden form gives up its bitmap after sending, while a visible one keeps it on
        // display. The status line above reads the bitmap's properties, so this has to come last.
        if (!Visible()) leadIMG.SetProperty(d::Bitmap, int32_t{0});
        return true;
    } catch (const std::exception& e) {
        int32_t number = 0;
        std::string desc = e.what();
        // Only a com::Error carries a number and a description; other exceptions are reported as
        // number 0 with their what() text.
        if (const auto* ce = dynamic_cast<const com::Error*>(&e)) {
            number = ce->Number;
            desc = ce->Description;
        }
        const std::string text = "frmMain.GrabFrame error: " + std::to_string(number) + "\r\n" + desc;
        MessageBoxA(hHostWnd, text.c_str(), sOEMName.c_str(), MB_ICONINFORMATION | MB_OK);
        return false;
    }
}

// Uses LEAD1 as a scratch control: the four corner triangles are joined into one region there, the
// region is handed to leadIMG, and a single fill colours all corners. The paint effect and the
// grayscale step come before the colour is chosen, so they also run when the corners stay white.
void frmMain::ApplyCornerMask() {
    leadIMG.SetProperty(d::PaintEffect, int32_t{3});
    leadIMG.Call(d::RepaintRgn);
    LEAD1.SetProperty(d::Bitmap, leadIMG.GetProperty(d::Bitmap));
    LEAD1.Call(d::GrayScale, int32_t{8});

    int32_t color = 0;
    switch (lCornerColor) {
    case 0: color = 0x000000; break;  // black
    case 1: color = 0x7F7F7F; break;  // gray 127
    // Any value other than 0 and 1 ends here, including a stored colour outside the setup list.
    default: return;                  // white: the corners stay as they are
    }
    // The legs of the triangles are 4 pixels shorter than the stored cut-off: 44 gives r = 40 and
    // a top left corner of (0,0), (40,0), (0,40).
    const float r = static_cast<float>(lRCCutOffR - 4);
    const float W = static_cast<float>(LEAD1.GetProperty(d::BitmapWidth).ToDouble());
    const float H = static_cast<float>(LEAD1.GetProperty(d::BitmapHeight).ToDouble());

    LEAD1.Call(d::FreeRgn);
    LEAD1.SetProperty(d::PolygonSize, int32_t{4});
    auto triangle = [&](float x0, float y0, float x1, float y1, float x2, float y2, int32_t mode) {
        // The first point is repeated as the fourth to close the outline, which is why PolygonSize
        // is 4 for a triangle.
        const float xs[4] = {x0, x1, x2, x0};
        const float ys[4] = {y0, y1, y2, y0};
        for (int32_t i = 0; i < 4; ++i) {
            LEAD1.SetProperty(d::PolygonX, i, xs[i]);
            LEAD1.SetProperty(d::PolygonY, i, ys[i]);
        }
        LEAD1.Call(d::SetRgnPolygon, int32_t{0}, mode);
    };
    // The first triangle must replace, so that no older region survives; the later ones must
    // unite, or each would wipe out the one before.
    triangle(0, 0, r, 0, 0, r, 1);      // top left, replacing
    triangle(W, 0, W - r, 0, W, r, 4);  // top right, united
    // The sensor's bottom corners are cut off like the top ones.
    triangle(0, H, r, H, 0, H - r, 4);
    // With W = 1000, H = 800 and r = 40 this corner is (1000,800), (960,800), (1000,760).
    triangle(W, H, W - r, H, W, H - r, 4);

    const com::Variant rgn = LEAD1.GetProperty(d::RgnHandle);
    leadIMG.Call(d::SetRgnHandle, rgn, int32_t{0}, int32_t{0}, int32_t{1});
    // The handle has to stay valid until leadIMG has taken the region, so it is deleted only after
    // SetRgnHandle.
    LEAD1.Call(d::DeleteRgnHandle, rgn);

    std::vector<com::Variant> args{com::Variant(color)};
    // The region is already set on leadIMG, which confines the fill to the corners; without it the
    // whole image would be painted over.
    leadIMG.Invoke(d::Fill, args);
    leadIMG.SetProperty(d::PaintMode, int32_t{2});
}

// Checks that there is a bitmap and that Rec describes it, then passes both to the plugin.
// Failures are shown as dialogs and nothing is returned, so a caller cannot learn from this method
// whether the image went out.
void frmMain::SendLeadImageEx(XrayIfc::ImageExRecord& Rec, const std::string& Text1, const std::string& Text2) {
    try {
        if (leadIMG.GetProperty(d::Bitmap).ToLong() == 0) {
            Plugin->ShowDialog("Fatal error: No bitmap in imgLEAD.\r\nIn: SendLeadImageEx()", sOEMName, 1, true);
            return;
        }
        // The record must be filled from the bitmap as it is now. Any change of size between
        // filling and sending makes the image be held back.
        if (leadIMG.GetProperty(d::BitmapHeight).ToDouble() != Rec.Height ||
            leadIMG.GetProperty(d::BitmapWidth).ToDouble() != Rec.Width) {
            Plugin->ShowDialog("Error: Height and/or Width mismatch didn't send image.\r\nIn: SendLeadImageEx()",
                               sOEMName, 0, true);
            return;
        }
        vb::Screen().SetMousePointer(vb::vbHourglass);
        Plugin->SendLeadImageEx(Rec, leadIMG, false, Text1, Text2);
        vb::Screen().SetMousePointer(vb::vbDefault);
    } catch (const std::exception& e) {
        int32_t number = 0;
        std::string desc = e.what(), source;
        if (const auto* ce = dynamic_cast<const com::Error*>(&e)) {
            number = ce->Number;
            desc = ce->Description;
            source = ce->Source;
        }
        Plugin->ShowDialog("Error: " + std::to_string(number) + "\r\n" + desc + "\r\n\r\n(Source:" + source +
                               ")\r\nIn: frmMain.SendLeadImageEx()",
                           sOEMName, 0, true);
        // The pointer is put back on the error path too; otherwise a throwing send would leave the
        // hourglass on.
        vb::Screen().SetMousePointer(vb::vbDefault);
    }
}

// Answers the library by writing defaults for the ID it passes in; the ID itself is left
// unchanged. Edge enhancement and noise reduction have their amounts, sizes or thresholds filled
// in as well, though both are set to 0 themselves.
void frmMain::BXE_DefaultsNeededForDevice(int32_t& DeviceID) {
    if (!BXE) return;
    static const std::pair<PropNames, int32_t> kDefaults[] = {
        {pnEdgeEnhance, 0}, {pnEEAmount, 500},     {pnEESize, 3},     {pnEEThreshold, 0},
        {pnEqualize, 0},    {pnGamma, 100},        {pnHighcut, 0},    {pnLowcut, 0},
        {pnNoisereduction, 0}, {pnNRSize, 3},      {pnNRThreshold, 0}, {pnStretch, 0},
    };
    for (const auto& [name, value] : kDefaults) BXE->SetPropertyDefault(DeviceID, name, value);
}

// Sets the same values as the handler above but for a shorter list: the EE and NR detail
// properties are not touched here.
void frmMain::BXE_RegistryValuesEmptyForDevice(int32_t& DeviceID) {
    if (!BXE) return;
    static const std::pair<PropNames, int32_t> kDefaults[] = {
        {pnEdgeEnhance, 0}, {pnEqualize, 0}, {pnGamma, 100}, {pnHighcut, 0},
        {pnLowcut, 0},      {pnNoisereduction, 0}, {pnStretch, 0},
    };
    for (const auto& [name, value] : kDefaults) BXE->SetPropertyDefault(DeviceID, name, value);
}
