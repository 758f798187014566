// The person at the screen as the forms' user: message boxes, popup menus
// and the file and folder dialogs appear as the toolkit's dialogs and wait
// for an answer in the platform's message loop, so the desktop's messages
// and timers keep running meanwhile; shown forms need nothing more, the
// renderer shows them. Help and sounds stay as without a screen.
//
// A desktop's user agent (a tool or test that plays the person for every
// process of the desktop) works beside the screen: while one is on the
// desktop it hears of every shown form and answers the message boxes and
// file dialogs, through the desktop user the program had installed.
#pragma once

#include "platform/forms/desktop_user.h"
#include "platform/forms/user.h"

namespace bx::screen {

class ScreenUser : public bx::User {
public:
    // The program's desktop user, or nullptr.
    void SetBeside(bx::DesktopUser* desktop) { beside_ = desktop; }

    int MessageBox(const MessageBoxRequest& box) override;
    void FormShown(vb::Form& form, bool modal) override;
    vb::Control* ChooseMenuItem(vb::Form& form, vb::Control& menu) override;
    std::vector<std::string> OpenFile(const OpenFileRequest& request) override;
    std::string BrowseForFolder(FolderBrowserSession& session) override;
    HWND HtmlHelp(HWND owner, const std::string& file, UINT command, uint32_t data) override;
    bool PlaySound(const std::string& sound, DWORD flags) override;

private:
    // The desktop user while the desktop has an agent, else nullptr.
    bx::DesktopUser* Agent() const;
    HeadlessUser plain_;
    bx::DesktopUser* beside_ = nullptr;
};

}  // namespace bx::screen
