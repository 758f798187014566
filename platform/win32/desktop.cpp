/*
 * Keeps the desktop's windows in a memory-mapped file that its processes share, and gives those
 * processes identities and socket addresses. Table access goes through Lock, whose mutex is not
 * recursive, so a function holding it must not call another that takes it. A process is known by
 * its pid and a random nonce, and holds an exclusive lock on a file of its own while it runs;
 * others probe that lock to learn whether a window's owner still lives. AddWindow joins the
 * desktop first, so that this lock is requested before a record appears.
 */
#include "platform/win32/desktop.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <unordered_map>

#include "platform/win32/environment.h"

namespace bx::desktop {

namespace {

constexpr uint32_t kMagic = 0x42584457;  // "BXDW"
constexpr uint32_t kVersion = 1;
constexpr uint32_t kSlots = 4096;
constexpr uint32_t kFirstHandle = 0x00010020;
// Starts far from zero, so that zBottom can count down for windows sent to the back without
// wrapping below 0.
constexpr uint64_t kZStart = uint64_t{1} << 40;

// Part of the file format shared by running processes. A new layout here or in WindowRecord needs
// a new kVersion, because MapTable only compares magic, version and slot count.
struct Header {
    uint32_t magic;
    uint32_t version;
    uint32_t slots;
    uint32_t nextHandle;
    uint32_t highWater;  // slots beyond this were never used
    uint32_t foreground;
    uint64_t zTop;
    uint64_t zBottom;
};

constexpr size_t kHeaderBytes = 4096;
static_assert(sizeof(Header) <= kHeaderBytes);
constexpr size_t kFileBytes = kHeaderBytes + size_t{kSlots} * sizeof(WindowRecord);

struct Table {
    std::mutex mu;  // threads of this process; the file lock serves the processes
    int fd = -1;
    uint8_t* base = nullptr;
    bool failed = false;

