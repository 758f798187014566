// The whole link as a client program uses it: bx_link_call runs one command
// per process against the stand-in host installed at the registry's host
// path, which the link starts itself when no host runs yet.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "link/tests/support/link_host_run.h"
#include "tools/link_host/link_host.h"
#include "platform/testing/sandbox.h"
#include "platform/win32/paths.h"
#include "platform/win32/registry.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using link_test::EntriesOf;
using link_test::InstalledHostJournal;

constexpr const char* kProgram = "C:\\Program Files\\Vantro Data AB\\Brixola 3\\Brixola3.exe";

// What one call of the client printed: its "Name: value" lines.
struct Call {
    int status = -1;
    std::map<std::string, std::string> values;
    std::string text, errors;
    std::string operator[](const std::string& name) const {
        const auto it = values.find(name);
        return it == values.end() ? std::string("(missing)") : it->second;
    }
    long Result() const { return std::strtol((*this)["Result"].c_str(), nullptr, 10); }
};

// Runs a program of the build with `args`, `input` on its standard input, in
// a process group of its own, as a shell's `$(...)` does: its output through
// a pipe, read to its end, which comes only when no process holds the pipe
// any more (a host the link starts must not). `pgid` receives the program's
// group. With `realLimitMs`, a group still holding the pipe then is ended
// and the call's status is -1.
Call RunProgram(const std::string& name, const std::vector<std::string>& args, const std::string& input = {},
                pid_t* pgid = nullptr, int realLimitMs = 0) {
    const std::string dir = bx::testing::MakeTempDir("call");
    const std::string in = dir + "/in", err = dir + "/err";
    std::ofstream(in) << input;
    const std::string program = (fs::path(bx::testing::ProgramDir()) / name).string();
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    Call call;
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return call;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &fa, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        return call;
    }
    if (pgid) *pgid = pid;
    std::string printed;
    char buffer[4096];
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(realLimitMs);
    bool ended = false;
    for (;;) {
        if (realLimitMs > 0) {
            pollfd ready{out[0], POLLIN, 0};
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            const int r = poll(&ready, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
            if (r < 0 && errno == EINTR) continue;
            if (r == 0) {
                kill(-pid, SIGKILL);
                ended = true;
                break;
            }
        }
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        printed.append(buffer, static_cast<size_t>(n));
    }
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    call.status = !ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream errors(err);
    call.errors.assign(std::istreambuf_iterator<char>(errors), std::istreambuf_iterator<char>());
    std::istringstream text(printed);
    std::string line;
    while (std::getline(text, line)) {
        call.text += line + "\n";
        const size_t colon = line.find(": ");
        if (colon != std::string::npos) call.values[line.substr(0, colon)] = line.substr(colon + 2);
    }
    return call;
}

Call RunClient(const std::vector<std::string>& args, const std::string& input = {}, pid_t* pgid = nullptr) {
    return RunProgram("bx_link_call", args, input, pgid);
}

// The requests of that code the installed host received.
std::vector<link_test::Entry> Received(long code) {
    return link_test::RequestsOf(InstalledHostJournal(), code);
}

// What the installed host holds: a user, patients, images, a selected card
// and a worklist.
const std::string kHost =
    "name Brixola 3\n"
    "user anna s3cret Xray Dr Anna Berg\n"
    "patient P1 first Eva\npatient P1 last Lind\npatient P1 birthdate 1970-05-04\n"
    "patient P2 first Olle\npatient P2 last Ek\n"
    "current P2\n"
    "image 101 P1 2024-03-05 Bitewing 16,17, Molars 70kV\n"
    "image 102 P1 2024-04-01 Periapical 11, Front 60kV\n"
    "selected-card 7 P1\n"
    "worklist P1 IO\nworklist P1 PX\nworklist P2 IO\n";

