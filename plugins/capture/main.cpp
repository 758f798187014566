// BrixolaSensorPlugin: the capture plugin program. The host starts it; it
// announces itself, answers the host's commands and delivers the captured
// images until the host shuts it down or vanishes.
#include <cstdio>
#include <memory>

#include "platform/forms/desktop_user.h"
#include "platform/forms/form.h"
#include "platform/forms/screen.h"
#include "platform/win32/message.h"
#include "platform/win32/timer.h"
#include "plugins/capture/frmMain.h"

namespace {

// A host initializes the plugin it started at once; one started by hand waits
// for a host that may never come, and says so.
constexpr UINT kNoHostNoticeMs = 5000;
std::weak_ptr<frmMain> g_form;

void NoHostYet(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(0, id);
    const std::shared_ptr<frmMain> form = g_form.lock();
    if (form && form->Plugin && !form->Plugin->Initialized())
        std::fprintf(stderr,
                     "BrixolaSensorPlugin: waiting for the imaging host, which starts this program and "
                     "initializes it\n");
}

}  // namespace

int main() {
    // The person at the screen: the desktop's user when one is there, else
    // no one (message boxes logged, their default taken).
    bx::DesktopUser user;
    bx::SetUser(&user);
    frmMain::InstallProgramHooks();
    vb::UseScreen();
    std::shared_ptr<frmMain> form = vb::NewForm<frmMain>();
    form->Load();
    g_form = form;
    SetTimer(0, 0, kNoHostNoticeMs, &NoHostYet);
    MSG m;
    while (form->IsLoaded() && GetMessageA(&m, 0, 0, 0) > 0) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
    if (form->IsLoaded()) form->Unload();
    form.reset();
    bx::SetUser(nullptr);
    return 0;
}
