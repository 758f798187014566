// Text-out mode: which machines and workstations write, the line of each
// command byte for byte in the workstation's file, the flush by the timer and
// at the end, a file that cannot be written, and two processes appending.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "link/Appl.h"
#include "link/tests/support/link_host_run.h"
#include "platform/com/classes.h"
#include "platform/forms/user.h"
#include "platform/testing/files.h"
#include "platform/testing/sandbox.h"
#include "platform/win32/handles.h"
#include "platform/win32/paths.h"
#include "platform/win32/process.h"
#include "platform/win32/registry.h"

namespace {

using namespace BXLink;
namespace fs = std::filesystem;

// The key is relative to HKEY_LOCAL_MACHINE. A folder name such as "BXLink" is joined to it with a
// backslash to reach the values of one group.
constexpr const char* kSettings = "SOFTWARE\\Vantro Data AB\\Brixola 3";

using link_test::SetMachineValue;

// A key that cannot be opened ends the call quietly, and the result of the deletion is not looked
// at. TearDown can therefore name values that the test at hand did not set.
void DeleteMachineValue(const std::string& folder, const std::string& name) {
    HKEY h = 0;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, (std::string(kSettings) + "\\" + folder).c_str(), 0, KEY_WRITE, &h) != 0)
        return;
    RegDeleteValueA(h, name.c_str());
    RegCloseKey(h);
}

std::string Text(const std::string& s) {
    return s + '\0';  // a REG_SZ value's bytes
}

// A text-out folder of the test's own, set up as the machine's; the values
// go with the fixture.
class TextOutMode : public ::testing::Test {
protected:
    // The same folder is kept in two spellings: hostDir_ for the test's own file calls, and
    // folder_, the Windows path, for the registry value and for the paths quoted in error boxes.
    void SetUp() override {
        hostDir_ = bx::testing::MakeTempDir("txtout");
        folder_ = bx::WindowsPath(hostDir_);
        SetFolderValue(folder_);
    }
    // The registry values and the environment variable outlive a single test, so those that only
    // some tests set are cleared here too. Otherwise a left-over exception list or client name
    // would change the mode or the file name in the next test.
    void TearDown() override {
        DeleteMachineValue("BXLink", "BXLinkTXTOUT");
        DeleteMachineValue("BXLink", "TxtOutExceptions");
        DeleteMachineValue("Preferrences", "WSNameFromClientname");
        unsetenv("clientname");
    }
    void SetFolderValue(const std::string& value) { SetMachineValue("BXLink", "BXLinkTXTOUT", REG_SZ, Text(value)); }
    // The workstation's name serves twice, as the folder and as the file: "OP-1" gives
    // hostDir_/OP-1/OP-1.TXT.
    std::string FileOf(const std::string& workstation) const {
        return hostDir_ + "/" + workstation + "/" + workstation + ".TXT";
    }
    std::shared_ptr<Appl> NewAppl() { return com::CreateObjectAs<Appl>("BXLink.Appl"); }

    std::string hostDir_, folder_;
};

// Here `line` is the whole content expected in the file, line end included, and the command itself
// must answer 1.
struct LineCase {
    const char* what;
    std::function<int32_t(Appl&)> call;
    std::string line;
};

