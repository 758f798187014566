/*
 * Carries mailslot messages between processes over Unix datagram sockets, one message per
 * datagram. CreateMailslotA turns the name into a file stem, locks a file there, writes the size
 * limit into it and binds the socket; CreateFileA derives the same stem, connects and reads the
 * limit. A Reader's thread moves datagrams into a queue in memory, which ReadFile and
 * GetMailslotInfo also top up before they look at it. WriteFile sends through a Writer. Both
 * objects live in the handle table and release their descriptors when the last reference goes.
 */
#include "platform/win32/mailslot.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/win32/desktop.h"
#include "platform/win32/paths.h"
#include "platform/win32/system.h"

namespace {

// What a reader keeps of messages not yet read; beyond it, writers fail.
constexpr size_t kQueueMessages = 4096;
constexpr size_t kQueueBytes = 4u << 20;
// How long a writer waits for room in a reader's socket before it fails.
constexpr int kWriteWaitMs = 500;

std::string Lower(std::string s) {
    // tolower is undefined for negative values, so bytes above 127 are cast to unsigned first.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The name after "\\<computer>\mailslot\", or "" when `full` is not such a
// name on this computer. `server` takes only ".", writers also "*" and the
// computer's own name.
std::string SlotName(const std::string& full, bool server) {
    if (full.size() < 3 || full[0] != '\\' || full[1] != '\\') return {};
    // In "\\.\mailslot\jobs" the search from index 2 finds the backslash at 3. The computer is
    // ".", "mailslot\" fills indexes 4 to 12 and the name starts at 13.
    size_t end = full.find('\\', 2);
    if (end == std::string::npos) return {};
    std::string computer = full.substr(2, end - 2);
    bool local = computer == "." || (!server && (computer == "*" || bx::SameName(computer, bx::ComputerName())));
    if (!local) return {};
    static const std::string kMailslot = "mailslot\\";
    // The last + 1 demands at least one character of name, so an empty result can only mean a
    // refusal.
    if (full.size() < end + 1 + kMailslot.size() + 1) return {};
    if (!bx::SameName(full.substr(end + 1, kMailslot.size()), kMailslot)) return {};
    return full.substr(end + 1 + kMailslot.size());
}

// The path of the mailslot's files without their ending; "" without a desktop.
std::string Stem(const std::string& name) {
    // FNV-1a over the lower-cased name: one safe file name per mailslot.
    uint64_t h = 0xcbf29ce484222325ull;
    // Lower-casing first lets names that differ only in ASCII letter case reach the same files.
    // Reader and writer must hash alike or they never meet.
    for (unsigned char c : Lower(name)) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    // 64 bits make 16 hex digits, plus the NUL.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    return bx::desktop::FilePath(std::string("mailslot-") + hex);
}

// The receiving end. It owns the socket, the lock file and the eventfd. mutex_ guards the queue,
// its byte count, the receive buffer and the stop flag, which the drain thread shares with
// callers.
class Reader : public bx::KernelObject {
public:
    Reader(int sock, int lock, int wake, std::string socketPath, DWORD max, DWORD timeout)
        : sock_(sock), lock_(lock), wake_(wake), socketPath_(std::move(socketPath)), max_(max), timeout_(timeout),
          buf_(static_cast<size_t>(max) + 1) {
        // Started in the body, once every member it uses has been set up.
        drain_ = std::thread([this] { Drain(); });
    }

    ~Reader() override {
        {
            std::lock_guard<std::mutex> g(mutex_);
            // The thread can be waiting in two places: room_ wakes it from the condition variable,
            // the eventfd from poll. The eventfd stays readable once written, so a thread that
            // enters poll just afterwards still returns at once.
            stopping_ = true;
        }
        room_.notify_all();
        uint64_t one = 1;
        (void)!write(wake_, &one, sizeof one);
        // The thread must have ended before the descriptors it polls are closed.
        drain_.join();
        // Unlinked while the lock is still held, so a new reader never loses its socket.
        unlink(socketPath_.c_str());
        close(sock_);
        close(wake_);
        // Closing the descriptor releases the flock, and only then can another reader take the
        // name.
        close(lock_);
    }

    BOOL Read(LPVOID buffer, DWORD bytes, DWORD* read) {
        std::unique_lock<std::mutex> g(mutex_);
        // Takes waiting datagrams directly, so a read with a timeout of 0 finds a message that the
        // thread has not picked up yet.
        DrainLocked();
        auto ready = [this] { return !queue_.empty(); };
        if (timeout_ == MAILSLOT_WAIT_FOREVER) {
            // Waiting releases the mutex, which lets the drain thread fill the queue meanwhile.
            arrived_.wait(g, ready);
        } else if (!arrived_.wait_for(g, std::chrono::milliseconds(timeout_), ready)) {
            SetLastError(ERROR_SEM_TIMEOUT);
            return FALSE;
        }
        const std::string& msg = queue_.front();
        // The message stays at the front of the queue, so the caller can ask for its size with
        // GetMailslotInfo and read again with a larger buffer.
        if (msg.size() > bytes) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        }
        if (!msg.empty()) std::memcpy(buffer, msg.data(), msg.size());
        if (read) *read = static_cast<DWORD>(msg.size());
        // Adjusted before pop_front, which destroys the string that msg refers to.
        queued_ -= msg.size();
        queue_.pop_front();
        g.unlock();
        // The drain thread may be waiting for the space just freed.
        room_.notify_all();
        return TRUE;
    }

    void Info(DWORD* max, DWORD* next, DWORD* count, DWORD* timeout) {
        std::lock_guard<std::mutex> g(mutex_);
        // Counts messages already delivered to the socket, as far as the queue has room for them.
        // Null out pointers are skipped.
        DrainLocked();
        if (max) *max = max_;
        if (next) *next = queue_.empty() ? MAILSLOT_NO_MESSAGE : static_cast<DWORD>(queue_.front().size());
        if (count) *count = static_cast<DWORD>(queue_.size());
        if (timeout) *timeout = timeout_;
    }

private:
    // The size of the next message is unknown until it is received, so a full max_ is reserved for
    // it. With a maximum of 1000 there is room while queued_ is at most 4194304 - 1000 = 4193304.
    bool HasRoom() const { return queue_.size() < kQueueMessages && queued_ + max_ <= kQueueBytes; }

    // Moves what has arrived from the socket into the queue (mutex held).
    // Under the mutex, so messages keep their order whoever takes them.
    void DrainLocked() {
        // When the queue is full the rest stays in the socket, which fills up in turn and makes
        // writers wait or fail.
        while (HasRoom()) {
            // MSG_TRUNC returns the datagram's real length even when the buffer cut it, which is
            // how an overlong message is recognised. An empty datagram returns 0 and is queued as
            // an empty message.
            ssize_t n = recv(sock_, buf_.data(), buf_.size(), MSG_DONTWAIT | MSG_TRUNC);
            if (n < 0) {
                // An interrupted call is tried again; any other error, above all an empty socket,
                // ends the round.
                if (errno == EINTR) continue;
                return;
            }
            if (static_cast<size_t>(n) > max_) continue;  // longer than the maximum: dropped
            queue_.emplace_back(buf_.data(), static_cast<size_t>(n));
            queued_ += static_cast<size_t>(n);
        }
    }

    // Keeps the socket's own small queue empty, so that writers do not fail
    // while the reader is busy elsewhere.
    void Drain() {
        for (;;) {
            {
                std::unique_lock<std::mutex> g(mutex_);
                // Without this wait a full queue would turn the loop into a busy one: the unread
                // socket stays readable and poll returns at once.
                room_.wait(g, [this] { return stopping_ || HasRoom(); });
                if (stopping_) return;
            }
            // Polled without the mutex, so Read and Info can work while the thread sleeps. They
            // may empty the socket first, which does no harm because DrainLocked never blocks.
            pollfd fds[2] = {{sock_, POLLIN, 0}, {wake_, POLLIN, 0}};
            if (poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[1].revents) return;
            {
                std::lock_guard<std::mutex> g(mutex_);
                DrainLocked();
            }
            // Wakes all waiting reads; each checks the queue again under the mutex, so a wake-up
            // without a message only resumes the wait.
            arrived_.notify_all();
        }
    }

    // The bound datagram socket, the descriptor holding the flock, and the eventfd that ends poll.
    int sock_, lock_, wake_;
    std::string socketPath_;
    DWORD max_, timeout_;
    std::mutex mutex_;
    std::condition_variable arrived_, room_;
    std::deque<std::string> queue_;
    std::vector<char> buf_;
    // Total bytes of the messages in queue_, kept in step with every push and pop.
    size_t queued_ = 0;
    bool stopping_ = false;
    std::thread drain_;
};

// The sending end: a connected socket, owned and closed here, and the reader's size limit as it
// stood when the handle was opened.
class Writer : public bx::KernelObject {
public:
    Writer(int sock, DWORD max) : sock_(sock), max_(max) {}
    ~Writer() override { close(sock_); }