    Header* header() { return reinterpret_cast<Header*>(base); }
    WindowRecord* slot(uint32_t i) {
        return reinterpret_cast<WindowRecord*>(base + kHeaderBytes) + i;
    }
};

Table& TheTable() {
    static Table* t = new Table;  // lives until exit: used by the atexit cleanup
    return *t;
}

// The folder is asked for once and kept, so this process stays on one desktop even if its settings
// change later.
std::string& FolderStore() {
    static std::string* f = new std::string(bx::DesktopFolder());
    return *f;
}

// Must be called with the table's mutex held. A failure is remembered and not retried, so every
// later Lock in this process reports not ok.
bool MapTable(Table& t) {
    if (t.base) return true;
    if (t.failed) return false;
    const std::string path = FilePath("windows.tab");
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        t.failed = true;
        return false;
    }
    ::flock(fd, LOCK_EX);
    // The file lock is held from here until the header is written, so that two processes starting
    // together cannot both initialise the table.
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    // Growing the file fills it with zeros, so a new file fails the magic check below and gets its
    // header there.
    if (ok && static_cast<size_t>(st.st_size) < kFileBytes)
        ok = ::ftruncate(fd, static_cast<off_t>(kFileBytes)) == 0;
    void* p = ok ? ::mmap(nullptr, kFileBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
    if (p == MAP_FAILED) {
        ::flock(fd, LOCK_UN);
        ::close(fd);
        t.failed = true;
        return false;
    }
    t.base = static_cast<uint8_t*>(p);
    t.fd = fd;
    Header* h = t.header();
    if (h->magic != kMagic || h->version != kVersion || h->slots != kSlots) {
        // A mismatch clears the whole table, including the records of other processes that have it
        // mapped.
        std::memset(t.base, 0, kFileBytes);
        h->magic = kMagic;
        h->version = kVersion;
        h->slots = kSlots;
        h->nextHandle = kFirstHandle;
        h->zTop = kZStart;
        h->zBottom = kZStart;
    }
    ::flock(fd, LOCK_UN);
    return true;
}

// Holds the table for reading or writing, across threads and processes.
class Lock {
public:
    // The mutex comes first and also guards the mapping. The file lock alone would not keep
    // threads apart, because they share one descriptor and flock belongs to the open file.
    explicit Lock(bool write) : t_(TheTable()), guard_(t_.mu) {
        ok_ = MapTable(t_);
        if (ok_) ::flock(t_.fd, write ? LOCK_EX : LOCK_SH);
    }
    ~Lock() {
        // Runs before guard_ is destroyed, so the file lock is released while the mutex is still
        // held.
        if (ok_) ::flock(t_.fd, LOCK_UN);
    }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    bool ok() const { return ok_; }
    Table& table() { return t_; }

private:
    Table& t_;
    std::lock_guard<std::mutex> guard_;
    bool ok_ = false;
};

// The nonce tells this process from an earlier one that had the same pid.
struct Identity {
    uint32_t pid = 0;
    uint64_t nonce = 0;
    int lockFd = -1;
    std::string lockPath;
};

Identity& Self() {
    static Identity* id = [] {
        auto* i = new Identity;
        i->pid = static_cast<uint32_t>(::getpid());
        std::random_device rd;
        i->nonce = (uint64_t{rd()} << 32) ^ rd() ^ static_cast<uint64_t>(
            std::chrono::steady_clock::now().time_since_epoch().count());
        // Keeps 0 from being used as a nonce.
        if (i->nonce == 0) i->nonce = 1;
        return i;
    }();
    return *id;
}

std::string Hex64(uint64_t v) {
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
    return buf;
}

std::string LockPath(uint32_t pid, uint64_t nonce) {
    return FilePath("p" + std::to_string(pid) + "-" + Hex64(nonce) + ".lock");
}

// Liveness answers, so that a loop over many windows asks the system once.
struct LiveCache {
    std::mutex mu;
    struct Entry {
        bool alive;
        std::chrono::steady_clock::time_point at;
    };
    std::unordered_map<uint64_t, Entry> map;
};

LiveCache& Cache() {
    static LiveCache* c = new LiveCache;
    return *c;
}

bool LiveOf(const WindowRecord& r) { return ProcessAlive(r.pid, r.nonce); }

// The windows go first, while the lock still marks this process as alive; closing the descriptor
// then releases it.
void AtExit() {
    RemoveProcessWindows();
    Identity& self = Self();
    if (self.lockFd >= 0) {
        ::unlink(self.lockPath.c_str());
        ::close(self.lockFd);
        self.lockFd = -1;
    }
}

}  // namespace

std::string FilePath(const std::string& name) {
    const std::string& folder = FolderStore();
    return folder.empty() ? std::string() : folder + "/" + name;
}

uint32_t ProcessId() { return Self().pid; }
uint64_t ProcessNonce() { return Self().nonce; }
uint32_t ThreadId() { return static_cast<uint32_t>(::syscall(SYS_gettid)); }

// Fills in a Unix socket address for a path of any usual length. A path too long for sun_path is
// reached through a descriptor of its folder, which must stay open while the address is in use, so
// the destructor closes it. The early returns leave sun_path empty and len_ at its initial value.
SocketAddress::SocketAddress(const std::string& path) {
    addr_.sun_family = AF_UNIX;
    if (path.empty()) return;
    std::string p = path;
    if (p.size() >= sizeof addr_.sun_path) {
        const size_t slash = p.rfind('/');
        if (slash == std::string::npos) return;
        dirfd_ = ::open(slash == 0 ? "/" : p.substr(0, slash).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (dirfd_ < 0) return;
        // With descriptor 7, a long folder followed by "/s12-ab" becomes "/proc/self/fd/7/s12-ab".
        p = "/proc/self/fd/" + std::to_string(dirfd_) + p.substr(slash);
        if (p.size() >= sizeof addr_.sun_path) return;
    }
    std::memcpy(addr_.sun_path, p.c_str(), p.size() + 1);
    len_ = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + p.size() + 1);
}

SocketAddress::~SocketAddress() {
    if (dirfd_ >= 0) ::close(dirfd_);
}

int ConnectSocket(int fd, const std::string& path) {
    if (path.empty()) {
        errno = ENOENT;
        return -1;
    }
    // The socket file itself, reached through its descriptor: a link in its
    // place leads nowhere, and the address fits whatever the folder's depth.
    const int file = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (file < 0) return -1;
    struct stat st {};
    int rc = ::fstat(file, &st);
    // The check is made on the opened file, not on its path, so the file cannot be swapped between
    // check and connect.
    if (rc == 0 && !S_ISSOCK(st.st_mode)) {
        errno = S_ISLNK(st.st_mode) ? ELOOP : ECONNREFUSED;
        rc = -1;
    }
    if (rc == 0) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const int n = std::snprintf(addr.sun_path, sizeof addr.sun_path, "/proc/self/fd/%d", file);
        rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr),
                       static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + static_cast<size_t>(n) + 1));
    }
    // close may overwrite errno, and the caller needs the one from the failed step.
    const int err = errno;
    ::close(file);
    errno = err;
    return rc;
}

long PeerUser(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return -1;
    return static_cast<long>(cred.uid);
}

std::string SocketPath(uint32_t pid, uint64_t nonce) {
    return FilePath("s" + std::to_string(pid) + "-" + Hex64(nonce));
}

