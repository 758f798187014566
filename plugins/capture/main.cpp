// BrixolaSensorPlugin: the capture plugin program. The host starts it; it
// announces itself, answers the host's commands and delivers the captured
// images until the host shuts it down or vanishes.
#include <memory>

#include "platform/forms/desktop_user.h"
#include "platform/forms/form.h"
#include "platform/forms/screen.h"
#include "platform/win32/message.h"
#include "plugins/capture/frmMain.h"

int main() {
    // The person at the screen: the desktop's user when one is there, else
    // no one (message boxes logged, their default taken).
    bx::DesktopUser user;
    bx::SetUser(&user);
    frmMain::InstallProgramHooks();
    vb::UseScreen();
    std::shared_ptr<frmMain> form = vb::NewForm<frmMain>();
    form->Load();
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
