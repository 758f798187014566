// Language texts, translation of forms and help. The texts come from
// "<product name>_<language>.lan" in the program's folder (the English file
// when the language has none): one numbered text per line, number and text
// separated by the first blank. Forms and controls are translated by the
// number each control carries in its Tag. The same load picks the help file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32/types.h"

namespace vb {
class Form;
class Control;
}  // namespace vb

namespace modLAnguageSelector {

// While set, a load stores each text behind its number ("3130* OK") and a
// lookup of a missing number answers the number itself.
extern bool bTranslationMode;

// The language table of the last load: numbers and texts, in file order.
extern int32_t iTextCount;
extern std::vector<int32_t> alTextNo;
extern std::vector<std::string> asText;

// The program's help file: a name without folder, resolved against the
// current directory; "" when there is none.
extern std::string sHelpFile;

// Chooses the help file and loads the table of the language (English when
// it has no file; the caller's language setting is not changed). Failures
// are shown in message boxes.
void Initlanguage(std::string sLanguage);

// The text numbered n; "" when there is none (in translation mode the
// number itself unless it ends in "00").
std::string GetText(const int32_t& n);

// Sets the caption of the form and the texts of its controls from their
// Tags. The first error ends the pass quietly, keeping what was set.
void TranslateControls(vb::Form& form);
void TranslateControls(const std::vector<vb::Control*>& controls);

// Opens help topic `context` of the help file, owned by `owner`: the help
// viewer's window, or 0 (nothing happens when the help file is missing).
HWND ShowHelpContext(HWND owner, int32_t context);

}  // namespace modLAnguageSelector
