// The settings store: string values below a root key, per user with machine
// defaults under the root's "DefaultUserSettings", or machine-wide.
//
// One source, built into each deliverable that carries the store in the form
// that deliverable needs. The deliverable picks its form with one of these
// compile definitions, which makes modRegistry::ReadRegString (and
// WriteRegString) name that form:
//   BX_MODREGISTRY_THREAD_ROOT   read and write, one root per thread
//   BX_MODREGISTRY_READ_ONLY     read only, one root per thread
//   BX_MODREGISTRY_PROCESS_ROOT  read and write, one root per process; the
//                                write has no FolderIncludesRoot flag
//   BX_MODREGISTRY_LINK          read only, one root per thread; the machine
//                                read has no length limit and reads multi-strings
// Each form lives in its own namespace and stays private to the binary that
// carries it, so two deliverables in one process never share a root.
#pragma once

#include <cstdint>
#include <string>

#include "platform/com/variant.h"

#define BX_MODREGISTRY_LOCAL [[gnu::visibility("hidden")]]

namespace modRegistry {

namespace BX_MODREGISTRY_LOCAL thread_root {
// The root key path (per thread).
std::string& Root();
std::string ReadRegString(std::string Folder, const std::string& KeyName, bool FromUser = true,
                          bool FolderIncludesRoot = false);
// 0 written, 1 nothing to do, 2 key not created, 3 value not set.
int16_t WriteRegString(std::string Folder, const com::Variant& KeyName, const std::string& sValue,
                       bool ToUser = true, bool FolderIncludesRoot = false);
}  // namespace thread_root

namespace BX_MODREGISTRY_LOCAL read_only {
std::string& Root();
std::string ReadRegString(std::string Folder, const std::string& KeyName, bool FromUser = true,
                          bool FolderIncludesRoot = false);
}  // namespace read_only

namespace BX_MODREGISTRY_LOCAL process_root {
// The root key path (one for the whole process).
std::string& Root();
std::string ReadRegString(std::string Folder, const std::string& KeyName, bool FromUser = true,
                          bool FolderIncludesRoot = false);
int16_t WriteRegString(std::string Folder, const com::Variant& KeyName, const std::string& sValue,
                       bool ToUser = true);
}  // namespace process_root

namespace BX_MODREGISTRY_LOCAL link {
std::string& Root();
std::string ReadRegString(std::string Folder, const std::string& KeyName, bool FromUser = true,
                          bool FolderIncludesRoot = false);
}  // namespace link

#if defined(BX_MODREGISTRY_THREAD_ROOT)
using namespace thread_root;
#elif defined(BX_MODREGISTRY_READ_ONLY)
using namespace read_only;
#elif defined(BX_MODREGISTRY_PROCESS_ROOT)
using namespace process_root;
#elif defined(BX_MODREGISTRY_LINK)
using namespace link;
#endif

}  // namespace modRegistry
