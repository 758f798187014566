// Device settings: built-in defaults, the client's defaults through the
// events, stored values, their coercions, and saving.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "conn/Conn.h"
#include "enhance/cDevice.h"
#include "enhance/cEnhance.h"
#include "enhance/modEnhance.h"
#include "platform/com/classes.h"
#include "platform/com/error.h"
#include "platform/testing/expect_error.h"
#include "platform/win32/paths.h"
#include "platform/win32/registry.h"
#include "reg/settings/Registry.h"
#include "support/enhance_fixture.h"

using namespace BXEnhanc;
using namespace enhtest;

namespace {

// Covers how a device's settings come about. The first use of a device number loads it: the
// built-in defaults, then an event in which the client may change them, then the values stored in
// the registry, and a second event if none of these counted as stored. Later uses find the
// finished record and raise nothing. The records are shared between instances rather than owned by
// one, so several tests create or release a second instance to see what is kept.
class SettingsTest : public EnhanceTest {
protected:
    // Records the events of an instance as "D3" (defaults needed) and "E3"
    // (nothing stored).
    void Watch(cEnhance& e) {
        // The handlers write into the fixture, which outlives the instances created inside a test
        // body. Handlers that a test connects later run in addition to these.
        e.DefaultsNeededForDevice.Connect([this](int32_t& id) { events.push_back("D" + std::to_string(id)); });
        e.RegistryValuesEmptyForDevice.Connect([this](int32_t& id) { events.push_back("E" + std::to_string(id)); });
    }
    // Events of every watched instance in the order raised, so a test can check both their number
    // and their sequence.
    std::vector<std::string> events;
};

using bx::testing::ErrorOf;

TEST_F(SettingsTest, NothingStoredGivesBuiltInDefaultsAndBothEventsOnce) {
    auto e = NamedEnhance();
    Watch(*e);
    // The value itself does not matter. This is the first use of device 3, and that is what loads
    // it and raises both events.
    e->SetProperty(3, pnBrightness, 0);
    EXPECT_EQ((std::vector<std::string>{"D3", "E3"}), events);
    e->SetProperty(3, pnContrast, 0);
    e->SetPropertyDefault(3, pnContrast, 0);
    EXPECT_EQ(2u, events.size()) << "a known device raises nothing";

    // The last argument picks the record: false gives the settings in use, true the defaults kept
    // beside them.
    auto d = e->GetDevice(3, "", false);
    EXPECT_EQ(8, d->BitDepth);
    EXPECT_FALSE(d->NR);
    EXPECT_EQ(3, d->NRSize);
    EXPECT_EQ(0, d->NRThreshold);
    EXPECT_EQ(100, d->Gamma);
    EXPECT_EQ(10, d->LowCut);
    EXPECT_EQ(5, d->HighCut);
    EXPECT_EQ(0, d->EdgeEnhLevel);
    EXPECT_EQ(500, d->EEAmount);
    EXPECT_EQ(3, d->EESize);
    EXPECT_EQ(0, d->EEThreshold);
    EXPECT_FALSE(d->Stretch);
    EXPECT_FALSE(d->EQ);
    EXPECT_TRUE(e->GetDevice(3, "", true)->DefRead);
}

TEST_F(SettingsTest, ClientDefaultsInsideFirstEventFillTheRecordSecondEventOnlyTheDefaults) {
    auto e = NamedEnhance();
    Watch(*e);
    e->DefaultsNeededForDevice.Connect([&](int32_t& id) {
        // During the first event the record in use has not been filled yet, so a default set here
        // reaches both records.
        e->SetPropertyDefault(id, pnGamma, 150);
        e->SetPropertyDefault(id, pnLowcut, 0);
        e->SetPropertyDefault(id, pnNoisereduction, 1);
    });
    e->RegistryValuesEmptyForDevice.Connect([&](int32_t& id) {
        // By the second event the record in use has already taken its values from the defaults.
        // Gamma therefore stays 150 there, while the defaults move on to 170.
        e->SetPropertyDefault(id, pnGamma, 170);   // the defaults record only
        e->SetProperty(id, pnHighcut, 9);          // the record about to be used
    });
    e->SetProperty(1, pnPreInvert, 1);

    // Setting properties from inside the handlers does not start another load, so each event still
    // appears just once.
    EXPECT_EQ((std::vector<std::string>{"D1", "E1"}), events);
    auto d = e->GetDevice(1, "", false);
    auto def = e->GetDevice(1, "", true);
    EXPECT_EQ(150, d->Gamma);
    EXPECT_EQ(0, d->LowCut);
    EXPECT_TRUE(d->NR);
    EXPECT_EQ(9, d->HighCut);
    EXPECT_TRUE(d->PreInvert);
    EXPECT_EQ(170, def->Gamma);
    // SetProperty changed only the record in use to 9. The default keeps the built-in 5.
    EXPECT_EQ(5, def->HighCut);
}

TEST_F(SettingsTest, StoredValuesWinOverDefaultsAndSuppressTheSecondEvent) {
    // Stored names consist of the device number, an underscore and the setting's name.
    SetSz(HKEY_LOCAL_MACHINE, kEnhKey, "1_Gamma", "120");
    SetSz(HKEY_LOCAL_MACHINE, kEnhKey, "1_EQ", "1");
    SetSz(HKEY_LOCAL_MACHINE, kEnhKey, "1_BitDepth", "12");
    // Per-user values are not read: the device values are machine-wide.
    SetSz(HKEY_CURRENT_USER, kEnhKey, "1_LowCut", "77");
    auto e = NamedEnhance();
    Watch(*e);
    e->DefaultsNeededForDevice.Connect([&](int32_t& id) { e->SetPropertyDefault(id, pnGamma, 150); });
    auto d = e->GetDevice(1, "", false);
    // Some stored values are enough to suppress the second event, even though the other settings
    // are absent and keep their defaults.
    EXPECT_EQ((std::vector<std::string>{"D1"}), events);
    EXPECT_EQ(120, d->Gamma);
    EXPECT_TRUE(d->EQ);
    EXPECT_EQ(12, d->BitDepth);
    // The per-user 77 is ignored, so the built-in 10 remains.
    EXPECT_EQ(10, d->LowCut);
}

// A stored text, the gamma it must give, and whether it counts as a stored value at all.
struct StoredCase {
    const char* text;
    int32_t gamma;
    bool found;
};

class StoredTextTest : public SettingsTest, public ::testing::WithParamInterface<StoredCase> {};

TEST_P(StoredTextTest, GammaReadsAsTheNumberAtItsStart) {
    const StoredCase c = GetParam();
    SetSz(HKEY_LOCAL_MACHINE, kEnhKey, "2_Gamma", c.text);
    auto e = NamedEnhance();
    Watch(*e);
    // 140 differs from the built-in 100, so a text that does not count is recognised by the
    // client's default coming through.
    e->DefaultsNeededForDevice.Connect([&](int32_t& id) { e->SetPropertyDefault(id, pnGamma, 140); });
    EXPECT_EQ(c.gamma, e->GetDevice(2, "", false)->Gamma);
    // The second event must be raised exactly when the text does not count as stored.
    const bool emptyRaised = std::find(events.begin(), events.end(), "E2") != events.end();
    EXPECT_EQ(!c.found, emptyRaised);
}

// Halves round to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. Text without a leading
// number still counts and reads as 0, whereas NULL in any case, the empty text and blanks are
// treated as if nothing were stored.
INSTANTIATE_TEST_SUITE_P(Texts, StoredTextTest,
                         ::testing::Values(StoredCase{"7abc", 7, true}, StoredCase{"abc", 0, true},
                                           StoredCase{"  3  ", 3, true}, StoredCase{"2.5", 2, true},
                                           StoredCase{"3.5", 4, true}, StoredCase{"-5", -5, true},
                                           StoredCase{"1e2", 100, true}, StoredCase{"NULL", 140, false},
                                           StoredCase{"nUlL", 140, false}, StoredCase{"", 140, false},
                                           StoredCase{"   ", 140, false}));

TEST_F(SettingsTest, StoredBitDepthAloneDoesNotCountAndOddDepthsBecomeEight) {
    for (auto [text, depth] : std::vector<std::pair<const char*, int32_t>>{{"12", 12}, {"10", 8}, {"16", 16}}) {
        SetSz(HKEY_LOCAL_MACHINE, kEnhKey, "3_BitDepth", text);
        events.clear();
        // Each round needs a new instance, because a device that is already loaded would keep the
        // depth of the round before.
        auto e = NamedEnhance();
        Watch(*e);
        EXPECT_EQ(depth, e->GetDevice(3, "", false)->BitDepth) << text;
        // The depth is taken over, yet the second event still comes: this value alone does not
        // make the device count as stored.
        EXPECT_EQ((std::vector<std::string>{"D3", "E3"}), events) << text;
    }
}

TEST_F(SettingsTest, StoredBrightnessAndContrastAreNeverReadBack) {
    SetSz(HKEY_LOCAL_MACHINE, kEnhKey, "1_Brightness", "40");
    SetSz(HKEY_LOCAL_MACHINE, kEnhKey, "1_Contrast", "-20");
    auto e = NamedEnhance();
    Watch(*e);
    auto d = e->GetDevice(1, "", false);
    EXPECT_EQ(0, d->Brightness);
    EXPECT_EQ(0, d->Contrast);
    // Values that are not read back do not count as stored either, so the second event is raised
    // despite them.
    EXPECT_EQ((std::vector<std::string>{"D1", "E1"}), events);
}

TEST_F(SettingsTest, EdgeLevelSetByTheClientBeforeTheLoadSizesTheWindow) {
    SetSz(HKEY_LOCAL_MACHINE, kEnhKey, "1_EdgeEnhance", "1");
    auto e = NamedEnhance();
    // Level 2, set before the stored values are read, makes the window 5. The stored level 1 then
    // replaces the level but no longer affects the window.
    e->DefaultsNeededForDevice.Connect([&](int32_t& id) { e->SetProperty(id, pnEdgeEnhance, 2); });
    auto d = e->GetDevice(1, "", false);
    EXPECT_EQ(5, d->EESize);
    EXPECT_EQ(1, d->EdgeEnhLevel) << "the stored level is read after the window";

    // A new instance starts without records, so device 1 is loaded afresh. No level is set when
    // the window is chosen, and the stored 1 comes too late to matter.
    auto other = NamedEnhance();
    EXPECT_EQ(3, other->GetDevice(1, "", false)->EESize) << "without a level the default window";
}

TEST_F(SettingsTest, StoredNoiseSizeOutside16BitsRaisesOverflow) {
    SetSz(HKEY_LOCAL_MACHINE, kEnhKey, "4_NRSize", "40000");
    auto e = NamedEnhance();
    // The error comes from loading the device, not from gamma: the stored 40000 exceeds 32767, the
    // largest 16-bit value. A client can thus meet it on any first use of the device.
    EXPECT_EQ(com::errOverflow, ErrorOf([&] { e->SetProperty(4, pnGamma, 100); }));
}

// A property, the value passed in, and the value the record must hold afterwards.
struct CoercionCase {
    int32_t prop;
    int32_t value;
    int32_t expected;
};

class CoercionTest : public SettingsTest, public ::testing::WithParamInterface<CoercionCase> {};

// Reads a field by its property number and turns flags into 0 or 1, so that one comparison serves
// all cases. A property not listed gives -12345, which no case expects, so a forgotten entry fails
// instead of passing unnoticed.
int32_t FieldOf(const cDevice& d, int32_t prop) {
    switch (prop) {
    case pnNoisereduction: return d.NR;
    case pnEqualize: return d.EQ;
    case pnStretch: return d.Stretch;
    case pnBitDepth: return d.BitDepth;
    case pnPreInvert: return d.PreInvert;
    case pnPostRotateDeg: return d.PostRotateDeg;
    case pnPosthoriMirror: return d.PostHoriMirror;
    case pnPostVertMirror: return d.PostVertMirror;
    case pnNRSize: return d.NRSize;
    case pnNRThreshold: return d.NRThreshold;
    case pnGamma: return d.Gamma;
    case pnEEAmount: return d.EEAmount;
    default: return -12345;
    }
}

TEST_P(CoercionTest, SetPropertyCoercesAsTheTableSays) {
    const CoercionCase c = GetParam();
    auto e = NamedEnhance();
    e->SetProperty(1, c.prop, c.value);
    EXPECT_EQ(c.expected, FieldOf(*e->GetDevice(1, "", false), c.prop));
}

// A depth of 10 falls back to 8, and the rotations 45 and -90 to 0. Flags become 1 for any
// non-zero value given here, -1 included. The two noise fields are tried at the ends of the 16-bit
// range, while gamma and the edge amount take their numbers unchanged.
INSTANTIATE_TEST_SUITE_P(
    Values, CoercionTest,
    ::testing::Values(CoercionCase{pnBitDepth, 10, 8}, CoercionCase{pnBitDepth, 12, 12},
                      CoercionCase{pnBitDepth, 16, 16}, CoercionCase{pnPostRotateDeg, 45, 0},
                      CoercionCase{pnPostRotateDeg, -90, 0}, CoercionCase{pnPostRotateDeg, 270, 270},
                      CoercionCase{pnNoisereduction, 7, 1}, CoercionCase{pnNoisereduction, 0, 0},
                      CoercionCase{pnEqualize, -1, 1}, CoercionCase{pnPreInvert, 5, 1},
                      CoercionCase{pnPosthoriMirror, 2, 1}, CoercionCase{pnPostVertMirror, 1, 1},
                      CoercionCase{pnNRSize, -32768, -32768}, CoercionCase{pnNRThreshold, 32767, 32767},
                      CoercionCase{pnGamma, -7, -7}, CoercionCase{pnEEAmount, 123456, 123456}));

TEST_F(SettingsTest, SixteenBitFieldsRefuseOutOfRangeValuesAndKeepTheirValue) {
    auto e = NamedEnhance();
    e->SetProperty(1, pnNRSize, 7);
    // The range is checked before anything is assigned, so the 7 set above must still be there
    // after the error.
    EXPECT_EQ(com::errOverflow, ErrorOf([&] { e->SetProperty(1, pnNRSize, 40000); }));
    EXPECT_EQ(com::errOverflow, ErrorOf([&] { e->SetPropertyDefault(1, pnNRThreshold, -40000); }));
    EXPECT_EQ(7, e->GetDevice(1, "", false)->NRSize);
    EXPECT_EQ(0, e->GetDevice(1, "", true)->NRThreshold);
}

TEST_F(SettingsTest, DefaultsIgnoreTheUnstoredValuesButStillLoadTheDevice) {
    auto e = NamedEnhance();
    Watch(*e);
    // Setting a default counts as a first use too and loads the device with both events.
    e->SetPropertyDefault(6, pnPreInvert, 1);
    EXPECT_EQ((std::vector<std::string>{"D6", "E6"}), events);
    for (int32_t p : {pnPreInvert, pnPostRotateDeg, pnPosthoriMirror, pnPostVertMirror}) {
        // The rotation is tried with 90 because a 1 might be coerced to 0 anyway and would then
        // prove nothing.
        e->SetPropertyDefault(6, p, p == pnPostRotateDeg ? 90 : 1);
        EXPECT_EQ(0, FieldOf(*e->GetDevice(6, "", true), p)) << p;
    }
    e->SetProperty(6, 99, 5);  // an unknown name changes nothing and raises nothing
    e->SetPropertyDefault(6, -1, 5);
    EXPECT_EQ(100, e->GetDevice(6, "", false)->Gamma);
}

TEST_F(SettingsTest, SavingWritesTheStoredNamesAndSkipsTheBitDepthUnderAnOverride) {
    auto e = NamedEnhance();
    auto d = e->GetDevice(7, "", false);
    // These fields are written directly into the record, past the coercions of SetProperty.
    d->Brightness = -5;
    d->EQ = true;
    d->Stretch = false;
    d->NRSize = 5;
    d->EEAmount = 500;
    d->EdgeEnhLevel = 1;
    d->BitDepth = 12;

    e->SetBitdepthOverride(12);
    e->SaveDeviceSettings(*d);
    auto names = ValueNames(HKEY_LOCAL_MACHINE, kEnhKey);
    // One name fewer than in the full save below: the override is only temporary, so the device's
    // own depth is not written while it is in force.
    EXPECT_EQ(14u, names.size());
    EXPECT_EQ("<missing>", GetSz(HKEY_LOCAL_MACHINE, kEnhKey, "7_BitDepth"));

    e->SetBitdepthOverride(0);
    e->SaveDeviceSettings(*d);
    names = ValueNames(HKEY_LOCAL_MACHINE, kEnhKey);
    EXPECT_EQ(15u, names.size());
    EXPECT_EQ("12", GetSz(HKEY_LOCAL_MACHINE, kEnhKey, "7_BitDepth"));
    EXPECT_EQ("-5", GetSz(HKEY_LOCAL_MACHINE, kEnhKey, "7_Brightness"));
    EXPECT_EQ("1", GetSz(HKEY_LOCAL_MACHINE, kEnhKey, "7_EQ"));
    EXPECT_EQ("0", GetSz(HKEY_LOCAL_MACHINE, kEnhKey, "7_Stretch"));
    EXPECT_EQ("1", GetSz(HKEY_LOCAL_MACHINE, kEnhKey, "7_EdgeEnhance"));
    EXPECT_EQ("500", GetSz(HKEY_LOCAL_MACHINE, kEnhKey, "7_EEAmount"));

    // A new instance loads what was saved.
    auto next = NamedEnhance();
    // Nothing is handed over in memory here. The new instance starts without records and has to
    // read the registry.
    auto loaded = next->GetDevice(7, "", false);
    EXPECT_TRUE(loaded->EQ);
    EXPECT_EQ(5, loaded->NRSize);
    EXPECT_EQ(1, loaded->EdgeEnhLevel);
    EXPECT_EQ(12, loaded->BitDepth);
    // The -5 was written but is not read back, so the built-in 0 applies.
    EXPECT_EQ(0, loaded->Brightness);
}

TEST_F(SettingsTest, ANewInstanceDropsTheRecordsButKeepsTheBitDepthOverride) {
    auto first = NamedEnhance();
    first->SetBitdepthOverride(12);
    // This gamma is never saved, so it exists only in the record that goes away with the instance.
    first->SetProperty(1, pnGamma, 250);
    first.reset();
    auto second = NamedEnhance();
    Watch(*second);
    EXPECT_EQ(12, second->BitdepthOverride());
    EXPECT_EQ(100, second->GetDevice(1, "", false)->Gamma);
    // Both events come again, which shows that device 1 was really loaded a second time.
    EXPECT_EQ((std::vector<std::string>{"D1", "E1"}), events);
    // The override would otherwise carry over into the tests that follow.
    second->SetBitdepthOverride(0);
}

TEST_F(SettingsTest, RecordsAreGoneAfterAnotherInstanceOnTheThreadIsReleased) {
    auto kept = NamedEnhance();
    auto other = NamedEnhance();
    // Releasing one instance clears the records for the other as well, and `kept` does not create
    // them again. Its next access raises an error instead of loading the device.
    other.reset();
    EXPECT_EQ(com::errObjectNotSet, ErrorOf([&] { kept->SetProperty(1, pnGamma, 100); }));
}

TEST_F(SettingsTest, ADeviceTouchedBeforeThePluginNameKeepsItsFirstLoad) {
    SetSz(HKEY_LOCAL_MACHINE, kEnhKey, "1_Gamma", "130");
    auto e = NewEnhance();
    // This loads device 1 while no plugin name is set, so the stored 130 is not found. Naming the
    // plugin afterwards does not reload the device, so a client has to set the name first.
    e->SetProperty(1, pnStretch, 1);
    e->SetPluginName(kPlugin);
    EXPECT_EQ(100, e->GetDevice(1, "", false)->Gamma);
    // A device first touched after the name loads from the plugin's key.
    SetSz(HKEY_LOCAL_MACHINE, kEnhKey, "2_Gamma", "140");
    EXPECT_EQ(140, e->GetDevice(2, "", false)->Gamma);
}

TEST_F(SettingsTest, ShortNamesStackFoldersBelowTheDataFolder) {
    auto e = NewEnhance();
    const std::string base = State().DataFolder;
    ASSERT_FALSE(base.empty());
    // Each short name is appended to the current data folder and not to the original one, so A
    // followed by B gives A\B.
    e->SetPluginShortName("A");
    e->SetPluginShortName("B");
    EXPECT_EQ(base + "\\A\\B", State().DataFolder);
    EXPECT_TRUE(std::filesystem::is_directory(Host(base + "\\A\\B")));

    // A folder whose parent is missing is refused; the name is kept.
    EXPECT_EQ(com::errPathNotFound, ErrorOf([&] { e->SetPluginShortName("X\\Y"); }));
    EXPECT_EQ("X\\Y", e->PluginShortName());
    EXPECT_EQ(base + "\\A\\B", State().DataFolder);
}

TEST_F(SettingsTest, DataFolderIsTheHostDataFolderOfTheCompany) {
    auto e = NewEnhance();
    EXPECT_EQ(kCompany, State().HostCompany);
    // Only a part of the path is checked, since what comes before it depends on the environment.
    EXPECT_NE(std::string::npos, State().DataFolder.find(std::string(kCompany) + "\\Brixola 3"));
}

TEST_F(SettingsTest, CreationFailsWithoutTheConnectionProvider) {
    com::UnregisterClass("BXConn.Conn");
    // The error is stored first and checked last, so the class is registered again for later tests
    // whatever the outcome.
    const int32_t err = ErrorOf([&] { NewEnhance(); });
    com::RegisterClass("BXConn.Conn", com::FactoryOf<BXConn::Conn>());
    EXPECT_EQ(com::errCantCreateObject, err);
}

TEST_F(SettingsTest, LoadingADeviceFailsWithoutTheSettingsStore) {
    // The instance is created while the class is still registered. The store is needed only when a
    // device is loaded, so the error appears at that point.
    auto e = NamedEnhance();
    com::UnregisterClass("BXreg.Registry");
    const int32_t err = ErrorOf([&] { e->SetProperty(1, pnGamma, 100); });
    com::RegisterClass("BXreg.Registry", com::FactoryOf<BXreg::Registry>());
    EXPECT_EQ(com::errCantCreateObject, err);
}

TEST_F(SettingsTest, DeviceCollectionIsKeyedByDeviceNumber) {
    cDevices devs;
    auto a = devs.GetObject(1, "  Sensor A  ");
    // The name is trimmed when the device is created. A further call with the same number returns
    // the same object and sets the name exactly as given.
    EXPECT_EQ("Sensor A", a->DevName);
    auto again = devs.GetObject(1, "  x ");
    EXPECT_EQ(a, again);
    EXPECT_EQ("  x ", a->DevName);
    devs.GetObject(0, "");
    // Text looks a device up by its key, K followed by the number, in either case. A number means
    // the position counted from 1, so position 2 is device 0, which was added second.
    EXPECT_EQ(a, devs.Item(com::Variant("k1")));
    EXPECT_EQ(0, devs.Item(com::Variant(int32_t(2)))->DevID);
    // Looking up an unknown key or position gives null, but removing an unknown key raises an
    // error.
    EXPECT_EQ(nullptr, devs.Item(com::Variant("K9")));
    EXPECT_EQ(nullptr, devs.Item(com::Variant(int32_t(3))));
    EXPECT_EQ(com::errInvalidProcedureCall, ErrorOf([&] { devs.Remove(com::Variant("K9")); }));
    devs.Remove(com::Variant("K1"));
    EXPECT_EQ(1, devs.Count());
}

}  // namespace
