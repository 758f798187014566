/*
 * Serves the Reg* calls from one text file per hive, with the parsed tree of each file cached in
 * memory. A typical call takes g_mutex, turns its HKEY into a Handle with Resolve and checks the
 * handle's rights. Reads then go through KeyOf, which refreshes the cache if the file has changed
 * and walks the handle's path from the root. Changes go through Modify, which locks a side file,
 * reads the hive afresh, runs the caller's lambda on that tree and replaces the file. Handles hold
 * key names rather than Key pointers, because both routes can replace the tree.
 */
#include "platform/win32/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win32/environment.h"
#include "platform/win32/fileio.h"
#include "platform/win32/registry_hive.h"

using bx::reg::Key;
using bx::reg::Value;

namespace {

// Rights that change a key; a read-only machine hive refuses handles that ask for them.
constexpr REGSAM kWriteRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK |
                                0x00010000 /*DELETE*/ | 0x00040000 /*WRITE_DAC*/ |
                                0x00080000 /*WRITE_OWNER*/ | 0x40000000 /*GENERIC_WRITE*/ |
                                0x10000000 /*GENERIC_ALL*/;

LONG Err(DWORD code) { return static_cast<LONG>(code); }

// What the file looked like when it was last read.
struct FileId {
    // A missing file is the default FileId, so absence compares equal to absence and is cached
    // like any content.
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    int64_t mtimeNs = 0;
    int64_t ctimeNs = 0;
    bool operator==(const FileId&) const = default;
};

// The inode tells a file put in place by rename from the one it replaced, and ctime still moves
// when a tool sets mtime back. Times are joined into nanoseconds: 2 s and 500000000 ns give
// 2500000000.
FileId IdOf(const struct stat& st) {
    FileId id;
    id.exists = true;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    id.size = st.st_size;
    id.mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    id.ctimeNs = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return id;
}

// Fixed facts about a hive, then its cache, then what was last reported about it. The cached id,
// bad and tree mean something only while loaded is true.
struct Hive {
    Hive(HKEY r, const char* rn, const char* fn, mode_t m) : root(r), rootName(rn), fileName(fn), mode(m) {}
    HKEY root;
    const char* rootName;
    const char* fileName;
    mode_t mode;  // of the file: the user's settings are theirs alone
    // The cache: the tree as last read from (or written to) path.
    std::string path;
    bool loaded = false;
    FileId id;
    // The file with this id failed to parse, so Refresh can repeat ERROR_BADDB without parsing it
    // again.
    bool bad = false;
    std::unique_ptr<Key> tree = std::make_unique<Key>();
    // The last malformed file reported, so each bad version is reported once.
    std::string reportedPath;
    FileId reportedId;
    // The last unreadable file reported, so each failure is reported once.
    std::string unreadablePath;
    int unreadableErrno = 0;
};

// HiveOf picks entries by index, so the machine hive must stay first and the user's second.
Hive g_hives[2] = {
    {HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE", "HKLM.reg", 0644},
    {HKEY_CURRENT_USER, "HKEY_CURRENT_USER", "HKCU.reg", 0600},
};

// An open key: its names from the hive's root downwards (empty for the root itself) and the rights
// Effective worked out. hive points into g_hives, so it stays valid for the life of the process.
struct Handle {
    Hive* hive;
    std::vector<std::string> path;
    REGSAM access;
};

// Guards g_handles, g_nextHandle and the caches in g_hives. It is not recursive, so code running
// under it must not call a Reg function. It orders threads of this process; FileLock does the same
// between processes.
std::mutex g_mutex;
std::map<HKEY, Handle> g_handles;
HKEY g_nextHandle = 0x00520000;
std::atomic<bool> g_machineReadOnly{false};
std::atomic<unsigned> g_tempCounter{0};

Hive* HiveOf(HKEY root) {
    if (root == HKEY_LOCAL_MACHINE) return &g_hives[0];
    if (root == HKEY_CURRENT_USER) return &g_hives[1];
    return nullptr;
}

bool ReadOnly(const Hive* h) { return h->root == HKEY_LOCAL_MACHINE && bx::MachineHiveReadOnly(); }

std::string HivePath(const Hive& h) { return bx::RegistryFolder() + "/" + h.fileName; }

void Report(Hive& h, const std::string& path, const FileId& id, const bx::reg::ParseError& e) {
    // Modify reads the file on each call, so without this test every attempted change to a
    // malformed hive would print the same message again.
    if (h.reportedPath == path && h.reportedId == id) return;
    h.reportedPath = path;
    h.reportedId = id;
    std::fprintf(stderr, "registry: malformed hive file %s, line %zu: %s\n", path.c_str(), e.line,
                 e.message.c_str());
}

// A hive that is there but cannot be read is an error, never an empty hive.
DWORD Unreadable(Hive& h, const std::string& path, int err, DWORD code) {
    // Read failures are not cached, so repeated calls come back here; a message is printed when
    // the path or the errno differs from the last one.
    if (h.unreadablePath != path || h.unreadableErrno != err) {
        h.unreadablePath = path;
        h.unreadableErrno = err;
        std::fprintf(stderr, "registry: cannot read hive file %s: %s\n", path.c_str(), std::strerror(err));
    }
    return code;
}

// Reads and parses the file as it is now. ERROR_SUCCESS with the tree (empty
// when there is no file), ERROR_BADDB for a malformed file, another code when
// the file cannot be read.
DWORD ReadHive(Hive& h, const std::string& path, std::unique_ptr<Key>& tree, FileId& id) {
    tree = std::make_unique<Key>();
    tree->name = h.rootName;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            // The same value Refresh computes when stat finds nothing, so an absent file is not
            // looked for again by open.
            id = FileId{};
            return ERROR_SUCCESS;
        }
        return Unreadable(h, path, errno, ERROR_CANTOPEN);
    }
    struct stat st {};
    std::string text;
    // fstat comes before the read. If the file is edited in between, the older id is kept, and the
    // next Refresh sees a difference and reads again.
    bool ok = fstat(fd, &st) == 0 && bx::ReadAll(fd, text);
    // Saved at once, because close may overwrite errno.
    int err = errno;
    close(fd);
    if (!ok) return Unreadable(h, path, err, ERROR_CANTREAD);
    // After a good read the same failure counts as new and is reported again.
    h.unreadablePath.clear();
    id = IdOf(st);
    bx::reg::ParseError e;
    if (!bx::reg::ParseHive(text, h.rootName, *tree, e)) {
        Report(h, path, id, e);
        return ERROR_BADDB;
    }
    return ERROR_SUCCESS;
}

