/*
 * Runs a window that plays the host of the link. Run opens the journal, creates the window and
 * pumps messages until it is destroyed. Proc hands the registered control message to OnDiscovery
 * and WM_COPYDATA to OnRequest; both journal what came, read the script again and send any answer
 * as a WM_COPYDATA of their own to the window named in wParam. Delayed answers wait in g.pending
 * under a timer id until WM_TIMER sends them. The handlers share the global g, so its script file,
 * journal and control message are set before the window exists.
 */
#include "tools/link_host/link_host.h"
#include "tools/link_host/answers.h"
#include "tools/link_host/people.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <thread>

#include "platform/win32/clock.h"
#include "platform/win32/environment.h"
#include "platform/win32/message.h"
#include "platform/win32/timer.h"
#include "platform/win32/window.h"

namespace link_host {

namespace {

// Spoof picks its targets by this exact caption.
constexpr const char* kLinkReplyCaption = "BXLink debug window";
constexpr UINT_PTR kSpoofTimer = 1;
constexpr UINT kSpoofEveryMs = 100;
// Five 4-byte fields and the name: 5 * 4 + 64 = 84.
constexpr size_t kAnswerSize = 84;
constexpr size_t kNameWidth = 64;

struct Host {
    std::string scriptFile;
    FILE* journal = nullptr;
    HWND wnd = 0;
    UINT controlMsg = 0;
    // Raised before use, so the first delayed reply gets id 101 and none meets kSpoofTimer, which
    // is 1.
    UINT_PTR nextTimer = 100;
    // Replies due later, by timer id: the reply window, code and bytes.
    struct Pending {
        HWND to = 0;
        int32_t code = 0;
        std::vector<uint8_t> bytes;
    };
    std::map<UINT_PTR, Pending> pending;
};
Host g;

// The script's helpers, shared with the answers of the other files.
using namespace script;

// Flushed line by line, so a reader can follow the journal while the host runs and a hang or
// sudden end loses nothing already written. Without an open journal the line is dropped.
void Journal(const std::string& line) {
    if (!g.journal) return;
    std::fputs(line.c_str(), g.journal);
    std::fputc('\n', g.journal);
    std::fflush(g.journal);
}

std::string Hex(const uint8_t* p, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    s.reserve(n * 2);
    for (size_t i = 0; i < n; ++i) {
        s.push_back(digits[p[i] >> 4]);
        s.push_back(digits[p[i] & 15]);
    }
    return s;
}

// SendMessageA returns only once the receiver has handled the message, so the structure on the
// stack and the bytes it points to need to live no longer than this call. An empty reply goes out
// as a null pointer with size 0.
void Send(HWND to, int32_t code, const std::vector<uint8_t>& bytes) {
    COPYDATASTRUCT cds;
    cds.dwData = static_cast<ULONG_PTR>(code);
    cds.cbData = static_cast<DWORD>(bytes.size());
    cds.lpData = bytes.empty() ? nullptr : const_cast<uint8_t*>(bytes.data());
    bx::PtrParam p(&cds);
    SendMessageA(to, WM_COPYDATA, g.wnd, p);
}

// Takes the bytes by value because they must outlast the caller until the timer fires. The delay
// is at least 1 ms, so `late 0` or a missing number still goes through the message loop instead of
// being sent from inside the handler.
void Later(HWND to, int32_t code, std::vector<uint8_t> bytes, long ms) {
    const UINT_PTR id = ++g.nextTimer;
    g.pending[id] = Host::Pending{to, code, std::move(bytes)};
    SetTimer(g.wnd, id, static_cast<UINT>(std::max(1L, ms)), nullptr);
}

std::vector<uint8_t> Answer(const std::vector<Directive>& script, HWND named) {
    std::vector<uint8_t> a(kAnswerSize, 0);
    const Directive* v = Find(script, "version");
    // Layout: size at 0, window at 4, the three version numbers at 8, 12 and 16, the name from 20
    // to 83. A script without `version` gives 3, 1 and 1199.
    Put32(a.data(), static_cast<int32_t>(kAnswerSize));
    Put32(a.data() + 4, static_cast<int32_t>(named));
    Put32(a.data() + 8, static_cast<int32_t>(Number(Arg(v, 0, "3"))));
    Put32(a.data() + 12, static_cast<int32_t>(Number(Arg(v, 1, "1"))));
    Put32(a.data() + 16, static_cast<int32_t>(Number(Arg(v, 2, "1199"))));
    const Directive* n = Find(script, "name");
    std::string name = "Brixola 3";
    if (n) {
        name.clear();
        for (size_t i = 0; i < n->args.size(); ++i) name += (i ? " " : "") + n->args[i];
    }
    // A name of 64 bytes or more is cut to the field and then has no terminating zero.
    std::memcpy(a.data() + 20, name.data(), std::min(name.size(), kNameWidth));
    return a;
}

void OnDiscovery(HWND replyWnd) {
    Journal("discovery " + std::to_string(replyWnd) + " " + std::to_string(bx::MessageSenderProcessId()));
    const auto script = ReadScript(g.scriptFile);
    const Directive* d = Find(script, "discovery");
    const std::string mode = Arg(d, 0, "answer");
    if (mode == "silent") return;
    HWND named = g.wnd;
    // Names a window other than ours in an otherwise normal answer; without a number it names
    // window 0.
    if (mode == "window") named = static_cast<HWND>(Number(Arg(d, 1)));
    std::vector<uint8_t> a = Answer(script, named);
    // Only the number of bytes sent shrinks: with `short 20` the name is gone, yet the size field
    // at offset 0 still says 84.
    if (mode == "short") a.resize(static_cast<size_t>(std::clamp(Number(Arg(d, 1)), 0L, 84L)));
    if (mode == "late") {
        Later(replyWnd, 1002, a, Number(Arg(d, 1)));
        return;
    }
    Send(replyWnd, 1002, a);
    if (mode == "twice") Send(replyWnd, 1002, a);
}

// The request echoed into a reply record of that code: the sender's own
// bytes back, the leading size field made the reply's.
std::vector<uint8_t> Echo(int32_t code, const uint8_t* data, size_t size) {
    // A request longer than the reply record is cut and a shorter one is padded with zeros: 400
    // bytes sent with code 1010 come back as 388. A code without a reply record gives an empty
    // vector.
    const size_t n = ReplySize(code);
    std::vector<uint8_t> r(n, 0);
    if (n == 0) return r;
    if (data && size > 0) std::memcpy(r.data(), data, std::min(size, n));
    if (n >= 4) Put32(r.data(), static_cast<int32_t>(n));
    return r;
}

// The reply to a general request: the request echoed, and for the session
// question the scripted session's values ("session KEY VALUE..."); the
// caller's extra text comes back in its reply field.
std::vector<uint8_t> General(const std::vector<Directive>& script, const uint8_t* data, size_t size) {
    std::vector<uint8_t> r = Echo(1500, data, size);
    if (ObjectAnswer(script, r)) return r;
    // The size test guards all the fixed offsets below. Bytes 4 to 7 hold the function number, low
    // byte first; anything but 3 keeps the plain echo.
    if (r.size() < 26236 || (r[4] | r[5] << 8 | r[6] << 16 | r[7] << 24) != 3) return r;
    // The fallback serves only when the script has no line for the key. A line with the key but no
    // value gives "", so a bare `session result` reads as 0, not as the fallback 1.
    const auto value = [&](const char* key, const char* fallback) {
        const Directive* d = Find(script, "session", key);
        return d ? Rest(d, 1) : std::string(fallback);
    };
    Put32(r.data() + 8, static_cast<int32_t>(Number(value("result", "1"))));
    Put32(r.data() + 12, static_cast<int32_t>(Number(value("user-id", "0"))));
    // Unless scripted, this follows the log-in state, as the login text at 1112 does.
    Put32(r.data() + 16, static_cast<int32_t>(Number(value("logged-in", LoggedInUser().empty() ? "0" : "1"))));
    Put32(r.data() + 20, static_cast<int32_t>(Number(value("method", "0"))));
    const double rights = std::strtod(value("rights", "0").c_str(), nullptr);
    // A double of 8 bytes at 24 to 31, copied bytewise since the buffer is plain bytes.
    std::memcpy(r.data() + 24, &rights, sizeof rights);
    // Must come before the group is written: that field starts at 2136 as well and would overwrite
    // the text still to be copied.
    std::memcpy(r.data() + 4184, r.data() + 2136, 1024);  // the extra text, sent in s6
    PutText(r, 344, 256, value("prefix", ""));
    PutText(r, 600, 256, value("first", ""));
    PutText(r, 856, 256, value("last", ""));
    // The temporary string behind c_str() lives to the end of this statement, long enough for
    // value to copy it.
    PutText(r, 1112, 1024, value("login", LoggedInUser().c_str()));
    PutText(r, 2136, 1024, value("group", ""));
    PutText(r, 3160, 1024, value("workstation", ""));
    return r;
}

void OnRequest(HWND replyWnd, const COPYDATASTRUCT& cds) {
    const auto code = static_cast<int32_t>(cds.dwData);
    const auto* data = static_cast<const uint8_t*>(cds.lpData);
    // A null pointer counts as size 0 whatever cbData says, so the code below can rely on the size
    // alone.
    const size_t size = data ? cds.cbData : 0;
    // Written before anything acts on the request, so it is on record even when the mode is hang,
    // close or end.
    Journal("request " + std::to_string(code) + " " + std::to_string(cds.cbData) + " " +
            std::to_string(bx::MessageSenderProcessId()) + " " + std::to_string(replyWnd) + " " + Hex(data, size));
    const auto script = ReadScript(g.scriptFile);
    const Directive* d = Find(script, "on", std::to_string(code));
    // The code itself is argument 0: `on 1010 late 500` gives mode "late" and n 500. With no such
    // line, codes that have a reply record are answered and the others stay silent.
    const std::string mode = Arg(d, 1, ReplySize(code) ? "answer" : "silent");
    const long n = Number(Arg(d, 2));
    // The reply is made before the mode is looked at, so an image request delivers its files even
    // when the script then keeps silent or answers late. ImageAnswer replaces the echo, while
    // PeopleRequest is handed the reply to work on.
    std::vector<uint8_t> reply = code == 1500 ? General(script, data, size) : Echo(code, data, size);
    if (auto made = ImageAnswer(script, code, data, size)) reply = std::move(*made);
    PeopleRequest(script, code, data, size, reply);
    if (mode == "silent") return;
    if (mode == "close") {
        // Proc's WM_DESTROY branch journals "closed" and ends the message loop; the request gets
        // no reply.
        DestroyWindow(g.wnd);
        return;
    }
    if (mode == "end") {
        Journal("end");
        std::fflush(nullptr);
        // _exit runs no destructors or exit handlers and flushes no streams, hence the fflush
        // before it.
        _exit(0);
    }
    if (mode == "hang") {
        // The script's time is in platform milliseconds while the sleep is real, so it is divided
        // by the scale: at scale 10, `hang 5000` sleeps 500 ms. The sleep holds this thread, so no
        // message is handled meanwhile.
        const double scale = bx::RealClockActive() ? bx::ClockScale() : 1.0;
        std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<long>(static_cast<double>(n) / scale)));
        return;
    }
    if (mode == "late") {
        Later(replyWnd, code, reply, n);
        return;
    }
    int32_t replyCode = code;
    if (mode == "wrong") {
        replyCode = static_cast<int32_t>(n);
        // Echoed anew for the other code, so that record's size fits the code it claims: `wrong
        // 1012` sends 1540 bytes. A code unknown to ReplySize sends none.
        reply = Echo(replyCode, data, size);
    } else if (mode == "short") {
        // The size field inside keeps the full record's size, so it disagrees with the bytes sent;
        // a missing number sends an empty reply.
        reply.resize(static_cast<size_t>(std::max(0L, n)));
    } else if (mode == "long") {
        // For code 1010, `long 400` adds 12 bytes of 'x' to the 388, and the size field still says
        // 388.
        reply.resize(static_cast<size_t>(std::max(0L, n)), 'x');
    }
    Send(replyWnd, replyCode, reply);
    if (mode == "twice") Send(replyWnd, replyCode, reply);
    // Send has returned by now, so the receiver has handled the reply before this process goes
    // away.
    if (mode == "answer-end") {
        Journal("end");
        std::fflush(nullptr);
        _exit(0);
    }
}

