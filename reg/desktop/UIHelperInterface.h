// _UIHelper: the interface through which other components use BXreg's
// UIHelper after creating it by its ProgID ("BXreg.UIHelper"), so that they
// need BXreg only at run time, as a COM client does.
#pragma once

#include <cstdint>
#include <string>

#include "platform/com/events.h"
#include "platform/com/variant.h"

namespace BXreg {

// The kind of icon inside a balloon.
enum EIconTypes : int32_t {
    NIIF_NONE = 0,
    NIIF_INFO = 1,
    NIIF_WARNING = 2,
    NIIF_ERROR = 3,
    NIIF_NOSOUND = 16,
};

class _UIHelper : public com::Object {
public:
    // Gives a form (or a collection of controls) the operating system's
    // dialog font. Never raises.
    virtual void SetOSDlgFont(com::Variant& UIObject) = 0;
    // Shows a balloon from a notification-area icon of its own.
    virtual void ShowBalloonMessage(const std::string& sMsg, const std::string& sTitle, int32_t IconHandle,
                                    int32_t SourceHwnd = 0, int32_t lTimeOut_ms = 10000) = 0;
    com::Event<> BalloonClicked;
};

}  // namespace BXreg