// Brings the cache up to date with the file; cheap when the file is unchanged.
DWORD Refresh(Hive& h) {
    std::string path = HivePath(h);
    struct stat st {};
    FileId now;
    if (stat(path.c_str(), &st) == 0) now = IdOf(st);
    // The path is compared as well, since HivePath is worked out on each call and may no longer
    // name the file that was cached.
    if (h.loaded && h.path == path && h.id == now) return h.bad ? ERROR_BADDB : ERROR_SUCCESS;
    std::unique_ptr<Key> tree;
    FileId id;
    DWORD rc = ReadHive(h, path, tree, id);
    if (rc != ERROR_SUCCESS && rc != ERROR_BADDB) {
        // An unreadable file is tried again on the next call, while a malformed one is cached
        // below until its id changes.
        h.loaded = false;
        return rc;
    }
    h.path = path;
    h.id = id;
    h.loaded = true;
    h.bad = rc == ERROR_BADDB;
    h.tree = std::move(tree);
    return rc;
}

// An exclusive lock held for the life of the object. The constructor waits for other holders and
// reports failure only through held(), which callers must test.
class FileLock {
public:
    FileLock(const std::string& path, mode_t mode) {
        fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, mode);
        if (fd_ < 0) return;
        while (flock(fd_, LOCK_EX) != 0) {
            // A signal can interrupt the wait, in which case flock is called again; other errors
            // give up with fd_ at -1.
            if (errno != EINTR) {
                close(fd_);
                fd_ = -1;
                return;
            }
        }
    }
    ~FileLock() {
        if (fd_ >= 0) close(fd_);  // closing releases the lock
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// Replaces the file with text in one step: a reader sees the old file or the new one.
bool WriteAtomically(const std::string& path, const std::string& text, mode_t mode) {
    // The process id keeps processes apart and the counter keeps calls within one process apart,
    // as in HKCU.reg.tmp.4321.0. The file sits beside its target because rename cannot replace a
    // file across file systems.
    std::string tmp = path + ".tmp." + std::to_string(getpid()) + "." +
                      std::to_string(g_tempCounter.fetch_add(1));
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) return false;
    // Exactly these rights, whatever the process's umask leaves.
    bool ok = fchmod(fd, mode) == 0 && bx::WriteAll(fd, text) && fsync(fd) == 0;
    // close stands first so that it runs even when ok is already false.
    ok = close(fd) == 0 && ok;
    if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
        unlink(tmp.c_str());
        return false;
    }
    // "/a/HKCU.reg" gives "/a/". Syncing the directory makes the rename itself durable; its result
    // is not checked because the new file is already in place.
    std::string dir = path.substr(0, path.find_last_of('/') + 1);
    int dfd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
    return true;
}

