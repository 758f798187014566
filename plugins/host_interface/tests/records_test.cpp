/*
 * Checks the byte layout of the host interface's records by encoding them and comparing the result
 * with buffers put together by hand. Golden starts as zeros and has values written at fixed
 * offsets, so a byte that a test does not set is expected to be zero, and a stray byte in a gap or
 * after a text fails the comparison. V turns the encoder's fixed-size array into a vector to make
 * the two comparable. Other tests decode the bytes again to check cut texts, code page conversion
 * and the refusal of input that is too short.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "plugins/host_interface/PluginRecords.h"

using namespace XrayIfc;

namespace {

// The expected layout, written byte by byte at the documented offsets.
struct Golden {
    // The size given here is part of the check, since vectors of different lengths never compare
    // equal.
    explicit Golden(size_t n) : b(n, 0) {}
    // Writes the low byte first: 32768 becomes 00 80 00 00. A position past the end makes at()
    // throw, so a wrong offset fails the test instead of writing outside the buffer.
    Golden& I32(size_t off, uint32_t v) {
        for (int i = 0; i < 4; ++i) b.at(off + i) = static_cast<uint8_t>(v >> (8 * i));
        return *this;
    }
    // Also used for the two-byte flags, where true is 0xFFFF.
    Golden& I16(size_t off, uint16_t v) {
        b.at(off) = static_cast<uint8_t>(v);
        b.at(off + 1) = static_cast<uint8_t>(v >> 8);
        return *this;
    }
    // Writes the characters alone, with no terminator and no cutting. The caller passes the text
    // as it should look after cutting, and the rest of the field stays zero.
    Golden& Text(size_t off, const std::string& s) {
        for (size_t i = 0; i < s.size(); ++i) b.at(off + i) = static_cast<uint8_t>(s[i]);
        return *this;
    }
    // Copies the bits into an integer and shifts them out, so the bytes are low end first whatever
    // the order of the machine running the test.
    Golden& F64(size_t off, double d) {
        uint64_t u;
        std::memcpy(&u, &d, 8);
        for (int i = 0; i < 8; ++i) b.at(off + i) = static_cast<uint8_t>(u >> (8 * i));
        return *this;
    }
    std::vector<uint8_t> b;
};

template <size_t N>
std::vector<uint8_t> V(const std::array<uint8_t, N>& a) {
    return std::vector<uint8_t>(a.begin(), a.end());
}

}  // namespace

// Default records are enough, because the encoded size does not depend on the contents; texts fill
// fields of fixed width.
TEST(Records, SizesAreTheWireSizes) {
    EXPECT_EQ(Encode(StatusRecord{}).size(), 12u);
    EXPECT_EQ(Encode(StatusExRecord{}).size(), 256u);
    EXPECT_EQ(Encode(InfoRecord{}).size(), 336u);
    EXPECT_EQ(Encode(CapsRecord{}).size(), 20u);
    EXPECT_EQ(Encode(SensorCountRecord{}).size(), 8u);
    EXPECT_EQ(Encode(SensorInfoRecord{}).size(), 220u);
    EXPECT_EQ(Encode(SecondsLeftRecord{}).size(), 8u);
    EXPECT_EQ(Encode(ImageRecord{}).size(), 332u);
    EXPECT_EQ(Encode(ImageExRecord{}).size(), 2380u);
    EXPECT_EQ(Encode(SettingsHeader{}).size(), 12u);
}

// The flag takes two bytes at offset 8 and the last two stay zero. A negative code goes out in
// two's complement: -2 is FE FF FF FF. Size is never set here, so the 12 is the record's own
// default.
TEST(Records, StatusRecordBytes) {
    StatusRecord r;
    r.StatusCode = 32768;
    r.DlgActive = true;
    const std::vector<uint8_t> want = {12, 0, 0, 0, 0x00, 0x80, 0, 0, 0xFF, 0xFF, 0, 0};
    EXPECT_EQ(V(Encode(r)), want);
    r.DlgActive = false;
    r.StatusCode = -2;
    const std::vector<uint8_t> want2 = {12, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
    EXPECT_EQ(V(Encode(r)), want2);
}

TEST(Records, SmallRecordsBytes) {
    CapsRecord c;
    // Four different bytes show the order: 0x01020304 goes out as 4, 3, 2, 1.
    c.Field4 = 0x01020304;
    c.Flag1 = c.Flag2 = c.Flag4 = c.Flag5 = true;
    const std::vector<uint8_t> caps = {20, 0, 0, 0, 4, 3, 2, 1, 0xFF, 0xFF, 0xFF, 0xFF,
                                       0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0};
    EXPECT_EQ(V(Encode(c)), caps);

    SensorCountRecord sc{8, 11};
    EXPECT_EQ(V(Encode(sc)), (std::vector<uint8_t>{8, 0, 0, 0, 11, 0, 0, 0}));
    SecondsLeftRecord s;
    s.Seconds = -1;
    EXPECT_EQ(V(Encode(s)), (std::vector<uint8_t>{8, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
    SettingsHeader h{13, 0, 1};
    EXPECT_EQ(V(Encode(h)), (std::vector<uint8_t>{13, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}));
}

// The text always fills 122 two-byte units from offset 10, which ends at 10 + 244 = 254; the last
// two bytes of the 256 stay zero.
TEST(Records, StatusExTextIsCutAndPaddedWithBlanks) {
    struct Case {
        std::string text;
        std::string sent;  // the 122 characters that go out
    };
    const std::string longText(130, 'x');
    // Covers no text, a short one of 19 characters, one that fits exactly and one of 130 that
    // loses its last 8.
    const Case cases[] = {
        {"", std::string(122, ' ')},
        {"Ready for exposure!", "Ready for exposure!" + std::string(122 - 19, ' ')},
        {std::string(122, 'a'), std::string(122, 'a')},
        {longText, std::string(122, 'x')},
    };
    for (const Case& c : cases) {
        StatusExRecord r;
        r.StatusCode = 32;
        r.DlgActive = true;
        r.SetText(c.text);
        Golden g(256);
        g.I32(0, 256).I32(4, 32).I16(8, 0xFFFF);
        for (size_t i = 0; i < 122; ++i) g.I16(10 + 2 * i, static_cast<uint8_t>(c.sent[i]));
        EXPECT_EQ(V(Encode(r)), g.b) << c.text.size();
        // Reading the text back keeps the padding, so callers that want the bare text must trim
        // the blanks themselves.
        EXPECT_EQ(r.TextAnsi(), c.sent);
    }
}

// Simply widening each byte would pass for 0xE9, which keeps its value, but not for 0x80 and 0x9F,
// which become 0x20AC and 0x0178. The way back must give the same three bytes.
TEST(Records, StatusExTextConvertsTheAnsiCodePage) {
    StatusExRecord r;
    r.SetText(std::string("\x80\xE9\x9F", 3));  // euro sign, e acute, Y diaeresis
    const auto b = Encode(r);
    EXPECT_EQ(b[10] | (b[11] << 8), 0x20AC);
    EXPECT_EQ(b[12] | (b[13] << 8), 0x00E9);
    EXPECT_EQ(b[14] | (b[15] << 8), 0x0178);
    StatusExRecord back;
    ASSERT_TRUE(Decode(b.data(), b.size(), back));
    EXPECT_EQ(back.TextAnsi().substr(0, 3), std::string("\x80\xE9\x9F", 3));
}

// The name field runs from 16 to 80 and the path field from 80 to 336, the end of the record. An
// overlong name would therefore spill into the path, and an overlong path past the record.
TEST(Records, InfoRecordBytesAndTextsNeverOverflow) {
    InfoRecord r;
    r.Field4 = 1;
    r.Field8 = 16;
    r.Field12 = 0;
    r.DisplayName = "Brixola ver: 3.0(.7)";
    r.FilePath = "C:\\Program Files\\Brixola\\BrixolaSensorPlugin.exe";
    Golden g(336);
    g.I32(0, 336).I32(4, 1).I32(8, 16).Text(16, r.DisplayName).Text(80, r.FilePath);
    EXPECT_EQ(V(Encode(r)), g.b);

    // Texts longer than their fields stop at the field's end.
    r.DisplayName = std::string(70, 'N');
    r.FilePath = std::string(300, 'P');
    Golden full(336);
    full.I32(0, 336).I32(4, 1).I32(8, 16).Text(16, std::string(64, 'N')).Text(80, std::string(256, 'P'));
    EXPECT_EQ(V(Encode(r)), full.b);
    // Completely filled fields have no NUL after them, so decoding must stop at the field's width:
    // 64 and 256 characters come back.
    InfoRecord back;
    const auto bytes = Encode(r);
    ASSERT_TRUE(Decode(bytes.data(), bytes.size(), back));
    EXPECT_EQ(back.DisplayName, std::string(64, 'N'));
    EXPECT_EQ(back.FilePath, std::string(256, 'P'));
}

// The 80 characters of ShortName are cut to 64, so the field ends at 92 + 64 = 156, just where
// Description begins.
TEST(Records, SensorInfoRecordBytes) {
    SensorInfoRecord r;
    r.Size = 220;
    r.SensorNo = 11;
    r.Kind = 32000;
    r.SensorName = "Help";
    r.ShowAsButton = true;
    r.Field88 = 0;
    r.ShortName = std::string(80, 'S');
    r.Description = "Shows the help";
    Golden g(220);
    g.I32(0, 220).I32(4, 11).I32(8, 32000).Text(16, "Help").I16(80, 0xFFFF);
    g.Text(92, std::string(64, 'S')).Text(156, "Shows the help");
    EXPECT_EQ(V(Encode(r)), g.b);
    r.Field82 = -1;
    r.Field84 = 7;
    r.Field88 = 1;
    // Adds to the same expected buffer, so the second comparison also shows that setting these
    // three fields moves nothing else.
    g.I16(82, 0xFFFF).I32(84, 7).I32(88, 1);
    EXPECT_EQ(V(Encode(r)), g.b);
}

// The four bytes at 32 are a gap, which puts CaptureDate at 36 and off an eight-byte boundary.
// Text2 comes before Text1: it starts at 328, and 328 + 1024 = 1352 is where Text1 starts.
TEST(Records, ImageRecordsBytes) {
    ImageExRecord r;
    // Size counts 2376 bytes of header plus the 100 bytes of DataSize, 2476 in all, although the
    // encoded record itself is 2380 bytes long.
    r.Size = 2376 + 100;
    r.ImageID = 5;
    r.Width = 1024;
    r.Height = 768;
    r.WidthMM = 36.5;
    r.HeightMM = 27.25;
    r.CaptureDate = 46023.5;
    r.SensorNo = 3;
    r.Format = kImageFormatMemory;
    r.FileName = "C:\\x.tif";
    r.DataSize = 100;
    r.Text2 = "second";
    // Cut to 1024 characters, it ends at 1352 + 1024 = 2376 and leaves the last four bytes zero.
    r.Text1 = std::string(1100, 'T');
    Golden g(2380);
    g.I32(0, 2476).I32(4, 5).I32(8, 1024).I32(12, 768).F64(16, 36.5).F64(24, 27.25).F64(36, 46023.5);
    g.I32(44, 3).I32(48, 0x8002).Text(52, "C:\\x.tif").I32(308, 100).Text(328, "second");
    g.Text(1352, std::string(1024, 'T'));
    EXPECT_EQ(V(Encode(r)), g.b);

    // The shorter record shares the offsets checked here. Its file name of 300 characters is cut
    // to 256 and ends at 52 + 256 = 308, with zeros from there to 332.
    ImageRecord p;
    p.Size = 332;
    p.ImageID = 9;
    p.Format = kImageFormatFile;
    p.FileName = std::string(300, 'F');
    Golden gp(332);
    gp.I32(0, 332).I32(4, 9).I32(48, 2).Text(52, std::string(256, 'F'));
    EXPECT_EQ(V(Encode(p)), gp.b);
}

// One byte less than 336 is refused and the target keeps its 77, so a failed decode does not leave
// a half-filled record. A null pointer is refused even when the length given would be enough.
TEST(Records, DecodeRefusesShortInputAndReadsBack) {
    const auto info = Encode(InfoRecord{});
    InfoRecord r;
    r.Field4 = 77;
    EXPECT_FALSE(Decode(info.data(), 335, r));
    EXPECT_EQ(r.Field4, 77);
    EXPECT_FALSE(Decode(nullptr, 400, r));

    SensorInfoRecord s;
    s.SensorNo = 4;
    s.SensorName = "Sensor 4";
    s.ShowAsButton = true;
    s.Field82 = 0x1234;
    const auto bytes = Encode(s);
    SensorInfoRecord back;
    ASSERT_TRUE(Decode(bytes.data(), bytes.size(), back));
    EXPECT_EQ(back.SensorNo, 4);
    EXPECT_EQ(back.SensorName, "Sensor 4");
    EXPECT_TRUE(back.ShowAsButton);
    EXPECT_EQ(back.Field82, 0x1234);

    // The memory form of an image record is only its header.
    ImageExRecord img;
    // Decoding needs the header length only, not the full encoded size, and one byte less fails.
    // DataSize is read after that failure and still holds the 12 from the decode that succeeded.
    img.DataSize = 12;
    const auto ib = Encode(img);
    ImageExRecord ibBack;
    EXPECT_TRUE(Decode(ib.data(), kImageExHeaderSize, ibBack));
    EXPECT_FALSE(Decode(ib.data(), kImageExHeaderSize - 1, ibBack));
    EXPECT_EQ(ibBack.DataSize, 12);
}