// Sends to every link reply window of the desktop, unasked: a discovery
// answer naming this process's window, or a reply of another code.
void Spoof() {
    const auto script = ReadScript(g.scriptFile);
    const long code = Number(Arg(Find(script, "spoof"), 0, "1002"));
    // Collected first and sent to afterwards, so no message goes out in the middle of the
    // enumeration.
    std::vector<HWND> targets;
    bx::EnumWindows([&](HWND h) {
        char text[64] = {};
        GetWindowTextA(h, text, sizeof text);
        if (std::strcmp(text, kLinkReplyCaption) == 0) targets.push_back(h);
        return true;
    });
    for (HWND h : targets) {
        if (code == 1002) {
            Send(h, 1002, Answer(script, g.wnd));
        } else {
            // The leading size field is filled with 's' like the rest, so it holds no valid size.
            std::vector<uint8_t> r(ReplySize(static_cast<int32_t>(code)), 's');
            Send(h, static_cast<int32_t>(code), r);
        }
    }
}

LRESULT Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // RegisterWindowMessageA gives 0 when it fails, and WM_NULL is 0 too; without the second test
    // such a message would then pass for a discovery.
    if (msg == g.controlMsg && g.controlMsg != 0) {
        OnDiscovery(static_cast<HWND>(wParam));
        return 0;
    }
    switch (msg) {
    case WM_COPYDATA:
        // The sender gets 0 whatever happens. A reply that is not delayed is sent from inside this
        // call, so it reaches the reply window before the sender's own SendMessage returns.
        if (const auto* cds = bx::LParamAs<COPYDATASTRUCT>(lParam)) OnRequest(static_cast<HWND>(wParam), *cds);
        return 0;
    case WM_TIMER:
        if (wParam == kSpoofTimer) {
            Spoof();
        } else if (auto it = g.pending.find(wParam); it != g.pending.end()) {
            KillTimer(hwnd, wParam);
            // The timer would fire again, so it is stopped first. The entry is copied and erased
            // before sending because messages may come in during Send and change the map.
            const Host::Pending p = it->second;
            g.pending.erase(it);
            Send(p.to, p.code, p.bytes);
        }
        return 0;
    case WM_DESTROY:
        Journal("closed");
        // Makes GetMessageA return 0, which ends the loop in Run.
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
}