// Installs the host and ends every host it started when the test ends.
class EndToEnd : public ::testing::Test {
protected:
    // The programs run as a user runs them, on the real clock: sped up, a
    // search attempt of the link's 2 seconds is 0.2, which a host on a busy
    // machine can miss, and the call then starts a second host.
    void SetUp() override {
        if (const char* scale = std::getenv("BX_CLOCK_SCALE")) scale_ = scale;
        unsetenv("BX_CLOCK_SCALE");
    }
    void Install(const std::string& script) { link_test::InstallHost(kProgram, script); }
    void TearDown() override {
        if (!scale_.empty()) setenv("BX_CLOCK_SCALE", scale_.c_str(), 1);
        link_test::EndHosts(InstalledHostJournal());
        std::error_code ec;
        fs::remove(link_host::DefaultJournal(), ec);
        link_test::SetMachineValue("BXLink", "BXLinkTXTOUT", REG_SZ, std::string(1, '\0'));
    }
    static size_t Starts() { return EntriesOf(InstalledHostJournal(), "start").size(); }
    // The test's own speed-up, for a call that waits out a search nothing answers.
    std::string scale_;
};

TEST_F(EndToEnd, AClientDrivesTheHostThatTheLinkStarts) {
    Install(kHost);
    ASSERT_EQ(Starts(), 0u);

    // The first call finds no host and starts the installed one.
    const Call init = RunClient({"init"});
    ASSERT_EQ(init.status, 0) << init.text;
    EXPECT_EQ(init["Host"], "Brixola 3 3.1.1199");
    EXPECT_EQ(init.Result(), 1);
    ASSERT_EQ(Starts(), 1u);
    const auto args = EntriesOf(InstalledHostJournal(), "arg");
    ASSERT_EQ(args.size(), 2u);
    EXPECT_EQ(args[0].fields[0], "/NOFP");
    EXPECT_EQ(args[1].fields[0], "/NOLOGIN");

    // Nobody is logged in yet.
    EXPECT_EQ(RunClient({"find-patient", "P1"}).Result(), -12);

    // A wrong password, then the right one; the password crosses only in the record.
    EXPECT_EQ(RunClient({"login", "anna"}, "wrong\n").Result(), -3);
    const Call login = RunClient({"login", "anna"}, "s3cret\n");
    EXPECT_EQ(login.Result(), 1) << login.text;
    EXPECT_EQ(login["UserName"], "Dr Anna Berg");
    EXPECT_EQ(login.text.find("s3cret"), std::string::npos);
    const auto logins = Received(1019);
    ASSERT_EQ(logins.size(), 2u);
    EXPECT_EQ(link_test::FieldText(logins[1].bytes, 4, 256), "anna");
    EXPECT_EQ(link_test::FieldText(logins[1].bytes, 260, 256), "s3cret");

    // Find and show a patient.
    const Call found = RunClient({"find-patient", "P1"});
    EXPECT_EQ(found.Result(), 1);
    EXPECT_EQ(found["Name"], "Eva Lind");
    EXPECT_EQ(RunClient({"find-patient", "P404"}).Result(), 0);
    EXPECT_EQ(RunClient({"current-patient"})["PatID"], "P2");
    EXPECT_EQ(RunClient({"show-patient", "P1", "2"}).Result(), 1);
    const Call current = RunClient({"current-patient"});
    EXPECT_EQ(current.Result(), 1);
    EXPECT_EQ(current["PatID"], "P1");
    EXPECT_EQ(current["Birthdate"], "1970-05-04");

    // Add one and change it.
    EXPECT_EQ(RunClient({"add-patient", "P9", "Nils", "Holm", "M"}).Result(), 1);
    EXPECT_EQ(RunClient({"find-patient", "P9"})["Name"], "Nils Holm");
    EXPECT_EQ(RunClient({"change-patient", "P9", "Nils", "Holmberg", "M"}).Result(), 1);
    EXPECT_EQ(RunClient({"find-patient", "P9"})["Name"], "Nils Holmberg");

    // Fetch an image into a folder, and the selected card with its images.
    const std::string dir = link_test::MakeFolderOnC("images");
    const std::string folder = bx::WindowsPath(dir);
    const Call image = RunClient({"get-image", "101", folder});
    EXPECT_EQ(image.Result(), 1) << image.text;
    EXPECT_EQ(image["PicturePath"], folder + "\\101.bmp");
    EXPECT_TRUE(fs::exists(dir + "/101.bmp"));
    const std::string cards = link_test::MakeFolderOnC("card");
    const Call card = RunClient({"selected-card", bx::WindowsPath(cards) + "\\", "images"});
    EXPECT_EQ(card.Result(), 1) << card.text;
    EXPECT_EQ(card["ImageCardID"], "7");
    EXPECT_EQ(card["PatientID"], "P1");
    EXPECT_NE(card["ICXML"].find("<Image ID=\"102\""), std::string::npos) << card["ICXML"];
    EXPECT_TRUE(fs::exists(cards + "/101.bmp"));
    EXPECT_TRUE(fs::exists(cards + "/102.bmp"));

    // The worklist count, then log-out, after which the host refuses.
    EXPECT_EQ(RunClient({"worklist", "P1"}).Result(), 2);
    EXPECT_EQ(RunClient({"worklist"}).Result(), 3);
    EXPECT_EQ(RunClient({"logout"}).Result(), 1);
    EXPECT_EQ(RunClient({"worklist"}).Result(), -12);

    // One host served every call.
    EXPECT_EQ(Starts(), 1u);
}