// A change to a hive: under the hive's lock, re-reads the file, lets change
// edit the tree and writes the result back. change returns an error code and
// sets changed when there is something to write.
using Change = std::function<DWORD(Key& root, bool& changed)>;

DWORD Modify(Hive& h, const Change& change) {
    if (ReadOnly(&h)) return ERROR_ACCESS_DENIED;
    std::string path = HivePath(h);
    // The lock is taken on a side file because WriteAtomically swaps the hive file itself. A
    // process waiting for a lock on the old hive file would end up holding one on a file that is
    // no longer in use.
    FileLock lock(path + ".lock", h.mode);
    if (!lock.held()) return ERROR_CANTWRITE;
    std::unique_ptr<Key> tree;
    FileId id;
    // The cache is not used as the starting point: another process may have written since the last
    // Refresh, and an edit of the older tree would undo its change.
    DWORD rc = ReadHive(h, path, tree, id);
    if (rc != ERROR_SUCCESS) return rc;
    bool changed = false;
    // change must set changed whenever it touches the tree, even if it returns an error, because
    // the tree becomes the cache below whatever rc says.
    rc = change(*tree, changed);
    if (changed) {
        if (!WriteAtomically(path, bx::reg::FormatHive(*tree, h.rootName), h.mode)) {
            h.loaded = false;
            return ERROR_CANTWRITE;
        }
        // Taken while the lock is still held, so the id matches the file just written and the next
        // Refresh need not parse it. If stat fails the write still stands, so only the cache is
        // dropped and rc is returned.
        struct stat st {};
        if (stat(path.c_str(), &st) != 0) {
            h.loaded = false;
            return rc;
        }
        id = IdOf(st);
    }
    h.path = path;
    h.id = id;
    h.loaded = true;
    h.bad = false;
    h.tree = std::move(tree);
    return rc;
}

