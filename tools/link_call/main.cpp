// bx_link_call: calls the link from the command line, one command per call,
// and prints what came back: the host it linked to, the command's result and
// each value the command filled, one "Name: value" line each. The link finds
// the running host, or starts the one the registry names.
//
//   bx_link_call COMMAND [ARGUMENT...]
//
// Run without arguments for the list of commands. Exit code 0 when the
// command ran (whatever its result), 1 when it raised an error, 2 for a
// command line it cannot run (an unknown command, the wrong number of
// arguments, a number that is none or out of range, an identifier longer
// than the link carries, a text the code page cannot hold, no password to
// read). Texts cross between the terminal's encoding and the system's code
// page.
#include <iconv.h>
#include <langinfo.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "link/Appl.h"
#include "link/ImageRecords.h"
#include "link/PatientRecords.h"
#include "platform/com/classes.h"
#include "platform/com/error.h"
#include "platform/win32/codepage.h"

namespace {

using BXLink::Appl;
using Args = std::vector<std::string>;

// A command line that cannot be run as given.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The terminal's encoding (the locale's; a plain C locale is taken as UTF-8,
// what terminals send today) to and from the system's code page.
class Terminal {
public:
    Terminal() {
        std::setlocale(LC_CTYPE, "");
        const std::string set = nl_langinfo(CODESET);
        codeset_ = set.empty() || set == "ANSI_X3.4-1968" ? "UTF-8" : set;
    }
    enum class Conversion { Done, NotText, NotInCodePage };
    // NotText for bytes that are not text of the terminal's encoding;
    // NotInCodePage, with that character in `lost`, for a text holding a
    // character the code page has none for: it would reach the host as "?".
    Conversion ToAnsi(const std::string& in, std::string& out, std::string* lost = nullptr) const {
        std::string units;
        if (!Convert(codeset_, "UTF-16LE", in, units)) return Conversion::NotText;
        std::u16string text(units.size() / 2, u'\0');
        for (size_t i = 0; i < text.size(); ++i)
            text[i] = static_cast<char16_t>(static_cast<unsigned char>(units[2 * i]) |
                                            static_cast<unsigned char>(units[2 * i + 1]) << 8);
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == u'?' || bx::UnitToAnsi(text[i]) != '?') continue;
            if (lost) {
                const bool pair = text[i] >= 0xD800 && text[i] < 0xDC00 && i + 1 < text.size();
                if (!Convert("UTF-16LE", codeset_, units.substr(2 * i, pair ? 4 : 2), *lost)) *lost = "?";
            }
            return Conversion::NotInCodePage;
        }
        out = bx::Utf16ToAnsi(text);
        return Conversion::Done;
    }
    // A character the terminal cannot show becomes "?".
    std::string FromAnsi(const std::string& ansi) const {
        std::string units, out;
        for (const char16_t u : bx::AnsiToUtf16(ansi)) {
            units.push_back(static_cast<char>(u & 0xFF));
            units.push_back(static_cast<char>(u >> 8));
        }
        if (!Convert("UTF-16LE", codeset_ + "//TRANSLIT", units, out)) {
            for (const char c : ansi) out.push_back(static_cast<unsigned char>(c) < 0x80 ? c : '?');
        }
        return out;
    }

private:
    static bool Convert(const std::string& from, const std::string& to, const std::string& in, std::string& out) {
        iconv_t cd = iconv_open(to.c_str(), from.c_str());
        if (cd == reinterpret_cast<iconv_t>(-1)) return false;
        out.clear();
        std::string input = in;
        char* src = input.data();
        size_t left = input.size();
        bool ok = true;
        char buffer[256];
        while (ok) {
            char* dst = buffer;
            size_t room = sizeof buffer;
            const size_t r = iconv(cd, left > 0 ? &src : nullptr, &left, &dst, &room);
            out.append(buffer, static_cast<size_t>(dst - buffer));
            if (r != static_cast<size_t>(-1)) {
                if (left == 0) break;
            } else if (errno != E2BIG) {
                ok = false;
            }
        }
        iconv_close(cd);
        return ok;
    }

    std::string codeset_;
};

const Terminal& Term() {
    static const Terminal t;
    return t;
}