TEST_F(EndToEnd, TextOutModeWritesTheLinesOfTheCommandsThatHaveThem) {
    Install(kHost);
    const std::string out = bx::testing::MakeTempDir("txtout");
    link_test::SetMachineValue("BXLink", "BXLinkTXTOUT", REG_SZ, bx::WindowsPath(out) + '\0');
    EXPECT_EQ(RunClient({"find-patient", "P1"}).Result(), 0);
    EXPECT_EQ(RunClient({"show-patient", "P1", "1"}).Result(), 1);
    EXPECT_EQ(RunClient({"add-patient", "P9", "Nils", "Holm"}).Result(), 1);
    EXPECT_EQ(RunClient({"login", "anna"}, "s3cret\n").Result(), 1);
    EXPECT_EQ(RunClient({"logout"}).Result(), 1);
    // The image commands have no line and find no host in this mode.
    EXPECT_EQ(RunClient({"get-image", "101", "C:\\"}).Result(), -4);

    std::string text;
    for (const auto& entry : fs::recursive_directory_iterator(out))
        if (entry.is_regular_file()) {
            std::ifstream in(entry.path(), std::ios::binary);
            text += std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    std::vector<std::string> commands;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        ASSERT_FALSE(line.empty());
        commands.push_back(line.substr(0, line.find(" ; ")));
    }
    for (const char* expected : {"FindPatient ; P1 ;  ; \r", "ShowPatientEx ; P1 ; 1\r", "UserLogout ; \r"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    EXPECT_NE(text.find("AddPatientEx ; P9 ; Nils ; Holm ; "), std::string::npos) << text;
    // The password as given: the file's reader replays the log-in.
    EXPECT_NE(text.find("UserLogin ; anna ; s3cret ; "), std::string::npos) << text;
    for (const auto& c : commands)
        EXPECT_TRUE(c == "InitApplication" || c == "FindPatient" || c == "ShowPatientEx" || c == "AddPatientEx" ||
                    c == "UserLogin" || c == "UserLogout")
            << c;
    // No host was started or asked.
    EXPECT_EQ(Starts(), 0u);
}

TEST_F(EndToEnd, AHostEndingMidWaitIsReportedAndTheNextCallStartsAnother) {
    Install(kHost + "on 1017 end\n");
    ASSERT_EQ(RunClient({"login", "anna"}, "s3cret\n").Result(), 1);
    ASSERT_EQ(Starts(), 1u);
    const Call selected = RunClient({"selected-image"});
    EXPECT_EQ(selected.status, 0);
    EXPECT_EQ(selected.Result(), -4);
    EXPECT_EQ(EntriesOf(InstalledHostJournal(), "end").size(), 1u);

    // The next call starts the host again; the new one knows no user yet.
    const Call again = RunClient({"worklist"});
    EXPECT_EQ(again["Host"], "Brixola 3 3.1.1199");
    EXPECT_EQ(again.Result(), -12);
    EXPECT_EQ(Starts(), 2u);
}

TEST_F(EndToEnd, WithASecondHostOnTheDesktopACallIsAnsweredByTheHostItAsked) {
    Install(kHost + "session logged-in 1\nworklist-count 3\n");
    ASSERT_EQ(RunClient({"init"}).Result(), 1);
    link_test::HostRun second("name Brixola 3\nversion 3 1 1300\nsession logged-in 1\nworklist-count 7\n",
                              "second");
    ASSERT_NE(second.WaitStarted(), 0u);
    // The worklist requests (general function 0) each host received.
    const auto queries = [](const std::vector<link_test::Entry>& journal) {
        return link_test::RequestsOf(journal, 1500, 0).size();
    };
    // Both hosts answer each call's search; the first answer makes its host
    // the call's, and the other's never replaces it, so the call's questions
    // all go to one host and its answer is that host's.
    size_t installed = 0, other = 0;
    for (int i = 0; i < 4; ++i) {
        const Call call = RunClient({"worklist"});
        SCOPED_TRACE(call.text);
        const size_t nowInstalled = queries(InstalledHostJournal()), nowOther = queries(second.Journal());
        const size_t asked = (nowInstalled - installed) + (nowOther - other);
        ASSERT_EQ(asked, 1u);
        EXPECT_EQ(call.Result(), nowInstalled > installed ? 3 : 7);
        installed = nowInstalled;
        other = nowOther;
    }
    // The installed host was not started again.
    EXPECT_EQ(Starts(), 1u);
}

// `x=$(bx_link_call init)` returns as soon as the call is done: the host the
// link starts lives on its own (its own session and group, its standard
// streams not the client's) and outlives the client.
TEST_F(EndToEnd, AStartedHostStandsAloneAndInitPrintsItsResult) {
    Install(kHost);
    pid_t client = 0;
    const Call init = RunClient({"init"}, {}, &client);
    ASSERT_EQ(init.status, 0) << init.text << init.errors;
    EXPECT_EQ(init.Result(), 1);
    const auto starts = EntriesOf(InstalledHostJournal(), "start");
    ASSERT_EQ(starts.size(), 1u);
    const auto host = static_cast<pid_t>(starts[0].Number(0));
    ASSERT_GT(host, 0);
    EXPECT_EQ(kill(host, 0), 0) << "the host ended with its client";
    EXPECT_EQ(getsid(host), host);
    EXPECT_EQ(getpgid(host), host);
    EXPECT_NE(getpgid(host), client);
    EXPECT_NE(getsid(host), getsid(0));
    for (const char* fd : {"0", "1", "2"}) {
        std::error_code ec;
        EXPECT_EQ(fs::read_symlink(fs::path("/proc") / std::to_string(host) / "fd" / fd, ec), "/dev/null") << fd;
    }
    // The next call still finds it.
    EXPECT_EQ(RunClient({"init"}).Result(), 1);
    EXPECT_EQ(Starts(), 1u);
}

TEST_F(EndToEnd, InitPrintsTheLinksResultWhenNoHostCanStart) {
    link_test::SetHostPath("C:\\Missing\\Brixola3.exe");
    // Nothing can answer: sped up, the 30-second search only ends sooner.
    if (!scale_.empty()) setenv("BX_CLOCK_SCALE", scale_.c_str(), 1);
    const Call init = RunClient({"init"});
    EXPECT_EQ(init.status, 0) << init.errors;
    EXPECT_EQ(init["Host"], "(none)");
    EXPECT_EQ(init.Result(), -3);
}

struct ArgumentCase {
    std::vector<std::string> args;
    std::string named;  // what the error names
    std::string input = "s3cret\n";
};

// Arguments the link cannot carry are refused before the link is made: the
// argument is named and the exit code is 2; no host is started or asked.
// Where the list of commands follows, what was wrong comes before it.
void ExpectRefused(const std::vector<ArgumentCase>& cases) {
    setenv("LC_ALL", "C.UTF-8", 1);  // a terminal in UTF-8, whatever the test's own locale
    for (const auto& c : cases) {
        std::string trace;
        for (const auto& a : c.args) trace += (trace.empty() ? "" : " ") + a.substr(0, 70);
        SCOPED_TRACE(trace);
        const Call call = RunClient(c.args, c.input);
        EXPECT_EQ(call.status, 2) << call.text << call.errors;
        const size_t named = call.errors.find(c.named);
        EXPECT_NE(named, std::string::npos) << call.errors;
        EXPECT_LT(named, call.errors.find("usage:")) << call.errors;
        EXPECT_EQ(call.text, "");
    }
    unsetenv("LC_ALL");
}

TEST_F(EndToEnd, TheClientRefusesNumbersThatAreNoneOrOutOfRange) {
    Install(kHost);
    ExpectRefused({
        {{"show-patient", "P1", "x"}, "OPTIONS"},
        {{"show-patient", "P1", "1x"}, "OPTIONS"},
        {{"show-patient", "P1", "2147483648"}, "OPTIONS"},
        {{"show-object", "4", "1"}, "TYPE"},
        {{"show-object", "-1", "1"}, "TYPE"},
        {{"show-object", "patient", "1"}, "TYPE"},
        {{"show-object", "0", "99999999999"}, "DBID"},
        {{"show-object", "0", ""}, "DBID"},
        {{"show-object", "0", "1", "uid", "two"}, "OPTIONS"},
    });
    EXPECT_EQ(Starts(), 0u);
}

TEST_F(EndToEnd, TheClientSaysWhatWasWrongWithTheCommandBeforeTheList) {
    Install(kHost);
    ExpectRefused({
        {{"find-patiens", "P1"}, "unknown command 'find-patiens'"},
        {{"find-patient"}, "find-patient takes 1 argument, not 0"},
        {{"find-patient", "P1", "P2"}, "find-patient takes 1 argument, not 2"},
        {{"logout", "now"}, "logout takes no arguments, not 1"},
        {{"add-patient", "P9", "Nils"}, "add-patient takes 3 to 12 arguments, not 2"},
        {{"login", "anna", "Xray", "more"}, "login takes 1 to 2 arguments, not 3"},
        {{"show-object", "0", "1", "uid", "0", "more"}, "show-object takes 2 to 4 arguments, not 5"},
    });
    EXPECT_EQ(Starts(), 0u);
    // Without a command the list alone is asked for.
    const Call list = RunClient({});
    EXPECT_EQ(list.status, 2);
    EXPECT_EQ(list.errors.rfind("usage: bx_link_call COMMAND", 0), 0u) << list.errors;
    EXPECT_NE(list.errors.find("  find-patient PATID\n"), std::string::npos) << list.errors;
}

// `count` times the character `c` (UTF-8).
std::string Times(size_t count, const std::string& c) {
    std::string s;
    for (size_t i = 0; i < count; ++i) s += c;
    return s;
}

// Identifiers are measured in the code page's characters, whatever bytes
// they take on the terminal ("\xe2\x82\xac" is the euro sign, one byte of the
// code page).
TEST_F(EndToEnd, TheClientRefusesIdentifiersLongerThanTheirFieldsAndText) {
    Install(kHost);
    const std::string longID(65, 'P');
    ExpectRefused({
        {{"find-patient", longID}, "PATID"},
        {{"find-patient", Times(65, "\xe2\x82\xac")}, "PATID"},
        {{"show-patient", longID}, "PATID"},
        {{"add-patient", longID, "A", "B"}, "PATID"},
        {{"search-image", longID, "2024-03-05"}, "PATIENTID"},
        {{"get-image", longID, "C:\\Tmp"}, "PICTUREID"},
        {{"login", std::string(257, 'a')}, "LOGINNAME"},
        {{"show-object", "0", "0", longID}, "UID"},
        {{"show-object", "3", "5", std::string(257, 'U')}, "UID"},
        {{"worklist", std::string(257, 'P')}, "PATIENTID"},
        {{"worklist", "P1", std::string(257, 'M')}, "MODALITY"},
        {{"selected-card", "C:\\Tmp\\", "everything"}, "everything"},
        {{"find-patient", "\xff\xfe"}, "argument 1"},
    });
    EXPECT_EQ(Starts(), 0u);
    // The widest identifiers still go.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"find-patient", std::string(64, 'P')},
          {"find-patient", Times(64, "\xc3\xa5")},
          {"find-patient", Times(64, "\xe2\x82\xac")},
          {"show-object", "0", "0", std::string(64, 'U')},
          {"show-object", "3", "5", std::string(256, 'U')},
          {"worklist", std::string(256, 'P'), std::string(256, 'M')}}) {
        SCOPED_TRACE(args[0] + " " + args.back().substr(0, 10));
        setenv("LC_ALL", "C.UTF-8", 1);
        const Call call = RunClient(args);
        unsetenv("LC_ALL");
        EXPECT_EQ(call.status, 0) << call.errors;
        EXPECT_EQ(call.Result(), -12) << call.text << call.errors;
    }
    EXPECT_EQ(Starts(), 1u);
}