// Splits a subkey path. One trailing backslash is allowed; a leading one or an
// empty name inside is not.
DWORD SplitPath(LPCSTR subKey, std::vector<std::string>& out) {
    out.clear();
    // A null or empty path names the base key itself and leaves out empty.
    if (!subKey || !*subKey) return ERROR_SUCCESS;
    std::string_view s(subKey);
    if (s.back() == '\\') s.remove_suffix(1);
    // "Software\Foo\" has lost its last backslash by now and gives Software, then Foo. A lone "\"
    // has become empty and fails, as does "A\\B" with two backslashes, whose middle part is empty.
    while (true) {
        size_t slash = s.find('\\');
        std::string_view part = s.substr(0, slash);
        if (part.empty()) return ERROR_BAD_PATHNAME;
        out.emplace_back(part);
        if (slash == std::string_view::npos) return ERROR_SUCCESS;
        s.remove_prefix(slash + 1);
    }
}

// An empty path gives the root, and the first missing name gives nullptr. The tree keeps ownership
// of the result.
Key* Walk(Key& root, const std::vector<std::string>& path) {
    Key* k = &root;
    for (const std::string& part : path) {
        k = k->Sub(part);
        if (!k) return nullptr;
    }
    return k;
}

// Resolves a handle; predefined hives have every right.
DWORD Resolve(HKEY hKey, Handle& out) {
    if (Hive* h = HiveOf(hKey)) {
        out = Handle{h, {}, KEY_ALL_ACCESS};
        return ERROR_SUCCESS;
    }
    auto it = g_handles.find(hKey);
    // HKEY_CLASSES_ROOT and HKEY_USERS end here too: HiveOf does not know them and NewHandle does
    // not give out values with the top bit set.
    if (it == g_handles.end()) return ERROR_INVALID_HANDLE;
    out = it->second;
    return ERROR_SUCCESS;
}

REGSAM Effective(REGSAM sam, bool readOnly) {
    // Keeps the standard and key-specific rights and drops the rest, such as the KEY_WOW64 bits:
    // 0x00020119 becomes 0x00020019, which is KEY_READ. The generic bits are translated one by one
    // below.
    REGSAM r = sam & 0x000F003F;
    if (sam & 0x80000000) r |= KEY_READ;        // GENERIC_READ
    if (sam & 0x40000000) r |= KEY_WRITE;       // GENERIC_WRITE
    if (sam & 0x20000000) r |= KEY_EXECUTE;     // GENERIC_EXECUTE
    if (sam & 0x10000000) r |= KEY_ALL_ACCESS;  // GENERIC_ALL
    // On a read-only hive the most that can be had is reading, so this request succeeds there with
    // KEY_READ instead of being refused.
    if (sam & 0x02000000) r |= readOnly ? KEY_READ : KEY_ALL_ACCESS;  // MAXIMUM_ALLOWED
    return r;
}

HKEY NewHandle(Hive* hive, std::vector<std::string> path, REGSAM access) {
    // Skips zero, handles still open and the range with the top bit set, where the predefined keys
    // lie. After 0x7FFFFFFC the counter stands at 0x80000000, which the loop turns into 4.
    while (g_nextHandle == 0 || g_handles.count(g_nextHandle) || (g_nextHandle & 0x80000000u)) {
        g_nextHandle = (g_nextHandle + 4) & 0x7FFFFFFFu;
    }
    HKEY h = g_nextHandle;
    g_nextHandle += 4;
    g_handles[h] = Handle{hive, std::move(path), access};
    return h;
}

// The key of an open handle in the current file state.
DWORD KeyOf(const Handle& hd, Key*& key) {
    DWORD rc = Refresh(*hd.hive);
    if (rc != ERROR_SUCCESS) return rc;
    // The pointer is good only until the next Refresh or Modify of this hive, so callers use it
    // under the same hold of g_mutex.
    key = Walk(*hd.hive->tree, hd.path);
    // Handles are not told about deletions; a missing path is how one is noticed. A key created
    // again under the same name is found again by an old handle.
    return key ? ERROR_SUCCESS : ERROR_KEY_DELETED;
}

// A value is written on a single line and line breaks are not escaped, so a name containing one
// would make the file unreadable.
bool ValidValueName(std::string_view n) { return n.find_first_of("\r\n") == std::string_view::npos; }

