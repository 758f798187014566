// Forms on a real screen. The renderer is a library of its own
// (platform/forms/screen/), loaded only when a screen is wanted, so a
// process without one never loads the toolkit and stays headless.
//
// The setting BX_SCREEN decides: "off" (or "0") never, "on" (or "1")
// whenever a display can be opened, unset (or empty) when the session has a
// display (DISPLAY or WAYLAND_DISPLAY set). Any other value is refused: the
// forms stay headless and UseScreen says why.
#pragma once

namespace vb {

// Whether BX_SCREEN is unset, empty or one of the values above.
bool ScreenSettingValid();
bool ScreenWanted();
// Attaches the renderer to this thread's forms and message loop when a
// screen is wanted; true when the forms are now shown on one. Message
// boxes, menus and file dialogs then ask the person at the screen.
bool UseScreen();

}  // namespace vb