// A text holding a character the code page has none for would reach the
// host with "?" in its place: it is refused, the argument named, whether the
// character takes two, three or four bytes on the terminal. So is a log-in
// without a password to read, or with such a character in it.
TEST_F(EndToEnd, TheClientRefusesTextsTheCodePageCannotHoldAndAMissingPassword) {
    Install(kHost + "session logged-in 1\n");
    ExpectRefused({
        {{"find-patient", "\xc5\x81ukasz"}, "argument 1 ('\xc5\x81ukasz') holds '\xc5\x81'"},
        {{"add-patient", "P9", "Eva", "Lind\xf0\x9f\x98\x80"}, "argument 3 ('Lind\xf0\x9f\x98\x80') holds '\xf0\x9f\x98\x80'"},
        {{"search-image", "P1", "2024\xe2\x86\x92" "03"}, "argument 2"},
        {{"login", "\xc5\x81ukasz"}, "argument 1"},
        {{"login", "anna"}, "no password", ""},
        {{"login", "anna"}, "the password holds a character", "s3cr\xc5\x81t\n"},
    });
    EXPECT_EQ(Starts(), 0u);
    // A text of the code page's own characters, "?" among them, goes.
    setenv("LC_ALL", "C.UTF-8", 1);
    const Call found = RunClient({"find-patient", "P?\xe2\x82\xac"});
    unsetenv("LC_ALL");
    EXPECT_EQ(found.status, 0) << found.errors;
    const auto asked = Received(1003);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(link_test::FieldText(asked[0].bytes, 4, 64), "P?\x80");
}