bool ValidKeyName(std::string_view n) {
    for (char c : n) {
        // Key names are written unescaped between brackets, so a line break in one would split the
        // key line. The cast keeps bytes from 0x80 up from counting as negative, and so as control
        // characters.
        if (static_cast<unsigned char>(c) < 0x20) return false;
    }
    return true;
}

// Hands out a value's bytes with the size rules of the query calls.
DWORD CopyData(const Value& v, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
    if (lpData && !lpcbData) return ERROR_INVALID_PARAMETER;
    if (v.data.size() > 0xFFFFFFFFu) return ERROR_INVALID_DATA;
    DWORD size = static_cast<DWORD>(v.data.size());
    if (lpType) *lpType = v.type;
    if (lpData) {
        // A buffer that is too small gets no bytes, but the type and the needed size are still
        // set: a 4-byte value with room for 2 gives ERROR_MORE_DATA and a size of 4. With no
        // buffer the call succeeds and just reports type and size.
        if (*lpcbData < size) {
            *lpcbData = size;
            return ERROR_MORE_DATA;
        }
        if (size) std::memcpy(lpData, v.data.data(), size);
    }
    if (lpcbData) *lpcbData = size;
    return ERROR_SUCCESS;
}

// The time is that of the whole hive file, as no time is kept per key. One second after the start
// of 1970 gives 116444736010000000.
int64_t FileTimeOf(const FileId& id) {
    // 100-ns ticks since 1601-01-01.
    return id.mtimeNs / 100 + 116444736000000000LL;
}

}  // namespace

namespace bx {

void SetMachineHiveReadOnly(bool readOnly) { g_machineReadOnly = readOnly; }

bool MachineHiveReadOnly() {
    if (g_machineReadOnly) return true;
    // Looked up on each call, so a change to the environment takes effect without a restart.
    const char* env = std::getenv("BX_HKLM_READONLY");
    return env && std::strcmp(env, "1") == 0;
}

std::string HiveFile(HKEY root) {
    Hive* h = HiveOf(root);
    return h ? HivePath(*h) : std::string();
}

}  // namespace bx

namespace {

// The start both opening and creating a key share: the base key, the rights a
// read-only hive allows, and the sub-key path split into names.
DWORD BeginOpen(HKEY hKey, LPCSTR lpSubKey, REGSAM samDesired, Handle& base, bool& ro,
                std::vector<std::string>& parts) {
    DWORD rc = Resolve(hKey, base);
    if (rc != ERROR_SUCCESS) return rc;
    ro = ReadOnly(base.hive);
    // The raw request is tested, before Effective translates it, which is why kWriteRights
    // includes the generic write bits. KEY_READ shares no bit with it and passes.
    if (ro && (samDesired & kWriteRights)) return ERROR_ACCESS_DENIED;
    return SplitPath(lpSubKey, parts);
}

}  // namespace

LONG RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, REGSAM samDesired, PHKEY phkResult) {
    if (!phkResult) return Err(ERROR_INVALID_PARAMETER);
    *phkResult = 0;
    std::lock_guard lk(g_mutex);
    Handle base;
    bool ro = false;
    std::vector<std::string> parts;
    DWORD rc = BeginOpen(hKey, lpSubKey, samDesired, base, ro, parts);
    if (rc != ERROR_SUCCESS) return Err(rc);
    Key* key = nullptr;
    if ((rc = KeyOf(base, key)) != ERROR_SUCCESS) return Err(rc);
    std::vector<std::string> path = base.path;
    for (const std::string& part : parts) {
        key = key->Sub(part);
        if (!key) return Err(ERROR_FILE_NOT_FOUND);
        // Stores the key's own spelling, not the caller's; Sub finds it in either letter case.
        path.push_back(key->name);
    }
    *phkResult = NewHandle(base.hive, std::move(path), Effective(samDesired, ro));
    return Err(ERROR_SUCCESS);
}

