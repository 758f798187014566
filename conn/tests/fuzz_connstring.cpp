// Arbitrary values put into the connection string of each database type:
// the string the provider reads back has exactly the parts the type writes,
// and every value comes back as it went in, so no value can end its part or
// add a keyword of its own.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "conn/connstring.h"
#include "platform/ado/engine.h"
#include "platform/com/runtime.h"

namespace {

// The fields of the input, separated by NUL bytes.
std::vector<std::string> Fields(const uint8_t* data, size_t size, size_t count) {
    std::vector<std::string> out(count);
    size_t f = 0;
    for (size_t i = 0; i < size && f < count; ++i) {
        if (data[i] == 0)
            ++f;
        else
            out[f].push_back(static_cast<char>(data[i]));
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    BXConn::ConnectValues v;
    v.Type = static_cast<int16_t>(data[0] % 4);
    v.NativeClient = (data[0] & 4) != 0;
    const auto f = Fields(data + 1, size - 1, 6);
    v.Server = f[0];
    v.Database = f[1];
    v.User = f[2];
    v.Password = f[3];
    v.FailoverPartner = f[4];
    v.ODBCName = f[5];

    std::string cs;
    if (!BXConn::BuildConnectString(v, cs)) std::abort();
    std::multimap<std::string, std::string> got;
    for (const auto& [key, value] : ado::detail::ParseConnectionString(cs)) got.emplace(vb::LCase(key), value);

    std::multimap<std::string, std::string> want;
    const bool integrated = vb::Trim(v.User + v.Password).empty();
    switch (v.Type) {
    case BXConn::dbTypeSqlServer:
        want = {{"provider", v.NativeClient ? "SQLNCLI" : "SQLOLEDB.1"},
                {"persist security info", "False"},
                {"initial catalog", v.Database},
                {"data source", v.Server}};
        if (!v.NativeClient || !integrated) {
            want.emplace("user id", v.User);
            want.emplace("password", v.Password);
        }
        if (integrated) want.emplace("integrated security", "SSPI");
        if (v.NativeClient && !v.FailoverPartner.empty()) want.emplace("failover partner", v.FailoverPartner);
        break;
    case BXConn::dbTypeJet:
        want = {{"provider", "Microsoft.Jet.OLEDB.4.0"},
                {"data source", v.Database},
                {"jet oledb:database password", v.Password},
                {"persist security info", "False"}};
        break;
    case BXConn::dbTypeDSN:
        want = {{"dsn", v.ODBCName}, {"user id", v.User}, {"password", v.Password}};
        break;
    case BXConn::dbTypeFileDSN:
        want = {{"filedsn", v.ODBCName}, {"user id", v.User}, {"password", v.Password}};
        break;
    }
    if (got != want) std::abort();
    return 0;
}
