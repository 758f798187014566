/*
 * Answers three functions about worklists, the responsible person and objects, working inside one
 * buffer. ObjectAnswer expects the reply to hold the request's bytes already: it picks the handler
 * by the function number there, and the handlers read their parameters from the fields they or
 * others then overwrite. The script supplies the values, and nothing is kept between calls.
 */
#include <cstring>

#include "tools/link_host/answers.h"

namespace link_host {

namespace {

using namespace script;

// The general record's fields, at the host's own offsets.
constexpr size_t kFunc = 4, kL1 = 8, kL2 = 12, kL3 = 16;
constexpr size_t kS1 = 88, kS2 = 344, kS3 = 600, kS4 = 856, kS5 = 1112, kS6 = 2136, kS7 = 3160, kS8 = 4184;
constexpr size_t k256 = 256, k1024 = 1024;

// The type and key become decimal text and are compared as text, so a script line with 07 does not
// match type 7. Both are read before the result goes over the type in kL1.
void ShowObject(const std::vector<Directive>& script, std::vector<uint8_t>& r) {
    if (const Directive* fixed = Find(script, "show-result")) {
        Put32(r.data() + kL1, static_cast<int32_t>(Number(Arg(fixed, 0))));
        return;
    }
    const std::string type = std::to_string(Get32(r.data() + kL1));
    const std::string key = std::to_string(Get32(r.data() + kL2));
    int32_t shown = 0;
    for (const Directive* d : All(script, "object"))
        if (Arg(d, 0) == type && Arg(d, 1) == key) shown = 1;
    Put32(r.data() + kL1, shown);
}

// An empty patient or modality in the request matches every line. With lines "worklist 7 CT" and
// "worklist 7 MR", patient 7 alone gives "2", and patient 7 with CT gives "1".
void Worklist(const std::vector<Directive>& script, std::vector<uint8_t>& r) {
    std::string count;
    if (const Directive* fixed = Find(script, "worklist-count")) {
        count = Rest(fixed, 0);
    } else {
        const std::string modality = GetText(r.data(), r.size(), kS2, k256);
        const std::string patient = GetText(r.data(), r.size(), kS3, k256);
        long n = 0;
        for (const Directive* d : All(script, "worklist"))
            if ((patient.empty() || Arg(d, 0) == patient) && (modality.empty() || Arg(d, 1) == modality)) ++n;
        count = std::to_string(n);
    }
    PutText(r, kS1, k256, count);
}

// Every field is written, with its fallback if the script has no such key, so that no request text
// comes back as an answer.
void ResponsiblePerson(const std::vector<Directive>& script, std::vector<uint8_t>& r) {
    const auto value = [&](const char* key, const char* fallback) {
        const Directive* d = Find(script, "resp-person", key);
        return d ? Rest(d, 1) : std::string(fallback);
    };
    Put32(r.data() + kL1, static_cast<int32_t>(Number(value("result", "1"))));
    Put32(r.data() + kL2, static_cast<int32_t>(Number(value("id", "0"))));
    Put32(r.data() + kL3, static_cast<int32_t>(Number(value("type", "0"))));
    PutText(r, kS1, k256, value("shortname", ""));
    PutText(r, kS2, k256, value("first", ""));
    PutText(r, kS3, k256, value("last", ""));
    PutText(r, kS4, k256, value("prefix", ""));
    PutText(r, kS5, k1024, value("contact", ""));
    PutText(r, kS6, k1024, value("email", ""));
    PutText(r, kS7, k1024, value("guid", ""));
    PutText(r, kS8, k1024, value("login", ""));
}

}  // namespace

bool ObjectAnswer(const std::vector<Directive>& script, std::vector<uint8_t>& reply) {
    // The last field ends at 4184 + 1024 = 5208; a shorter buffer is refused before anything is
    // read or written.
    if (reply.size() < kS8 + k1024) return false;
    switch (Get32(reply.data() + kFunc)) {
    case 0: Worklist(script, reply); return true;
    case 1: ResponsiblePerson(script, reply); return true;
    case 2: ShowObject(script, reply); return true;
    default: return false;
    }
}

}  // namespace link_host
