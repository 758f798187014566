// Mailslots on one desktop: the reader binds a Unix datagram socket at a path
// derived from the mailslot's name in the desktop folder; writers open it by
// name ("\\.\mailslot\..." or "\\*\mailslot\...", both local here) and each
// WriteFile is one message. A writer's open fails while no reader holds it.
#pragma once

#include <string>

#include "platform/win32/handles.h"
#include "platform/win32/types.h"

inline constexpr DWORD MAILSLOT_WAIT_FOREVER = 0xFFFFFFFFu;
inline constexpr DWORD MAILSLOT_NO_MESSAGE = 0xFFFFFFFFu;

inline constexpr DWORD GENERIC_READ = 0x80000000u;
inline constexpr DWORD GENERIC_WRITE = 0x40000000u;
inline constexpr DWORD FILE_SHARE_READ = 0x1;
inline constexpr DWORD FILE_SHARE_WRITE = 0x2;
inline constexpr DWORD CREATE_NEW = 1;
inline constexpr DWORD CREATE_ALWAYS = 2;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD OPEN_ALWAYS = 4;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;

struct SECURITY_ATTRIBUTES;
struct OVERLAPPED;

// The largest message a mailslot takes here (also for a maximum size of 0,
// which means "any size").
inline constexpr DWORD BX_MAILSLOT_MAX_MESSAGE = 65535;

// The reader's side. `name` is "\\.\mailslot\<name>" (any case). Fails with
// ERROR_INVALID_NAME for another form, ERROR_ALREADY_EXISTS while a live
// reader holds the name (a dead reader's socket is replaced).
HANDLE CreateMailslotA(LPCSTR name, DWORD maxMessageSize, DWORD readTimeout,
                       SECURITY_ATTRIBUTES* security);
// Any of the four may be null.
BOOL GetMailslotInfo(HANDLE mailslot, DWORD* maxMessageSize, DWORD* nextSize,
                     DWORD* messageCount, DWORD* readTimeout);

// Opens a mailslot for writing (mailslot names only): INVALID_HANDLE_VALUE
// and ERROR_FILE_NOT_FOUND while no reader holds the name.
HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD shareMode, SECURITY_ATTRIBUTES* security,
                   DWORD creation, DWORD flags, HANDLE templateFile);
// One message. Fails (ERROR_INVALID_PARAMETER) for a message longer than the
// reader's maximum, and (ERROR_BROKEN_PIPE) once the reader is gone or has
// no room left; it never blocks.
BOOL WriteFile(HANDLE file, LPCVOID data, DWORD bytes, DWORD* written, OVERLAPPED* overlapped);
// One message from a mailslot's reader handle, waiting up to its read
// time-out (0: not at all) and then failing with ERROR_SEM_TIMEOUT. A buffer
// smaller than the message fails with ERROR_INSUFFICIENT_BUFFER and leaves
// the message in place.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytes, DWORD* read, OVERLAPPED* overlapped);

namespace bx {
// The socket file of a mailslot name (the part after "\mailslot\"), the same
// for every case of the name; "" without a desktop folder.
std::string MailslotSocketPath(const std::string& name);
}  // namespace bx