constexpr const char* kHelp =
    "usage: bx_link_host [--script FILE] [--journal FILE] [ARGUMENT...]\n"
    "The imaging host as the link library sees it: a main window of the host's\n"
    "class and caption on the desktop (BX_DESKTOP) that answers the link's search\n"
    "and requests from a script, and journals every request. It runs until its\n"
    "window is closed or it is told to end.\n"
    "\n"
    "options:\n"
    "  --script FILE   the script (default: link_host.script in the desktop's folder),\n"
    "                  read again for every message\n"
    "  --journal FILE  the journal (default: link_host.journal there), created for\n"
    "                  its owner only: it holds every request's bytes, passwords\n"
    "                  of log-ins included\n"
    "  --help          this text\n"
    "Another argument that begins with '-' is refused (exit code 2), and so is a\n"
    "--script file that cannot be read or a --journal file that cannot be made\n"
    "its owner's only file (its folder must exist and be writable), and either\n"
    "when it is not a regular file (a FIFO, a device; for the journal a link\n"
    "too, while a script's link is followed); the other arguments (the link\n"
    "passes /NOFP /NOLOGIN) are journaled only.\n"
    "\n"
    "script directives, one a line (# starts a comment; times in ms of the platform clock):\n"
    "  caption TEXT | class NAME | nest-in HWND      the main window (read at start)\n"
    "  name TEXT | version A B C                     the host in the search's answer\n"
    "  discovery answer|silent|twice|short N|window HWND|late MS\n"
    "  on CODE answer|silent|late MS|wrong CODE2|short N|long N|twice|close|end|\n"
    "          answer-end|hang MS                    how requests of CODE are answered\n"
    "  session KEY VALUE    the session question's answer: result, user-id, logged-in,\n"
    "                       method, rights, prefix, first, last, login, group, workstation\n"
    "  spoof CODE           keep sending replies of CODE to every link window, unasked\n"
    "  patient ID KEY VALUE a patient's field: first, last, birthdate, sex, address,\n"
    "                       tel1, tel2, mobile, email, comments\n"
    "  current ID | show at-once|after MS|never       the current patient, show requests\n"
    "  user LOGIN PASSWORD [GROUP [PREFIX [FIRST [LAST]]]] | logged-in LOGIN\n"
    "  image ID PATIENT DATE TYPE TEETH GROUP XRAY [COMMENT...]\n"
    "                       an image; its file ID.bmp goes only into the folder a\n"
    "                       request names, and only on drive C: (BX_DRIVE_C)\n"
    "  selected-image ID | selected-card ID PATIENT  what is selected in the host\n"
    "  object TYPE DBID | show-result N              what ShowObject can show\n"
    "  worklist PATID MODALITY | worklist-count TEXT the worklist\n"
    "  resp-person KEY VALUE  result, id, type, shortname, first, last, prefix,\n"
    "                       contact, email, guid, login\n"
    "\n"
    "journal lines: start PID HWND | arg TEXT | discovery REPLYWND SENDERPID |\n"
    "  request CODE SIZE SENDERPID REPLYWND HEX | closed | end\n";

