/*
 * Turns access-list calls into permission bits on host files. The setters and AddAce only check
 * and collect their arguments; the disk is untouched until Run, which refuses to work unless
 * SetObject and SetAction have succeeded. Run grants the object itself, then everything below it
 * when recursion is on. Results are Windows error codes, while the host's errno is kept aside for
 * LastSystemError.
 */
#include "platform/win32/acl.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/com/classes.h"
#include "platform/win32/paths.h"
#include "platform/win32/types.h"

namespace bx {

namespace {

constexpr int32_t kNoneMapped = 1332;  // ERROR_NONE_MAPPED: unknown trustee

com::ClassRegistrar g_registrar(kAccessListClassId, com::FactoryOf<AccessList>());

bool IsUsersGroup(const std::string& trustee) {
    return trustee == "S-1-5-32-545" || SameName(trustee, "Users") ||
           SameName(trustee, "BUILTIN\\Users");
}

// Several errno values share one code and unlisted ones become ERROR_INVALID_FUNCTION, so the
// exact cause survives only in lastErrno_.
int32_t FromErrno(int e) {
    switch (e) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS: return ERROR_ACCESS_DENIED;
    default: return ERROR_INVALID_FUNCTION;
    }
}

}  // namespace

int32_t AccessList::SetObject(const std::string& path, int32_t objectType) {
    if (path.empty() || objectType != kAclObjectFile) return ERROR_INVALID_PARAMETER;
    path_ = path;
    haveObject_ = true;
    return ERROR_SUCCESS;
}

int32_t AccessList::SetAction(int32_t action) {
    if (action != kAclActionAdd) return ERROR_INVALID_PARAMETER;
    haveAction_ = true;
    return ERROR_SUCCESS;
}

int32_t AccessList::SetRecursion(int32_t mode) {
    if (mode != kAclRecurseNone && mode != kAclRecurseAll) return ERROR_INVALID_PARAMETER;
    recurse_ = mode == kAclRecurseAll;
    return ERROR_SUCCESS;
}

// Entries accumulate by OR: "read" after "full" takes nothing away. Files get no execute bits,
// which folders need for traversal.
int32_t AccessList::AddAce(std::string& trustee, bool allow, std::string& rights, int32_t, bool, int32_t,
                           int32_t) {
    if (!allow) return ERROR_INVALID_PARAMETER;
    if (!IsUsersGroup(trustee)) return kNoneMapped;
    if (SameName(rights, "full")) {
        addMode_ |= S_IRWXU | S_IRWXG | S_IRWXO;
        addFileMode_ |= S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH;
    } else if (SameName(rights, "read")) {
        addMode_ |= S_IRUSR | S_IXUSR | S_IRGRP | S_IXGRP | S_IROTH | S_IXOTH;
        addFileMode_ |= S_IRUSR | S_IRGRP | S_IROTH;
    } else {
        return ERROR_INVALID_PARAMETER;
    }
    return ERROR_SUCCESS;
}

// Stops at the first failure; grants made before it stay in place.
int32_t AccessList::Run() {
    if (!haveObject_ || !haveAction_) return ERROR_INVALID_FUNCTION;
    const std::string host = HostPath(path_);
    if (host.empty()) return ERROR_BAD_PATHNAME;

    auto grant = [this](const std::filesystem::path& p) -> int32_t {
        struct stat st {};
        // lstat looks at a link itself. chmod would follow it and change the target, which may lie
        // outside the tree.
        if (lstat(p.c_str(), &st) != 0) {
            lastErrno_ = errno;
            return FromErrno(errno);
        }
        if (S_ISLNK(st.st_mode)) return ERROR_SUCCESS;  // links carry no rights of their own
        const unsigned add = S_ISDIR(st.st_mode) ? addMode_ : addFileMode_;
        // The mask drops the file type but keeps the set-id and sticky bits. Rights are only
        // added: a file with 0640 granted "read" becomes 0640 | 0444 = 0644.
        if (chmod(p.c_str(), (st.st_mode & 07777) | add) != 0) {
            lastErrno_ = errno;
            return FromErrno(errno);
        }
        return ERROR_SUCCESS;
    };

    int32_t rc = grant(host);
    if (rc != ERROR_SUCCESS || !recurse_) return rc;
    std::error_code ec;
    std::filesystem::recursive_directory_iterator it(host, std::filesystem::directory_options::none, ec);
    // Each folder is granted before the increment descends into it, so one that the grant makes
    // readable can be walked. Links to folders are not followed.
    for (; !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        rc = grant(it->path());
        if (rc != ERROR_SUCCESS) return rc;
    }
    if (ec) {
        lastErrno_ = ec.value();
        return FromErrno(ec.value());
    }
    return ERROR_SUCCESS;
}

std::string AccessList::ErrorMessage(int32_t code) {
    switch (code) {
    case ERROR_SUCCESS: return "The operation completed successfully.";
    case ERROR_INVALID_FUNCTION: return "Incorrect function.";
    case ERROR_FILE_NOT_FOUND: return "The system cannot find the file specified.";
    case ERROR_PATH_NOT_FOUND: return "The system cannot find the path specified.";
    case ERROR_ACCESS_DENIED: return "Access is denied.";
    case ERROR_INVALID_PARAMETER: return "The parameter is incorrect.";
    case ERROR_BAD_PATHNAME: return "The specified path is invalid.";
    case kNoneMapped: return "No mapping between account names and security IDs was done.";
    default: return "Unknown error " + std::to_string(code) + ".";
    }
}

// A later success does not reset lastErrno_, so this may describe an earlier call's failure.
std::string AccessList::LastSystemError() {
    return lastErrno_ == 0 ? std::string("The operation completed successfully.")
                           : std::string(std::strerror(lastErrno_));
}

}  // namespace bx