// Each case makes its own object on its own thread, runs one command and compares the file after
// the thread's work is over. The workstation's name is taken while the object lives, because the
// path is still needed afterwards.
TEST_F(TextOutMode, EachCommandWritesItsLineAndAnswersAtOnce) {
    const std::vector<LineCase> cases = {
        {"start: the cleared name, then the version as passed",
         [](Appl& a) {
             std::string name = "Mine", version = "2.5.17";
             const int32_t r = a.InitApplication(name, version);
             // Both arguments are changed by the call, yet the line shows an empty name and the
             // version as it was passed. The strings after the call therefore cannot be used to
             // work out the line.
             EXPECT_EQ(name, "Brixola 3");
             EXPECT_EQ(version, ThreadState().HostVersion);
             return r;
         },
         "InitApplication ;  ; 2.5.17\r\n"},
        {"window state: every number in decimal",
         [](Appl& a) { return a.SetWindowState(3, -20, 40, 1024, 768, -1); },
         "SetWindowState ; 3 ; -20 ; 40 ; 1024 ; 768 ; -1\r\n"},
        {"window state: the defaults", [](Appl& a) { return a.SetWindowState(); },
         "SetWindowState ; 0 ; 0 ; 0 ; 0 ; 0 ; 0\r\n"},
        {"closing: no fields", [](Appl& a) { return a.CloseApplication(); }, "CloseApplication ; \r\n"},
        {"line breaks inside a field become blanks, so no line can be forged",
         [](Appl& a) {
             // Each CR and each LF turns into one blank of its own: the CR LF after "1" gives two
             // blanks, the LF before "x" adds one to the blank already there, and the last CR
             // leaves one before the real line end.
             std::string name, version = "1\r\nCloseApplication ; \nx\r";
             return a.InitApplication(name, version);
         },
         "InitApplication ;  ; 1  CloseApplication ;  x \r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string workstation;
        link_test::OnFreshThread([&] {
            auto appl = NewAppl();
            ASSERT_TRUE(appl->ToFile());
            workstation = appl->Workstation();
            EXPECT_EQ(c.call(*appl), 1);
            EXPECT_EQ(ThreadState().HostWnd, 0);  // no host was looked for
        });  // the object ends on its thread and flushes
        EXPECT_EQ(bx::testing::FileBytes(FileOf(workstation)), c.line);
        // Lines are appended to a file that exists, so the file must go before the next case,
        // which expects its own line and nothing else.
        fs::remove(FileOf(workstation));
    }
}

// Unlike LineCase this one carries the expected answer, since FindPatient returns 0 in this mode
// while the other commands listed return 1.
struct CommandLineCase {
    const char* what;
    std::function<int32_t(Appl&)> call;
    int32_t result;
    std::string line;
};

TEST_F(TextOutMode, PatientAndUserCommandsWriteTheirLinesWithoutAHost) {
    // Returns the twelve fields in parameter order, with the ID at index 0 and the other ID at
    // index 11. The cases pass elements of a named vector because a command may write back into
    // them, as the short form of add does with the ID.
    auto patient = [](const std::string& id, const std::string& other) {
        return std::vector<std::string>{id, "Eva", "Ek", "F", "Storgatan 1", "046-1", "046-2", "070-3", "e@x.se",
                                        "1981-02-03", "Notes", other};
    };
    // The ten fields between the two IDs, already joined as the line has them. They must stay in
    // step with the values in `patient` above.
    const std::string fields = "Eva ; Ek ; F ; Storgatan 1 ; 046-1 ; 046-2 ; 070-3 ; e@x.se ; 1981-02-03 ; Notes";
    const std::vector<CommandLineCase> cases = {
        {"find: the names come back empty",
         [](Appl& a) {
             // The names go in filled and come back empty, but the line holds them as they were
             // passed. Taking the fields after the clearing would lose them from the file.
             std::string id = "P-1", first = "Eva", last = "Ek";
             const int32_t r = a.FindPatient(id, first, last);
             EXPECT_EQ(first + last, "");
             return r;
         },
         0, "FindPatient ; P-1 ; Eva ; Ek\r\n"},
        {"show: the options in decimal",
         [](Appl& a) {
             std::string id = "P-1";
             int32_t options = -7;
             return a.ShowPatientEx(id, options);
         },
         1, "ShowPatientEx ; P-1 ; -7\r\n"},
        {"show without options", [](Appl& a) { std::string id; return a.ShowPatient(id); }, 1,
         "ShowPatientEx ;  ; 0\r\n"},
        {"add, full form",
         [&](Appl& a) {
             auto v = patient("P-2", "X-9");
             return a.AddPatientEx(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11]);
         },
         1, "AddPatientEx ; P-2 ; " + fields + " ; X-9\r\n"},
        {"change, the other ID left out",
         [&](Appl& a) {
             auto v = patient("P-2", "");
             // The twelfth argument is left out here, yet its field is still written, empty, so
             // the line ends with a separator and a blank. A reader finds the same number of
             // fields either way.
             return a.ChangePatientEx(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10]);
         },
         1, "ChangePatientEx ; P-2 ; " + fields + " ; \r\n"},
        {"add, short form: a ten-character ID moves to the last field",
         [&](Appl& a) {
             // The short form writes the same AddPatientEx line as the full one. The ten
             // characters leave the first field empty and appear as the twelfth, and the caller's
             // own string is emptied as well. The three-character "P-3" of the next case stays in
             // front.
             auto v = patient("ABCDEFGHIJ", "");
             const int32_t r = a.AddPatient(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10]);
             EXPECT_EQ(v[0], "");
             return r;
         },
         1, "AddPatientEx ;  ; " + fields + " ; ABCDEFGHIJ\r\n"},
        {"change, short form",
         [&](Appl& a) {
             auto v = patient("P-3", "");
             return a.ChangePatient(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10]);
         },
         1, "ChangePatientEx ; P-3 ; " + fields + " ; \r\n"},
        {"log-out: the name alone", [](Appl& a) { return a.UserLogout(); }, 1, "UserLogout ; \r\n"},
        {"log-in: absolute method and flags, passwords as given for the reader's replay, a blank name and method 3 still written",
         [](Appl& a) {
             // The three blanks of the name are written untrimmed; with the blank of the separator
             // on each side, five stand between the semicolons.
             std::string name = "   ", password = "s3cret", admin = "root", adminPassword, prefix = "Dr",
                         first = "Anna", last = "Berg", ws = "OP-2";
             // Signs are dropped in this command: the method -3 is written as 3, and the flags -1,
             // 0, 1, 0, -1, 0, 0, -1 become 1, 0, 1, 0, 1, 0, 0, 1.
             auto method = static_cast<ChangeRightsOptions>(-3);
             int16_t approve = -1, edit = 0, remove = 1, print = 0, exportDcm = -1, importDcm = 0, capture = 0,
                     admin_ = -1;
             return a.UserLogin(name, password, &admin, &adminPassword, &prefix, &first, &last, &method, &approve,
                                &edit, &remove, &print, &exportDcm, &importDcm, &capture, &admin_, &ws);
         },
         1, "UserLogin ;     ; s3cret ; root ;  ; Dr ; Anna ; Berg ; 3 ; 1 ; 0 ; 1 ; 0 ; 1 ; 0 ; 0 ; 1 ; OP-2\r\n"},
        {"log-in with a bit set: the method unchanged",
         [](Appl& a) {
             // A null pointer and an empty string give the same empty field, as `admin` and the
             // three null names show. The method -1 keeps its sign here, unlike in UserLogin, and
             // the bit set 300 is one decimal number.
             std::string name = "aberg", password = "pw", admin, adminPassword = "x";
             auto method = static_cast<ChangeRightsOptions>(-1);
             int32_t bits = 300;
             return a.UserLoginEx(name, password, &admin, &adminPassword, nullptr, nullptr, nullptr, &method, &bits);
         },
         1, "UserLoginEx ; aberg ; pw ;  ; x ;  ;  ;  ; -1 ; 300 ; \r\n"},
        {"group log-in",
         [](Appl& a) {
             std::string name = "aberg", password = "pw", group = "Xray";
             // The five null arguments give five empty fields between the group and the method,
             // whose value is written as 1. The workstation, left out at the end, still has its
             // empty field.
             auto method = OverwriteWithDefaults;
             return a.UserGroupLogin(name, password, group, nullptr, nullptr, nullptr, nullptr, nullptr, &method);
         },
         1, "UserGroupLogin ; aberg ; pw ; Xray ;  ;  ;  ;  ;  ; 1 ; \r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string workstation;
        link_test::OnFreshThread([&] {
            auto appl = NewAppl();
            ASSERT_TRUE(appl->ToFile());
            workstation = appl->Workstation();
            EXPECT_EQ(c.call(*appl), c.result);
            EXPECT_EQ(ThreadState().HostWnd, 0);
        });
        EXPECT_EQ(bx::testing::FileBytes(FileOf(workstation)), c.line);
        fs::remove(FileOf(workstation));
    }
}

