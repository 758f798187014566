// Arbitrary bytes as a connection string and as a server map. The string's
// pairs, written again with every value in braces, read back the same; the
// map's answer for a server is a trimmed line of the map.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "platform/ado/engine.h"

namespace {

std::string Braced(const std::string& v) {
    std::string out = "{";
    for (char c : v) {
        out += c;
        if (c == '}') out += '}';
    }
    return out + "}";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);

    const auto pairs = ado::detail::ParseConnectionString(input);
    std::string again;
    for (const auto& [key, value] : pairs) {
        if (key.find(';') != std::string::npos || key.find('=') != std::string::npos) std::abort();
        again += key + "=" + Braced(value) + ";";
    }
    if (ado::detail::ParseConnectionString(again) != pairs) std::abort();

    // The first line names the server, the rest is the map.
    const size_t nl = input.find('\n');
    const std::string server = input.substr(0, nl);
    std::istringstream map(nl == std::string::npos ? std::string() : input.substr(nl + 1));
    const std::string odbc = ado::detail::MappedServer(map, server);
    if (!odbc.empty() && input.find(odbc) == std::string::npos) std::abort();
    return 0;
}