// Safe to repeat: the body runs once per process, however many threads call it.
void JoinDesktop() {
    static std::once_flag once;
    std::call_once(once, [] {
        Identity& self = Self();
        self.lockPath = LockPath(self.pid, self.nonce);
        self.lockFd = ::open(self.lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        // Held until the process ends. The kernel drops the lock even after a crash, which is what
        // ProcessAlive relies on; close-on-exec keeps a started program from holding it on.
        if (self.lockFd >= 0) ::flock(self.lockFd, LOCK_EX);
        std::atexit(AtExit);
    });
}

// Tells whether the process with this pid and nonce still runs, by probing its lock file. It takes
// the cache's mutex but not the table's, so it may be called with or without a Lock held.
bool ProcessAlive(uint32_t pid, uint64_t nonce) {
    if (pid == 0) return false;
    const Identity& self = Self();
    if (pid == self.pid && nonce == self.nonce) return true;
    uint64_t key = (uint64_t{pid} << 32) ^ nonce;
    auto now = std::chrono::steady_clock::now();
    LiveCache& c = Cache();
    {
        std::lock_guard<std::mutex> g(c.mu);
        auto it = c.map.find(key);
        if (it != c.map.end()) {
            // An ended process does not come back under the same nonce, so that answer is kept for
            // good; "alive" is believed for 50 ms.
            if (!it->second.alive) return false;
            if (now - it->second.at < std::chrono::milliseconds(50)) return true;
        }
    }
    bool alive = false;
    int fd = ::open(LockPath(pid, nonce).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        // Asks for a shared lock, so that two processes probing at once do not take each other for
        // the owner. EWOULDBLOCK means the owner still holds its exclusive lock; a file that
        // cannot be opened counts as ended.
        if (::flock(fd, LOCK_SH | LOCK_NB) == 0) {
            ::flock(fd, LOCK_UN);  // nobody holds it: the process has ended
        } else {
            alive = errno == EWOULDBLOCK;
        }
        ::close(fd);
    }
    std::lock_guard<std::mutex> g(c.mu);
    c.map[key] = {alive, now};
    return alive;
}

// Stores the record in the first free slot and returns its new handle, or 0 when the table is
// unavailable or full. Slots of ended processes met on the way are reused, which clears up after
// crashes.
HWND AddWindow(const WindowRecord& rec) {
    JoinDesktop();
    Lock lk(true);
    if (!lk.ok()) return 0;
    Table& t = lk.table();
    Header* h = t.header();
    uint32_t freeSlot = kSlots;
    for (uint32_t i = 0; i < h->highWater && i < kSlots; ++i) {
        WindowRecord* r = t.slot(i);
        if (r->hwnd != 0 && !LiveOf(*r)) r->hwnd = 0;  // left behind by an ended process
        if (r->hwnd == 0) {
            freeSlot = i;
            break;
        }
    }
    if (freeSlot == kSlots) {
        if (h->highWater >= kSlots) return 0;
        // highWater grows only when no slot below it is free, which keeps the scans short.
        freeSlot = h->highWater++;
    }
    HWND hwnd = h->nextHandle;
    h->nextHandle += 4;
    // Handles advance by 4 and start over before reaching 0x7FFFFFF0, so they stay positive as
    // signed 32-bit numbers and are not 0.
    if (h->nextHandle < kFirstHandle || h->nextHandle >= 0x7FFFFFF0u) h->nextHandle = kFirstHandle;
    WindowRecord* r = t.slot(freeSlot);
    *r = rec;
    // The strings may arrive without a terminator, so the last character is forced to NUL.
    r->cls[kClassMax - 1] = 0;
    r->text[kTextMax - 1] = 0;
    r->hwnd = hwnd;
    // A new window starts on top.
    r->z = ++h->zTop;
    return hwnd;
}

bool RemoveWindow(HWND hwnd) {
    if (hwnd == 0) return false;
    Lock lk(true);
    if (!lk.ok()) return false;
    Table& t = lk.table();
    Header* h = t.header();
    for (uint32_t i = 0; i < h->highWater && i < kSlots; ++i) {
        WindowRecord* r = t.slot(i);
        if (r->hwnd == hwnd) {
            // A zero handle is what marks a slot as free; the other fields stay until the slot is
            // reused.
            r->hwnd = 0;
            if (h->foreground == hwnd) h->foreground = 0;
            return true;
        }
    }
    return false;
}

// Copies the record under a shared lock and asks about its owner after releasing it, so other
// processes need not wait for that probe. When the owner has ended, out is filled although the
// result is false.
bool ReadWindow(HWND hwnd, WindowRecord* out) {
    if (hwnd == 0) return false;
    bool found = false;
    {
        Lock lk(false);
        if (!lk.ok()) return false;
        Table& t = lk.table();
        Header* h = t.header();
        for (uint32_t i = 0; i < h->highWater && i < kSlots; ++i) {
            WindowRecord* r = t.slot(i);
            if (r->hwnd == hwnd) {
                *out = *r;
                found = true;
                break;
            }
        }
    }
    if (!found) return false;
    out->cls[kClassMax - 1] = 0;
    out->text[kTextMax - 1] = 0;
    return LiveOf(*out);
}

// Lists the windows of living processes in slot order, not stacking order. As in ReadWindow,
// liveness is checked on the copies once the lock is released.
std::vector<WindowRecord> Snapshot() {
    std::vector<WindowRecord> all;
    {
        Lock lk(false);
        if (!lk.ok()) return all;
        Table& t = lk.table();
        Header* h = t.header();
        for (uint32_t i = 0; i < h->highWater && i < kSlots; ++i) {
            WindowRecord* r = t.slot(i);
            if (r->hwnd != 0) all.push_back(*r);
        }
    }
    std::vector<WindowRecord> live;
    live.reserve(all.size());
    for (auto& r : all) {
        r.cls[kClassMax - 1] = 0;
        r.text[kTextMax - 1] = 0;
        if (LiveOf(r)) live.push_back(r);
    }
    return live;
}

// Runs change on the shared record itself under the exclusive lock. The callback must be quick and
// must not call functions here that take a Lock, since this thread already holds the mutex.
bool UpdateWindow(HWND hwnd, const std::function<void(WindowRecord&)>& change) {
    if (hwnd == 0) return false;
    Lock lk(true);
    if (!lk.ok()) return false;
    Table& t = lk.table();
    Header* h = t.header();
    for (uint32_t i = 0; i < h->highWater && i < kSlots; ++i) {
        WindowRecord* r = t.slot(i);
        if (r->hwnd == hwnd) {
            if (!LiveOf(*r)) return false;
            change(*r);
            // Restores the handle in case the callback overwrote it, for instance by assigning a
            // whole record.
            r->hwnd = hwnd;
            r->cls[kClassMax - 1] = 0;
            r->text[kTextMax - 1] = 0;
            return true;
        }
    }
    return false;
}

// Moves a window within the stacking order, where a higher z is nearer the top. An insertAfter of
// 0 means the top and 1 the bottom; another handle must belong to a sibling, or the result is
// false and nothing changes.
bool Restack(HWND hwnd, HWND insertAfter) {
    Lock lk(true);
    if (!lk.ok()) return false;
    Table& t = lk.table();
    Header* h = t.header();
    WindowRecord* me = nullptr;
    for (uint32_t i = 0; i < h->highWater && i < kSlots; ++i)
        if (t.slot(i)->hwnd == hwnd) me = t.slot(i);
    if (!me) return false;
    if (insertAfter == 0) {
        me->z = ++h->zTop;
        return true;
    }
    if (insertAfter == 1) {
        me->z = --h->zBottom;
        return true;
    }
    // Below a given sibling: renumber the siblings from the bottom up.
    std::vector<WindowRecord*> sib;
    WindowRecord* after = nullptr;
    for (uint32_t i = 0; i < h->highWater && i < kSlots; ++i) {
        WindowRecord* r = t.slot(i);
        if (r->hwnd == 0 || r == me || r->parent != me->parent) continue;
        sib.push_back(r);
        if (r->hwnd == insertAfter) after = r;
    }
    if (!after) return false;
    // Sorted topmost first, so the place just after the given sibling is the one directly below
    // it.
    std::sort(sib.begin(), sib.end(), [](auto* a, auto* b) { return a->z > b->z; });
    auto pos = std::find(sib.begin(), sib.end(), after);
    sib.insert(pos + 1, me);
    // With siblings A, B, C from the top and M placed below A, the list is A, M, B, C. Numbering
    // from the back gives C the lowest new z and A the highest, all above the old zTop.
    for (auto it = sib.rbegin(); it != sib.rend(); ++it) (*it)->z = ++h->zTop;
    return true;
}

void RemoveProcessWindows() {
    Lock lk(true);
    if (!lk.ok()) return;
    Table& t = lk.table();
    Header* h = t.header();
    const Identity& self = Self();
    for (uint32_t i = 0; i < h->highWater && i < kSlots; ++i) {
        WindowRecord* r = t.slot(i);
        // Comparing the nonce as well spares records that belong to another process with the same
        // pid.
        if (r->hwnd != 0 && r->pid == self.pid && r->nonce == self.nonce) {
            if (h->foreground == r->hwnd) h->foreground = 0;
            r->hwnd = 0;
        }
    }
}

HWND Foreground() {
    HWND f = 0;
    {
        Lock lk(false);
        if (!lk.ok()) return 0;
        f = lk.table().header()->foreground;
    }
    WindowRecord r;
    // ReadWindow takes its own Lock, so the one above had to be released first. A window that is
    // gone or whose owner has ended gives 0.
    return f && ReadWindow(f, &r) ? f : 0;
}

void SetForeground(HWND hwnd) {
    Lock lk(true);
    // The handle is stored unchecked; Foreground checks it when it is read.
    if (lk.ok()) lk.table().header()->foreground = hwnd;
}

}  // namespace bx::desktop
