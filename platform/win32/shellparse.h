// The desktop folder's name parsing: an item list for a path typed or
// stored as text, as SHGetDesktopFolder()->ParseDisplayName gives it.
#pragma once

#include <string>

#include "platform/win32/shell.h"

namespace bx {

// S_OK and a new item list (free it with ILFree) for an absolute Windows
// path of an existing file or folder; E_INVALIDARG for a relative, empty or
// unmapped path; BX_E_FILE_NOT_FOUND when nothing exists there. *list is
// nullptr on failure.
HRESULT ParseDisplayName(const std::string& windowsPath, LPITEMIDLIST* list);

}  // namespace bx
