/*
 * Adapts the settings library's Registry object to the SettingsStore interface. Opening a store
 * creates the object and sets its root, and later calls are passed on to it with their results
 * unchanged.
 */
#include "enhance/SettingsStore.h"

#include "platform/com/classes.h"
#include "platform/com/variant.h"
#include "reg/settings/Registry.h"

namespace BXEnhanc {

namespace {

// The settings library's Registry object, created for one load or save.
class RegistryStore : public SettingsStore {
public:
    explicit RegistryStore(const std::string& root)
        : reg_(com::CreateObjectAs<BXreg::Registry>("BXreg.Registry")) {
        // Set in the constructor, so no read or write can come before the root is in place.
        reg_->sRoot(root);
    }
    std::string GetStrValue(const std::string& Folder, const std::string& KeyName, bool FromUser) override {
        return reg_->GetStrValue(Folder, KeyName, FromUser, false);
    }
    int16_t SetStrValue(const std::string& Folder, const std::string& KeyName, const std::string& sValue,
                        bool ToUser) override {
        return reg_->SetStrValue(Folder, com::Variant(KeyName), sValue, ToUser, false);
    }
    void CentreOnHostMonitor(int32_t host, int32_t child) override { reg_->CentreOnHostMonitor(host, child); }

private:
    std::shared_ptr<BXreg::Registry> reg_;
};

}  // namespace

// The caller owns the store; destroying it drops its reference to the Registry object.
std::unique_ptr<SettingsStore> OpenSettingsStore(const std::string& root) {
    return std::make_unique<RegistryStore>(root);
}

}  // namespace BXEnhanc
