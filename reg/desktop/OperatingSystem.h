// OperatingSystem (ProgID "BXreg.OperatingSystem"): the running Windows
// version, read once when the object is made, with its named platform,
// family, service pack, product type and suites, and version comparisons.
#pragma once

#include <cstdint>
#include <string>

#include "platform/com/variant.h"

namespace BXreg {

enum OSName : int32_t {
    Win32s = 0,
    Win95 = 1,
    Win95OSR2 = 2,
    Win98 = 3,
    Win98R2 = 4,
    WinME = 5,
    WinNT3 = 6,
    WinNT31 = 7,
    WinNT35 = 8,
    WinNT4 = 9,
    Win2000 = 10,
    WinXP = 11,
    WinVista = 12,
    WinUnknown = 13,
};

enum OSFamily : int32_t {
    OSFamily9x = 0,
    OSFamilyNT = 1,
    OSFamily2000 = 2,
    OSFamilyXP = 3,
    OSFamilyVista = 4,
};

enum OSProductType : int32_t {
    OSTypeUnSupported = 0,
    OSTypeWorkStation = 1,
    OSTypeDomainController = 2,
    OSTypeServer = 3,
};

enum OSSuiteType : int32_t {
    SuiteUnsupported = -1,
    SuiteNone = 0,
    SuiteSmallBusinessServer = 1,
    SuiteAdvancedServer = 2,
    SuiteBackOffice = 4,
    SuiteCommunications = 8,
    SuiteTerminalServices = 16,
    SuiteSmallBusinessRestricted = 32,
    SuiteEmbeddedNT = 64,
    SuiteDataCenterServer = 128,
    SuiteSingleUser = 256,
};

enum OSVersionComparison : int32_t {
    Equal = 1,
    Greater = 2,
    GreaterOrEqual = 3,
    Less = 4,
    LessOrEqual = 5,
};

enum OSSuiteComparison : int32_t {
    SuiteInstalled = 0,
    AnyInstalled = 1,
    AllInstalled = 2,
};

class OperatingSystem : public com::Object {
public:
    OperatingSystem();

    OSName Platform() const { return platform_; }
    // The platform's display name; "" for a value outside the table.
    std::string Name() const;
    std::string VersionString() const { return versionString_; }
    int32_t MajorVersion() const { return major_; }
    int32_t MinorVersion() const { return minor_; }
    int32_t BuildNumber() const { return build_; }
    int32_t ServicePackMajor() const { return spMajor_; }
    int32_t ServicePackMinor() const { return spMinor_; }
    OSFamily Family() const { return family_; }
    OSProductType ProductType() const { return static_cast<OSProductType>(productType_); }
    int32_t Suites() const { return suites_; }
    std::string SupportInformation() const { return spText_; }

    // A negative number leaves its field out of the comparison. On the
    // verify path a service-pack number above 32767 or a ComparisonType
    // outside a byte raises 6.
    bool CompareVersion(int32_t nMajorVersion, int32_t nMinorVersion, int32_t nBuildNumber = 0,
                        int32_t nServicePackMajor = 0, int32_t nServicePackMinor = 0,
                        int32_t ComparisonType = GreaterOrEqual, bool bUseVerifyVersionInfo = true) const;
    // True when any of the suite bits is installed (ComparisonType does not
    // change the test). nSuites above 32767 raises 6.
    bool IsSuiteInstalled(int32_t nSuites, int32_t ComparisonType = SuiteInstalled) const;

    bool Is98() const { return platform_ == Win98 || platform_ == Win98R2; }
    bool IsNT() const { return platform_ >= WinNT3 && platform_ <= Win2000; }
    bool Is2000() const { return platform_ == Win2000; }
    bool IsXP() const { return platform_ == WinXP; }
    bool IsVista() const { return platform_ == WinVista; }
    bool IsVerifySupported() const { return verifySupported_; }

    // The display name of a platform value ("" outside the table).
    static std::string NameOf(int32_t platform);

private:
    OSName platform_ = Win32s;
    int32_t major_ = 0;
    int32_t minor_ = 0;
    int32_t build_ = 0;
    int32_t spMajor_ = 0;
    int32_t spMinor_ = 0;
    std::string spText_;
    std::string versionString_;
    bool verifySupported_ = false;
    OSFamily family_ = OSFamily9x;
    int32_t suites_ = 0;
    int32_t productType_ = 0;
};

}  // namespace BXreg
