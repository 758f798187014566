/*
 * Checks how stored settings become the globals of mdlGlobal and how they are written back. The
 * usual course is to set up a program folder, let its plugins ini name a company used by that test
 * alone, store values below that company's registry key, call LoadSettings and read the globals.
 * The separate companies keep values stored by one test out of the next one's load. The globals
 * outlive a test, so a test gives a start value to those whose change it wants to prove. The save
 * tests go the other way, from globals to registry, and the last tests cover the status log, form
 * lookup and capture command line.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "conn/Conn.h"
#include "platform/com/classes.h"
#include "platform/forms/dialogs.h"
#include "platform/forms/form.h"
#include "platform/forms/user.h"
#include "platform/win32/filesystem.h"
#include "platform/win32/inifile.h"
#include "platform/win32/paths.h"
#include "platform/win32/registry.h"
#include "plugins/capture/mdlGlobal.h"
#include "platform/testing/registry_values.h"
#include "plugins/capture/tests/support/capture_fixture.h"
#include "plugins/host_interface/mdlWin32Api.h"
#include "reg/settings/modRegistry.h"
#include "tools/ezsensor/install.h"

namespace {

using capture_test::GetString;
using capture_test::ProgramFolder;
using bx::testing::SetSz;
namespace g = mdlGlobal;

const std::string kPluginKeyTail = "\\Plugins\\Brixola Sensor Plugin";

// Takes the company as written in the plugins ini, since the plugin's key is built from that name
// and not from the one shown.
std::string PluginKey(const std::string& company) { return "SOFTWARE\\" + company + kPluginKeyTail; }

// Asks the connection library for the folder, so the expected data path follows the environment
// the tests run in.
std::string HostDataFolder() {
    auto conn = com::CreateObjectAs<BXConn::Conn>("BXConn.Conn");
    return conn->GetFolder(BXConn::sfHostCommonApplData);
}

TEST(LoadSettings, EmptyStoreGivesEveryDefault) {
    // No plugins ini is written here, so company and host application have to come from the
    // built-in defaults as well.
    ProgramFolder program("Fresh");
    g::InitGlobals();
    // Both start at 1, so the 0 found after the load must come from the load itself.
    EXPECT_EQ(g::iAutoStart, 1);
    EXPECT_EQ(g::iVisible, 1);
    g::bDumpTempsFailed = true;  // only a present capture application changes it
    g::LoadSettings();

    EXPECT_EQ(g::sCompany, "Brixola AB");
    EXPECT_EQ(g::sHostApp, "Brixola 3");
    EXPECT_EQ(g::sPluginFolder, "Plugins\\Brixola Sensor Plugin");
    EXPECT_EQ(modRegistry::process_root::Root(), PluginKey("Brixola AB"));
    EXPECT_EQ(g::sLanguage, "English");
    EXPECT_EQ(g::sProductShortName, "BRIXOLA SENSOR");
    EXPECT_EQ(g::DataFolder, HostDataFolder() + "\\BRIXOLA SENSOR");
    // The load must leave the folder in existence, not just its name. HostPath turns the Windows
    // path into one that std::filesystem can open.
    EXPECT_TRUE(std::filesystem::is_directory(bx::HostPath(g::DataFolder)));
    EXPECT_EQ(g::iVisible, 0);
    EXPECT_EQ(g::iVerbose, 0);
    EXPECT_EQ(g::iAutoStart, 0);
    EXPECT_EQ(g::sOEMName, "Brixola Sensor Plugin");
    EXPECT_EQ(g::sOEMShortName, "BRIXOLA SENSOR");
    EXPECT_EQ(g::lLeft, 0);
    EXPECT_EQ(g::lTop, 0);
    EXPECT_EQ(g::iBitDepth, 8);
    EXPECT_TRUE(g::bSavePreview);
    EXPECT_TRUE(g::bEnhance);
    EXPECT_EQ(g::sCaptureEXE, "C:\\EZSensor\\EZSensor.exe");
    EXPECT_EQ(g::sImageFile, "C:\\EzSensor\\BACKUP\\Image.bmp");
    EXPECT_EQ(g::lCornerColor, 0);
    EXPECT_EQ(g::lRCCutOffR, 0);
    EXPECT_EQ(g::sSerialId, "");
    EXPECT_TRUE(g::bDumpTempsFailed);

    ASSERT_TRUE(g::oDevices);
    ASSERT_EQ(g::oDevices->Count(), 10);
    int32_t n = 0;
    for (const auto& p : *g::oDevices) {
        ++n;
        SCOPED_TRACE("profile " + std::to_string(n));
        EXPECT_EQ(p->DeviceID, n);
        // A profile is found by its key, K1 to K10, as the same object that the iteration gives at
        // that place.
        EXPECT_EQ(g::oDevices->Item(com::Variant("K" + std::to_string(n))).get(), p.get());
        EXPECT_EQ(p->DetType, 1);
        EXPECT_EQ(p->LastImgType, 1);
        EXPECT_TRUE(p->HidePreview);
        EXPECT_TRUE(p->Autoclose);
        // Only the first profile is processed by the plugin and shown as a tool by default.
        if (n == 1) {
            EXPECT_EQ(p->DeviceName, "Plugin processing");
            EXPECT_TRUE(p->ShowAsTool);
            EXPECT_EQ(p->ProcessingType, 1);
            EXPECT_EQ(p->ProcCL, "");
        } else {
            // Name and command line are one ahead of the profile number: profile 2 is IP3 with -p
            // 3, and profile 10 is IP11 with -p 11.
            EXPECT_EQ(p->DeviceName, "IP" + std::to_string(n + 1));
            EXPECT_FALSE(p->ShowAsTool);
            EXPECT_EQ(p->ProcessingType, 2);
            EXPECT_EQ(p->ProcCL, "-p " + std::to_string(n + 1));
        }
    }
}

TEST(LoadSettings, CompanyOfPluginsIniBuildsBothKeysAndIsShownRenamed) {
    ProgramFolder program("Vantro");
    program.WritePluginsIni("Vantro data AB", "Dental 9");
    // The language comes from the host's key, here as a machine default.
    SetSz(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vantro data AB\\Dental 9\\DefaultUserSettings\\Preferrences", "Language",
          "Svenska");
    SetSz(HKEY_LOCAL_MACHINE, PluginKey("Vantro data AB") + "\\Options", "Visible", "1");
    // A decoy: if the key were built from the renamed company, this value would be found and
    // Verbose would become 1.
    SetSz(HKEY_LOCAL_MACHINE, PluginKey("Brixola AB") + "\\Options", "Verbose", "1");

    g::LoadSettings();
    // Only the shown name is replaced. The registry root checked below keeps the company of the
    // ini.
    EXPECT_EQ(g::sCompany, "Brixola AB");
    EXPECT_EQ(g::sHostApp, "Dental 9");
    EXPECT_EQ(modRegistry::process_root::Root(), PluginKey("Vantro data AB"));
    EXPECT_EQ(g::sLanguage, "Svenska");
    // The per-user read copied the default down to the user.
    EXPECT_EQ(GetString(HKEY_CURRENT_USER, "SOFTWARE\\Vantro data AB\\Dental 9\\Preferrences", "Language"),
              std::optional<std::string>("Svenska"));
    EXPECT_EQ(g::iVisible, 1);
    EXPECT_EQ(g::iVerbose, 0);  // a value under the renamed company is not the plugin's
}

// One stored value and what LoadSettings makes of it.
struct StoredCase {
    // Also serves as the test's name, where only letters, digits and underscores are allowed,
    // which is why 2.5 appears as Type2_5.
    const char* name;
    const char* folder;  // below the plugin's key
    const char* value;
    const char* stored;
    // Chooses the user's hive or the machine's. The window position is read from the user's only,
    // as the row LeftMachineOnly shows.
    bool perUser;
    // Runs after the load. It needs no arguments because the results are globals.
    std::function<void()> check;
};

class StoredValue : public ::testing::TestWithParam<StoredCase> {};

TEST_P(StoredValue, IsReadAsTheSettingsAsk) {
    const StoredCase& c = GetParam();
    // Each row gets a company and so a registry key of its own, which keeps the values of earlier
    // rows out of its load.
    const std::string company = std::string("Case ") + c.name;
    ProgramFolder program("Stored");
    program.WritePluginsIni(company, "Host");
    // An empty folder means the value lies directly in the plugin's key, as the OEM name does, so
    // no backslash may be added.
    SetSz(c.perUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE,
          PluginKey(company) + (std::string(c.folder).empty() ? "" : "\\" + std::string(c.folder)), c.value, c.stored);
    g::LoadSettings();
    c.check();
}

// Looks up by number, starting at 1, and returns the profile held in the list, so changes made
// through it are what SaveSetup writes.
std::shared_ptr<cDevice> Profile(int32_t n) { return g::oDevices->Item(com::Variant(n)); }

// Numbers are read from the front of the text and halves go to the even neighbour: 12.5 gives 12,
// 13.5cm gives 14, and 1.5 and 2.5 both give 2. Text without a number, a value beyond 32 bits and
// a processing type outside 0 to 2 give 0. Bit depth is stricter: 12 and 16 give 16, but 16 with a
// trailing blank gives 8. The flags differ as well: yes turns SavePreview off, no leaves
// ShowAsTool on, and the word null keeps the default.
INSTANTIATE_TEST_SUITE_P(
    Table, StoredValue,
    ::testing::Values(
        StoredCase{"Bits12", "Options", "Bitdepth", "12", false, [] { EXPECT_EQ(g::iBitDepth, 16); }},
        StoredCase{"Bits16", "Options", "Bitdepth", "16", false, [] { EXPECT_EQ(g::iBitDepth, 16); }},
        StoredCase{"Bits10", "Options", "Bitdepth", "10", false, [] { EXPECT_EQ(g::iBitDepth, 8); }},
        StoredCase{"Bits24", "Options", "Bitdepth", "24", false, [] { EXPECT_EQ(g::iBitDepth, 8); }},
        StoredCase{"Bits16b", "Options", "Bitdepth", "16 ", false, [] { EXPECT_EQ(g::iBitDepth, 8); }},
        StoredCase{"VisibleBlank", "Options", "Visible", " 1", false, [] { EXPECT_EQ(g::iVisible, 0); }},
        StoredCase{"Verbose", "Options", "Verbose", "1", false, [] { EXPECT_EQ(g::iVerbose, 1); }},
        StoredCase{"OemBlanks", "", "OEMName", "   ", false,
                   [] { EXPECT_EQ(g::sOEMName, "Brixola Sensor Plugin"); }},
        StoredCase{"Oem", "", "OEMName", "  Acme Xray plugin ", false,
                   [] {
                       // Blanks around the name are dropped. The short name is then derived from
                       // it: the word plugin goes and the rest is put in capitals.
                       EXPECT_EQ(g::sOEMName, "Acme Xray plugin");
                       EXPECT_EQ(g::sOEMShortName, "ACME XRAY");
                   }},
        StoredCase{"LeftHalfDown", "Position", "Left", "12.5", true, [] { EXPECT_EQ(g::lLeft, 12); }},
        StoredCase{"TopHalfUp", "Position", "Top", "13.5cm", true, [] { EXPECT_EQ(g::lTop, 14); }},
        StoredCase{"LeftText", "Position", "Left", "left", true, [] { EXPECT_EQ(g::lLeft, 0); }},
        StoredCase{"LeftNegative", "Position", "Left", "-300", true, [] { EXPECT_EQ(g::lLeft, -300); }},
        StoredCase{"LeftHuge", "Position", "Left", "99999999999", true, [] { EXPECT_EQ(g::lLeft, 0); }},
        StoredCase{"LeftMachineOnly", "Position", "Left", "500", false, [] { EXPECT_EQ(g::lLeft, 0); }},
        StoredCase{"NoPreview", "Options", "SavePreview", "0", false, [] { EXPECT_FALSE(g::bSavePreview); }},
        StoredCase{"PreviewYes", "Options", "SavePreview", "yes", false, [] { EXPECT_FALSE(g::bSavePreview); }},
        StoredCase{"NullEnhance", "Options", "Enhance", "NuLL", false, [] { EXPECT_TRUE(g::bEnhance); }},
        StoredCase{"NoEnhance", "Options", "Enhance", "2", false, [] { EXPECT_FALSE(g::bEnhance); }},
        StoredCase{"Exe", "Options", "CaptureEXE", "D:\\Cap\\x.exe", false,
                   [] { EXPECT_EQ(g::sCaptureEXE, "D:\\Cap\\x.exe"); }},
        StoredCase{"Image", "Options", "ImageFile", "C:\\B\\i.bmp", false,
                   [] { EXPECT_EQ(g::sImageFile, "C:\\B\\i.bmp"); }},
        StoredCase{"Corner", "Options", "CornerColor", "2", false, [] { EXPECT_EQ(g::lCornerColor, 2); }},
        StoredCase{"CornerHalf", "Options", "CornerColor", "1.5", false, [] { EXPECT_EQ(g::lCornerColor, 2); }},
        StoredCase{"Type3", "Devices\\4", "ProcessingType", "3", false, [] { EXPECT_EQ(Profile(4)->ProcessingType, 0); }},
        StoredCase{"TypeMinus1", "Devices\\4", "ProcessingType", "-1", false,
                   [] { EXPECT_EQ(Profile(4)->ProcessingType, 0); }},
        StoredCase{"Type7", "Devices\\1", "ProcessingType", "7", false, [] { EXPECT_EQ(Profile(1)->ProcessingType, 0); }},
        StoredCase{"TypeText", "Devices\\1", "ProcessingType", "none", false,
                   [] { EXPECT_EQ(Profile(1)->ProcessingType, 0); }},
        StoredCase{"Type2_5", "Devices\\3", "ProcessingType", "2.5", false,
                   [] { EXPECT_EQ(Profile(3)->ProcessingType, 2); }},
        StoredCase{"Type0_5", "Devices\\3", "ProcessingType", "0.5", false,
                   [] { EXPECT_EQ(Profile(3)->ProcessingType, 0); }},
        StoredCase{"Type1", "Devices\\5", "ProcessingType", "1", false,
                   [] {
                       EXPECT_EQ(Profile(5)->ProcessingType, 1);
                       EXPECT_EQ(Profile(4)->ProcessingType, 2);  // its neighbours keep the defaults
                       EXPECT_EQ(Profile(6)->ProcessingType, 2);
                   }},
        StoredCase{"ToolNo", "Devices\\2", "ShowAsTool", "no", false, [] { EXPECT_TRUE(Profile(2)->ShowAsTool); }},
        StoredCase{"ToolZero", "Devices\\1", "ShowAsTool", "0", false, [] { EXPECT_FALSE(Profile(1)->ShowAsTool); }},
        StoredCase{"ToolNull", "Devices\\1", "ShowAsTool", "null", false, [] { EXPECT_TRUE(Profile(1)->ShowAsTool); }},
        StoredCase{"Name", "Devices\\10", "Name", "Ceph left", false,
                   [] { EXPECT_EQ(Profile(10)->DeviceName, "Ceph left"); }},
        StoredCase{"CmdLine", "Devices\\7", "ProcessingCL", "-P 4 -T 11", false,
                   [] { EXPECT_EQ(Profile(7)->ProcCL, "-P 4 -T 11"); }}),
    [](const ::testing::TestParamInfo<StoredCase>& info) { return std::string(info.param.name); });

TEST(LoadSettings, ValueThatIsNotAStringCountsAsEmpty) {
    ProgramFolder program("Dword");
    program.WritePluginsIni("Dword AB", "Host");
    // As a string this 16 would give a bit depth of 16, so the 8 expected below shows that the
    // value's type made it count as empty.
    capture_test::SetDword(HKEY_LOCAL_MACHINE, PluginKey("Dword AB") + "\\Options", "Bitdepth", 16);
    capture_test::SetDword(HKEY_LOCAL_MACHINE, PluginKey("Dword AB") + "\\Devices\\2", "ShowAsTool", 0);
    g::LoadSettings();
    EXPECT_EQ(g::iBitDepth, 8);
    EXPECT_FALSE(Profile(2)->ShowAsTool);
    EXPECT_EQ(Profile(2)->DeviceName, "IP3");
}

TEST(LoadSettings, CaptureApplicationFilesAreReadAndDumpTempsSwitchedOn) {
    ProgramFolder program("Ez");
    program.WritePluginsIni("Ez AB", "Host");
    ezsensor::InstallSettings settings;
    // Starts switched off, so the 1 read from the file afterwards can only have been written by
    // the load.
    settings.dumpTemps = "0";
    // The blanks around both values must be ignored, and 37.5 is rounded to the even 38.
    settings.rcCutOffR = " 37.5 ";
    settings.serialId = " SN-77 ";
    const std::string hostFolder = ezsensor::InstallEZSensor(bx::HostPath("C:\\Cap1"), settings);
    ASSERT_FALSE(hostFolder.empty());
    // Names the same folder in Windows form. The capture application's ini and settings file are
    // looked for beside this executable.
    SetSz(HKEY_LOCAL_MACHINE, PluginKey("Ez AB") + "\\Options", "CaptureEXE", "C:\\Cap1\\EZSensor\\EZSensor.exe");

    // Set to the opposite of the expected result, so that the load has to clear it.
    g::bDumpTempsFailed = true;
    g::LoadSettings();
    EXPECT_EQ(mdlWin32Api::ReadIniString("Capture application", "DumpTemps", "C:\\Cap1\\EZSensor\\EZSensor.tsf"), "1");
    EXPECT_FALSE(g::bDumpTempsFailed);
    EXPECT_EQ(g::lRCCutOffR, 38);
    EXPECT_EQ(g::sSerialId, "SN-77");
}

TEST(LoadSettings, DumpTempsThatCannotBeWrittenIsReported) {
    ProgramFolder program("EzRO");
    program.WritePluginsIni("EzRO AB", "Host");
    ezsensor::InstallSettings settings;
    settings.dumpTemps = "";
    ASSERT_FALSE(ezsensor::InstallEZSensor(bx::HostPath("C:\\Cap2"), settings).empty());
    // A folder in place of the settings file: nothing can be written there.
    capture_test::MakeFolder("C:\\Cap2\\EZSensor\\EZSensor.tsf");
    SetSz(HKEY_LOCAL_MACHINE, PluginKey("EzRO AB") + "\\Options", "CaptureEXE", "C:\\Cap2\\EZSensor\\EZSensor.exe");
    // Starts as not failed, so only the failed write can set it.
    g::bDumpTempsFailed = false;
    g::LoadSettings();
    EXPECT_TRUE(g::bDumpTempsFailed);
}

TEST(LoadSettings, WithoutTheApplicationItsIniIsStillReadButNothingWritten) {
    ProgramFolder program("EzGone");
    program.WritePluginsIni("EzGone AB", "Host");
    capture_test::MakeFolder("C:\\Cap3");
    // Only the ini is put there and no executable, which separates reading the settings from
    // switching on DumpTemps.
    ASSERT_TRUE(capture_test::WriteFile("C:\\Cap3\\EZSensor.ini", "[Settings]\r\nRCCutOffR=12\r\nSerialId=A1\r\n"));
    SetSz(HKEY_LOCAL_MACHINE, PluginKey("EzGone AB") + "\\Options", "CaptureEXE", "C:\\Cap3\\EZSensor.exe");
    g::bDumpTempsFailed = true;
    g::LoadSettings();
    EXPECT_EQ(g::lRCCutOffR, 12);
    EXPECT_EQ(g::sSerialId, "A1");
    // Still the start value: with no application present nothing is tried, so the flag is neither
    // cleared nor set.
    EXPECT_TRUE(g::bDumpTempsFailed);
    EXPECT_FALSE(std::filesystem::exists(bx::HostPath("C:\\Cap3\\EZSensor.tsf")));
}

TEST(LoadSettings, MissingParentFolderGoesToTheCaller) {
    // The folder above the program does not exist. Unlike errors in SaveSetup, which end in a
    // message box, this one leaves LoadSettings as an exception.
    g::SetAppPath("C:\\Nowhere\\Program");
    EXPECT_THROW(g::LoadSettings(), com::Error);
    // The path is a global, so it is cleared for the tests that follow.
    g::SetAppPath("");
}

TEST(SaveSetup, WritesEverythingThatLoadSettingsReadsBack) {
    ProgramFolder program("Save");
    program.WritePluginsIni("Save AB", "Host");
    SetSz(HKEY_LOCAL_MACHINE, PluginKey("Save AB") + "\\Options", "Bitdepth", "12");
    g::LoadSettings();
    // The stored 12 has been widened to 16, so the 8 set next differs both from the loaded value
    // and from the stored text.
    ASSERT_EQ(g::iBitDepth, 16);

    // The values from here on are chosen to differ from the defaults, otherwise the second load
    // could give the right result without reading anything.
    g::iBitDepth = 8;
    g::iVisible = 1;
    g::iVerbose = 1;
    g::iAutoStart = 1;
    g::lLeft = 1515;
    g::lTop = -30;
    g::sCaptureEXE = "C:\\Program Files\\EZ\\EZSensor.exe";
    g::sImageFile = "C:\\EZ\\BACKUP\\Image.bmp";
    g::lCornerColor = 1;
    g::bSavePreview = false;
    g::bEnhance = false;
    auto p3 = Profile(3);
    p3->DeviceName = "Wide";
    p3->ShowAsTool = true;
    p3->ProcCL = "-p 9 -T 11";
    // 0 differs from this profile's default of 2, so it must be stored as a real value and not be
    // taken for a missing one.
    p3->ProcessingType = 0;
    auto p1 = Profile(1);
    p1->ShowAsTool = false;
    g::SaveSetup();

    const std::string key = PluginKey("Save AB");
    // Registry value names ignore case, so this finds the value stored above as Bitdepth and shows
    // that it was overwritten.
    EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, key + "\\Options", "BITDEPTH"), std::optional<std::string>("8"));
    EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, key + "\\Options", "AutoStart"), std::optional<std::string>("1"));
    EXPECT_EQ(GetString(HKEY_CURRENT_USER, key + "\\Position", "Left"), std::optional<std::string>("1515"));
    EXPECT_EQ(GetString(HKEY_CURRENT_USER, key + "\\Position", "Top"), std::optional<std::string>("-30"));
    // The position belongs to the user alone and must not be copied to the machine's hive.
    EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, key + "\\Position", "Left"), std::nullopt);
    EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, key + "\\Devices\\3", "ProcessingType"), std::optional<std::string>("0"));
    // This profile was not touched, yet its default is stored too: a save writes the profiles
    // whether they were changed or not.
    EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, key + "\\Devices\\10", "ProcessingCL"),
              std::optional<std::string>("-p 11"));

    // The second load replaces the globals set by hand, so the checks below see what came from the
    // registry.
    g::LoadSettings();
    EXPECT_EQ(g::iBitDepth, 8);
    EXPECT_EQ(g::iVisible, 1);
    EXPECT_EQ(g::iVerbose, 1);
    // The exception among the options: the save stored a 1, but a load always leaves 0 here.
    EXPECT_EQ(g::iAutoStart, 0);
    EXPECT_EQ(g::lLeft, 1515);
    EXPECT_EQ(g::lTop, -30);
    EXPECT_EQ(g::sCaptureEXE, "C:\\Program Files\\EZ\\EZSensor.exe");
    EXPECT_EQ(g::sImageFile, "C:\\EZ\\BACKUP\\Image.bmp");
    EXPECT_EQ(g::lCornerColor, 1);
    EXPECT_FALSE(g::bSavePreview);
    EXPECT_FALSE(g::bEnhance);
    EXPECT_EQ(Profile(3)->DeviceName, "Wide");
    EXPECT_TRUE(Profile(3)->ShowAsTool);
    EXPECT_EQ(Profile(3)->ProcCL, "-p 9 -T 11");
    EXPECT_EQ(Profile(3)->ProcessingType, 0);
    EXPECT_FALSE(Profile(1)->ShowAsTool);
    // Only the tool flag of profile 1 was changed, so its processing type comes back as the
    // default that was saved with it.
    EXPECT_EQ(Profile(1)->ProcessingType, 1);
    EXPECT_EQ(Profile(2)->DeviceName, "IP3");
}

TEST(SaveSetup, ReadOnlyMachineStoreShowsNothingAndTheUserPartIsStillWritten) {
    ProgramFolder program("SaveRO");
    program.WritePluginsIni("SaveRO AB", "Host");
    g::LoadSettings();
    g::lLeft = 42;
    g::iBitDepth = 16;
    bx::ScriptedUser user;
    // While the scope lives, message boxes go to the scripted user, who records them, so a box
    // neither blocks the test nor goes unnoticed.
    bx::UserScope scope(user);
    bx::SetMachineHiveReadOnly(true);
    g::SaveSetup();
    // Switched back right after the call, before the checks, because the setting reaches beyond
    // this test.
    bx::SetMachineHiveReadOnly(false);
    EXPECT_TRUE(user.boxes.empty());
    EXPECT_EQ(GetString(HKEY_CURRENT_USER, PluginKey("SaveRO AB") + "\\Position", "Left"),
              std::optional<std::string>("42"));
    // The value is missing, which proves that the write to the machine's hive did fail and that
    // the empty list of boxes means silence, not success.
    EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, PluginKey("SaveRO AB") + "\\Options", "BitDepth"), std::nullopt);
}

TEST(SaveSetup, AnErrorIsShownAndTheOtherWritesGoOn) {
    ProgramFolder program("SaveErr");
    program.WritePluginsIni("SaveErr AB", "Host");
    g::LoadSettings();
    // Without the device list SaveSetup runs into error 91, the classic error for an object that
    // is not set, when it comes to the profiles.
    g::oDevices.reset();
    // No real window is needed: the number only has to turn up again as the owner of the box.
    g::hHostWnd = 0x1234;
    g::lTop = 77;
    bx::ScriptedUser user;
    bx::UserScope scope(user);
    g::SaveSetup();
    // Put back before the ASSERT below, which would leave the test early if it failed.
    g::hHostWnd = 0;
    ASSERT_EQ(user.boxes.size(), 1u);
    EXPECT_EQ(user.boxes[0].box.text, "SaveSetup error: 91\r\nObject variable or With block variable not set");
    EXPECT_EQ(user.boxes[0].box.caption, g::sOEMName);
    EXPECT_EQ(user.boxes[0].box.owner, static_cast<HWND>(0x1234));
    EXPECT_EQ(user.boxes[0].box.type, MB_ICONINFORMATION | MB_OK);
    // Top is stored even though the profiles failed, so the error did not end the save.
    EXPECT_EQ(GetString(HKEY_CURRENT_USER, PluginKey("SaveErr AB") + "\\Position", "Top"),
              std::optional<std::string>("77"));
}

TEST(StatusLog, NewestLineFirstWithoutNuls) {
    // AddStatus gets only the text, so it needs a loaded form with this name and a text box called
    // txtStatus to write to.
    vb::Form main("frmMain");
    main.Add(vb::ControlKind::TextBox, "txtStatus").SetText("");
    main.Load();
    // The length is given because the text contains a NUL: 5 + 1 + 4 characters make 10, and
    // without it the string would end after the first word.
    g::AddStatus(std::string("first\0line", 10));
    g::AddStatus("second");
    // Each line is put in front with its own line break, and the NUL is dropped without leaving a
    // gap.
    EXPECT_EQ(main["txtStatus"].Text(), "second\r\nfirstline\r\n");
    main.Unload();
}

TEST(Forms, IsFormLoadedIgnoresCaseAndFollowsUnload) {
    vb::Form setup("frmSetup");
    // Creating the form object is not enough. It counts as loaded only between Load and Unload.
    EXPECT_FALSE(g::IsFormLoaded("frmsetup"));
    setup.Load();
    EXPECT_TRUE(g::IsFormLoaded("frmsetup"));
    EXPECT_TRUE(g::IsFormLoaded("FRMSETUP"));
    EXPECT_FALSE(g::IsFormLoaded("frmAbout"));
    setup.Unload();
    EXPECT_FALSE(g::IsFormLoaded("frmSetup"));
}

TEST(Forms, PluginVisibleOnlyForOne) {
    g::iVisible = 1;
    EXPECT_TRUE(g::IsPluginVisible());
    // A value other than 0 and 1 shows that the test is for exactly 1 and not for anything that is
    // not zero.
    g::iVisible = 2;
    EXPECT_FALSE(g::IsPluginVisible());
    g::iVisible = 0;
    EXPECT_FALSE(g::IsPluginVisible());
}

TEST(CaptureCommand, PathStaysWholeAndTheCommandLineBecomesArguments) {
    // The path contains blanks and must still arrive as one program name, without quotes and
    // without being split.
    g::sCaptureEXE = "C:\\Program Files\\EZ Sensor\\EZSensor.exe";
    cDevice p;
    // Blanks separate the arguments, except inside quotes, which are removed. The characters a
    // shell would act on stay plain arguments.
    p.ProcCL = "  -p 3 \"C:\\a b\\out\" ; rm -rf / & calc  ";
    p.ProcessingType = 2;
    auto cmd = g::CaptureCommandFor(p);
    EXPECT_EQ(cmd.program, "C:\\Program Files\\EZ Sensor\\EZSensor.exe");
    EXPECT_EQ(cmd.args, (std::vector<std::string>{"-p", "3", "C:\\a b\\out", ";", "rm", "-rf", "/", "&", "calc"}));
    // A type outside the known range is treated like 2, and the same line gives its nine arguments
    // again.
    p.ProcessingType = 7;
    EXPECT_EQ(g::CaptureCommandFor(p).args.size(), 9u);
    // For these two types the profile's command line is ignored, although it is still filled in
    // from above.
    for (int32_t type : {0, 1}) {
        p.ProcessingType = type;
        cmd = g::CaptureCommandFor(p);
        EXPECT_EQ(cmd.program, g::sCaptureEXE);
        EXPECT_TRUE(cmd.args.empty()) << type;
    }
    p.ProcessingType = 2;
    // A command line of blanks alone gives no arguments at all, not one empty argument.
    p.ProcCL = "   ";
    EXPECT_TRUE(g::CaptureCommandFor(p).args.empty());
}

}  // namespace
