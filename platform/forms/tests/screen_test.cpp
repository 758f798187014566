// Whether a process wants a screen: the setting first, then the session.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/forms/screen.h"

namespace {

// These tests set three environment variables of the running process and check how
// vb::ScreenWanted, ScreenSettingValid and UseScreen answer. An Env keeps a variable's value when
// it is built and puts it back when it is destroyed, even if an ASSERT leaves the test early. So
// each test that changes a variable declares its Env objects before the first Set. ScreenWanted
// can say yes where UseScreen still says no, as the last test shows.
struct Env {
    const char* name;
    std::string saved;
    bool had;
    explicit Env(const char* n) : name(n), had(std::getenv(n) != nullptr) {
        // Copied into a string because a later setenv may invalidate the pointer that getenv
        // returned.
        if (had) saved = std::getenv(n);
    }
    ~Env() {
        if (had)
            setenv(name, saved.c_str(), 1);
        else
            unsetenv(name);
    }
    // Null removes the variable, while "" leaves it set but empty; the cases below use both.
    void Set(const char* v) const {
        if (v)
            setenv(name, v, 1);
        else
            unsetenv(name);
    }
};

TEST(Screen, SettingThenSessionDecides) {
    struct Case {
        const char* setting;
        const char* display;
        const char* wayland;
        bool wanted;
    };
    // The setting is matched exactly: "on" and "1" win without any session, "off" and "0" win over
    // one, and "maybe", "yes" and "ON" give no screen even with a display set. Only an unset
    // setting leaves the choice to the session here.
    const std::vector<Case> cases = {
        {"off", ":3", nullptr, false}, {"0", nullptr, "wayland-0", false}, {"on", nullptr, nullptr, true},
        {"1", nullptr, nullptr, true}, {nullptr, ":3", nullptr, true},      {nullptr, nullptr, "wayland-0", true},
        {nullptr, nullptr, nullptr, false}, {"", "", "", false},           {"maybe", ":0", nullptr, false},
        {"yes", nullptr, "wayland-0", false}, {"ON", ":0", nullptr, false},
    };
    Env setting("BX_SCREEN"), display("DISPLAY"), wayland("WAYLAND_DISPLAY");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.setting ? c.setting : "(unset)") + " " + (c.display ? c.display : "-"));
        setting.Set(c.setting);
        display.Set(c.display);
        wayland.Set(c.wayland);
        EXPECT_EQ(vb::ScreenWanted(), c.wanted);
    }
}

TEST(Screen, AnUnknownSettingIsRefusedAndSaid) {
    Env setting("BX_SCREEN"), display("DISPLAY"), wayland("WAYLAND_DISPLAY");
    display.Set(":0");
    wayland.Set(nullptr);
    for (const char* good : {"on", "off", "1", "0", ""}) {
        setting.Set(good);
        EXPECT_TRUE(vb::ScreenSettingValid()) << good;
    }
    setting.Set("maybe");
    EXPECT_FALSE(vb::ScreenSettingValid());
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(vb::UseScreen());
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("BX_SCREEN is \"maybe\", which is neither on nor off; the forms stay headless"),
              std::string::npos)
        << said;
}

TEST(Screen, SandboxedProcessStaysHeadless) {
    // The test sandbox is a desktop without a screen.
    EXPECT_FALSE(vb::ScreenWanted());
    EXPECT_FALSE(vb::UseScreen());
}

TEST(Screen, AWaylandSessionWithoutItsCompositorStaysHeadless) {
    // The toolkit would end the process when it cannot open the display.
    Env setting("BX_SCREEN"), display("DISPLAY"), wayland("WAYLAND_DISPLAY");
    setting.Set(nullptr);
    display.Set(nullptr);
    for (const char* name : {"bx-no-such-compositor", "/nonexistent/wayland-0"}) {
        SCOPED_TRACE(name);
        wayland.Set(name);
        // Checked first so that the refusal below is known to come from UseScreen and not from a
        // missing session.
        ASSERT_TRUE(vb::ScreenWanted());
        EXPECT_FALSE(vb::UseScreen());
    }
}

}  // namespace