// Opens a file the host reads or writes only when it is a regular file,
// never waiting on a FIFO or a device to be opened; -1 and why not otherwise.
int OpenRegular(const std::string& file, int flags, std::string* why) {
    int fd = -1;
    do {
        fd = ::open(file.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0600);
    } while (fd < 0 && errno == EINTR);
    struct stat st {};
    // Tested on the open descriptor rather than the name, so the file checked is the file used.
    // O_NONBLOCK served only the opening and is taken off again.
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        return fd;
    }
    // Saved before close can change errno; 0 stands for a file that did open but was turned down.
    const int error = fd < 0 ? errno : 0;
    if (fd >= 0) ::close(fd);
    const std::string cannot = flags & O_CREAT ? "cannot be made: " : "cannot be read: ";
    // A FIFO that nobody reads refuses a writer (ENXIO); a link is not
    // followed where O_NOFOLLOW asks so (ELOOP).
    if (error == 0 || error == ENXIO || error == ELOOP || error == EISDIR) {
        *why = cannot + "it is not a regular file";
    } else if (error == ENOENT && (flags & O_CREAT)) {
        // A folder that is there may still make no file of the name (/proc).
        const size_t slash = file.rfind('/');
        // "x" gives ".", "/x" gives "/" and "/tmp/x" gives "/tmp".
        const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
        struct stat dir {};
        if (::stat(folder.c_str(), &dir) == 0 && S_ISDIR(dir.st_mode))
            *why = cannot + "its folder takes no new files (" + std::strerror(error) + ")";
        else
            *why = cannot + "its folder does not exist";
    } else {
        *why = cannot + std::strerror(error);
    }
    return -1;
}

