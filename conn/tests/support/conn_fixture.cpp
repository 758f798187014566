/*
 * Gives each test its own registry, drive C: and library folder, and resets the library's global
 * state before it and part of that again after it. SetUp must set root first, because MakeFolder
 * and WriteFile build their host paths from it.
 */
#include "conn_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "conn/global.h"
#include "platform/testing/sandbox.h"
#include "platform/win32/paths.h"

namespace fs = std::filesystem;

namespace conntest {

void ConnTest::SetUp() {
    root = bx::testing::FreshRegistryAndDrive("conn");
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
    // The drive letter is dropped whatever it is: C:\Hosts\a.ini becomes root/c/Hosts/a.ini. A
    // path shorter than two characters would make substr throw.
    host = root + "/c" + host.substr(2);
    fs::create_directories(fs::path(host).parent_path());
    std::ofstream(host, std::ios::binary) << text;
}

void ConnTest::MakeFolder(const std::string& windowsPath) const {
    std::string host = windowsPath;
    for (char& c : host) c = c == '\\' ? '/' : c;
    fs::create_directories(root + "/c" + host.substr(2));
}

}  // namespace conntest
