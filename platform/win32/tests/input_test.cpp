// Synthesized mouse input and the cursor: recorded, never sent to a screen.
#include <gtest/gtest.h>

#include "platform/win32/input.h"

namespace {

// The reset runs on both sides of a test because the code under test keeps process-wide state: the
// tests compare journal sizes with exact counts and expect no cursor to be set at the start.
class Input : public ::testing::Test {
protected:
    void SetUp() override { bx::ResetInput(); }
    void TearDown() override { bx::ResetInput(); }
    // The top bit of the 16-bit result means the key is down now. Masking drops the low bit, which
    // can be set by an earlier press.
    static bool Down(int vk) { return (GetAsyncKeyState(vk) & 0x8000) != 0; }
};

TEST_F(Input, ButtonStateFollowsSynthesizedActionsAndTheJournalSaysWhatChanged) {
    struct Step {
        DWORD flags;
        DWORD changed;
        bool leftDown, rightDown;
    };
    // The rows build on one another, so their order matters. The last one starts with just the
    // right button down and swaps both buttons in a single call.
    const Step steps[] = {
        {MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTDOWN, true, false},
        {MOUSEEVENTF_LEFTDOWN, 0, true, false},  // already down: no change
        {MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTDOWN, true, true},
        {MOUSEEVENTF_LEFTUP, MOUSEEVENTF_LEFTUP, false, true},
        {MOUSEEVENTF_LEFTUP, 0, false, true},  // already up: no change
        {MOUSEEVENTF_MOVE, 0, false, true},
        {MOUSEEVENTF_RIGHTUP | MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_RIGHTUP | MOUSEEVENTF_LEFTDOWN, true, false},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        mouse_event(steps[i].flags, 0, 0, 0, 0);
        const auto journal = bx::InputJournal();
        // A call that changes nothing is still journaled, hence i + 1. The assert also keeps
        // back() off an empty journal.
        ASSERT_EQ(journal.size(), i + 1);
        EXPECT_EQ(journal.back().kind, bx::InputAction::Mouse);
        EXPECT_EQ(journal.back().flags, steps[i].flags);
        EXPECT_EQ(journal.back().changed, steps[i].changed);
        EXPECT_EQ(Down(VK_LBUTTON), steps[i].leftDown);
        EXPECT_EQ(Down(VK_RBUTTON), steps[i].rightDown);
    }
    EXPECT_FALSE(Down(VK_MBUTTON));
}

TEST_F(Input, SystemCursorsLoadByIdentifierAndSetCursorIsRecorded) {
    const HCURSOR hand = LoadCursorA(0, IDC_HAND);
    const HCURSOR arrow = LoadCursorA(0, IDC_ARROW);
    EXPECT_NE(hand, 0u);
    EXPECT_NE(arrow, 0u);
    EXPECT_NE(hand, arrow);
    EXPECT_EQ(LoadCursorA(0, IDC_HAND), hand);
    EXPECT_EQ(LoadCursorA(0, MAKEINTRESOURCEA(1)), 0u);
    EXPECT_EQ(LoadCursorA(0x400000, IDC_HAND), 0u);  // not a resource of a module here

    EXPECT_EQ(SetCursor(hand), 0u);
    EXPECT_EQ(SetCursor(arrow), hand);
    EXPECT_EQ(GetCursor(), arrow);
    const auto journal = bx::InputJournal();
    // Two entries for two SetCursor calls: loading a cursor or asking for the current one leaves
    // no trace.
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_EQ(journal[0].kind, bx::InputAction::Cursor);
    EXPECT_EQ(journal[0].cursor, hand);
    EXPECT_EQ(journal[1].cursor, arrow);
}

}  // namespace
