// Registry.Prompt with the password prompt and the encryption-key editor,
// and the key scrambler.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/forms/dialogs.h"
#include "platform/forms/form.h"
#include "platform/forms/user.h"
#include "platform/testing/registry_values.h"
#include "platform/win32/registry.h"
#include "reg/settings/Registry.h"
#include "reg/settings/modGlobal.h"

namespace {

using namespace BXreg;
using bx::testing::GetSz;
using bx::testing::SetSz;
using com::Variant;

// Drives the dialogs without a person: each test queues what the user will do, then calls Prompt,
// and afterwards looks at the result, the registry and the recorded forms and message boxes.
class Prompts : public ::testing::Test {
protected:
    void SetUp() override {
        SetSz(HKEY_LOCAL_MACHINE, "SOFTWARE\\Pardow Systems\\Frimlo 3", "FrimloPath", "C:\\Frimlo");
        reg = std::make_unique<Registry>();
        // The key prompt keeps its value here, in the machine hive.
        keyPath = reg->sRoot() + "\\cmdlink\\options";
    }
    void TearDown() override {
        bx::SetMachineHiveReadOnly(false);
        // Closes forms a failed test left open, so that they do not reach the next one. The bound
        // of 100 ends the loop should a form stay loaded.
        for (int i = 0; i < 100 && !vb::Forms().empty(); ++i) vb::Forms().back()->UnloadWith(vb::vbFormCode);
    }
    // One round of the user in the prompt: type into both fields and press a button.
    void Round(const std::string& first, const std::string& second, const char* button = "OKButton") {
        // Only queues the round; it runs when the dialog opens, after this function has returned,
        // so the arguments are captured by value. The fields are noted before anything is entered.
        // Text1 comes first, as typing there clears Text2.
        user.OnForm("frmDialog", [this, first, second, button](vb::Form& f) {
            vb::Control& t1 = f.Ctl("Text1");
            vb::Control& t2 = f.Ctl("Text2");
            shown.push_back(t1.Text() + "|" + t2.Text());
            t1.SetText(first);
            t2.SetText(second);
            f.Ctl(button).UserClick();
        });
    }
    // Declared before scope, which refers to it, so that it is destroyed after it.
    bx::ScriptedUser user;
    bx::UserScope scope{user};
    std::unique_ptr<Registry> reg;
    std::string keyPath;
    std::vector<std::string> shown;  // the fields as each round found them
};

// The password comes back in element 0 of the caller's array. Two empty fields match as well and
// count as a password.
TEST_F(Prompts, PasswordIsHandedBackAfterMatchingEntries) {
    struct Case {
        const char* first;
        const char* second;
    };
    const Case cases[] = {{"secret", "secret"}, {"", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        Variant arr = Variant::Array(0, 0);
        Round(c.first, c.second);
        EXPECT_TRUE(reg->Prompt(cdCustom, &arr));
        EXPECT_EQ(arr.At(0).ToString(), c.first);
        ASSERT_FALSE(user.forms.empty());
        EXPECT_EQ(user.forms.back().caption, "Enter password");
        EXPECT_TRUE(user.boxes.empty());
        EXPECT_TRUE(vb::Forms().empty());
    }
}

// Both rounds are queued before the one call to Prompt, which stays in its loop until the entries
// match. "Secret" and "secret" differ, so the comparison heeds case.
TEST_F(Prompts, MismatchShowsTheMessageAndTheDialogAgainWithTheFieldsAsTheyWere) {
    Variant arr = Variant::Array(0, 0);
    Round("Secret", "secret");
    Round("secret", "secret");
    EXPECT_TRUE(reg->Prompt(cdCustom, &arr));
    ASSERT_EQ(user.boxes.size(), 1u);
    EXPECT_EQ(user.boxes[0].box.text, "Password confirmation failed. Please enter the same password in both fields.");
    // The mask keeps the icon bits of the message box type and leaves out the buttons.
    EXPECT_EQ(user.boxes[0].box.type & 0xF0u, static_cast<UINT>(vb::vbInformation));
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1], "Secret|secret");
    EXPECT_EQ(arr.At(0).ToString(), "secret");
}

