// Every test process runs in a private sandbox: its own registry hives, desktop
// and drive C:, so tests never see each other's state or the user's.
#pragma once

#include <string>

namespace bx::testing {

// The sandbox folder of this test process (a host path).
const std::string& SandboxRoot();

// Creates the sandbox and points BX_REGISTRY, BX_DESKTOP, BX_DRIVE_C and the
// XDG folders into it. Child processes inherit it through the environment.
void EnterSandbox();

// Removes the sandbox unless BX_KEEP_SANDBOX is set.
void LeaveSandbox();

// A fresh folder inside the sandbox.
std::string MakeTempDir(const std::string& stem);

// Empty registry hives and an empty drive C: for one test: a fresh folder
// holding "registry" and "c", which BX_REGISTRY and BX_DRIVE_C then name,
// and a writable machine hive. Returns that folder.
std::string FreshRegistryAndDrive(const std::string& stem);

// The folder of the running test program (where the built programs are).
std::string ProgramDir();

}  // namespace bx::testing