// The journal, for its owner only: it holds the requests' bytes, passwords
// included. An existing one of ours is tightened to that.
FILE* OpenJournal(const std::string& file, std::string* why) {
    // O_APPEND keeps the lines of earlier runs, and each run adds its own after them.
    const int fd = OpenRegular(file, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW, why);
    if (fd < 0) return nullptr;
    struct stat st {};
    // A file of another user is refused. The mode is changed only when group or others have some
    // right: 0644 & 077 is 044, so that file becomes 0600.
    if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid() || ((st.st_mode & 077) != 0 && ::fchmod(fd, 0600) != 0)) {
        ::close(fd);
        *why = "cannot be its owner's only file";
        return nullptr;
    }
    // From here on the stream owns the descriptor and fclose closes it; only when fdopen fails
    // must it be closed by hand.
    FILE* f = ::fdopen(fd, "a");
    if (!f) {
        *why = std::string("cannot be written: ") + std::strerror(errno);
        ::close(fd);
    }
    return f;
}

}  // namespace

// None without a desktop folder.
std::string DefaultScript() {
    const std::string folder = bx::DesktopFolder();
    return folder.empty() ? folder : folder + "/link_host.script";
}

std::string DefaultJournal() {
    // An empty name makes Run go without a journal.
    const std::string folder = bx::DesktopFolder();
    return folder.empty() ? folder : folder + "/link_host.journal";
}

// 0 means the code has no reply record: Echo then returns nothing and OnRequest stays silent by
// default. The sizes for 1010, 1012, 1017 and 1018 must agree with the records that ImageAnswer
// builds.
size_t ReplySize(int32_t code) {
    switch (code) {
    case 1003: return 584;
    case 1010: return 388;
    case 1012: return 1540;
    case 1016: return 2244;
    case 1017: return 1540;
    case 1018: return 20336;
    case 1019:
    case 1020:
    case 1021: return 2144;
    case 1500: return 26236;
    default: return 0;
    }
}

