/*
 * Moves 16-bit numbers and text fields between raw record bytes and C++ values; the caller passes
 * a buffer that reaches past the field's offset plus width.
 */
#include "link/PatientRecords.h"

#include "link/LinkRecords.h"

namespace BXLink {

void WriteLe16(uint8_t* p, int16_t value) {
    // Shifted as unsigned: -2 is stored as FE FF.
    const auto v = static_cast<uint16_t>(value);
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

int16_t ReadLe16(const uint8_t* p) {
    return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
}

void WriteText(uint8_t* record, TextField field, const std::string& text) {
    WriteTextField(record + field.offset, field.width, text);
}

std::string ReadText(const uint8_t* record, TextField field) {
    return ReadTextField(record + field.offset, field.width);
}

void Wipe(uint8_t* p, size_t size) {
    volatile uint8_t* v = p;
    for (size_t i = 0; i < size; ++i) v[i] = 0;
}

}  // namespace BXLink
