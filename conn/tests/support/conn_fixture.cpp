#include "conn_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "conn/global.h"
#include "platform/testing/sandbox.h"
#include "platform/win32/paths.h"

namespace fs = std::filesystem;

namespace conntest {

void ConnTest::SetUp() {
    root = bx::testing::MakeTempDir("conn");
    fs::create_directories(root + "/registry");
    fs::create_directories(root + "/c");
    setenv("BX_REGISTRY", (root + "/registry").c_str(), 1);
    setenv("BX_DRIVE_C", (root + "/c").c_str(), 1);
    bx::SetMachineHiveReadOnly(false);
    MakeFolder(libraryFolder);
    BXConn::SetLibraryFolder(libraryFolder);
    BXConn::gsCompany.clear();
    BXConn::gsAppName.clear();
    BXConn::gHostInfo = {};
    BXConn::gConn.reset();
    BXConn::gLogConn.reset();
    BXConn::gsConnectString.clear();
    BXConn::gsLogConnectString.clear();
    setenv("BX_ADO_SERVERS", (root + "/ado_servers.ini").c_str(), 1);
}

void ConnTest::TearDown() {
    BXConn::gConn.reset();
    BXConn::gLogConn.reset();
    BXConn::SetLibraryFolder("");
}

std::string ConnTest::Host(const std::string& windowsPath) const {
    return bx::HostPath(windowsPath);
}

void ConnTest::WriteFile(const std::string& windowsPath, const std::string& text) const {
    std::string host = windowsPath;
    for (char& c : host) c = c == '\\' ? '/' : c;
    host = root + "/c" + host.substr(2);
    fs::create_directories(fs::path(host).parent_path());
    std::ofstream(host, std::ios::binary) << text;
}

void ConnTest::MakeFolder(const std::string& windowsPath) const {
    std::string host = windowsPath;
    for (char& c : host) c = c == '\\' ? '/' : c;
    fs::create_directories(root + "/c" + host.substr(2));
}

void SetSz(HKEY hive, const std::string& path, const std::string& name, const std::string& text) {
    const bool ro = bx::MachineHiveReadOnly();
    bx::SetMachineHiveReadOnly(false);
    HKEY key = 0;
    DWORD disposition = 0;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(hive, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                             KEY_ALL_ACCESS, nullptr, &key, &disposition));
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, name.c_str(), 0, REG_SZ,
                                            reinterpret_cast<const BYTE*>(text.c_str()),
                                            static_cast<DWORD>(text.size() + 1)));
    RegCloseKey(key);
    bx::SetMachineHiveReadOnly(ro);
}

std::string GetSz(HKEY hive, const std::string& path, const std::string& name) {
    HKEY key = 0;
    if (RegOpenKeyExA(hive, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return "<missing>";
    DWORD type = 0;
    DWORD size = 0;
    std::string result = "<missing>";
    if (RegQueryValueExA(key, name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_SZ) {
        std::vector<char> buffer(size + 1, '\0');
        if (RegQueryValueExA(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size) ==
            ERROR_SUCCESS) {
            result = buffer.data();
        }
    }
    RegCloseKey(key);
    return result;
}

}  // namespace conntest
