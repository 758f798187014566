// Translation of a form or a set of controls from numbered language texts:
// each control's Tag names the text (and, for some kinds, the Tag followed by
// a digit names its tool tip). One source, compiled into every deliverable
// that translates its forms (bx_translator in cmake/bx.cmake), each with its
// own text table; each copy stays private to the binary that carries it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vb {
class Form;
class Control;
}  // namespace vb

#define BX_TRANSLATE_LOCAL [[gnu::visibility("hidden")]]

namespace BX_TRANSLATE_LOCAL modTranslate {

// The text numbered n in the deliverable's own table; "" when there is none.
using TextLookup = std::string (*)(int32_t n);

// Sets the caption of the form (unless its text is empty or "0") and the
// texts of its controls from their Tags. The first error ends the pass
// quietly, keeping what was set; nothing is raised.
void TranslateControls(vb::Form& form, TextLookup GetText);
void TranslateControls(const std::vector<vb::Control*>& controls, TextLookup GetText);

}  // namespace modTranslate
