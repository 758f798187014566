/*
 * Simulates the mouse buttons and the cursor in one process-wide state behind a mutex. mouse_event
 * and SetCursor update that state and append an action to the journal under the same lock, so the
 * journal order matches the order of the changes. GetAsyncKeyState and GetCursor read the state,
 * and the functions in bx copy or reset it.
 */
#include "platform/win32/input.h"

#include <mutex>

namespace {

struct Input {
    std::mutex mu;
    DWORD buttons = 0;  // MOUSEEVENTF_ down flags of the buttons held
    HCURSOR cursor = 0;
    std::vector<bx::InputAction> journal;
};

Input& State() {
    static Input* input = new Input;
    return *input;
}

constexpr HCURSOR kSystemCursorBase = 0x00C40000;

struct ButtonFlags {
    DWORD down;
    DWORD up;
    int vKey;
};
// Ties each button's down flag, up flag and key code together; the held state is stored under the
// down flag alone.
constexpr ButtonFlags kButtons[] = {
    {MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP, VK_LBUTTON},
    {MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP, VK_RBUTTON},
    {MOUSEEVENTF_MIDDLEDOWN, MOUSEEVENTF_MIDDLEUP, VK_MBUTTON},
};

}  // namespace

void mouse_event(DWORD flags, DWORD dx, DWORD dy, DWORD, ULONG_PTR) {
    Input& in = State();
    std::lock_guard<std::mutex> lock(in.mu);
    bx::InputAction a;
    a.flags = flags;
    a.dx = dx;
    a.dy = dy;
    for (const ButtonFlags& b : kButtons) {
        // Only a real transition is marked in changed: a second left press is journaled with
        // changed = 0. Down is handled before up, so one call with both flags records a press and
        // a release and leaves the button up.
        if ((flags & b.down) && !(in.buttons & b.down)) {
            in.buttons |= b.down;
            a.changed |= b.down;
        }
        if ((flags & b.up) && (in.buttons & b.down)) {
            in.buttons &= ~b.down;
            a.changed |= b.up;
        }
    }
    in.journal.push_back(a);
}

SHORT GetAsyncKeyState(int vKey) {
    Input& in = State();
    std::lock_guard<std::mutex> lock(in.mu);
    for (const ButtonFlags& b : kButtons)
        if (b.vKey == vKey) return (in.buttons & b.down) ? static_cast<SHORT>(0x8000) : 0;
    return 0;
}

HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name) {
    const auto id = reinterpret_cast<uintptr_t>(name);
    // Windows passes small identifiers in the place of a name pointer; values above 0xFFFF are
    // real string addresses and are refused without being read.
    if (instance != 0 || id == 0 || id > 0xFFFF) return 0;
    for (LPCSTR known : {IDC_ARROW, IDC_HAND})
        if (known == name) return kSystemCursorBase + static_cast<HCURSOR>(id);
    return 0;
}

HCURSOR SetCursor(HCURSOR cursor) {
    Input& in = State();
    std::lock_guard<std::mutex> lock(in.mu);
    HCURSOR previous = in.cursor;
    in.cursor = cursor;
    // Journaled even when the cursor stays the same, so the journal counts calls and not only
    // changes.
    bx::InputAction a;
    a.kind = bx::InputAction::Cursor;
    a.cursor = cursor;
    in.journal.push_back(a);
    return previous;
}

HCURSOR GetCursor() {
    Input& in = State();
    std::lock_guard<std::mutex> lock(in.mu);
    return in.cursor;
}

namespace bx {

std::vector<InputAction> InputJournal() {
    Input& in = State();
    std::lock_guard<std::mutex> lock(in.mu);
    return in.journal;
}

void ClearInputJournal() {
    Input& in = State();
    std::lock_guard<std::mutex> lock(in.mu);
    // Held buttons and the cursor stay as they are; ResetInput clears those too.
    in.journal.clear();
}

void ResetInput() {
    Input& in = State();
    std::lock_guard<std::mutex> lock(in.mu);
    in.buttons = 0;
    in.cursor = 0;
    in.journal.clear();
}

}  // namespace bx
