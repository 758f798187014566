/*
 * Turns each record into its fixed byte layout and back, byte by byte, so that neither struct
 * padding nor the machine's byte order reaches the other side. Every Encode starts from a zeroed
 * array and writes its fields through the Put helpers; gaps and unused text bytes therefore go out
 * as zero. Every Decode checks pointer and length once, before the Get helpers read, since these
 * check nothing themselves. The offsets are written out on both sides, so a change in an Encode
 * needs the same change in its Decode.
 */
#include "plugins/host_interface/PluginRecords.h"

#include <bit>
#include <cstring>

#include "platform/win32/codepage.h"

namespace XrayIfc {

namespace {

void PutI32(uint8_t* p, int32_t v) {
    // Shifting an unsigned copy gives the two's complement bytes of a negative value: -2 is
    // written as FE FF FF FF.
    const uint32_t u = static_cast<uint32_t>(v);
    p[0] = static_cast<uint8_t>(u);
    p[1] = static_cast<uint8_t>(u >> 8);
    p[2] = static_cast<uint8_t>(u >> 16);
    p[3] = static_cast<uint8_t>(u >> 24);
}

void PutI16(uint8_t* p, int16_t v) {
    const uint16_t u = static_cast<uint16_t>(v);
    p[0] = static_cast<uint8_t>(u);
    p[1] = static_cast<uint8_t>(u >> 8);
}

// True is written as FF FF. GetFlag accepts every non-zero value as true, so a 1 reads as true as
// well.
void PutFlag(uint8_t* p, bool v) { PutI16(p, v ? int16_t(-1) : int16_t(0)); }

void PutF64(uint8_t* p, double v) {
    const uint64_t u = std::bit_cast<uint64_t>(v);
    for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
}

// The text's bytes, cut to the field; the rest of the field stays zero.
void PutText(uint8_t* p, size_t width, const std::string& s) {
    // A text as long as its field or longer leaves no room for a closing NUL, which is why GetText
    // also stops at the field width. The zero padding comes from the caller's array, not from
    // here.
    std::memcpy(p, s.data(), s.size() < width ? s.size() : width);
}

int32_t GetI32(const uint8_t* p) {
    // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would be
    // shifted into the sign bit.
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

int16_t GetI16(const uint8_t* p) {
    // The step through uint16_t keeps the bit pattern: FF FF becomes 65535 and then -1.
    return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
}

bool GetFlag(const uint8_t* p) { return GetI16(p) != 0; }

double GetF64(const uint8_t* p) {
    uint64_t u = 0;
    // The shifts go up to 56 bits, so each byte has to be 64 bits wide first.
    for (int i = 0; i < 8; ++i) u |= static_cast<uint64_t>(p[i]) << (8 * i);
    return std::bit_cast<double>(u);
}

// Up to the first NUL, or the whole field when it has none.
std::string GetText(const uint8_t* p, size_t width) {
    size_t n = 0;
    while (n < width && p[n] != 0) ++n;
    return std::string(reinterpret_cast<const char*>(p), n);
}

// The fields shared by ImageRecord and ImageExRecord (offsets 0 to 311).
template <class R>
void PutImageHeader(uint8_t* p, const R& r) {
    PutI32(p + 0, r.Size);
    PutI32(p + 4, r.ImageID);
    PutI32(p + 8, r.Width);
    PutI32(p + 12, r.Height);
    PutF64(p + 16, r.WidthMM);
    PutF64(p + 24, r.HeightMM);
    // HeightMM ends at byte 32 and this field starts at 36. The four bytes between are not
    // written, so they stay zero, and GetImageHeader skips them too.
    PutF64(p + 36, r.CaptureDate);
    PutI32(p + 44, r.SensorNo);
    PutI32(p + 48, r.Format);
    PutText(p + 52, 256, r.FileName);
    PutI32(p + 308, r.DataSize);
}

// Reads up to byte 311, so the caller must have checked for at least 312 bytes.
template <class R>
void GetImageHeader(const uint8_t* p, R& r) {
    r.Size = GetI32(p + 0);
    r.ImageID = GetI32(p + 4);
    r.Width = GetI32(p + 8);
    r.Height = GetI32(p + 12);
    r.WidthMM = GetF64(p + 16);
    r.HeightMM = GetF64(p + 24);
    r.CaptureDate = GetF64(p + 36);
    r.SensorNo = GetI32(p + 44);
    r.Format = GetI32(p + 48);
    r.FileName = GetText(p + 52, 256);
    r.DataSize = GetI32(p + 308);
}

}  // namespace

void StatusExRecord::SetText(const std::string& ansi) {
    // One unit per ANSI byte and no closing zero: "Idle" gives 4 units and 118 blanks. An empty
    // text gives 122 blanks, which differs from the zeros of a fresh record.
    for (size_t i = 0; i < kStatusTextUnits; ++i)
        Text[i] = i < ansi.size() ? bx::AnsiToUnit(ansi[i]) : u' ';
}

std::string StatusExRecord::TextAnsi() const {
    std::string s(kStatusTextUnits, ' ');
    for (size_t i = 0; i < kStatusTextUnits; ++i) s[i] = bx::UnitToAnsi(Text[i]);
    return s;
}

std::array<uint8_t, kStatusRecordSize> Encode(const StatusRecord& r) {
    std::array<uint8_t, kStatusRecordSize> b{};
    PutI32(&b[0], r.Size);
    PutI32(&b[4], r.StatusCode);
    // The flag takes bytes 8 and 9; bytes 10 and 11 stay zero and fill the record to 12.
    PutFlag(&b[8], r.DlgActive);
    return b;
}

std::array<uint8_t, kStatusExRecordSize> Encode(const StatusExRecord& r) {
    std::array<uint8_t, kStatusExRecordSize> b{};
    PutI32(&b[0], r.Size);
    PutI32(&b[4], r.StatusCode);
    PutFlag(&b[8], r.DlgActive);
    // The text follows the flag directly. Its 122 units end at 10 + 244 = 254, so the last two
    // bytes of the 256 stay zero.
    for (size_t i = 0; i < kStatusTextUnits; ++i) PutI16(&b[10 + 2 * i], static_cast<int16_t>(r.Text[i]));
    return b;
}

std::array<uint8_t, kInfoRecordSize> Encode(const InfoRecord& r) {
    std::array<uint8_t, kInfoRecordSize> b{};
    PutI32(&b[0], r.Size);
    PutI32(&b[4], r.Field4);
    PutI32(&b[8], r.Field8);
    PutI32(&b[12], r.Field12);
    PutText(&b[16], 64, r.DisplayName);
    PutText(&b[80], 256, r.FilePath);
    return b;
}

std::array<uint8_t, kCapsRecordSize> Encode(const CapsRecord& r) {
    std::array<uint8_t, kCapsRecordSize> b{};
    PutI32(&b[0], r.Size);
    PutI32(&b[4], r.Field4);
    PutFlag(&b[8], r.Flag1);
    PutFlag(&b[10], r.Flag2);
    PutFlag(&b[12], r.Flag3);
    PutFlag(&b[14], r.Flag4);
    PutFlag(&b[16], r.Flag5);
    PutFlag(&b[18], r.Flag6);
    return b;
}

std::array<uint8_t, kSensorCountRecordSize> Encode(const SensorCountRecord& r) {
    std::array<uint8_t, kSensorCountRecordSize> b{};
    PutI32(&b[0], r.Size);
    PutI32(&b[4], r.Count);
    return b;
}

std::array<uint8_t, kSensorInfoRecordSize> Encode(const SensorInfoRecord& r) {
    std::array<uint8_t, kSensorInfoRecordSize> b{};
    PutI32(&b[0], r.Size);
    PutI32(&b[4], r.SensorNo);
    PutI32(&b[8], r.Kind);
    PutI32(&b[12], r.Field12);
    PutText(&b[16], 64, r.SensorName);
    PutFlag(&b[80], r.ShowAsButton);
    // This field shares a four-byte group with the flag at 80, which puts Field84 at a multiple of
    // four.
    PutI16(&b[82], r.Field82);
    PutI32(&b[84], r.Field84);
    PutI32(&b[88], r.Field88);
    PutText(&b[92], 64, r.ShortName);
    PutText(&b[156], 64, r.Description);
    return b;
}

std::array<uint8_t, kSecondsLeftRecordSize> Encode(const SecondsLeftRecord& r) {
    std::array<uint8_t, kSecondsLeftRecordSize> b{};
    PutI32(&b[0], r.Size);
    PutI32(&b[4], r.Seconds);
    return b;
}

std::array<uint8_t, kImageRecordSize> Encode(const ImageRecord& r) {
    std::array<uint8_t, kImageRecordSize> b{};
    // The shared header ends at 312; the other 20 bytes of the 332 stay zero.
    PutImageHeader(b.data(), r);
    return b;
}

std::array<uint8_t, kImageExRecordSize> Encode(const ImageExRecord& r) {
    std::array<uint8_t, kImageExRecordSize> b{};
    PutImageHeader(b.data(), r);
    // Text2 comes before Text1. The fields end at 1352 and 2376, and the last four bytes stay
    // zero, as do bytes 312 to 327.
    PutText(&b[328], 1024, r.Text2);
    PutText(&b[1352], 1024, r.Text1);
    return b;
}

std::array<uint8_t, kSettingsHeaderSize> Encode(const SettingsHeader& h) {
    std::array<uint8_t, kSettingsHeaderSize> b{};
    PutI32(&b[0], h.TotalSize);
    // Only two bytes are written here; bytes 6 and 7 stay zero and TextSize starts at 8.
    PutI16(&b[4], h.StreamFlag);
    PutI32(&b[8], h.TextSize);
    return b;
}

bool Decode(const uint8_t* p, size_t n, StatusRecord& out) {
    // A longer buffer is accepted and its extra bytes are ignored. Size is taken over as received,
    // without comparing it with n; the other overloads do the same.
    if (!p || n < kStatusRecordSize) return false;
    out.Size = GetI32(p);
    out.StatusCode = GetI32(p + 4);
    out.DlgActive = GetFlag(p + 8);
    return true;
}

bool Decode(const uint8_t* p, size_t n, StatusExRecord& out) {
    if (!p || n < kStatusExRecordSize) return false;
    out.Size = GetI32(p);
    out.StatusCode = GetI32(p + 4);
    out.DlgActive = GetFlag(p + 8);
    for (size_t i = 0; i < kStatusTextUnits; ++i)
        out.Text[i] = static_cast<char16_t>(static_cast<uint16_t>(GetI16(p + 10 + 2 * i)));
    return true;
}

bool Decode(const uint8_t* p, size_t n, InfoRecord& out) {
    if (!p || n < kInfoRecordSize) return false;
    out.Size = GetI32(p);
    out.Field4 = GetI32(p + 4);
    out.Field8 = GetI32(p + 8);
    out.Field12 = GetI32(p + 12);
    out.DisplayName = GetText(p + 16, 64);
    out.FilePath = GetText(p + 80, 256);
    return true;
}

bool Decode(const uint8_t* p, size_t n, CapsRecord& out) {
    if (!p || n < kCapsRecordSize) return false;
    out.Size = GetI32(p);
    out.Field4 = GetI32(p + 4);
    out.Flag1 = GetFlag(p + 8);
    out.Flag2 = GetFlag(p + 10);
    out.Flag3 = GetFlag(p + 12);
    out.Flag4 = GetFlag(p + 14);
    out.Flag5 = GetFlag(p + 16);
    out.Flag6 = GetFlag(p + 18);
    return true;
}

bool Decode(const uint8_t* p, size_t n, SensorCountRecord& out) {
    if (!p || n < kSensorCountRecordSize) return false;
    out.Size = GetI32(p);
    out.Count = GetI32(p + 4);
    return true;
}

bool Decode(const uint8_t* p, size_t n, SensorInfoRecord& out) {
    if (!p || n < kSensorInfoRecordSize) return false;
    out.Size = GetI32(p);
    out.SensorNo = GetI32(p + 4);
    out.Kind = GetI32(p + 8);
    out.Field12 = GetI32(p + 12);
    out.SensorName = GetText(p + 16, 64);
    out.ShowAsButton = GetFlag(p + 80);
    out.Field82 = GetI16(p + 82);
    out.Field84 = GetI32(p + 84);
    out.Field88 = GetI32(p + 88);
    out.ShortName = GetText(p + 92, 64);
    out.Description = GetText(p + 156, 64);
    return true;
}

bool Decode(const uint8_t* p, size_t n, SecondsLeftRecord& out) {
    if (!p || n < kSecondsLeftRecordSize) return false;
    out.Size = GetI32(p);
    out.Seconds = GetI32(p + 4);
    return true;
}

bool Decode(const uint8_t* p, size_t n, ImageRecord& out) {
    // The 312-byte header is enough, not the full 332, because the memory form carries only that
    // much before the image data.
    if (!p || n < kImageHeaderSize) return false;
    GetImageHeader(p, out);
    return true;
}

bool Decode(const uint8_t* p, size_t n, ImageExRecord& out) {
    // Here too the memory form's header, 2376 bytes, is enough; it reaches exactly to the end of
    // Text1.
    if (!p || n < kImageExHeaderSize) return false;
    GetImageHeader(p, out);
    out.Text2 = GetText(p + 328, 1024);
    out.Text1 = GetText(p + 1352, 1024);
    return true;
}

bool Decode(const uint8_t* p, size_t n, SettingsHeader& out) {
    // Only the length of the buffer is checked. TotalSize and TextSize are whatever was received,
    // so a caller has to check TextSize against its block before using it, as SettingsToString
    // does.
    if (!p || n < kSettingsHeaderSize) return false;
    out.TotalSize = GetI32(p);
    out.StreamFlag = GetI16(p + 4);
    out.TextSize = GetI32(p + 8);
    return true;
}

}  // namespace XrayIfc
