/*
 * Plays the host's patient and user records: PeopleRequest sends each request code to a handler
 * that reads fields at fixed offsets and builds a reply record. The script is passed in with each
 * request, while what the link changed lives in the one global p and outlasts the call. Patients
 * kept in p hide the script's patients of the same ID, and a shown patient hides the script's
 * current one. Delayed shows have no timer: Show notes the time, and Current acts on it when next
 * asked.
 */
#include "tools/link_host/people.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>

#include "platform/win32/clock.h"

namespace link_host {

namespace {

// The host's own table of the records' fields: offset and width.
struct Field {
    size_t offset, width;
};
// A patient's fields in the order of the keys below.
constexpr std::array<const char*, 10> kKeys = {"first", "last",  "birthdate", "sex",   "address",
                                               "tel1",  "tel2",  "mobile",    "email", "comments"};
// Index i here belongs to kKeys[i], and the offsets are not in rising order: birthdate, third,
// lies at 1924 and sex at 1348. A new or moved entry must change in both tables.
constexpr std::array<Field, 10> kInfoFields = {Field{68, 256},  Field{324, 256},  Field{1924, 64}, Field{1348, 64},
                                               Field{580, 256}, Field{836, 256},  Field{1092, 256},
                                               Field{1668, 256}, Field{1412, 256}, Field{1988, 256}};
constexpr Field kInfoID{4, 64}, kInfoOtherIDs{2244, 256};
// The short info record ends at 1988 + 256 = 2244, just where kInfoOtherIDs begins, so a reply of
// that size has no room for the other IDs.
constexpr size_t kFindSize = 584, kInfoShortSize = 2244, kUserSize = 2144;
constexpr Field kFindID{4, 64}, kFindFirst{68, 256}, kFindLast{324, 256};
constexpr size_t kFindFound = 580;
constexpr Field kLogin{4, 256}, kPassword{260, 256}, kAdminPassword{772, 256}, kPrefix{1028, 64},
    kFirst{1092, 256}, kLast{1348, 256}, kGroup{1888, 256};
constexpr size_t kResult = 1604;

struct Patient {
    std::array<std::string, 10> fields;
    std::string otherIDs;
};

// State that must survive from one request to the next. currentShown is separate from current
// because a show of an empty ID also counts, and then no patient is current whatever the script
// says.
struct People {
    std::map<std::string, Patient> known;  // added or changed by the link
    bool currentShown = false;             // a show made `current` the host's own
    std::string current;
    std::string pendingShow;
    bool showPending = false;
    int64_t showAt = 0;  // platform clock
    std::string loggedIn;
    bool loggedOut = false;  // the script's user at the start is gone
};
People p;

// Stops at the first zero byte, the field's width or the end of the data, whichever comes first. A
// record cut short therefore gives shorter or empty texts and is never read past its end.
std::string Text(const uint8_t* data, size_t size, Field f) {
    std::string s;
    for (size_t i = f.offset; i < f.offset + f.width && i < size && data[i] != 0; ++i)
        s.push_back(static_cast<char>(data[i]));
    return s;
}

// The field is zeroed first so that no tail of a longer old text remains. Text is cut at the
// width, and one that fills the field has no closing zero, which Text allows for. The record must
// reach to the field's end; nothing here checks it.
void Put(std::vector<uint8_t>& r, Field f, const std::string& text) {
    std::memset(r.data() + f.offset, 0, f.width);
    std::memcpy(r.data() + f.offset, text.data(), std::min(text.size(), f.width));
}

// Lowest byte first whatever the machine: 584, or 0x248, is stored as 48 02 00 00.
void Put32(std::vector<uint8_t>& r, size_t offset, int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    for (size_t i = 0; i < 4; ++i) r[offset + i] = static_cast<uint8_t>(u >> (8 * i));
}

std::vector<uint8_t> Record(size_t size) {
    std::vector<uint8_t> r(size, 0);
    Put32(r, 0, static_cast<int32_t>(size));
    return r;
}

std::string Word(const std::vector<std::string>& args, size_t i) {
    return i < args.size() && args[i] != "-" ? args[i] : std::string();
}

// The patient of that ID: the link's additions and changes over the script's.
bool FindPatient(const std::vector<Directive>& script, const std::string& id, Patient& out) {
    // A patient from p.known replaces the script's whole entry, with no merging of fields. Script
    // lines do merge, the last one for a key winning, so out should come in blank.
    if (id.empty()) return false;
    if (auto it = p.known.find(id); it != p.known.end()) {
        out = it->second;
        return true;
    }
    bool found = false;
    for (const auto& d : script) {
        if (d.word != "patient" || d.args.empty() || d.args[0] != id) continue;
        // Set before the key is looked at: a line with the ID alone, or with an unknown key, still
        // makes the patient known.
        found = true;
        if (d.args.size() < 2) continue;
        const auto key = std::find(kKeys.begin(), kKeys.end(), d.args[1]);
        if (key == kKeys.end()) continue;
        std::string value;
        // Joins the words again with single blanks: the arguments 7, last, van, Dam give "van
        // Dam".
        for (size_t i = 2; i < d.args.size(); ++i) value += (i > 2 ? " " : "") + d.args[i];
        out.fields[static_cast<size_t>(key - kKeys.begin())] = value;
    }
    return found;
}

std::string CurrentID(const std::vector<Directive>& script) {
    if (p.currentShown) return p.current;
    std::string id;
    for (const auto& d : script)
        if (d.word == "current") id = Word(d.args, 0);
    return id;
}

// The pointer leads into script and holds only as long as that vector is neither changed nor
// destroyed.
const Directive* Last(const std::vector<Directive>& script, const char* word) {
    const Directive* found = nullptr;
    for (const auto& d : script)
        if (d.word == word) found = &d;
    return found;
}

void MakeCurrent(const std::string& id) {
    p.current = id;
    p.currentShown = true;
}

std::vector<uint8_t> Show(const std::vector<Directive>& script, const uint8_t* data, size_t size) {
    const std::string id = Text(data, size, kFindID);
    const Directive* d = Last(script, "show");
    const std::string mode = d && !d->args.empty() ? d->args[0] : "at-once";
    if (mode == "after") {
        p.pendingShow = id;
        p.showPending = true;
        // Without a number the delay is 0, yet the patient still becomes current only when Current
        // is next called.
        p.showAt = bx::MonotonicMs() + (d->args.size() > 1 ? std::strtol(d->args[1].c_str(), nullptr, 10) : 0);
    } else if (mode != "never") {
        MakeCurrent(id);
    }
    return {};
}

// Adds or changes the patient of the request's ID.
std::vector<uint8_t> Keep(const uint8_t* data, size_t size) {
    const std::string id = Text(data, size, kInfoID);
    if (id.empty()) return {};
    Patient patient;
    // All fields are replaced, so one left empty in the request clears the earlier value, the
    // script's included.
    for (size_t i = 0; i < kInfoFields.size(); ++i) patient.fields[i] = Text(data, size, kInfoFields[i]);
    patient.otherIDs = Text(data, size, kInfoOtherIDs);
    p.known[id] = patient;
    return {};
}

// The request comes back, with the names and the found flag of a known patient.
std::vector<uint8_t> Find(const std::vector<Directive>& script, const uint8_t* data, size_t size) {
    std::vector<uint8_t> r = Record(kFindSize);
    // Copying starts after the first four bytes, which hold the reply's own size. A request of 584
    // bytes gives 580 to copy, one of 3 bytes gives 3 - 3 = 0, and a longer one is cut at the
    // reply's end.
    if (size > 0) std::memcpy(r.data() + 4, data + 4, std::min(size, kFindSize) - std::min<size_t>(size, 4));
    const std::string id = Text(data, size, kFindID);
    Patient patient;
    if (FindPatient(script, id, patient)) {
        Put(r, kFindFirst, patient.fields[0]);
        Put(r, kFindLast, patient.fields[1]);
        r[kFindFound] = 1;
    }
    return r;
}

std::vector<uint8_t> Current(const std::vector<Directive>& script) {
    // A show that was due opens its patient by the time anyone asks.
    if (p.showPending && bx::MonotonicMs() >= p.showAt) {
        // Cleared so that a pending show takes effect once; otherwise each later question would
        // put it back over a newer one.
        p.showPending = false;
        MakeCurrent(p.pendingShow);
    }
    std::vector<uint8_t> r = Record(kInfoShortSize);
    const std::string id = CurrentID(script);
    if (id.empty()) return r;
    Put(r, kInfoID, id);
    Patient patient;
    // The result is not needed: an ID that nobody describes is answered with the ID and empty
    // fields.
    FindPatient(script, id, patient);
    for (size_t i = 0; i < kInfoFields.size(); ++i) Put(r, kInfoFields[i], patient.fields[i]);
    return r;
}

// The user of that log-in name, as "user LOGIN PASSWORD GROUP PREFIX FIRST LAST".
const Directive* FindUser(const std::vector<Directive>& script, const std::string& login) {
    const Directive* found = nullptr;
    for (const auto& d : script)
        if (d.word == "user" && !d.args.empty() && d.args[0] == login) found = &d;
    return found;
}

std::vector<uint8_t> LogIn(const std::vector<Directive>& script, bool group, const uint8_t* data, size_t size) {
    // The request comes back with the host's answer in it, never its passwords.
    std::vector<uint8_t> r(kUserSize, 0);
    if (data && size > 0) std::memcpy(r.data(), data, std::min(size, kUserSize));
    // The copy above brought the request's own size along, so the size is set after it.
    Put32(r, 0, static_cast<int32_t>(kUserSize));
    Put(r, kPassword, "");
    Put(r, kAdminPassword, "");
    // Name, password and group are taken from data, since the password fields of r are blank by
    // now.
    const Directive* user = FindUser(script, Text(data, size, kLogin));
    int32_t result = 0;
    // The password is judged before the group, so a request with both wrong gets -3, not 0. A
    // failed log-in leaves p.loggedIn as it was.
    if (user && Word(user->args, 1) != Text(data, size, kPassword)) {
        result = -3;
    } else if (user && (!group || Word(user->args, 2) == Text(data, size, kGroup))) {
        result = 1;
        p.loggedIn = user->args[0];
        Put(r, kPrefix, Word(user->args, 3));
        Put(r, kFirst, Word(user->args, 4));
        Put(r, kLast, Word(user->args, 5));
    }
    Put32(r, kResult, result);
    return r;
}

std::vector<uint8_t> LogOut(const std::vector<Directive>& script) {
    std::vector<uint8_t> r = Record(kUserSize);
    const Directive* start = Last(script, "logged-in");
    // The script's user counts until the first log-out. With "logged-in ann" and no log-in through
    // the link, the first log-out answers 1 and the second 0.
    const bool someone = !p.loggedIn.empty() || (!p.loggedOut && start && !start->args.empty());
    Put32(r, kResult, someone ? 1 : 0);
    p.loggedIn.clear();
    p.loggedOut = true;
    return r;
}

}  // namespace

bool PeopleRequest(const std::vector<Directive>& script, int32_t code, const uint8_t* data, size_t size,
                   std::vector<uint8_t>& reply) {
    // With size 0 the handlers read nothing through a null pointer and see every field as empty.
    if (!data) size = 0;
    switch (code) {
    case 1003: reply = Find(script, data, size); return true;
    case 1004: reply = Show(script, data, size); return true;
    case 1005:
    case 1006:
    case 1007:
    case 1008: reply = Keep(data, size); return true;
    case 1016: reply = Current(script); return true;
    case 1019: reply = LogIn(script, false, data, size); return true;
    case 1021: reply = LogIn(script, true, data, size); return true;
    case 1020: reply = LogOut(script); return true;
    default: return false;
    }
}

// The reference is to the live state, so its text changes with the next log-in or log-out; copy it
// to keep it.
const std::string& LoggedInUser() {
    return p.loggedIn;
}

}  // namespace link_host
