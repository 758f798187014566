/*
 * Turns an absolute Windows path of an existing file or folder into an item list, using the path
 * mapping and NewItemList.
 */
#include "platform/win32/shellparse.h"

#include <sys/stat.h>

#include <cctype>

#include "platform/win32/paths.h"

namespace bx {

namespace {

bool IsAbsolute(const std::string& p) {
    return p.size() >= 3 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':' &&
           (p[2] == '\\' || p[2] == '/');
}

}  // namespace

HRESULT ParseDisplayName(const std::string& windowsPath, LPITEMIDLIST* list) {
    if (!list) return E_INVALIDARG;
    *list = nullptr;
    if (!IsAbsolute(windowsPath)) return E_INVALIDARG;
    const std::string host = HostPath(windowsPath);
    if (host.empty()) return E_INVALIDARG;
    struct stat st{};
    if (::stat(host.c_str(), &st) != 0) return BX_E_FILE_NOT_FOUND;
    std::string full = FullWindowsPath(windowsPath);
    while (full.size() > 3 && full.back() == '\\') full.pop_back();
    *list = NewItemList(full);
    return S_OK;
}

}  // namespace bx