TEST_F(Prompts, TypingIntoTheFirstFieldClearsTheSecondOnly) {
    Variant arr = Variant::Array(0, 0);
    std::string after1, after2;
    user.OnForm("frmDialog", [&](vb::Form& f) {
        f.Ctl("Text1").SetText("ab");
        f.Ctl("Text2").SetText("ab");
        // Text1 becomes "abc" and Text2 is emptied. The "x" typed next into Text2 must leave "abc"
        // alone.
        f.Ctl("Text1").UserType("c");
        after1 = f.Ctl("Text2").Text();
        f.Ctl("Text2").UserType("x");
        after2 = f.Ctl("Text1").Text();
        // Makes the fields equal again, so that OK ends the prompt instead of bringing up the
        // mismatch message.
        f.Ctl("Text1").SetText("abc");
        f.Ctl("Text2").SetText("abc");
        f.Ctl("OKButton").UserClick();
    });
    EXPECT_TRUE(reg->Prompt(cdCustom, &arr));
    EXPECT_EQ(after1, "");
    EXPECT_EQ(after2, "abc");
}

TEST_F(Prompts, CancelOtherKindsAndAMissingArrayGiveFalse) {
    Variant arr = Variant::Array(0, 0);
    arr.At(0) = "unchanged";
    Round("a", "a", "CancelButton");
    EXPECT_FALSE(reg->Prompt(cdCustom, &arr));
    EXPECT_EQ(arr.At(0).ToString(), "unchanged");
    const size_t formsBefore = user.forms.size();
    EXPECT_FALSE(reg->Prompt(2, &arr));
    EXPECT_EQ(user.forms.size(), formsBefore);  // no dialog at all
    Round("a", "a");
    // Matching entries and OK are queued for this call and the next, so false is due to the array
    // alone: first none at all, then one with bounds 1 to 1 and thus no element 0.
    EXPECT_FALSE(reg->Prompt(cdCustom, nullptr));
    Variant noZero = Variant::Array(1, 1);
    Round("a", "a");
    EXPECT_FALSE(reg->Prompt(cdCustom, &noZero));
    EXPECT_TRUE(vb::Forms().empty());
}

TEST_F(Prompts, KeyIsStoredScrambledAndOpensAgainAsTyped) {
    Round("MyKey-42", "MyKey-42");
    EXPECT_TRUE(reg->Prompt(cdEncryptionKeyPrompt));
    EXPECT_EQ(user.forms.back().caption, "Edit encryption key");
    const std::string stored = GetSz(HKEY_LOCAL_MACHINE, keyPath, "ScData");
    EXPECT_EQ(stored, modGlobal::ScrambleKey("MyKey-42", modGlobal::KeyScramblerKey()));
    // Each character becomes two hex digits, so the 8 of "MyKey-42" give 16.
    EXPECT_EQ(stored.size(), 16u);
    EXPECT_EQ(stored.find("MyKey"), std::string::npos);

    Round("", "", "CancelButton");
    EXPECT_FALSE(reg->Prompt(cdEncryptionKeyPrompt));
    EXPECT_EQ(shown.back(), "MyKey-42|MyKey-42");
    EXPECT_EQ(GetSz(HKEY_LOCAL_MACHINE, keyPath, "ScData"), stored);  // Cancel stores nothing

    Round("", "");
    EXPECT_TRUE(reg->Prompt(cdEncryptionKeyPrompt));
    // An empty key is stored as a single blank, and the next prompt shows that blank as two empty
    // fields.
    EXPECT_EQ(GetSz(HKEY_LOCAL_MACHINE, keyPath, "ScData"), " ");
    Round("", "", "CancelButton");
    reg->Prompt(cdEncryptionKeyPrompt);
    EXPECT_EQ(shown.back(), "|");
}

