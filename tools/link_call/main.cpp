// bx_link_call: calls the link from the command line, one command per call,
// and prints what came back: the host it linked to, the command's result and
// each value the command filled, one "Name: value" line each. The link finds
// the running host, or starts the one the registry names.
//
//   bx_link_call COMMAND [ARGUMENT...]
//
// Run without arguments for the list of commands. Exit code 0 when the
// command ran (whatever its result), 1 when it raised an error, 2 for a
// command line it does not understand.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "link/Appl.h"
#include "platform/com/classes.h"
#include "platform/com/error.h"

namespace {

using BXLink::Appl;
using Args = std::vector<std::string>;

struct Out {
    void Value(const std::string& name, const std::string& value) { std::cout << name << ": " << value << "\n"; }
    void Value(const std::string& name, long value) { Value(name, std::to_string(value)); }
};

struct Command {
    std::string usage;
    size_t minArgs;
    std::function<int32_t(Appl&, Args&, Out&)> run;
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
int32_t Number(const std::string& s) {
    return static_cast<int32_t>(std::strtol(s.c_str(), nullptr, 10));
}

constexpr const char* kPatientFields =
    "PATID FIRST LAST [SEX [ADDRESS [TEL1 [TEL2 [MOBILE [EMAIL [BIRTHDATE [COMMENTS [OTHERIDS]]]]]]]]]";

// Adds or changes a patient from the fields given; the rest are empty.
int32_t PatientRequest(Appl& a, Args& v, Out& o, bool change) {
    v.resize(12);
    const int32_t r = change ? a.ChangePatientEx(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], &v[11])
                             : a.AddPatientEx(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11]);
    o.Value("PatID", v[0]);
    return r;
}

const std::map<std::string, Command>& Commands() {
    static const std::map<std::string, Command> commands = {
        {"init", {"init", 0, [](Appl&, Args&, Out&) { return 1; }}},
        {"session",
         {"session", 0,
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
         {"current-patient", 0,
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
         {"find-patient PATID", 1,
          [](Appl& a, Args& v, Out& o) {
              std::string first, last;
              const int32_t r = a.FindPatient(v[0], first, last);
              o.Value("Name", Join(first, last, ""));
              return r;
          }}},
        {"show-patient",
         {"show-patient PATID [OPTIONS]", 1,
          [](Appl& a, Args& v, Out&) {
              int32_t options = Number(At(v, 1));
              return a.ShowPatientEx(v[0], options);
          }}},
        {"add-patient", {"add-patient " + std::string(kPatientFields), 3, [](Appl& a, Args& v, Out& o) {
                             return PatientRequest(a, v, o, false);
                         }}},
        {"change-patient", {"change-patient " + std::string(kPatientFields), 3, [](Appl& a, Args& v, Out& o) {
                                return PatientRequest(a, v, o, true);
                            }}},
        {"patient-folder",
         {"patient-folder", 0,
          [](Appl& a, Args&, Out& o) {
              const std::string folder = a.GetCurrentPatientFolder();
              o.Value("Folder", folder);
              return folder.empty() ? 0 : 1;
          }}},
        {"login",
         {"login LOGINNAME [GROUP]   (the password is read from standard input)", 1,
          [](Appl& a, Args& v, Out& o) {
              std::string password;
              std::getline(std::cin, password);
              std::string prefix, first, last;
              std::string group = At(v, 1);
              const int32_t r = group.empty()
                                    ? a.UserLogin(v[0], password, nullptr, nullptr, &prefix, &first, &last)
                                    : a.UserGroupLogin(v[0], password, group, nullptr, nullptr, &prefix, &first, &last);
              // The password is not kept longer than the call.
              std::fill(password.begin(), password.end(), '\0');
              o.Value("UserName", Join(prefix, first, last));
              return r;
          }}},
        {"logout", {"logout", 0, [](Appl& a, Args&, Out&) { return a.UserLogout(); }}},
        {"search-image",
         {"search-image PATIENTID DATE", 2,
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
          }}},
        {"get-image",
         {"get-image PICTUREID FOLDER", 2,
          [](Appl& a, Args& v, Out& o) {
              std::string path;
              const int32_t r = a.GetImage(v[0], v[1], path);
              o.Value("PicturePath", path);
              return r;
          }}},
        {"find-images",
         {"find-images PATIENTID [FROMDATE [TODATE [IMAGETYPE]]]", 1,
          [](Appl& a, Args& v, Out&) {
              std::string id, from = At(v, 1), to = At(v, 2), type = At(v, 3), group, comment, teeth, xray;
              return a.FindImages(id, v[0], from, to, type, group, comment, teeth, xray);
          }}},
        {"selected-image",
         {"selected-image", 0,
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
         {"selected-card [FOLDER [images] [originals]]", 0,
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
          }}},
        {"show-object",
         {"show-object TYPE DBID [UID [OPTIONS]]   (TYPE 0 patient, 1 series, 2 image card, 3 image)", 2,
          [](Appl& a, Args& v, Out&) {
              auto type = static_cast<BXLink::soObjectTypes>(Number(v[0]));
              int32_t key = Number(v[1]), options = Number(At(v, 3));
              std::string uid = At(v, 2);
              return a.ShowObject(type, key, &uid, &options);
          }}},
        {"worklist",
         {"worklist [PATIENTID [MODALITY]]", 0,
          [](Appl& a, Args& v, Out&) {
              std::string patient = At(v, 0), modality = At(v, 1);
              return a.MWLQuery(&patient, nullptr, nullptr, nullptr, nullptr, nullptr, &modality);
          }}},
        {"resp-person",
         {"resp-person", 0,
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

}  // namespace

int main(int argc, char** argv) {
    const Args all(argv + (argc > 0 ? 1 : 0), argv + argc);
    const auto& commands = Commands();
    const auto it = all.empty() ? commands.end() : commands.find(all[0]);
    if (it == commands.end() || all.size() - 1 < it->second.minArgs) {
        std::cerr << "usage: bx_link_call COMMAND [ARGUMENT...]\ncommands:\n";
        for (const auto& [name, c] : commands) std::cerr << "  " << c.usage << "\n";
        return 2;
    }
    Args args(all.begin() + 1, all.end());
    try {
        auto appl = com::CreateObjectAs<Appl>("BXLink.Appl");
        std::string name, version;
        appl->InitApplication(name, version);
        Out out;
        out.Value("Host", name.empty() ? "(none)" : name + " " + version);
        const int32_t result = it->second.run(*appl, args, out);
        out.Value("Result", result);
        std::cout.flush();
        return 0;
    } catch (const com::Error& e) {
        std::cerr << "Error " << e.Number << " (" << e.Source << "): " << e.Description << "\n";
        return 1;
    }
}
