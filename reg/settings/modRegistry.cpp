#include "reg/settings/modRegistry.h"

#include <cstdint>
#include <limits>
#include <vector>

#include "platform/com/runtime.h"
#include "platform/win32/registry.h"

#if defined(BX_MODREGISTRY_THREAD_ROOT)
#define BX_MODREGISTRY_NS thread_root
#define BX_MODREGISTRY_ROOT_STORAGE thread_local
#define BX_MODREGISTRY_HAS_WRITE 1
#elif defined(BX_MODREGISTRY_READ_ONLY)
#define BX_MODREGISTRY_NS read_only
#define BX_MODREGISTRY_ROOT_STORAGE thread_local
#elif defined(BX_MODREGISTRY_PROCESS_ROOT)
#define BX_MODREGISTRY_NS process_root
#define BX_MODREGISTRY_ROOT_STORAGE
#define BX_MODREGISTRY_HAS_WRITE 1
#elif defined(BX_MODREGISTRY_LINK)
#define BX_MODREGISTRY_NS link
#define BX_MODREGISTRY_ROOT_STORAGE thread_local
#define BX_MODREGISTRY_LINK_MACHINE_READ 1
#else
#error "modRegistry.cpp needs one of the BX_MODREGISTRY_* definitions"
#endif

// Private to the binary that carries this form of the store.
#pragma GCC visibility push(hidden)

namespace modRegistry::BX_MODREGISTRY_NS {

namespace {

// Query value, enumerate subkeys, notify.
constexpr REGSAM kReadAccess = 0x0019;
// Query value, set value, create subkey, enumerate subkeys, notify.
[[maybe_unused]] constexpr REGSAM kWriteAccess = 0x001F;
// A readable value holds at most 99 characters and its NUL.
constexpr DWORD kReadBuffer = 100;

BX_MODREGISTRY_ROOT_STORAGE std::string g_root;

// One leading and then one trailing backslash removed, one of each only.
std::string Normalise(std::string folder) {
    if (!folder.empty() && folder.front() == '\\') folder.erase(0, 1);
    if (!folder.empty() && folder.back() == '\\') folder.pop_back();
    return folder;
}

std::string Join(const std::string& base, const std::string& folder) {
    return folder.empty() ? base : base + "\\" + folder;
}

// A REG_SZ value of at most 99 characters under hive\path. A value stored
// without any bytes reads as "".
bool QueryString(HKEY hive, const std::string& path, const std::string& name, std::string& text) {
    HKEY key = 0;
    if (RegOpenKeyExA(hive, path.c_str(), 0, kReadAccess, &key) != ERROR_SUCCESS) return false;
    char buffer[kReadBuffer] = {};
    DWORD type = REG_NONE;
    DWORD size = kReadBuffer;
    LONG rc = RegQueryValueExA(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer),
                               &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || type != REG_SZ) return false;
    if (size == 0 || size > kReadBuffer) {
        text.clear();
    } else {
        text.assign(buffer, size - 1);
    }
    return true;
}

#if defined(BX_MODREGISTRY_LINK_MACHINE_READ)
// A REG_SZ or REG_MULTI_SZ value of any length; for a multi-string the NULs
// between the strings stay, only the final NUL is dropped.
bool QueryAnyLength(HKEY hive, const std::string& path, const std::string& name, std::string& text) {
    HKEY key = 0;
    if (RegOpenKeyExA(hive, path.c_str(), 0, kReadAccess, &key) != ERROR_SUCCESS) return false;
    DWORD type = REG_NONE;
    DWORD size = 20;
    RegQueryValueExA(key, name.c_str(), nullptr, &type, nullptr, &size);
    std::vector<char> buffer(size > 20 ? size : 20, '\0');
    size = static_cast<DWORD>(buffer.size());
    LONG rc = RegQueryValueExA(key, name.c_str(), nullptr, &type,
                               reinterpret_cast<BYTE*>(buffer.data()), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_MULTI_SZ)) return false;
    if (size == 0 || size > buffer.size()) {
        text.clear();
    } else {
        text.assign(buffer.data(), size - 1);
    }
    return true;
}
#endif