// Commands only collect lines; the file appears once Pump lets the timer run. A second batch after
// the first shows that the timer goes on working after a successful write and that it appends
// rather than starts the file anew.
TEST_F(TextOutMode, TheTimerWritesBatchesInCallOrderToPrivateFiles) {
    link_test::OnFreshThread([&] {
        auto appl = NewAppl();
        ASSERT_TRUE(appl->ToFile());
        const std::string file = FileOf(appl->Workstation());
        appl->SetWindowState(1);
        appl->SetWindowState(2);
        appl->CloseApplication();
        // This holds only while nothing between the commands and this line lets the timer run, so
        // no pumping may be added above it.
        EXPECT_FALSE(fs::exists(file));  // nothing written before the timer runs
        link_test::Pump(600);
        EXPECT_EQ(bx::testing::FileBytes(file),
                  "SetWindowState ; 1 ; 0 ; 0 ; 0 ; 0 ; 0\r\nSetWindowState ; 2 ; 0 ; 0 ; 0 ; 0 ; 0\r\n"
                  "CloseApplication ; \r\n");
        appl->SetWindowState(3);
        link_test::Pump(600);
        // The expected line is 40 bytes long: 14 for the command, six fields of 4 (blank,
        // semicolon, blank, digit) and 2 for the line end. Only the tail is compared, since the
        // first batch stands before it.
        EXPECT_EQ(bx::testing::FileBytes(file).substr(bx::testing::FileBytes(file).size() - 40), "SetWindowState ; 3 ; 0 ; 0 ; 0 ; 0 ; 0\r\n");

        struct stat st {};
        ASSERT_EQ(stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        ASSERT_EQ(stat(fs::path(file).parent_path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    });
}

// A socket bound at `file`, reached through a descriptor of its folder, so
// that the sandbox's depth never makes the address too long.
int BindSocketAt(const std::string& file) {
    // O_PATH is enough, as the descriptor only serves as a short way to the folder. The path
    // /proc/self/fd/N/NAME stays within sun_path, which holds about a hundred bytes, however deep
    // the folder lies.
    const int dir = open(fs::path(file).parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = "/proc/self/fd/" + std::to_string(dir) + "/" + fs::path(file).filename().string();
    // std::string::copy writes no NUL. The zeroed address and the one byte held back keep the path
    // terminated even if it had to be cut.
    path.copy(addr.sun_path, sizeof addr.sun_path - 1);
    const bool bound = dir >= 0 && s >= 0 && bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    // The descriptor is needed only until bind has made the socket's node. The socket itself is
    // handed to the caller, who must close it.
    if (dir >= 0) close(dir);
    EXPECT_TRUE(bound) << path;
    return s;
}

// Guards a test against a flush that waits on a FIFO for ever: when the
// guard is not ended within a minute, it opens the FIFO's reading end,
// which releases the writer, and says so.
class FifoRescue {
public:
    explicit FifoRescue(std::string fifo) : fifo_(std::move(fifo)), thread_([this] { Watch(); }) {}
    // done_ is set under the mutex so that Watch cannot miss it between testing it and going to
    // sleep. The lock is released before the join, because Watch needs the mutex again to wake and
    // return.
    ~FifoRescue() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    // The thread holds a pointer to this object, so a copy or an assignment would leave it
    // watching the wrong one.
    FifoRescue(const FifoRescue&) = delete;
    FifoRescue& operator=(const FifoRescue&) = delete;
    // Ask only after the last flush under guard has returned; an earlier answer would say nothing
    // about the flushes that follow.
    bool Rescued() {
        std::lock_guard lock(mutex_);
        return rescued_;
    }

private:
    void Watch() {
        std::unique_lock lock(mutex_);
        // wait_for returns the value of done_, so true means the guard ended in time and the FIFO
        // is left untouched. False means a full minute passed without the end.
        if (changed_.wait_for(lock, std::chrono::minutes(1), [this] { return done_; })) return;
        rescued_ = true;
        // With O_NONBLOCK the reading end opens at once even without a writer, so the guard cannot
        // get stuck itself. A writer that was blocked in its own open goes on as soon as a reader
        // exists.
        const int fd = open(fifo_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        // The reading end stays open until the guard ends, because a writer whose FIFO has lost
        // its last reader gets SIGPIPE or EPIPE. Waiting also releases the mutex, so that Rescued
        // can be called meanwhile.
        changed_.wait(lock, [this] { return done_; });
        if (fd >= 0) close(fd);
    }

    const std::string fifo_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false, rescued_ = false;
    // Declared last, because members are initialised in the order of declaration: the thread uses
    // the mutex, the condition and the flags as soon as it starts.
    std::thread thread_;
};

struct PrivateCase {
    const char* what;
    // Prepares the workstation's folder and file (host paths) before the flush.
    std::function<void(const std::string& folder, const std::string& file)> before;
    bool written;  // else refused with the flush's error box, 70
};

// The lines hold passwords: the folder ends 0700 and the file 0600 whether
// they are new or were there with wider modes; a link, a FIFO or a socket in
// the file's place is refused at once, and a link's target left alone.
TEST_F(TextOutMode, TheLinesWithPasswordsStayInPrivateFilesNewOrExisting) {
    // The link's target lies outside the text-out folder. The link case creates it empty, and the
    // refused cases that follow read it again, so it must not be removed between cases.
    const std::string elsewhere = bx::testing::MakeTempDir("elsewhere") + "/target";
    // The socket is made inside a case but has to stay open until that case's last flush, so it is
    // closed after the thread is done. The reset to -1 keeps the next round from closing the same
    // number again.
    int socketFd = -1;
    const PrivateCase cases[] = {
        {"new folder and file", [](const std::string&, const std::string&) {}, true},
        {"an existing open folder and file",
         [](const std::string& folder, const std::string& file) {
             fs::create_directories(folder);
             fs::permissions(folder, fs::perms::all);
             link_test::WriteFile(file, "earlier\r\n");
             fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                       fs::perms::others_read);
         },
         true},
        {"an existing folder readable by the group",
         [](const std::string& folder, const std::string&) {
             fs::create_directories(folder);
             fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
         },
         true},
        {"a link in the file's place",
         [&](const std::string& folder, const std::string& file) {
             fs::create_directories(folder);
             link_test::WriteFile(elsewhere, "");
             fs::create_symlink(elsewhere, file);
         },
         false},
        {"a FIFO in the file's place, which nobody reads",
         [](const std::string& folder, const std::string& file) {
             fs::create_directories(folder);
             ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
         },
         false},
        {"a socket in the file's place",
         [&](const std::string& folder, const std::string& file) {
             fs::create_directories(folder);
             socketFd = BindSocketAt(file);
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        link_test::OnFreshThread([&] {
            bx::ScriptedUser user;
            bx::UserScope scope(user);
            std::string workstation;
            {
                // This object only tells the workstation's name. Creating it also makes the
                // workstation's folder, so it ends first and the folder is removed below; each
                // case then starts from exactly what `before` prepares.
                auto probe = NewAppl();
                workstation = probe->Workstation();
            }
            const std::string folder = hostDir_ + "/" + workstation, file = FileOf(workstation);
            fs::remove_all(folder);
            c.before(folder, file);
            // symlink_status looks at the entry itself. Following a link would count its target as
            // the earlier content, and reading a FIFO that has no writer would block the test.
            const std::string earlier = fs::is_regular_file(fs::symlink_status(file)) ? bx::testing::FileBytes(file) : std::string();
            std::optional<FifoRescue> rescue;
            // The guard must stand before the object that will flush is made, and it is declared
            // before that object so that it also covers the flush when the object ends early.
            if (fs::is_fifo(fs::symlink_status(file))) rescue.emplace(file);
            auto appl = NewAppl();
            std::string name = "anna", password = "s3cret";
            // The command answers 1 even where the file is going to be refused: it only stores the
            // line, and the refusal shows later, in the timer's error box.
            EXPECT_EQ(appl->UserLogin(name, password), 1);
            link_test::Pump(600);
            struct stat st {};
            if (c.written) {
                EXPECT_TRUE(user.boxes.empty()) << user.boxes[0].box.text;
                // Whatever the file held before stays in front of the new line. The arguments left
                // out give five empty fields, nine zeros for the method and the eight flags, and
                // an empty workstation.
                EXPECT_EQ(bx::testing::FileBytes(file), earlier + "UserLogin ; anna ; s3cret ;  ;  ;  ;  ;  ; 0 ; 0 ; 0 ; 0 ; "
                                                   "0 ; 0 ; 0 ; 0 ; 0 ; \r\n");
                ASSERT_EQ(lstat(file.c_str(), &st), 0);
                // lstat and the mask 07777 judge the entry itself and include the set-ID and
                // sticky bits, which 0777 would hide.
                EXPECT_EQ(st.st_mode & 07777, 0600u);
            } else {
                ASSERT_FALSE(user.boxes.empty());
                // rfind with position 0 can match only at the very beginning, so this tests for a
                // prefix without searching the rest of the text.
                EXPECT_EQ(user.boxes.back().box.text.rfind("LinkTimer ERROR: 70 ", 0), 0u)
                    << user.boxes.back().box.text;
                EXPECT_EQ(bx::testing::FileBytes(elsewhere), "");
            }
            ASSERT_EQ(lstat(folder.c_str(), &st), 0);
            // Checked for the refused cases too: the folder is narrowed to 0700 even when the file
            // in it is not accepted.
            EXPECT_EQ(st.st_mode & 07777, 0700u);
            appl.reset();  // flushes the refused lines once more
            if (rescue) {
                EXPECT_FALSE(rescue->Rescued()) << "a flush waited for a reader of the FIFO";
            }
            fs::remove_all(folder);
        });
        if (socketFd >= 0) close(socketFd);
        socketFd = -1;
    }
}

// A device in the file's place is refused like a FIFO, whether it opens (a
// node of /dev/null) or not (a node of a pseudo-terminal made outside its own
// file system), and nothing reaches the terminal.
TEST_F(TextOutMode, ADeviceInTheFilesPlaceIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "making a device node needs root";
    // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test
    // process. The other end can be opened only after grantpt and unlockpt.
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    struct stat terminal {};
    ASSERT_EQ(stat(ptsname(master), &terminal), 0);
    // The terminal's own end stays open, so it keeps whatever is written to it.
    const int slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(slave, 0);
    for (const dev_t device : {makedev(1, 3), terminal.st_rdev}) {
        SCOPED_TRACE(std::to_string(major(device)) + "," + std::to_string(minor(device)));
        link_test::OnFreshThread([&] {
            bx::ScriptedUser user;
            bx::UserScope scope(user);
            // The temporary object ends with this statement, leaving only the name, so it holds
            // nothing open when the node is put in the file's place.
            const std::string file = FileOf(NewAppl()->Workstation());
            fs::create_directories(fs::path(file).parent_path());
            ASSERT_EQ(mknod(file.c_str(), S_IFCHR | 0600, device), 0);
            auto appl = NewAppl();
            std::string name = "anna", password = "s3cret";
            EXPECT_EQ(appl->UserLogin(name, password), 1);
            link_test::Pump(600);
            ASSERT_FALSE(user.boxes.empty());
            EXPECT_EQ(user.boxes.back().box.text.rfind("LinkTimer ERROR: 70 ", 0), 0u)
                << user.boxes.back().box.text;
            appl.reset();
            struct stat st {};
            ASSERT_EQ(lstat(file.c_str(), &st), 0);
            // After the timer's flush and the one at the object's end the node is still a
            // character device: it was neither replaced by a plain file nor removed.
            EXPECT_TRUE(S_ISCHR(st.st_mode));
            fs::remove(file);
        });
    }
    char buffer[256];
    // Without O_NONBLOCK the read below would wait for ever in the good case, when nothing was
    // written. With it, -1 is the expected answer, and a positive count means that bytes reached
    // the terminal.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    const ssize_t n = read(master, buffer, sizeof buffer);
    EXPECT_EQ(n, -1) << std::string(buffer, static_cast<size_t>(std::max<ssize_t>(n, 0)));
    close(slave);
    close(master);
}

struct ModeCase {
    const char* what;
    std::function<void(const std::string& folder, const std::string& workstation)> settings;
    bool on;
};

TEST_F(TextOutMode, TheFolderAndTheExceptionListDecideTheMode) {
    // Builds the bytes of a REG_MULTI_SZ value: a NUL after each name and one more to end the
    // list, so {"A", "B"} becomes A, NUL, B, NUL, NUL.
    auto multi = [](std::vector<std::string> names) {
        std::string bytes;
        for (const auto& n : names) bytes += n + '\0';
        return bytes + '\0';
    };
    auto lower = [](std::string s) {
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    const std::vector<ModeCase> cases = {
        {"a folder with blanks around and a trailing backslash",
         [&](const std::string& f, const std::string&) { SetFolderValue("  " + f + "\\  "); }, true},
        {"no folder value", [&](const std::string&, const std::string&) { DeleteMachineValue("BXLink", "BXLinkTXTOUT"); },
         false},
        {"a folder of blanks only", [&](const std::string&, const std::string&) { SetFolderValue("   "); }, false},
        {"listed in other letter case",
         [&](const std::string&, const std::string& ws) {
             SetMachineValue("BXLink", "TxtOutExceptions", REG_MULTI_SZ, multi({"OTHER", lower(ws)}));
         },
         false},
        {"an entry that ends with the name",
         [&](const std::string&, const std::string& ws) {
             // An entry counts as listed when the workstation's name stands at its end, whatever
             // comes before it. The last case is the counterpart: the name at the beginning,
             // followed by an X, does not switch the mode off.
             SetMachineValue("BXLink", "TxtOutExceptions", REG_MULTI_SZ, multi({"X" + ws}));
         },
         false},
        {"the name as a single plain text: no NUL after it",
         [&](const std::string&, const std::string& ws) {
             SetMachineValue("BXLink", "TxtOutExceptions", REG_SZ, Text(ws));
         },
         true},
        {"an entry that only begins with the name",
         [&](const std::string&, const std::string& ws) {
             SetMachineValue("BXLink", "TxtOutExceptions", REG_MULTI_SZ, multi({ws + "X"}));
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        link_test::OnFreshThread([&] {
            // The settings of a case may need the workstation's name, so a first object supplies
            // it. The folder it made is removed, so that the check below sees only what the second
            // object does under the new settings.
            const std::string ws = NewAppl()->Workstation();
            fs::remove_all(hostDir_ + "/" + ws);
            c.settings(folder_, ws);
            auto appl = NewAppl();
            EXPECT_EQ(appl->ToFile(), c.on);
            EXPECT_EQ(fs::is_directory(hostDir_ + "/" + ws), c.on);
            // The command is called in both modes and its answer left aside; what counts is
            // whether a file exists once the object has ended.
            appl->SetWindowState(5);
            appl.reset();
            EXPECT_EQ(fs::exists(FileOf(ws)), c.on);
        });
        // Puts back the starting state, since a case may have changed or deleted the folder value
        // or left an exception list that would decide the next one.
        fs::remove_all(hostDir_);
        fs::create_directories(hostDir_);
        SetFolderValue(folder_);
        DeleteMachineValue("BXLink", "TxtOutExceptions");
    }
}

TEST_F(TextOutMode, OnlyAPlainClientNameNamesTheFile) {
    SetMachineValue("Preferrences", "WSNameFromClientname", REG_SZ, Text("1"));
    // The flag tells whether the client name is taken as it is. Path separators, dot names,
    // wildcards, quotes and line breaks rule it out, and so does length: 15 characters pass, 16 do
    // not.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"TERM07", true},          {"..", false},           {".", false},           {"..\\..\\Windows", false},
        {"a/b", false},            {"C:", false},           {"PC*", false},         {"PC?", false},
        {"\"PC\"", false},         {"<PC>", false},         {"PC|2", false},        {"ABCDEFGHIJKLMNO", true},
        {"ABCDEFGHIJKLMNOP", false}, {"PC\r\n2", false},
    };
    for (const auto& [client, used] : cases) {
        SCOPED_TRACE(client);
        setenv("clientname", client.c_str(), 1);
        // The structured bindings are captured under new names because a C++17 lambda cannot
        // capture them directly.
        link_test::OnFreshThread([&, &client = client, used = used] {
            auto appl = NewAppl();
            // A name that is ruled out is not repaired or shortened; the computer's own name takes
            // its place, and the file below is looked for under that name.
            EXPECT_EQ(appl->Workstation(), used ? client : appl->ComputerName());
            appl->SetWindowState(1);
            const std::string ws = appl->Workstation();
            appl.reset();
            EXPECT_EQ(bx::testing::FileBytes(FileOf(ws)), "SetWindowState ; 1 ; 0 ; 0 ; 0 ; 0 ; 0\r\n");
            fs::remove(FileOf(ws));
        });
    }
    // Nothing was written anywhere but in the workstations' own folders.
    for (const auto& e : fs::recursive_directory_iterator(hostDir_)) {
        if (e.is_regular_file()) {
            // A proper file lies exactly two levels down, as folder/NAME/NAME.TXT, so its
            // grandparent must be the text-out folder. The cases removed the files they expected,
            // so whatever is found here is a left-over in some other place.
            EXPECT_EQ(e.path().parent_path().parent_path(), fs::path(hostDir_)) << e.path();
        }
    }
}

TEST_F(TextOutMode, AFileThatCannotBeWrittenStopsTheTimerAndTheEndWritesTheLines) {
    link_test::OnFreshThread([&] {
        bx::ScriptedUser user;
        bx::UserScope scope(user);
        fs::remove_all(hostDir_);  // the text-out folder is missing
        auto appl = NewAppl();
        EXPECT_TRUE(appl->ToFile());
        ASSERT_EQ(user.boxes.size(), 1u);
        EXPECT_EQ(user.boxes[0].box.text.rfind("BXLink.GetComputerOrClientName ERROR: 76\r\n", 0), 0u)
            << user.boxes[0].box.text;

        appl->SetWindowState(1);
        link_test::Pump(600);
        ASSERT_EQ(user.boxes.size(), 2u);
        // The box quotes the path in its Windows spelling, so the expected text is built from
        // folder_ and backslashes and not with FileOf.
        const std::string file = folder_ + "\\" + appl->Workstation() + "\\" + appl->Workstation() + ".TXT";
        EXPECT_EQ(user.boxes[1].box.text.rfind("LinkTimer ERROR: 76 ", 0), 0u) << user.boxes[1].box.text;
        EXPECT_NE(user.boxes[1].box.text.find("\r\n(" + file + ")"), std::string::npos) << user.boxes[1].box.text;

        // The folder comes back; the stopped timer writes nothing more.
        fs::create_directories(hostDir_ + "/" + appl->Workstation());
        appl->SetWindowState(2);
        link_test::Pump(600);
        // A timer still running would have written the lines to the folder that is back. The count
        // of boxes stays at two and no file appears, so the first failure has stopped it for good,
        // and new commands do not start it again.
        EXPECT_EQ(user.boxes.size(), 2u);
        EXPECT_FALSE(fs::exists(FileOf(appl->Workstation())));

        const std::string ws = appl->Workstation();
        appl.reset();
        // The line whose flush failed was kept and comes first, followed by the one added after
        // the timer had stopped: a failed write neither drops nor reorders lines.
        EXPECT_EQ(bx::testing::FileBytes(FileOf(ws)),
                  "SetWindowState ; 1 ; 0 ; 0 ; 0 ; 0 ; 0\r\nSetWindowState ; 2 ; 0 ; 0 ; 0 ; 0 ; 0\r\n");
    });
}

TEST_F(TextOutMode, TwoProcessesAppendWholeLines) {
    constexpr int kCalls = 400;
    const std::string program = (fs::path(bx::testing::ProgramDir()) / "bx_link_client").string();
    std::vector<bx::Process> clients;
    // Both clients are started before either is waited for, so that their writes to the one file
    // can overlap. Each gets the number of calls and a tag that marks its lines.
    for (const char* tag : {"1", "2"}) clients.push_back(bx::StartProcess(program, {std::to_string(kCalls), tag}));
    for (auto& p : clients) {
        ASSERT_TRUE(p.handle);
        WaitForSingleObject(p.handle, 60000);
        // Starts as a value that is not success, so a failed query cannot pass for exit code 0. A
        // client still running after the minute is caught too, as its code is then STILL_ACTIVE.
        DWORD code = 99;
        GetExitCodeProcess(p.handle, &code);
        CloseHandle(p.handle);
        EXPECT_EQ(code, 0u);
    }
    std::string ws;
    link_test::OnFreshThread([&] { ws = NewAppl()->Workstation(); });
    std::istringstream in(bx::testing::FileBytes(FileOf(ws)));
    std::map<int, int> next;  // per process: the number of the call expected next
    std::string line;
    int lines = 0;
    while (std::getline(in, line)) {
        ++lines;
        // getline takes away only the LF, so a whole line must still end in CR. A line torn by the
        // other process would fail here or in the scan below.
        ASSERT_TRUE(!line.empty() && line.back() == '\r') << line;
        line.pop_back();
        int tag = 0, number = -1, used = 0;
        // %n does not count towards the result, hence 2. It is stored only if the text after the
        // second number matched as well; otherwise `used` stays 0 and the length check fails.
        ASSERT_EQ(std::sscanf(line.c_str(), "SetWindowState ; 0 ; %d ; %d ; 0 ; 0 ; 0%n", &tag, &number, &used), 2)
            << line;
        EXPECT_EQ(static_cast<size_t>(used), line.size()) << line;
        // operator[] starts a tag at 0, so the numbers of one process must run 0, 1, 2 and so on
        // without gap or repeat. How the lines of the two processes mix is left open.
        EXPECT_EQ(number, next[tag]++) << line;
    }
    EXPECT_EQ(lines, 2 * kCalls);
    EXPECT_EQ(next[1], kCalls);
    EXPECT_EQ(next[2], kCalls);
}

// These commands are not replaced by a line in the file: even in text-out mode they go looking for
// a host and return kNoHostWindow when there is none.
TEST_F(TextOutMode, ImageAndObjectCommandsHaveNoLineAndFindNoHost) {
    const std::vector<std::pair<const char*, std::function<int32_t(Appl&)>>> calls = {
        {"search", [](Appl& a) {
             std::string p = "P1", d = "2024-01-01", id, date, type, group, comment, teeth, xray;
             return a.SearchImage(p, d, id, date, type, group, comment, teeth, xray);
         }},
        {"fetch", [](Appl& a) {
             std::string id = "1", folder = "C:\\", path;
             return a.GetImage(id, folder, path);
         }},
        {"search fields", [](Appl& a) {
             std::string id, p = "P1", from, to, type, group, comment, teeth, xray;
             return a.FindImages(id, p, from, to, type, group, comment, teeth, xray);
         }},
        {"selected image", [](Appl& a) {
             std::string id, p, date, type, org, group, comment, teeth, xray;
             return a.GetSelectedImageInfo(id, p, date, type, org, group, comment, teeth, xray);
         }},
        {"selected card", [](Appl& a) {
             int32_t id = 0;
             int16_t images = 0, originals = 0;
             std::string p, xml, path;
             return a.GetSelectedImageCard(id, p, xml, path, images, originals);
         }},
        {"show object", [](Appl& a) {
             soObjectTypes type = otSeries;
             int32_t key = 5;
             return a.ShowObject(type, key);
         }},
        {"worklist", [](Appl& a) { return a.MWLQuery(); }},
        {"responsible person", [](Appl& a) { return a.GetRespPerson(); }},
    };
    for (const auto& [what, call] : calls) {
        SCOPED_TRACE(what);
        std::string workstation;
        link_test::OnFreshThread([&, call = call] {
            link_test::LongSearch search;
            auto appl = NewAppl();
            ASSERT_TRUE(appl->ToFile());
            workstation = appl->Workstation();
            EXPECT_EQ(call(*appl), kNoHostWindow);
        });
        // Only the reconnection's own start lines were written.
        std::istringstream lines(bx::testing::FileBytes(FileOf(workstation)));
        std::string line;
        while (std::getline(lines, line)) EXPECT_EQ(line.rfind("InitApplication ; ", 0), 0u) << line;
        // The next command may run under the same workstation name, and its check reads the whole
        // file, so this one must not be left behind.
        fs::remove(FileOf(workstation));
    }
}

}  // namespace
