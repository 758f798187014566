/*
 * Builds a private folder tree under the system's temporary directory and points environment
 * variables into it. The path in g_root is the state the functions share: while it is empty there
 * is no sandbox, so entering twice does nothing and SandboxRoot can create one on demand. The
 * variables are process-wide, so the sandbox must be entered before other code reads them.
 */
#include "platform/testing/sandbox.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "platform/win32/registry.h"

namespace fs = std::filesystem;

namespace bx::testing {

namespace {
std::string g_root;
}

const std::string& SandboxRoot() {
    if (g_root.empty()) EnterSandbox();
    return g_root;
}

void EnterSandbox() {
    if (!g_root.empty()) return;
    std::string tmpl = (fs::temp_directory_path() / "bxtest.XXXXXX").string();
    // mkdtemp replaces the X's in place, so tmpl holds the real path afterwards.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("cannot create the test sandbox");
    g_root = tmpl;
    auto sub = [](const char* name) {
        fs::path p = fs::path(g_root) / name;
        fs::create_directories(p);
        return p.string();
    };
    setenv("BX_REGISTRY", sub("registry").c_str(), 1);
    setenv("BX_DESKTOP", sub("desktop").c_str(), 1);
    setenv("BX_DRIVE_C", sub("c").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", sub("run").c_str(), 1);
    setenv("XDG_DATA_HOME", sub("data").c_str(), 1);
    setenv("HOME", sub("home").c_str(), 1);
    // A private desktop has no screen: the programs a test starts stay
    // headless in a desktop session too.
    setenv("BX_SCREEN", "off", 1);
}

void LeaveSandbox() {
    if (g_root.empty() || std::getenv("BX_KEEP_SANDBOX")) return;
    std::error_code ec;
    // The error-code overload keeps a failed removal from throwing at the end of a run.
    fs::remove_all(g_root, ec);
    g_root.clear();
}

std::string MakeTempDir(const std::string& stem) {
    static std::atomic<int> counter{0};
    // One counter serves all stems: "db" then "log" give tmp/db.1 and tmp/log.2.
    fs::path p = fs::path(SandboxRoot()) / "tmp" / (stem + "." + std::to_string(++counter));
    fs::create_directories(p);
    return p.string();
}

std::string FreshRegistryAndDrive(const std::string& stem) {
    const std::string root = MakeTempDir(stem);
    fs::create_directories(root + "/registry");
    fs::create_directories(root + "/c");
    setenv("BX_REGISTRY", (root + "/registry").c_str(), 1);
    setenv("BX_DRIVE_C", (root + "/c").c_str(), 1);
    bx::SetMachineHiveReadOnly(false);
    return root;
}

std::string ProgramDir() {
    return fs::read_symlink("/proc/self/exe").parent_path().string();
}

}  // namespace bx::testing
