// The access-list component: grants rights on a file or folder to a trustee,
// optionally on everything below it. Created by its class identifier and
// driven by the calls SetObject, SetAction, SetRecursion, AddAce and Run, each
// answering a result code (0 success).
//
// On the host, the trustee the component knows is the local Users group
// ("S-1-5-32-545", or "Users"), which stands for every local user: the rights
// become the permission bits of owner, group and others. "full" grants read,
// write and traverse on folders (a+rwx) and read and write on files (a+rw);
// "read" grants read (and traverse on folders).
#pragma once

#include <cstdint>
#include <string>

#include "platform/com/variant.h"

namespace bx {

// The component's class identifier, under which com::CreateObject finds it.
inline constexpr const char* kAccessListClassId = "{17738736-8831-4197-ACA5-A740A050B4CF}";

// Object types of SetObject, actions of SetAction, recursion modes.
inline constexpr int32_t kAclObjectFile = 1;
inline constexpr int32_t kAclActionAdd = 1;
inline constexpr int32_t kAclRecurseNone = 1;
inline constexpr int32_t kAclRecurseAll = 6;

class AccessList : public com::Object {
public:
    // The file or folder (a Windows path) and its object type.
    virtual int32_t SetObject(const std::string& path, int32_t objectType);
    virtual int32_t SetAction(int32_t action);
    virtual int32_t SetRecursion(int32_t mode);
    // One entry: trustee, allow (only allowing entries are supported), rights,
    // inheritance flags, replace flag, access mode and entry type (ignored here).
    virtual int32_t AddAce(std::string& trustee, bool allow, std::string& rights, int32_t inheritance,
                           bool replace, int32_t accessMode, int32_t aceType);
    // Applies the entries to the object (and below it, with recursion).
    virtual int32_t Run();
    // The text of a result code.
    virtual std::string ErrorMessage(int32_t code);
    // The text of the last operating-system error the component met.
    virtual std::string LastSystemError();

private:
    std::string path_;
    bool haveObject_ = false;
    bool haveAction_ = false;
    bool recurse_ = false;
    unsigned addMode_ = 0;  // permission bits to add to folders
    unsigned addFileMode_ = 0;  // permission bits to add to files
    int lastErrno_ = 0;
};

}  // namespace bx