struct Out {
    void Value(const std::string& name, const std::string& value) {
        std::cout << name << ": " << Term().FromAnsi(value) << "\n";
    }
    void Value(const std::string& name, long value) { Value(name, std::to_string(value)); }
};

struct Command {
    std::string usage;
    size_t minArgs, maxArgs;
    std::function<int32_t(Appl&, Args&, Out&)> run;
    // Runs before the link is made: refuses arguments the command cannot
    // use, and reads what it needs from standard input.
    std::function<void(Args&)> prepare = {};
};

std::string At(const Args& a, size_t i) {
    return i < a.size() ? a[i] : std::string();
}
// The parts of a name that are given, joined by blanks.
std::string Join(const std::string& a, const std::string& b, const std::string& c) {
    std::string out;
    for (const auto* part : {&a, &b, &c})
        if (!part->empty()) out += (out.empty() ? "" : " ") + *part;
    return out;
}
// A whole number in [low, high], else the argument is named and refused.
int32_t Number(const std::string& s, const char* name, int64_t low = INT32_MIN, int64_t high = INT32_MAX) {
    errno = 0;
    char* end = nullptr;
    const long long v = s.empty() ? 0 : std::strtoll(s.c_str(), &end, 10);
    if (s.empty() || *end != '\0' || errno == ERANGE || v < low || v > high)
        throw UsageError(std::string(name) + " must be a whole number from " + std::to_string(low) + " to " +
                         std::to_string(high) + ", not '" + Term().FromAnsi(s) + "'");
    return static_cast<int32_t>(v);
}
// An optional number: 0 when it is left out.
int32_t NumberAt(const Args& a, size_t i, const char* name, int64_t low = INT32_MIN, int64_t high = INT32_MAX) {
    return i < a.size() ? Number(a[i], name, low, high) : 0;
}
// An identifier the record carries in a field of `width` bytes: a longer one
// could never match what the host answers, so it is refused at once.
void FitsField(const Args& a, size_t i, const char* name, size_t width) {
    if (i < a.size() && a[i].size() > width)
        throw UsageError(std::string(name) + " is longer than the " + std::to_string(width) +
                         " characters the link carries");
}

constexpr size_t kPatientIDWidth = BXLink::PatientFind::ID.width;
constexpr size_t kImageIDWidth = BXLink::ImageRecord::Request::ID.width;
constexpr size_t kLoginWidth = BXLink::UserRecord::LoginName.width;
constexpr size_t kGroupWidth = BXLink::UserRecord::UserGroup.width;
// The general request's short text fields: an object's UID, the worklist's keys.
constexpr size_t kGeneralTextWidth = sizeof(BXClass::xigString256);

// The password from standard input: on a terminal asked for, without echo;
// the line's end (LF or CR LF) is not part of it.
struct EchoOff {
    static inline termios saved{};
    static inline volatile sig_atomic_t active = 0;
    static void Restore(int sig) {
        if (active) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::signal(sig, SIG_DFL);
        std::raise(sig);
    }
    EchoOff() {
        if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved) != 0) return;
        std::fputs("Password: ", stderr);
        std::fflush(stderr);
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) std::signal(sig, Restore);
        active = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
    }
    ~EchoOff() {
        if (active) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        active = 0;
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;
};

std::string ReadPassword() {
    std::string line;
    bool read = false;
    {
        const EchoOff quiet;
        read = static_cast<bool>(std::getline(std::cin, line));
    }
    // An empty standard input is no password, not an empty one.
    if (!read) throw UsageError("no password: standard input has no line to read");
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string ansi;
    const Terminal::Conversion c = Term().ToAnsi(line, ansi);
    std::fill(line.begin(), line.end(), '\0');
    if (c == Terminal::Conversion::NotText) throw UsageError("the password is not text of the terminal's encoding");
    if (c == Terminal::Conversion::NotInCodePage)
        throw UsageError("the password holds a character the system's code page (Windows-1252) cannot hold");
    return ansi;
}

// What InitApplication returned, for "init".
int32_t g_initResult = 0;

constexpr const char* kPatientFields =
    "PATID FIRST LAST [SEX [ADDRESS [TEL1 [TEL2 [MOBILE [EMAIL [BIRTHDATE [COMMENTS [OTHERIDS]]]]]]]]]";

