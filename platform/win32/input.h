// Synthesized mouse input and the cursor. Nothing reaches a real pointer:
// the platform keeps the buttons' state as synthesized input left it, and a
// journal of every synthesized action and cursor change, so tests can play
// the system's part (turn a synthesized press into the button event a window
// would get) and see that no button is left pressed.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/win32/types.h"
#include "platform/win32/window.h"  // HCURSOR

inline constexpr DWORD MOUSEEVENTF_MOVE = 0x0001;
inline constexpr DWORD MOUSEEVENTF_LEFTDOWN = 0x0002;
inline constexpr DWORD MOUSEEVENTF_LEFTUP = 0x0004;
inline constexpr DWORD MOUSEEVENTF_RIGHTDOWN = 0x0008;
inline constexpr DWORD MOUSEEVENTF_RIGHTUP = 0x0010;
inline constexpr DWORD MOUSEEVENTF_MIDDLEDOWN = 0x0020;
inline constexpr DWORD MOUSEEVENTF_MIDDLEUP = 0x0040;
inline constexpr DWORD MOUSEEVENTF_ABSOLUTE = 0x8000;

inline constexpr int VK_LBUTTON = 0x01;
inline constexpr int VK_RBUTTON = 0x02;
inline constexpr int VK_MBUTTON = 0x04;

// A resource identifier in the place of a name.
inline LPCSTR MAKEINTRESOURCEA(WORD id) { return reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(id)); }
inline const LPCSTR IDC_ARROW = MAKEINTRESOURCEA(32512);
inline const LPCSTR IDC_HAND = MAKEINTRESOURCEA(32649);

void mouse_event(DWORD flags, DWORD dx, DWORD dy, DWORD data, ULONG_PTR extraInfo);
// Bit 0x8000 set while the button (VK_LBUTTON, VK_RBUTTON, VK_MBUTTON) is down.
SHORT GetAsyncKeyState(int vKey);

// The system cursors by identifier (hInstance 0); 0 for anything else.
HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name);
// Returns the cursor shown before.
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();

namespace bx {

struct InputAction {
    enum Kind { Mouse, Cursor } kind = Mouse;
    DWORD flags = 0;      // Mouse: the MOUSEEVENTF_ flags
    DWORD dx = 0, dy = 0;
    // Mouse: the buttons whose state the action changed (MOUSEEVENTF_ down or
    // up flags); a press of a button already down changes nothing.
    DWORD changed = 0;
    HCURSOR cursor = 0;   // Cursor: the cursor set
};

// Every synthesized action and cursor change of this process, oldest first.
std::vector<InputAction> InputJournal();
void ClearInputJournal();
// Releases every button and forgets the journal and the cursor.
void ResetInput();

}  // namespace bx