LONG RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, LPSTR, DWORD, REGSAM samDesired,
                     const SECURITY_ATTRIBUTES*, PHKEY phkResult, LPDWORD lpdwDisposition) {
    if (!phkResult) return Err(ERROR_INVALID_PARAMETER);
    *phkResult = 0;
    std::lock_guard lk(g_mutex);
    Handle base;
    bool ro = false;
    std::vector<std::string> parts;
    DWORD rc = BeginOpen(hKey, lpSubKey, samDesired, base, ro, parts);
    if (rc != ERROR_SUCCESS) return Err(rc);
    for (const std::string& part : parts) {
        if (!ValidKeyName(part)) return Err(ERROR_INVALID_PARAMETER);
    }
    // ParseHive refuses keys nested deeper than this, so a deeper key written here would make the
    // whole hive malformed on the next read.
    if (base.path.size() + parts.size() > bx::reg::kMaxDepth) return Err(ERROR_INVALID_PARAMETER);

    // Opening an existing key needs no write.
    Key* key = nullptr;
    // The first look uses the cache and takes no file lock, so opening an existing key also works
    // on a read-only hive.
    if ((rc = KeyOf(base, key)) != ERROR_SUCCESS) return Err(rc);
    std::vector<std::string> path = base.path;
    for (const std::string& part : parts) {
        key = key->Sub(part);
        if (!key) break;
        path.push_back(key->name);
    }
    DWORD disposition = REG_OPENED_EXISTING_KEY;
    if (!key) {
        if (ro) return Err(ERROR_ACCESS_DENIED);
        if (!(base.access & KEY_CREATE_SUB_KEY)) return Err(ERROR_ACCESS_DENIED);
        // Another process may have created or removed keys since the look above, so the lambda
        // walks the fresh tree from the root and makes whatever names are missing.
        rc = Modify(*base.hive, [&](Key& root, bool& changed) -> DWORD {
            Key* k = Walk(root, base.path);
            if (!k) return ERROR_KEY_DELETED;
            // The first look may have left part of the path here, so it starts over.
            path = base.path;
            for (const std::string& part : parts) {
                Key* sub = k->Sub(part);
                if (!sub) {
                    sub = k->AddSub(part);
                    changed = true;
                }
                k = sub;
                path.push_back(k->name);
            }
            // If another process made the whole path in the meantime, nothing was added, no file
            // is written and the key counts as opened.
            disposition = changed ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
            return ERROR_SUCCESS;
        });
        if (rc != ERROR_SUCCESS) return Err(rc);
    }
    *phkResult = NewHandle(base.hive, std::move(path), Effective(samDesired, ro));
    if (lpdwDisposition) *lpdwDisposition = disposition;
    return Err(ERROR_SUCCESS);
}

LONG RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD, LPDWORD lpType, LPBYTE lpData,
                      LPDWORD lpcbData) {
    std::lock_guard lk(g_mutex);
    Handle hd;
    DWORD rc = Resolve(hKey, hd);
    if (rc != ERROR_SUCCESS) return Err(rc);
    if (!(hd.access & KEY_QUERY_VALUE)) return Err(ERROR_ACCESS_DENIED);
    Key* key = nullptr;
    if ((rc = KeyOf(hd, key)) != ERROR_SUCCESS) return Err(rc);
    // A null name means the key's default value, which is stored under the empty name.
    Value* v = key->Find(lpValueName ? lpValueName : "");
    if (!v) return Err(ERROR_FILE_NOT_FOUND);
    return Err(CopyData(*v, lpType, lpData, lpcbData));
}