// Adds or changes a patient from the fields given; the rest are empty.
void CheckPatientFields(Args& v) {
    FitsField(v, 0, "PATID", kPatientIDWidth);
    FitsField(v, 11, "OTHERIDS", kPatientIDWidth);
}

int32_t PatientRequest(Appl& a, Args& v, Out& o, bool change) {
    v.resize(12);
    const int32_t r = change ? a.ChangePatientEx(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], &v[11])
                             : a.AddPatientEx(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11]);
    o.Value("PatID", v[0]);
    return r;
}

const std::map<std::string, Command>& Commands() {
    static const std::map<std::string, Command> commands = {
        {"init", {"init", 0, 0, [](Appl&, Args&, Out&) { return g_initResult; }}},
        {"session",
         {"session", 0, 0,
          [](Appl& a, Args&, Out& o) {
              int32_t id = 0;
              std::string prefix, first, last, login, group, workstation, extra;
              bool in = false;
              int16_t method = 0, rights = 0;
              const int32_t r =
                  a.GetSessionInfo(&id, &prefix, &first, &last, &login, &group, &workstation, &in, &method, &rights, &extra);
              o.Value("LoggedIn", in ? "yes" : "no");
              o.Value("UserID", id);
              o.Value("UserLogin", login);
              o.Value("UserName", Join(prefix, first, last));
              o.Value("UserGroup", group);
              o.Value("Workstation", workstation);
              o.Value("Rights", rights);
              return r;
          }}},
        {"current-patient",
         {"current-patient", 0, 0,
          [](Appl& a, Args&, Out& o) {
              std::string id, first, last, birth, sex, address, tel1, tel2, mobile, email, comments;
              const int32_t r =
                  a.GetCurrentPatient(id, first, last, birth, sex, address, tel1, tel2, mobile, email, comments);
              o.Value("PatID", id);
              o.Value("Name", Join(first, last, ""));
              o.Value("Birthdate", birth);
              return r;
          }}},
        {"find-patient",
         {"find-patient PATID", 1, 1,
          [](Appl& a, Args& v, Out& o) {
              std::string first, last;
              const int32_t r = a.FindPatient(v[0], first, last);
              o.Value("Name", Join(first, last, ""));
              return r;
          },
          [](Args& v) { FitsField(v, 0, "PATID", kPatientIDWidth); }}},
        {"show-patient",
         {"show-patient PATID [OPTIONS]", 1, 2,
          [](Appl& a, Args& v, Out&) {
              int32_t options = NumberAt(v, 1, "OPTIONS");
              return a.ShowPatientEx(v[0], options);
          },
          [](Args& v) {
              FitsField(v, 0, "PATID", kPatientIDWidth);
              NumberAt(v, 1, "OPTIONS");
          }}},
        {"add-patient", {"add-patient " + std::string(kPatientFields), 3, 12, [](Appl& a, Args& v, Out& o) {
                             return PatientRequest(a, v, o, false);
                         }, CheckPatientFields}},
        {"change-patient", {"change-patient " + std::string(kPatientFields), 3, 12, [](Appl& a, Args& v, Out& o) {
                                return PatientRequest(a, v, o, true);
                            }, CheckPatientFields}},
        {"patient-folder",
         {"patient-folder", 0, 0,
          [](Appl& a, Args&, Out& o) {
              const std::string folder = a.GetCurrentPatientFolder();
              o.Value("Folder", folder);
              return folder.empty() ? 0 : 1;
          }}},
        {"login",
         {"login LOGINNAME [GROUP]   (the password: asked for on a terminal, else the first line of standard input)", 1, 2,
          [](Appl& a, Args& v, Out& o) {
              // The password rides last, put there before the link was made.
              std::string password = std::move(v.back());
              v.pop_back();
              std::string prefix, first, last;
              std::string group = At(v, 1);
              const int32_t r = group.empty()
                                    ? a.UserLogin(v[0], password, nullptr, nullptr, &prefix, &first, &last)
                                    : a.UserGroupLogin(v[0], password, group, nullptr, nullptr, &prefix, &first, &last);
              // The password is not kept longer than the call.
              std::fill(password.begin(), password.end(), '\0');
              o.Value("UserName", Join(prefix, first, last));
              return r;
          },
          [](Args& v) {
              FitsField(v, 0, "LOGINNAME", kLoginWidth);
              FitsField(v, 1, "GROUP", kGroupWidth);
              v.push_back(ReadPassword());
          }}},
        {"logout", {"logout", 0, 0, [](Appl& a, Args&, Out&) { return a.UserLogout(); }}},
        {"search-image",
         {"search-image PATIENTID DATE", 2, 2,
          [](Appl& a, Args& v, Out& o) {
              std::string id, date, type, group, comment, teeth, xray;
              const int32_t r = a.SearchImage(v[0], v[1], id, date, type, group, comment, teeth, xray);
              o.Value("PictureID", id);
              o.Value("CaptureDate", date);
              o.Value("ImageType", type);
              o.Value("ToothGroupName", group);
              o.Value("ToothGroups", teeth);
              o.Value("Comment", comment);
              o.Value("XrayData", xray);
              return r;
          },
          [](Args& v) { FitsField(v, 0, "PATIENTID", kPatientIDWidth); }}},
        {"get-image",
         {"get-image PICTUREID FOLDER", 2, 2,
          [](Appl& a, Args& v, Out& o) {
              std::string path;
              const int32_t r = a.GetImage(v[0], v[1], path);
              o.Value("PicturePath", path);
              return r;
          },
          [](Args& v) { FitsField(v, 0, "PICTUREID", kImageIDWidth); }}},
        {"find-images",
         {"find-images PATIENTID [FROMDATE [TODATE [IMAGETYPE]]]", 1, 4,
          [](Appl& a, Args& v, Out&) {
              std::string id, from = At(v, 1), to = At(v, 2), type = At(v, 3), group, comment, teeth, xray;
              return a.FindImages(id, v[0], from, to, type, group, comment, teeth, xray);
          },
          [](Args& v) { FitsField(v, 0, "PATIENTID", kPatientIDWidth); }}},
        {"selected-image",
         {"selected-image", 0, 0,
          [](Appl& a, Args&, Out& o) {
              std::string id, patient, date, type, org, group, comment, teeth, xray;
              const int32_t r = a.GetSelectedImageInfo(id, patient, date, type, org, group, comment, teeth, xray);
              o.Value("PictureID", id);
              o.Value("PatientID", patient);
              o.Value("ImageDate", date);
              o.Value("ImageType", type);
              o.Value("OrgPath", org);
              return r;
          }}},
        {"selected-card",
         {"selected-card [FOLDER [images] [originals]]", 0, 3,
          [](Appl& a, Args& v, Out& o) {
              int32_t id = 0;
              std::string patient, xml, path = At(v, 0);
              int16_t images = 0, originals = 0;
              for (size_t i = 1; i < v.size(); ++i) {
                  if (v[i] == "images") images = -1;
                  if (v[i] == "originals") originals = -1;
              }
              const int32_t r = a.GetSelectedImageCard(id, patient, xml, path, images, originals);
              o.Value("ImageCardID", id);
              o.Value("PatientID", patient);
              o.Value("ImagePath", path);
              o.Value("ICXML", xml);
              return r;
          },
          [](Args& v) {
              for (size_t i = 1; i < v.size(); ++i)
                  if (v[i] != "images" && v[i] != "originals")
                      throw UsageError("'" + Term().FromAnsi(v[i]) + "' is neither images nor originals");
          }}},
        {"show-object",
         {"show-object TYPE DBID [UID [OPTIONS]]   (TYPE 0 patient, 1 series, 2 image card, 3 image)", 2, 4,
          [](Appl& a, Args& v, Out&) {
              auto type = static_cast<BXLink::soObjectTypes>(Number(v[0], "TYPE", BXLink::otPatient,
                                                                    BXLink::otImage));
              int32_t key = Number(v[1], "DBID"), options = NumberAt(v, 3, "OPTIONS");
              std::string uid = At(v, 2);
              return a.ShowObject(type, key, &uid, &options);
          },
          [](Args& v) {
              const int32_t type = Number(v[0], "TYPE", BXLink::otPatient, BXLink::otImage);
              const int32_t key = Number(v[1], "DBID");
              // A patient without a key is shown by its ID, which is the UID.
              FitsField(v, 2, "UID", type == BXLink::otPatient && key == 0 ? kPatientIDWidth : kGeneralTextWidth);
              NumberAt(v, 3, "OPTIONS");
          }}},
        {"worklist",
         {"worklist [PATIENTID [MODALITY]]", 0, 2,
          [](Appl& a, Args& v, Out&) {
              std::string patient = At(v, 0), modality = At(v, 1);
              return a.MWLQuery(&patient, nullptr, nullptr, nullptr, nullptr, nullptr, &modality);
          },
          [](Args& v) {
              FitsField(v, 0, "PATIENTID", kGeneralTextWidth);
              FitsField(v, 1, "MODALITY", kGeneralTextWidth);
          }}},
        {"resp-person",
         {"resp-person", 0, 0,
          [](Appl& a, Args&, Out& o) {
              int32_t id = 0, type = 0;
              std::string prefix, first, last, guid, shortname, contact, email, login;
              const int32_t r = a.GetRespPerson(&id, &prefix, &first, &last, &guid, &shortname, &contact, &email,
                                                &login, &type);
              o.Value("ID", id);
              o.Value("Name", Join(prefix, first, last));
              o.Value("Shortname", shortname);
              o.Value("EMail", email);
              return r;
          }}},
    };
    return commands;
}