std::vector<Directive> ReadScript(const std::string& file) {
    std::vector<Directive> out;
    if (file.empty()) return out;
    // Read again for every message: a FIFO put in its place meanwhile is no
    // script, and never holds the host up.
    std::string why;
    const int fd = OpenRegular(file, O_RDONLY, &why);
    // A script that cannot be opened counts as empty, so the host goes on with its built-in
    // answers.
    if (fd < 0) return out;
    std::string text;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        Directive d;
        // Skips blank lines and those whose first word starts with '#'. A '#' further along is an
        // ordinary argument: `name A # B` has three.
        if (!(words >> d.word) || d.word[0] == '#') continue;
        std::string w;
        while (words >> w) d.args.push_back(w);
        // Words are split at any white space, so a run of blanks inside a text comes back as one
        // when the arguments are joined.
        out.push_back(std::move(d));
    }
    return out;
}

int Run(const std::vector<std::string>& args) {
    // Looked for ahead of all else, so help wins wherever it stands and no file has been touched
    // yet.
    for (const auto& a : args)
        if (a == "--help" || a == "-h") {
            std::fputs(kHelp, stdout);
            return 0;
        }
    g.scriptFile = DefaultScript();
    std::string journal = DefaultJournal();
    // A mistyped option or a missing file must not start a host that
    // silently answers from another script.
    const auto refuse = [](const std::string& what) {
        std::fprintf(stderr, "bx_link_host: %s (--help lists the options)\n", what.c_str());
        return 2;
    };
    bool scriptNamed = false, journalNamed = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--script" || a == "--journal") {
            // A following word that begins with "--" counts as a missing file name, so `--script
            // --journal x` is refused instead of taking "--journal" as the script.
            if (i + 1 == args.size() || args[i + 1].empty() || args[i + 1].rfind("--", 0) == 0)
                return refuse(a + " needs a file");
            (a == "--script" ? g.scriptFile : journal) = args[++i];
            (a == "--script" ? scriptNamed : journalNamed) = true;
        } else if (a.size() > 1 && a[0] == '-') {
            return refuse("unknown option '" + a + "'");
        }
    }
    // Files the command line names must be there: a host without its script
    // or journal would run as if from an empty one.
    const auto refuseFile = [](const std::string& what, const std::string& file, const std::string& why) {
        std::fprintf(stderr, "bx_link_host: %s %s %s\n", what.c_str(), file.c_str(), why.c_str());
        return 2;
    };
    if (scriptNamed) {
        std::string why;
        // Opened only to prove that it can be read; ReadScript opens it anew each time.
        const int fd = OpenRegular(g.scriptFile, O_RDONLY, &why);
        if (fd < 0) return refuseFile("the script", g.scriptFile, why);
        ::close(fd);
    }
    if (!journal.empty()) {
        std::string why;
        g.journal = OpenJournal(journal, &why);
        if (!g.journal) {
            // Only a journal named on the command line is worth refusing to start for. When the
            // default one fails, the host warns and runs on with g.journal null.
            if (journalNamed) return refuseFile("the journal", journal, why);
            std::fprintf(stderr, "bx_link_host: no journal: %s %s\n", journal.c_str(), why.c_str());
        }
    }

    const auto script = ReadScript(g.scriptFile);
    std::string caption = "Brixola 3 - Main";
    if (const Directive* c = Find(script, "caption")) {
        caption.clear();
        for (size_t i = 0; i < c->args.size(); ++i) caption += (i ? " " : "") + c->args[i];
    }
    const std::string cls = Arg(Find(script, "class"), 0, "ThunderRT6MDIForm");
    // Registered before the window is created, so Proc knows the message from the window's first
    // moment.
    g.controlMsg = RegisterWindowMessageA(kControlMessage);
    g.wnd = bx::CreateWindowWithProc(0, cls.c_str(), caption.c_str(), WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 640,
                                     480, 0, Proc);
    if (!g.wnd) return 1;
    if (const Directive* n = Find(script, "nest-in")) SetParent(g.wnd, static_cast<HWND>(Number(Arg(n, 0))));
    // Whether to spoof is settled here once, but Spoof reads the code from the script at each
    // tick, so a changed CODE takes effect while the host runs.
    if (Find(script, "spoof")) SetTimer(g.wnd, kSpoofTimer, kSpoofEveryMs, nullptr);
    // Comes after the window's creation because the line carries its handle.
    Journal("start " + std::to_string(GetCurrentProcessId()) + " " + std::to_string(g.wnd));
    for (const auto& a : args) Journal("arg " + a);

    MSG m;
    // WM_QUIT gives 0 and an error gives -1; either ends the loop.
    while (GetMessageA(&m, 0, 0, 0) > 0) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
    if (g.journal) std::fclose(g.journal);
    return 0;
}

}  // namespace link_host
