// The settings store as the device settings use it: one store object per
// load or save, its root set right after creation.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace BXEnhanc {

class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    // The text of a string value under root\Folder; "" when missing.
    virtual std::string GetStrValue(const std::string& Folder, const std::string& KeyName, bool FromUser) = 0;
    // Writes a string value under root\Folder, creating the key; the result
    // (0 written, else why not) is the store's.
    virtual int16_t SetStrValue(const std::string& Folder, const std::string& KeyName, const std::string& sValue,
                                bool ToUser) = 0;
    // Centres the window `child` on the monitor that holds `host` (the first
    // monitor when none does), keeping its size.
    virtual void CentreOnHostMonitor(int32_t host, int32_t child) = 0;
};

// A new store object whose root is `root`; errors of its creation reach the caller.
std::unique_ptr<SettingsStore> OpenSettingsStore(const std::string& root);

}  // namespace BXEnhanc