    BOOL Write(LPCVOID data, DWORD bytes, DWORD* written) {
        // Refused here because the reader drops longer messages without a word to the sender.
        if (bytes > max_) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        ssize_t n;
        for (int attempt = 0;; ++attempt) {
            // MSG_DONTWAIT leaves the waiting to the poll below, which has a limit; MSG_NOSIGNAL
            // reports a lost peer as an error instead of raising SIGPIPE.
            n = send(sock_, data, bytes, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n >= 0 || errno == EINTR) {
                if (n >= 0) break;
                continue;
            }
            // The reader's socket is full for a moment: wait a little for room, once.
            if (errno != EAGAIN || attempt > 0) break;
            pollfd p{sock_, POLLOUT, 0};
            // A timeout returns 0 and leaves n negative, so the write ends as a failure below.
            if (poll(&p, 1, kWriteWaitMs) <= 0) break;
        }
        if (n < 0 || static_cast<DWORD>(n) != bytes) {
            SetLastError(ERROR_BROKEN_PIPE);
            return FALSE;
        }
        if (written) *written = bytes;
        return TRUE;
    }

private:
    int sock_;
    DWORD max_;
};

HANDLE Invalid(DWORD error) {
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
}

}  // namespace

namespace bx {
std::string MailslotSocketPath(const std::string& name) {
    const std::string stem = Stem(name);
    return stem.empty() ? stem : stem + ".sock";
}
}  // namespace bx

