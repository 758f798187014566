/*
 * Looks up directives in a parsed script and moves integers and text in and out of fixed-layout
 * byte records. Find and All return pointers into the caller's vector, which must outlive them
 * unchanged; a null from Find can go straight to Arg or Rest, which then give the fallback or an
 * empty string.
 */
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "tools/link_host/answers.h"

namespace link_host::script {

const Directive* Find(const std::vector<Directive>& script, const std::string& word, const std::string& firstArg) {
    const Directive* found = nullptr;
    for (const auto& d : script)
        if (d.word == word && (firstArg.empty() || (!d.args.empty() && d.args[0] == firstArg))) found = &d;
    return found;
}

std::vector<const Directive*> All(const std::vector<Directive>& script, const std::string& word) {
    std::vector<const Directive*> out;
    for (const auto& d : script)
        if (d.word == word) out.push_back(&d);
    return out;
}

std::string Arg(const Directive* d, size_t i, const std::string& fallback) {
    return d && i < d->args.size() ? d->args[i] : fallback;
}

std::string Rest(const Directive* d, size_t first) {
    std::string text;
    for (size_t i = first; d && i < d->args.size(); ++i) text += (i > first ? " " : "") + d->args[i];
    return text;
}

long Number(const std::string& s, long fallback) {
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 10);
    // Text without a leading number gives the fallback; what follows a number is ignored, so
    // "12ms" reads as 12.
    return end == s.c_str() ? fallback : v;
}

void Put32(uint8_t* p, int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
}

int32_t Get32(const uint8_t* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

void PutText(std::vector<uint8_t>& r, size_t offset, size_t width, const std::string& text) {
    // A field that would not fit whole leaves the record untouched. Text as long as the field
    // fills it with no terminating zero, which is why GetText stops at the width too.
    if (offset + width > r.size()) return;
    std::memset(r.data() + offset, 0, width);
    std::memcpy(r.data() + offset, text.data(), std::min(text.size(), width));
}

std::string GetText(const uint8_t* data, size_t size, size_t offset, size_t width) {
    std::string s;
    for (size_t i = offset; data && i < offset + width && i < size && data[i] != 0; ++i)
        s.push_back(static_cast<char>(data[i]));
    return s;
}

}  // namespace link_host::script