// Texts cross between the terminal's encoding and the system's code page:
// a name typed in UTF-8 reaches the host in Windows-1252 and comes back.
TEST_F(EndToEnd, TextsAreConvertedBetweenTheTerminalAndTheCodePage) {
    Install(kHost + "session logged-in 1\npatient P\xe5 first \xc5sa\npatient P\xe5 last Str\xf6m\n");
    setenv("LC_ALL", "C.UTF-8", 1);
    const Call found = RunClient({"find-patient", "P\xc3\xa5"});
    unsetenv("LC_ALL");
    EXPECT_EQ(found.Result(), 1) << found.text << found.errors;
    EXPECT_EQ(found["Name"], "\xc3\x85sa Str\xc3\xb6m");
    const auto asked = Received(1003);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(link_test::FieldText(asked[0].bytes, 4, 64), "P\xe5");
}

// The host exits with 2 and says why; one that does not refuse runs until it
// is ended.
void ExpectHostRefuses(const std::vector<std::string>& args, const std::string& named) {
    SCOPED_TRACE(named);
    const Call call = RunProgram("bx_link_host", args, {}, nullptr, 15000);
    EXPECT_EQ(call.status, 2) << call.errors;
    EXPECT_NE(call.errors.find(named), std::string::npos) << call.errors;
    EXPECT_EQ(call.text, "");
}

