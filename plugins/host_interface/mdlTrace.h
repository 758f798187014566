// The plugin's trace: one line per mailslot message, read by a viewer that
// owns the mailslot. With no viewer running the plugin simply traces nothing.
#pragma once

#include <string>

#include "platform/win32/types.h"

namespace mdlTrace {

// The writer opens the mailslot of this computer only; the viewer creates it.
inline constexpr const char* kTraceMailslotName = "Brixo.la2\\Xray.Ifc\\Plugin.Trc";
inline constexpr const char* kWriterName = "\\\\.\\mailslot\\Brixo.la2\\Xray.Ifc\\Plugin.Trc";
inline constexpr const char* kServerName = "\\\\.\\mailslot\\Brixo.la2\\Xray.Ifc\\Plugin.Trc";
// The longest line; with its NUL a message is at most kMaxMessage bytes.
inline constexpr size_t kMaxLine = 399;
inline constexpr DWORD kMaxMessage = 400;

// Server false: opens the viewer's mailslot for writing. Server true: creates
// it for reading. True when a handle was obtained.
bool OpenTrace(bool Server);
// Writes "[" tick count "]" Text as one message; never raises.
void TraceLine(const std::string& Text);
void CloseTrace();

// The current mailslot handle (the viewer reads from it).
HANDLE TraceHandle();

}  // namespace mdlTrace