// How many arguments a command takes, for the refusal of another number.
std::string ArgumentCount(const Command& c) {
    if (c.maxArgs == 0) return "no arguments";
    const std::string noun = c.maxArgs == 1 ? " argument" : " arguments";
    if (c.minArgs == c.maxArgs) return std::to_string(c.minArgs) + noun;
    return std::to_string(c.minArgs) + " to " + std::to_string(c.maxArgs) + noun;
}

}  // namespace

int main(int argc, char** argv) {
    const Args all(argv + (argc > 0 ? 1 : 0), argv + argc);
    const auto& commands = Commands();
    const auto it = all.empty() ? commands.end() : commands.find(all[0]);
    const size_t given = all.empty() ? 0 : all.size() - 1;
    if (it == commands.end() || given < it->second.minArgs || given > it->second.maxArgs) {
        // What was wrong comes first; a call without a command only asks for the list.
        if (it == commands.end() && !all.empty())
            std::cerr << "bx_link_call: unknown command '" << all[0] << "'\n";
        else if (it != commands.end())
            std::cerr << "bx_link_call: " << all[0] << " takes " << ArgumentCount(it->second) << ", not " << given
                      << "\n";
        std::cerr << "usage: bx_link_call COMMAND [ARGUMENT...]\ncommands:\n";
        for (const auto& [name, c] : commands) std::cerr << "  " << c.usage << "\n";
        return 2;
    }
    Args args;
    for (size_t i = 1; i < all.size(); ++i) {
        std::string ansi, lost;
        switch (Term().ToAnsi(all[i], ansi, &lost)) {
        case Terminal::Conversion::Done: break;
        case Terminal::Conversion::NotText:
            std::cerr << "bx_link_call: " << all[0] << ": argument " << i
                      << " is not text of the terminal's encoding\n";
            return 2;
        case Terminal::Conversion::NotInCodePage:
            std::cerr << "bx_link_call: " << all[0] << ": argument " << i << " ('" << all[i] << "') holds '" << lost
                      << "', which the system's code page (Windows-1252) cannot hold\n";
            return 2;
        }
        args.push_back(std::move(ansi));
    }
    try {
        if (it->second.prepare) it->second.prepare(args);
    } catch (const UsageError& e) {
        std::cerr << "bx_link_call: " << all[0] << ": " << e.what() << "\n";
        return 2;
    }
    try {
        auto appl = com::CreateObjectAs<Appl>("BXLink.Appl");
        std::string name, version;
        g_initResult = appl->InitApplication(name, version);
        Out out;
        out.Value("Host", name.empty() ? "(none)" : name + " " + version);
        const int32_t result = it->second.run(*appl, args, out);
        out.Value("Result", result);
        std::cout.flush();
        return 0;
    } catch (const com::Error& e) {
        std::cerr << "Error " << e.Number << " (" << Term().FromAnsi(e.Source)
                  << "): " << Term().FromAnsi(e.Description) << "\n";
        return 1;
    }
}
