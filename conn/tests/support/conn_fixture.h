// A fresh registry, drive C: and library folder for each test of the
// connection provider, and a clean module state.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/testing/registry_values.h"
#include "platform/win32/registry.h"

namespace conntest {

class ConnTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Host path of a Windows path on the fresh drive C:.
    std::string Host(const std::string& windowsPath) const;
    void WriteFile(const std::string& windowsPath, const std::string& text) const;
    void MakeFolder(const std::string& windowsPath) const;
    // Windows paths of the two plugins.ini files the library reads.
    std::string InnerIni() const { return libraryFolder + "\\plugins\\plugins.ini"; }
    std::string OuterIni() const { return "C:\\Hosts\\plugins.ini"; }

    std::string libraryFolder = "C:\\Hosts\\Lib";
    std::string root;  // host folder of this test's sandbox
};

using bx::testing::GetSz;
using bx::testing::SetSz;

}  // namespace conntest
