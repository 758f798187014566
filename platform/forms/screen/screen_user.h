// The person at the screen as the forms' user: message boxes, popup menus
// and the file and folder dialogs appear as the toolkit's dialogs and wait
// for an answer in the platform's message loop, so the desktop's messages
// and timers keep running meanwhile; shown forms need nothing more, the
// renderer shows them. Help and sounds stay as without a screen.
#pragma once

#include "platform/forms/user.h"

namespace bx::screen {

class ScreenUser : public bx::User {
public:
    int MessageBox(const MessageBoxRequest& box) override;
    void FormShown(vb::Form& form, bool modal) override;
    vb::Control* ChooseMenuItem(vb::Form& form, vb::Control& menu) override;
    std::vector<std::string> OpenFile(const OpenFileRequest& request) override;
    std::string BrowseForFolder(FolderBrowserSession& session) override;
    HWND HtmlHelp(HWND owner, const std::string& file, UINT command, uint32_t data) override;
    bool PlaySound(const std::string& sound, DWORD flags) override;

private:
    HeadlessUser plain_;
};

}  // namespace bx::screen
