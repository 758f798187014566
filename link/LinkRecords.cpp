/*
 * Converts the link's byte records to values and back, and gives the record size that belongs to
 * each reply code. The integer and text helpers work on bare pointers without a length check, so
 * their callers must supply enough bytes. DecodeHostAnswer meets this by padding the answer to
 * full size before it reads any field.
 */
#include "link/LinkRecords.h"

#include <algorithm>
#include <cstring>

namespace BXLink {

size_t ReplyRecordSize(int32_t code) {
    switch (code) {
    case lcHostAnswer: return kHostAnswerSize;
    case lcFindPatient: return kPatientFindSize;
    case lcGetImage: return kImageRequestSize;
    case lcSearchImage: return kImageInfoSize;
    case lcGetCurrentPatient: return kPatientShortSize;
    case lcGetSelectedImageInfo: return kImageInfoSize;
    case lcGetSelectedImageCard: return kImageCardSize;
    case lcUserLogin:
    case lcUserLogout:
    case lcUserGroupLogin: return kUserLoginSize;
    case lcGeneral: return kGeneralSize;
    default: return 0;
    }
}

bool ReplyNeedsExactSize(int32_t code) {
    return code == lcGetImage || code == lcSearchImage;
}

int32_t ReadLe32(const uint8_t* p) {
    // The bytes are joined as unsigned values, so a high top byte shifts without signed overflow:
    // FF FF FF FF reads as -1.
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

void WriteLe32(uint8_t* p, int32_t value) {
    const auto v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

HostAnswer DecodeHostAnswer(const uint8_t* data, size_t size) {
    uint8_t record[kHostAnswerSize] = {};
    if (data && size > 0) std::memcpy(record, data, std::min(size, kHostAnswerSize));
    HostAnswer a;
    a.hostWnd = ReadLe32(record + 4);
    a.major = ReadLe32(record + 8);
    a.minor = ReadLe32(record + 12);
    a.revision = ReadLe32(record + 16);
    a.name = ReadTextField(record + kHostNameOffset, kHostNameWidth);
    return a;
}

void WriteTextField(uint8_t* field, size_t width, const std::string& text) {
    std::memset(field, 0, width);
    // A text of exactly the field's width leaves no closing NUL, which is why ReadTextField must
    // stop at the width.
    std::memcpy(field, text.data(), std::min(text.size(), width));
}

std::string ReadTextField(const uint8_t* field, size_t width) {
    const auto* end = static_cast<const uint8_t*>(std::memchr(field, 0, width));
    return std::string(reinterpret_cast<const char*>(field), end ? static_cast<size_t>(end - field) : width);
}

}  // namespace BXLink