// "ABC" has an odd number of digits, "4G" and "zz11" hold letters outside hex, and two blanks have
// an even length but no digits. None of them may reach the fields as garbage.
TEST_F(Prompts, StoredValuesThatAreNoKeyOpenEmpty) {
    const char* values[] = {" ", "ABC", "4G", "zz11", "  "};
    for (const char* v : values) {
        SCOPED_TRACE(v);
        SetSz(HKEY_LOCAL_MACHINE, keyPath, "ScData", v);
        Round("", "", "CancelButton");
        EXPECT_FALSE(reg->Prompt(cdEncryptionKeyPrompt));
        EXPECT_EQ(shown.back(), "|");
    }
}

TEST_F(Prompts, KeysLongerThanTheStoreCanReadBackAreRefused) {
    // At two digits a character, 49 give 98 and fit the store's limit of 99 for reading; 50 would
    // give 100 and read back as missing.
    const std::string longest(49, 'k');
    const std::string tooLong(50, 'k');
    // Typing stops at 49 characters.
    user.OnForm("frmDialog", [&](vb::Form& f) {
        f.Ctl("Text1").UserType(tooLong);
        f.Ctl("Text2").UserType(tooLong);
        f.Ctl("OKButton").UserClick();
    });
    EXPECT_TRUE(reg->Prompt(cdEncryptionKeyPrompt));
    Round(tooLong, tooLong);  // put in whole, not typed
    Round("", "", "CancelButton");
    EXPECT_FALSE(reg->Prompt(cdEncryptionKeyPrompt));
    ASSERT_EQ(user.boxes.size(), 1u);
    EXPECT_NE(user.boxes[0].box.text.find("49"), std::string::npos);
    // What was stored reads back whole.
    EXPECT_EQ(shown.front(), longest + "|" + longest);
    EXPECT_EQ(shown.back(), tooLong + "|" + tooLong);
}

TEST_F(Prompts, ReadOnlyMachineHiveMakesTheKeyPromptFail) {
    // The old key has to be stored before the hive turns read-only. Reading still works then, so
    // the dialog opens with "old"; only saving fails, and Prompt answers false without a message.
    SetSz(HKEY_LOCAL_MACHINE, keyPath, "ScData", modGlobal::ScrambleKey("old", modGlobal::KeyScramblerKey()));
    const std::string before = GetSz(HKEY_LOCAL_MACHINE, keyPath, "ScData");
    bx::SetMachineHiveReadOnly(true);
    Round("abc", "abc");
    EXPECT_FALSE(reg->Prompt(cdEncryptionKeyPrompt));
    EXPECT_EQ(shown.back(), "old|old");
    EXPECT_EQ(GetSz(HKEY_LOCAL_MACHINE, keyPath, "ScData"), before);
    EXPECT_TRUE(user.boxes.empty());
}

TEST(KeyScrambler, PairsEachCharacterWithTheNextKeyCharacter) {
    const std::string key = "ABCDEFGHIJ";
    // 'B' pairs with the key's 2nd character 'B': 00; the 10th with 'A'.
    EXPECT_EQ(modGlobal::ScrambleKey("B", key), "00");
    // The 10th character wraps round to the key's first: 'A' with 'A' gives 00, found at offset 18
    // behind nine pairs of digits.
    EXPECT_EQ(modGlobal::ScrambleKey(std::string(9, '@') + "A", key).substr(18), "00");
    EXPECT_EQ(modGlobal::ScrambleKey(std::string(11, '@'), key).substr(20), "02");  // 11th again with 'B'
    EXPECT_EQ(modGlobal::ScrambleKey("", key), "");
    EXPECT_EQ(modGlobal::ScrambleKey("a", key), "23");  // 0x61 ^ 0x42
    // The byte 0xFF checks that a char with its high bit set still gives exactly two digits. The
    // empty text is its own scrambled form and passes as a scrambled key.
    const std::string samples[] = {"", "x", "Key with blanks", std::string(49, 'Z'), "\xff\x01"};
    for (const auto& s : samples) {
        EXPECT_EQ(modGlobal::UnscrambleKey(modGlobal::ScrambleKey(s, key), key), s);
        EXPECT_TRUE(modGlobal::IsScrambledKey(modGlobal::ScrambleKey(s, key)));
    }
    EXPECT_EQ(modGlobal::KeyScramblerKey().size(), 10u);
}

}  // namespace
