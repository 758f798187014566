// Window routines the link's commands share on one thread: the discovery
// search, captions, style bits, version comparison and patient folder buckets.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win32/types.h"

namespace BXLink::mdlControl {

// Notifies every window of class `sClass` whose caption begins with `sPrefix`
// (any letter case), top-level or nested in any other window, with the
// discovery message and `hReplyWnd`. The process of each notified window is
// noted as one that may answer.
int32_t FindHostWindows(const std::string& sPrefix, const std::string& sClass, HWND hReplyWnd);
// A window's caption, read without sending to the window (which may hang).
std::string GetTextFromWindow(HWND hWnd);
void SetWindowStyleBits(HWND hWnd, bool bExtended, int32_t lBits, bool bSet, bool bHideShow);
// True when version A is at least version B (three numbers, dot-separated).
bool NewerVersionAvailable(const std::string& sVersionA, const std::string& sVersionB);
// The largest multiple of 500 not above the ID (0 below 500), then "_".
std::string PatientFolderBucket(int32_t lPatientID);
void DebugTrace(const std::string& sText);

}  // namespace BXLink::mdlControl

namespace BXLink::ForceFore {
bool ForceForeground(HWND hWnd);
}  // namespace BXLink::ForceFore