LONG RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData,
                    DWORD cbData) {
    std::lock_guard lk(g_mutex);
    Handle hd;
    DWORD rc = Resolve(hKey, hd);
    if (rc != ERROR_SUCCESS) return Err(rc);
    if (!(hd.access & KEY_SET_VALUE)) return Err(ERROR_ACCESS_DENIED);
    // The handle's rights do not settle this: predefined keys have every right, and the hive can
    // turn read-only after a handle was opened.
    if (ReadOnly(hd.hive)) return Err(ERROR_ACCESS_DENIED);
    if (!lpData && cbData) return Err(ERROR_INVALID_PARAMETER);
    std::string name = lpValueName ? lpValueName : "";
    if (!ValidValueName(name)) return Err(ERROR_INVALID_PARAMETER);
    // Null data with a zero length is allowed and stores an empty value; the "" stands in so that
    // the string is not built from a null pointer.
    std::string data(reinterpret_cast<const char*>(lpData ? lpData : reinterpret_cast<const BYTE*>("")),
                     cbData);
    rc = Modify(*hd.hive, [&](Key& root, bool& changed) -> DWORD {
        Key* k = Walk(root, hd.path);
        if (!k) return ERROR_KEY_DELETED;
        if (Value* v = k->Find(name)) {
            // Setting what is already there leaves changed false, so the file and its time stay as
            // they are.
            if (v->type == dwType && v->data == data) return ERROR_SUCCESS;
            v->type = dwType;
            v->data = data;
        } else {
            // New values go at the end, which keeps enumeration in creation order; a replaced
            // value keeps its place and spelling.
            k->values.push_back(Value{name, dwType, data});
        }
        changed = true;
        return ERROR_SUCCESS;
    });
    return Err(rc);
}

LONG RegDeleteValueA(HKEY hKey, LPCSTR lpValueName) {
    std::lock_guard lk(g_mutex);
    Handle hd;
    DWORD rc = Resolve(hKey, hd);
    if (rc != ERROR_SUCCESS) return Err(rc);
    if (!(hd.access & KEY_SET_VALUE)) return Err(ERROR_ACCESS_DENIED);
    if (ReadOnly(hd.hive)) return Err(ERROR_ACCESS_DENIED);
    std::string name = lpValueName ? lpValueName : "";
    rc = Modify(*hd.hive, [&](Key& root, bool& changed) -> DWORD {
        Key* k = Walk(root, hd.path);
        if (!k) return ERROR_KEY_DELETED;
        // changed is still false here, so a missing value costs a read of the file but no write.
        if (!k->EraseValue(name)) return ERROR_FILE_NOT_FOUND;
        changed = true;
        return ERROR_SUCCESS;
    });
    return Err(rc);
}

LONG RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey) {
    if (!lpSubKey) return Err(ERROR_INVALID_PARAMETER);
    std::lock_guard lk(g_mutex);
    Handle hd;
    DWORD rc = Resolve(hKey, hd);
    if (rc != ERROR_SUCCESS) return Err(rc);
    std::vector<std::string> parts;
    if ((rc = SplitPath(lpSubKey, parts)) != ERROR_SUCCESS) return Err(rc);
    std::vector<std::string> path = hd.path;
    // An empty lpSubKey adds nothing, so the handle's own key is the one deleted.
    path.insert(path.end(), parts.begin(), parts.end());
    if (path.empty()) return Err(ERROR_ACCESS_DENIED);  // a hive's root stays
    if (ReadOnly(hd.hive)) return Err(ERROR_ACCESS_DENIED);
    rc = Modify(*hd.hive, [&](Key& root, bool& changed) -> DWORD {
        std::vector<std::string> parentPath(path.begin(), path.end() - 1);
        Key* parent = Walk(root, parentPath);
        Key* k = parent ? parent->Sub(path.back()) : nullptr;
        // If the handle's own key is gone the answer is ERROR_KEY_DELETED; if it is there and only
        // the named subkey is missing, ERROR_FILE_NOT_FOUND.
        if (!k) return Walk(root, hd.path) ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
        if (!k->subkeys.empty()) return ERROR_ACCESS_DENIED;
        // subkeys is indexed by folded name, so the name must be folded before erasing. This frees
        // the Key that k points to.
        parent->subkeys.erase(bx::reg::Fold(path.back()));
        changed = true;
        return ERROR_SUCCESS;
    });
    return Err(rc);
}