// The stand-in host refuses a mistyped option, or a script or journal
// option without its file, instead of running from the default script.
TEST_F(EndToEnd, TheStandInHostRefusesUnknownOptionsAndOptionsWithoutTheirFiles) {
    const struct {
        std::vector<std::string> args;
        std::string named;
    } cases[] = {
        {{"--scirpt", "host.txt"}, "unknown option '--scirpt'"},
        {{"-x"}, "unknown option '-x'"},
        {{"--script"}, "--script needs a file"},
        {{"--script", ""}, "--script needs a file"},
        {{"--script", "--journal", "journal.txt"}, "--script needs a file"},
        {{"--script", "host.txt", "--journal"}, "--journal needs a file"},
    };
    for (const auto& c : cases) ExpectHostRefuses(c.args, c.named);
    EXPECT_TRUE(EntriesOf(link_test::ReadJournal(link_host::DefaultJournal()), "start").empty());
}

// Nor does it start from a script it cannot read, or without the journal it
// was given because that file's folder is not there, cannot be written or
// makes no new files (/proc), or from either when it is no regular file: a
// FIFO is refused at once, whether or not anyone reads it, and so is a
// device; a script's link is followed to what it names, a journal's is not
// followed.
TEST_F(EndToEnd, TheStandInHostRefusesAScriptItCannotReadAndAJournalWithoutItsFolder) {
    const std::string dir = bx::testing::MakeTempDir("host-files");
    const std::string script = dir + "/host.txt", journal = dir + "/journal.txt", missing = dir + "/missing.txt",
                      nowhere = dir + "/none/journal.txt", fifo = dir + "/fifo", read = dir + "/read-fifo";
    std::ofstream(script) << kHost;
    const std::string toFifo = dir + "/to-fifo", toFile = dir + "/to-file";
    std::ofstream(dir + "/other.txt") << "";
    ASSERT_EQ(::symlink(fifo.c_str(), toFifo.c_str()), 0);
    ASSERT_EQ(::symlink((dir + "/other.txt").c_str(), toFile.c_str()), 0);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(read.c_str(), 0600), 0);
    const int reader = ::open(read.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    // A folder the user may not write, even as root: sysfs makes no files.
    const std::string unwritable = "/sys/bx-link-host-journal.txt";
    const int made = ::open(unwritable.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0600);
    const int cause = errno;
    ASSERT_LT(made, 0);
    ASSERT_NE(cause, ENOENT);
    // A folder that is there but makes no file of a name it does not know
    // (ENOENT): the cause is the folder's refusal, not a missing folder.
    const std::string unmakeable = "/proc/bx-link-host-journal.txt";
    ASSERT_TRUE(fs::is_directory("/proc"));
    ASSERT_LT(::open(unmakeable.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0600), 0);
    ASSERT_EQ(errno, ENOENT);
    const struct {
        std::vector<std::string> args;
        std::string named;
    } cases[] = {
        {{"--script", missing, "--journal", journal}, "the script " + missing + " cannot be read"},
        {{"--journal", journal, "--script", dir}, "the script " + dir + " cannot be read: it is not a regular file"},
        {{"--script", script, "--journal", nowhere},
         "the journal " + nowhere + " cannot be made: its folder does not exist"},
        {{"--journal", nowhere}, "the journal " + nowhere + " cannot be made: its folder does not exist"},
        {{"--script", fifo, "--journal", journal}, "the script " + fifo + " cannot be read: it is not a regular file"},
        {{"--script", read, "--journal", journal}, "the script " + read + " cannot be read: it is not a regular file"},
        {{"--script", "/dev/zero", "--journal", journal},
         "the script /dev/zero cannot be read: it is not a regular file"},
        {{"--script", script, "--journal", fifo}, "the journal " + fifo + " cannot be made: it is not a regular file"},
        {{"--script", script, "--journal", read}, "the journal " + read + " cannot be made: it is not a regular file"},
        {{"--script", toFifo, "--journal", journal},
         "the script " + toFifo + " cannot be read: it is not a regular file"},
        {{"--script", script, "--journal", toFile},
         "the journal " + toFile + " cannot be made: it is not a regular file"},
        {{"--script", script, "--journal", unwritable},
         "the journal " + unwritable + " cannot be made: " + std::strerror(cause)},
        {{"--script", script, "--journal", unmakeable},
         "the journal " + unmakeable + " cannot be made: its folder takes no new files (" + std::strerror(ENOENT) +
             ")"},
    };
    for (const auto& c : cases) ExpectHostRefuses(c.args, c.named);
    ::close(reader);
    // Nothing was journaled or made on the way.
    EXPECT_FALSE(fs::exists(journal));
    EXPECT_FALSE(fs::exists(dir + "/none"));
    EXPECT_EQ(fs::file_size(dir + "/other.txt"), 0u);
    EXPECT_TRUE(EntriesOf(link_test::ReadJournal(link_host::DefaultJournal()), "start").empty());
}