bool IsNullText(const std::string& s) { return vb::SameText(s, "null"); }

// Creates (or opens) hive\path for writing and sets name to value as REG_SZ.
// 0 written, 2 key not created, 3 value not set.
int16_t SetString(HKEY hive, const std::string& path, const std::string& name,
                  const std::string& value) {
    HKEY key = 0;
    DWORD disposition = 0;
    if (RegCreateKeyExA(hive, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, kWriteAccess,
                        nullptr, &key, &disposition) != ERROR_SUCCESS) {
        return 2;
    }
    int16_t result = 0;
    if (!name.empty()) {
        if (value.size() >= std::numeric_limits<DWORD>::max()) {
            result = 3;
        } else if (RegSetValueExA(key, name.c_str(), 0, REG_SZ,
                                  reinterpret_cast<const BYTE*>(value.c_str()),
                                  static_cast<DWORD>(value.size() + 1)) != ERROR_SUCCESS) {
            result = 3;
        }
    }
    RegCloseKey(key);
    return result;
}

#if defined(BX_MODREGISTRY_HAS_WRITE)
std::string KeyNameText(const com::Variant& keyName) {
    if (keyName.IsNull() || keyName.IsEmpty()) return {};
    return keyName.ToString();
}
#endif

}  // namespace

std::string& Root() {
    return g_root;
}

std::string ReadRegString(std::string Folder, const std::string& KeyName, bool FromUser,
                          bool FolderIncludesRoot) {
    if (KeyName.empty()) return {};
    Folder = Normalise(Folder);
    std::string base = g_root;
    if (FolderIncludesRoot) {
        base = Folder;
        Folder.clear();
    }

    std::string result;
    if (FromUser) {
        const std::string userPath = Join(base, Folder);
        if (!QueryString(HKEY_CURRENT_USER, userPath, KeyName, result)) {
            const std::string defaultPath = Join(base + "\\DefaultUserSettings", Folder);
            if (QueryString(HKEY_LOCAL_MACHINE, defaultPath, KeyName, result)) {
                // Copy the machine default down to the user; a failure changes nothing.
                SetString(HKEY_CURRENT_USER, userPath, KeyName, result);
            } else {
                result.clear();
            }
        }
    } else {
        // The machine read always joins with a backslash; with an empty folder
        // the path ends in one and names the base key itself.
        const std::string machinePath = base + "\\" + Folder;
#if defined(BX_MODREGISTRY_LINK_MACHINE_READ)
        if (!QueryAnyLength(HKEY_LOCAL_MACHINE, machinePath, KeyName, result)) result.clear();
#else
        if (!QueryString(HKEY_LOCAL_MACHINE, machinePath, KeyName, result)) result.clear();
#endif
    }

    if (IsNullText(result)) result.clear();
    return result;
}

#if defined(BX_MODREGISTRY_THREAD_ROOT)
int16_t WriteRegString(std::string Folder, const com::Variant& KeyName, const std::string& sValue,
                       bool ToUser, bool FolderIncludesRoot) {
    const std::string name = KeyNameText(KeyName);
    if (name.empty() && Folder.empty()) return 1;
    Folder = Normalise(Folder);
    const std::string path = FolderIncludesRoot ? Folder : Join(g_root, Folder);
    return SetString(ToUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE, path, name, sValue);
}
#elif defined(BX_MODREGISTRY_PROCESS_ROOT)
int16_t WriteRegString(std::string Folder, const com::Variant& KeyName, const std::string& sValue,
                       bool ToUser) {
    const std::string name = KeyNameText(KeyName);
    if (name.empty() && Folder.empty()) return 1;
    Folder = Normalise(Folder);
    return SetString(ToUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE, Join(g_root, Folder), name,
                     sValue);
}
#endif

}  // namespace modRegistry::BX_MODREGISTRY_NS

#pragma GCC visibility pop