LONG RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName, LPDWORD,
                   LPSTR lpClass, LPDWORD lpcchClass, FILETIME* lpftLastWriteTime) {
    if (!lpName || !lpcchName) return Err(ERROR_INVALID_PARAMETER);
    std::lock_guard lk(g_mutex);
    Handle hd;
    DWORD rc = Resolve(hKey, hd);
    if (rc != ERROR_SUCCESS) return Err(rc);
    if (!(hd.access & KEY_ENUMERATE_SUB_KEYS)) return Err(ERROR_ACCESS_DENIED);
    Key* key = nullptr;
    if ((rc = KeyOf(hd, key)) != ERROR_SUCCESS) return Err(rc);
    // The index counts in the current state of the file, so keys added or removed between calls
    // shift what an index refers to.
    if (dwIndex >= key->subkeys.size()) return Err(ERROR_NO_MORE_ITEMS);
    auto it = key->subkeys.begin();
    std::advance(it, dwIndex);
    const std::string& name = it->second->name;
    // The caller's size includes the terminator while the size handed back does not: a 3-letter
    // name needs 4 and reports 3.
    if (*lpcchName <= name.size()) return Err(ERROR_MORE_DATA);
    std::memcpy(lpName, name.c_str(), name.size() + 1);
    *lpcchName = static_cast<DWORD>(name.size());
    if (lpcchClass) {
        // Key classes are not stored, so the class always comes back empty.
        if (lpClass && *lpcchClass > 0) lpClass[0] = '\0';
        *lpcchClass = 0;
    }
    if (lpftLastWriteTime) {
        int64_t ft = FileTimeOf(hd.hive->id);
        // FILETIME holds the low 32 bits first, then the high 32 bits.
        DWORD parts[2] = {static_cast<DWORD>(ft & 0xFFFFFFFF), static_cast<DWORD>(ft >> 32)};
        std::memcpy(static_cast<void*>(lpftLastWriteTime), parts, sizeof parts);
    }
    return Err(ERROR_SUCCESS);
}

LONG RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName, LPDWORD,
                   LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
    if (!lpValueName || !lpcchValueName) return Err(ERROR_INVALID_PARAMETER);
    std::lock_guard lk(g_mutex);
    Handle hd;
    DWORD rc = Resolve(hKey, hd);
    if (rc != ERROR_SUCCESS) return Err(rc);
    if (!(hd.access & KEY_QUERY_VALUE)) return Err(ERROR_ACCESS_DENIED);
    Key* key = nullptr;
    if ((rc = KeyOf(hd, key)) != ERROR_SUCCESS) return Err(rc);
    if (dwIndex >= key->values.size()) return Err(ERROR_NO_MORE_ITEMS);
    const Value& v = key->values[dwIndex];
    // Same size rule as in RegEnumKeyExA: there must be room for the terminator. The default value
    // has an empty name and needs 1.
    if (*lpcchValueName <= v.name.size()) return Err(ERROR_MORE_DATA);
    std::memcpy(lpValueName, v.name.c_str(), v.name.size() + 1);
    *lpcchValueName = static_cast<DWORD>(v.name.size());
    return Err(CopyData(v, lpType, lpData, lpcbData));
}

LONG RegCloseKey(HKEY hKey) {
    // Predefined keys have no entry in g_handles, so closing them succeeds without doing anything
    // and they remain usable.
    if (HiveOf(hKey) || hKey == HKEY_CLASSES_ROOT || hKey == HKEY_USERS) return Err(ERROR_SUCCESS);
    std::lock_guard lk(g_mutex);
    return Err(g_handles.erase(hKey) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE);
}