HANDLE CreateMailslotA(LPCSTR name, DWORD maxMessageSize, DWORD readTimeout, SECURITY_ATTRIBUTES*) {
    std::string slot = name ? SlotName(name, true) : std::string();
    if (slot.empty()) return Invalid(ERROR_INVALID_NAME);
    // Zero asks for the largest size, and larger requests are cut to it without an error.
    DWORD max = maxMessageSize == 0 || maxMessageSize > BX_MAILSLOT_MAX_MESSAGE ? BX_MAILSLOT_MAX_MESSAGE
                                                                               : maxMessageSize;
    std::string stem = Stem(slot);
    if (stem.empty()) return Invalid(ERROR_PATH_NOT_FOUND);
    std::string socketPath = stem + ".sock";
    // The flock marks a live reader, not the file's existence: the kernel drops it when the
    // process dies, so a leftover file does not block the name. O_CLOEXEC keeps programs started
    // later from holding it on.
    int lock = open((stem + ".lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lock < 0) return Invalid(ERROR_ACCESS_DENIED);
    if (flock(lock, LOCK_EX | LOCK_NB) != 0) {
        close(lock);
        return Invalid(ERROR_ALREADY_EXISTS);
    }
    // Writers learn the maximum size here before they can reach the socket.
    std::string text = std::to_string(max) + "\n";
    if (ftruncate(lock, 0) != 0 || pwrite(lock, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
        close(lock);
        return Invalid(ERROR_ACCESS_DENIED);
    }
    // bind fails on a path that already exists. Removing it relies on the lock taken above, which
    // shows that no other reader is serving this name.
    unlink(socketPath.c_str());  // a dead reader's socket
    int sock = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int wake = eventfd(0, EFD_CLOEXEC);
    const bx::desktop::SocketAddress addr(socketPath);
    bool ok = sock >= 0 && wake >= 0 && addr.ok() && bind(sock, addr.get(), addr.size()) == 0;
    if (!ok) {
        if (sock >= 0) close(sock);
        if (wake >= 0) close(wake);
        close(lock);
        return Invalid(ERROR_ACCESS_DENIED);
    }
    // The Reader owns all three descriptors from here on. If the table is full, the last reference
    // ends with the call and the destructor closes them and removes the socket.
    HANDLE h = bx::AddHandle(std::make_shared<Reader>(sock, lock, wake, socketPath, max, readTimeout));
    return h ? h : Invalid(ERROR_NOT_ENOUGH_MEMORY);
}

BOOL GetMailslotInfo(HANDLE mailslot, DWORD* maxMessageSize, DWORD* nextSize, DWORD* messageCount,
                     DWORD* readTimeout) {
    // The shared reference keeps the Reader alive through the call, even if another thread closes
    // the handle meanwhile.
    auto r = bx::HandleAs<Reader>(mailslot);
    if (!r) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    r->Info(maxMessageSize, nextSize, messageCount, readTimeout);
    return TRUE;
}

// Opens only the writing end of a mailslot. The access, sharing and creation arguments are
// ignored, and any other kind of name fails with ERROR_INVALID_NAME.
HANDLE CreateFileA(LPCSTR name, DWORD, DWORD, SECURITY_ATTRIBUTES*, DWORD, DWORD, HANDLE) {
    std::string slot = name ? SlotName(name, false) : std::string();
    if (slot.empty()) return Invalid(ERROR_INVALID_NAME);
    std::string stem = Stem(slot);
    if (stem.empty()) return Invalid(ERROR_FILE_NOT_FOUND);
    int sock = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sock < 0) return Invalid(ERROR_NOT_ENOUGH_MEMORY);
    // Connecting comes before reading the limit: the reader writes the limit before it binds, so
    // it is in place once the connection succeeds.
    if (bx::desktop::ConnectSocket(sock, stem + ".sock") != 0) {
        close(sock);
        return Invalid(ERROR_FILE_NOT_FOUND);
    }
    // Stays in force when the limit cannot be read or lies outside 1 to BX_MAILSLOT_MAX_MESSAGE.
    DWORD max = BX_MAILSLOT_MAX_MESSAGE;
    int info = open((stem + ".lock").c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (info >= 0) {
        char buf[32] = {};
        // One byte is left unread so that the zeroed buffer always ends in a NUL for sscanf.
        ssize_t n = read(info, buf, sizeof buf - 1);
        close(info);
        unsigned long v = 0;
        if (n > 0 && std::sscanf(buf, "%lu", &v) == 1 && v > 0 && v <= BX_MAILSLOT_MAX_MESSAGE)
            max = static_cast<DWORD>(v);
    }
    HANDLE h = bx::AddHandle(std::make_shared<Writer>(sock, max));
    return h ? h : Invalid(ERROR_NOT_ENOUGH_MEMORY);
}

BOOL WriteFile(HANDLE file, LPCVOID data, DWORD bytes, DWORD* written, OVERLAPPED*) {
    // Cleared before any check, so a failed call reports 0 bytes.
    if (written) *written = 0;
    auto object = bx::FindHandle(file);
    auto w = std::dynamic_pointer_cast<Writer>(object);
    if (!w) {
        // A live handle of another kind, such as a Reader, gives ERROR_ACCESS_DENIED; only an
        // unknown handle is invalid.
        SetLastError(object ? ERROR_ACCESS_DENIED : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // A null pointer with 0 bytes is accepted and sends an empty message.
    if (!data && bytes) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return w->Write(data, bytes, written);
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytes, DWORD* read, OVERLAPPED*) {
    if (read) *read = 0;
    auto object = bx::FindHandle(file);
    auto r = std::dynamic_pointer_cast<Reader>(object);
    if (!r) {
        SetLastError(object ? ERROR_ACCESS_DENIED : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // A null buffer with 0 bytes passes. It takes an empty message, while a longer one fails with
    // ERROR_INSUFFICIENT_BUFFER and stays queued.
    if (!buffer && bytes) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return r->Read(buffer, bytes, read);
}
