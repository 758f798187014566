// What the stand-in host answers from what its script says it holds: images
// (delivered as files into the folder a request names), the selected image
// and image card, objects it can show, its worklist and the responsible
// person. Script directives read here:
//   image ID PATIENT DATE TYPE TEETH GROUP XRAY [COMMENT...]
//                         an image the host holds; its file is ID.bmp
//   selected-image ID     the image selected in the host
//   selected-card ID PATIENT
//                         the image card selected in the host; its images are
//                         the patient's images
//   object TYPE DBID      an object ShowObject can show (TYPE 0 to 3)
//   show-result N         ShowObject's answer instead (any text; read as a number)
//   worklist PATID MODALITY
//                         a worklist item; a query counts the items whose
//                         patient ID and modality match its keys (an empty key
//                         matches all)
//   worklist-count TEXT   the count text instead
//   resp-person KEY VALUE the responsible person: result, id, type, shortname,
//                         first, last, prefix, contact, email, guid, login
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/link_host/link_host.h"

namespace link_host {

// The reply to a request of an image code (1010, 1012, 1017, 1018), with the
// files it delivers written first; nothing for other codes.
std::optional<std::vector<uint8_t>> ImageAnswer(const std::vector<Directive>& script, int32_t code,
                                                const uint8_t* data, size_t size);

// Fills the reply to a general request (`reply`: the request echoed, 26236
// bytes) for the functions that show an object, query the worklist and read
// the responsible person; false for other functions.
bool ObjectAnswer(const std::vector<Directive>& script, std::vector<uint8_t>& reply);

// Helpers of the script's answers.
namespace script {
// The last directive of that word (and first argument, when given).
const Directive* Find(const std::vector<Directive>& script, const std::string& word, const std::string& firstArg = {});
std::vector<const Directive*> All(const std::vector<Directive>& script, const std::string& word);
std::string Arg(const Directive* d, size_t i, const std::string& fallback = {});
// The arguments from `first` on, joined by blanks.
std::string Rest(const Directive* d, size_t first);
long Number(const std::string& s, long fallback = 0);
void Put32(uint8_t* p, int32_t v);
int32_t Get32(const uint8_t* p);
void PutText(std::vector<uint8_t>& r, size_t offset, size_t width, const std::string& text);
std::string GetText(const uint8_t* data, size_t size, size_t offset, size_t width);
}  // namespace script

}  // namespace link_host
