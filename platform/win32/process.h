// Processes: real host processes started with an argument vector, never
// through a shell. Programs are named by Windows paths (mapped to the host).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32/handles.h"
#include "platform/win32/types.h"

inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_TIMEOUT = 0x102;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;
inline constexpr DWORD STILL_ACTIVE = 259;
inline constexpr DWORD ERROR_BAD_EXE_FORMAT = 193;
inline constexpr DWORD ERROR_DIRECTORY = 267;

namespace bx {

// A started process: its handle (close it with CloseHandle) and its id.
struct Process {
    HANDLE handle = 0;
    DWORD id = 0;
};

// Starts `program` (a Windows or host path; a name without an extension is
// also looked for with ".exe") with `args` after the program's own name.
// `currentDirectory` (a Windows path) is the child's folder, empty for ours.
// The child inherits the environment and the standard streams and no other
// file descriptor. On failure the handle is 0 and the last error tells why
// (ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_BAD_EXE_FORMAT).
Process StartProcess(const std::string& program, const std::vector<std::string>& args,
                     const std::string& currentDirectory = {});

// Starts `program` as the desktop's shell starts one: in a session and
// process group of its own, its standard streams on the null device, so that
// the starter's terminal, pipes, interrupt or end never reach it. Otherwise
// as StartProcess.
Process StartDetachedProcess(const std::string& program, const std::vector<std::string>& args);

// A command line split by the Windows rules: the program's name up to the
// first blank, or between quotes; then the arguments, where blanks separate,
// quotes group, "" inside quotes is one quote, and backslashes are literal
// except before a quote (2n backslashes and a quote: n backslashes, the quote
// groups; 2n+1: n backslashes and a literal quote).
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

// The program of a command line and its arguments. An unquoted program name
// with blanks in it is looked for as Windows does: the shortest leading part
// (at a blank) that names an existing file wins, and the rest are arguments.
// False (last error ERROR_FILE_NOT_FOUND) when no such program exists.
bool ResolveCommandLine(const std::string& commandLine, std::string& program,
                        std::vector<std::string>& args);

}  // namespace bx

// WAIT_OBJECT_0 once the process has ended, WAIT_TIMEOUT after `milliseconds`
// (INFINITE waits for ever), WAIT_FAILED for a handle that is not a process.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
// STILL_ACTIVE while it runs; then its exit status (128 + the signal's
// number for one ended by a signal; the given code after TerminateProcess).
BOOL GetExitCodeProcess(HANDLE process, DWORD* exitCode);
// Kills the process at once; its exit code becomes `exitCode`.
BOOL TerminateProcess(HANDLE process, UINT exitCode);
DWORD GetProcessId(HANDLE process);

namespace vb {

enum VbAppWinStyle : int16_t {
    vbHide = 0,
    vbNormalFocus = 1,
    vbMinimizedFocus = 2,
    vbMaximizedFocus = 3,
    vbNormalNoFocus = 4,
    vbMinimizedNoFocus = 6,
};

// The language's Shell: starts the command line's program (see
// bx::ResolveCommandLine) with its arguments, without a shell and without
// waiting; returns the process id. Error 53 when the program does not exist,
// 5 for an unknown window style or a program that cannot be started.
int32_t Shell(const std::string& pathName, int16_t windowStyle = vbMinimizedFocus);

}  // namespace vb
