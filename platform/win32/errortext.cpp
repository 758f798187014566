/*
 * Turns a Win32 error code into a fixed English sentence and hands it out as one line ending in CR
 * LF. A lookup gives null for a code it does not list, and the exported call makes that a failure
 * of its own. The call checks flags and buffer first, then the code, then the size, so the
 * last-error value names the first check that failed. The buffer stays untouched unless the whole
 * line fits.
 */
#include "platform/win32/errortext.h"

#include <cstring>
#include <string>

namespace {

// The results are string literals, which live as long as the program, so the caller has nothing to
// free. Null marks an unlisted code; ERROR_SUCCESS has a text like the others.
const char* SystemText(DWORD code) {
    switch (code) {
    case ERROR_SUCCESS: return "The operation completed successfully.";
    case ERROR_INVALID_FUNCTION: return "Incorrect function.";
    case ERROR_FILE_NOT_FOUND: return "The system cannot find the file specified.";
    case ERROR_PATH_NOT_FOUND: return "The system cannot find the path specified.";
    case ERROR_ACCESS_DENIED: return "Access is denied.";
    case ERROR_INVALID_HANDLE: return "The handle is invalid.";
    case ERROR_NOT_ENOUGH_MEMORY: return "Not enough storage is available to process this command.";
    case ERROR_INVALID_DATA: return "The data is invalid.";
    case ERROR_OUTOFMEMORY: return "Not enough storage is available to complete this operation.";
    case ERROR_WRITE_FAULT: return "The system cannot write to the specified device.";
    case ERROR_SHARING_VIOLATION:
        return "The process cannot access the file because it is being used by another process.";
    case ERROR_HANDLE_EOF: return "Reached the end of the file.";
    case ERROR_BAD_NETPATH: return "The network path was not found.";
    case ERROR_FILE_EXISTS: return "The file exists.";
    case ERROR_INVALID_PARAMETER: return "The parameter is incorrect.";
    case ERROR_BROKEN_PIPE: return "The pipe has been ended.";
    case ERROR_SEM_TIMEOUT: return "The semaphore timeout period has expired.";
    case ERROR_INSUFFICIENT_BUFFER: return "The data area passed to a system call is too small.";
    case ERROR_INVALID_NAME: return "The filename, directory name, or volume label syntax is incorrect.";
    case ERROR_DIR_NOT_EMPTY: return "The directory is not empty.";
    case ERROR_BAD_PATHNAME: return "The specified path is invalid.";
    case ERROR_ALREADY_EXISTS: return "Cannot create a file when that file already exists.";
    case ERROR_MORE_DATA: return "More data is available.";
    case ERROR_NO_MORE_ITEMS: return "No more data is available.";
    case ERROR_BADDB: return "The configuration registry database is corrupt.";
    case ERROR_BADKEY: return "The configuration registry key is invalid.";
    case ERROR_CANTOPEN: return "The configuration registry key could not be opened.";
    case ERROR_CANTREAD: return "The configuration registry key could not be read.";
    case ERROR_CANTWRITE: return "The configuration registry key could not be written.";
    case ERROR_INVALID_WINDOW_HANDLE: return "Invalid window handle.";
    case ERROR_TIMEOUT: return "This operation returned because the timeout period expired.";
    case ERROR_CANCELLED: return "The operation was canceled by the user.";
    case ERROR_NOT_ENOUGH_QUOTA: return "Not enough quota is available to process this command.";
    default: return nullptr;
    }
}

}  // namespace

DWORD FormatMessageA(DWORD flags, const void*, DWORD messageId, DWORD, LPSTR buffer, DWORD size, void*) {
    const DWORD allowed = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    // A flag outside the two allowed ones ends the call here. With FORMAT_MESSAGE_ALLOCATE_BUFFER,
    // for instance, Win32 callers pass the address of a pointer as `buffer`, and copying text
    // there would overwrite that pointer.
    if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM) || (flags & ~allowed) || !buffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const char* text = SystemText(messageId);
    if (!text) {
        SetLastError(ERROR_MR_MID_NOT_FOUND);
        return 0;
    }
    const std::string line = std::string(text) + "\r\n";
    // `size` has to leave room for the NUL. "Access is denied." has 17 characters, 19 with CR LF,
    // so a size of 20 is enough and 19 fails; the call then returns 19.
    if (size < line.size() + 1) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(buffer, line.c_str(), line.size() + 1);
    return static_cast<DWORD>(line.size());
}