// A script that is a link is read from the file it names, as the help says.
TEST_F(EndToEnd, AScriptThatIsALinkIsReadFromTheFileItNames) {
    Install(kHost);
    const std::string script = link_host::DefaultScript(), named = script + ".named";
    std::ofstream(named) << kHost << "session logged-in 1\n";
    ASSERT_EQ(::unlink(script.c_str()), 0);
    ASSERT_EQ(::symlink(named.c_str(), script.c_str()), 0);
    const Call found = RunClient({"find-patient", "P1"});
    EXPECT_EQ(found.Result(), 1) << found.text << found.errors;
    EXPECT_EQ(Received(1003).size(), 1u);
}

// The script is read again for every message: a FIFO put in its place while
// the host runs is no script, and holds the host up no more than a missing one.
TEST_F(EndToEnd, AScriptReplacedByAFifoWhileTheHostRunsHoldsNothingUp) {
    Install(kHost + "session logged-in 1\n");
    ASSERT_EQ(RunClient({"find-patient", "P1"}).Result(), 1);
    const std::string script = link_host::DefaultScript();
    ASSERT_EQ(::unlink(script.c_str()), 0);
    ASSERT_EQ(mkfifo(script.c_str(), 0600), 0);
    // Answered from no script: nobody is logged in and no patient is known.
    const Call found = RunClient({"find-patient", "P1"});
    EXPECT_EQ(found.Result(), -12) << found.text << found.errors;
    // The same host was asked both times: who is logged in, and the patient once.
    EXPECT_EQ(link_test::RequestsOf(InstalledHostJournal(), 1500, 3).size(), 2u);
    EXPECT_EQ(Received(1003).size(), 1u);
    EXPECT_EQ(Starts(), 1u);
}

// A password typed at a Windows terminal ends in CR LF; the CR is not part of it.
TEST_F(EndToEnd, ALogInTakesTheLineWithoutItsCarriageReturn) {
    Install(kHost);
    const Call login = RunClient({"login", "anna"}, "s3cret\r\n");
    EXPECT_EQ(login.Result(), 1) << login.text << login.errors;
    const auto logins = Received(1019);
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(link_test::FieldText(logins[0].bytes, 260, 256), "s3cret");
}

}  // namespace
