// The desktop that the processes of one user session share: a window table in
// a memory-mapped file of the desktop folder (every process reads and writes
// the same records under a file lock), process identities with a liveness
// lock, and the folder's file names. Used by the window and message code.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/win32/types.h"

namespace bx::desktop {

inline constexpr size_t kClassMax = 256;
inline constexpr size_t kTextMax = 1024;

// One window as every process of the desktop sees it.
struct WindowRecord {
    uint32_t hwnd = 0;  // 0: free slot
    uint32_t pid = 0;
    uint64_t nonce = 0;  // tells a process apart from a later one with the same pid
    uint32_t tid = 0;
    uint32_t parent = 0;  // 0: top-level
    uint32_t owner = 0;
    uint32_t style = 0;
    uint32_t exStyle = 0;
    int32_t left = 0, top = 0, right = 0, bottom = 0;  // relative to the parent for children
    uint64_t z = 0;  // higher is nearer the top among siblings
    char cls[kClassMax] = {};
    char text[kTextMax] = {};
};

// This process on the desktop.
uint32_t ProcessId();
uint64_t ProcessNonce();
uint32_t ThreadId();
// Makes this process visible as alive (liveness lock); idempotent.
void JoinDesktop();
// Whether the process instance still runs (its liveness lock is held).
bool ProcessAlive(uint32_t pid, uint64_t nonce);
// The Unix socket through which a process receives messages.
std::string SocketPath(uint32_t pid, uint64_t nonce);
// The address at which to bind a new socket file at `path` (a bind never
// follows a link). A path too long for an address is reached through a
// descriptor of its folder, held while the object lives, so every socket is a
// file in its folder, under that file's permissions, whatever the folder's
// depth.
class SocketAddress {
public:
    explicit SocketAddress(const std::string& path);
    ~SocketAddress();
    SocketAddress(const SocketAddress&) = delete;
    SocketAddress& operator=(const SocketAddress&) = delete;
    bool ok() const { return len_ != 0; }
    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&addr_); }
    socklen_t size() const { return len_; }

private:
    sockaddr_un addr_{};
    socklen_t len_ = 0;
    int dirfd_ = -1;
};
// Connects `fd` to the socket file at `path`, whatever the folder's depth; a
// link in its place is not followed (-1, ELOOP). 0, or -1 with errno.
int ConnectSocket(int fd, const std::string& path);
// The user of the process at the other end of a connected Unix socket, or -1.
long PeerUser(int fd);
// The path of the file `name` of the desktop folder, "" without one (which no
// file call takes). The folder's files are opened with O_NOFOLLOW: a link in
// the folder never leads a desktop program to another file.
std::string FilePath(const std::string& name);

// The desktop window: parent of every top-level window.
inline constexpr HWND kDesktopWindow = 0x00010010;

// Adds a window on top of its siblings; returns its new handle (0 when full).
HWND AddWindow(const WindowRecord& rec);
bool RemoveWindow(HWND hwnd);
// A live window's record (false for none, or one whose process ended).
bool ReadWindow(HWND hwnd, WindowRecord* out);
// Every live window, in no particular order.
std::vector<WindowRecord> Snapshot();
// Changes a live window under the write lock; false when there is none.
bool UpdateWindow(HWND hwnd, const std::function<void(WindowRecord&)>& change);
// Moves a window in its siblings' z-order: after `insertAfter` (0 top, 1 bottom).
bool Restack(HWND hwnd, HWND insertAfter);
// Removes every record of this process (at exit).
void RemoveProcessWindows();

HWND Foreground();
void SetForeground(HWND hwnd);

}  // namespace bx::desktop
