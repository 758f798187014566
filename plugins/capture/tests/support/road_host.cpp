/*
 * Plays the host side of the plugin protocol for tests. The window procedure turns incoming
 * WM_COPYDATA messages into entries of `got` and registration broadcasts into entries of
 * `announced`; Records and Statuses read `got` back in order of arrival. Send and SendSettings go
 * the other way and block until the plugin window has handled the record. Le32, F64 and Text pick
 * fields out of the recorded bytes by offset.
 */
#include "plugins/capture/tests/support/road_host.h"

#include <bit>
#include <cstring>

#include "platform/win32/message.h"
#include "platform/win32/window.h"
#include "plugins/host_interface/PluginRecords.h"
#include "plugins/host_interface/XrayIfc.h"

namespace road_test {

Host::Host() {
    // The broadcast's message number is known only at run time, so it is fetched once and captured
    // by the window procedure.
    const UINT iface = XrayIfc::InterfaceMessage();
    hwnd_ = bx::CreateWindowWithProc(0, "BxRoadHost", "Road test host", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, 0,
                                     [this, iface](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
                                         if (msg == WM_COPYDATA) {
                                             Record r;
                                             r.sender = static_cast<HWND>(w);
                                             // Without a data structure the record is still kept,
                                             // with code -1 and no bytes.
                                             if (auto* cds = bx::LParamAs<COPYDATASTRUCT>(l)) {
                                                 r.code = static_cast<int32_t>(cds->dwData);
                                                 const auto* b = static_cast<const uint8_t*>(cds->lpData);
                                                 // The sender's data is valid only while the message
                                                 // is being handled, so the bytes are copied.
                                                 if (b) r.bytes.assign(b, b + cds->cbData);
                                             }
                                             got.push_back(std::move(r));
                                             // The callback runs before `answer` is read, so it
                                             // can still change the reply to this very record. The
                                             // sender waits in its SendMessage meanwhile.
                                             if (onRecord) onRecord(got.back());
                                             return answer;
                                         }
                                         if (msg == iface) {
                                             // wParam carries the plugin's window. Other lParam
                                             // values of this message are ignored.
                                             if (l == XrayIfc::kRegisterPlugIn) announced.push_back(static_cast<HWND>(w));
                                             return 0;
                                         }
                                         return DefWindowProcA(h, msg, w, l);
                                     });
}

Host::~Host() { Destroy(); }

// Can be called early by a test that needs a host that has gone; the cleared handle makes the
// destructor's call do nothing. The window procedure holds `this`, so the window must be gone
// before the object is.
void Host::Destroy() {
    if (hwnd_) DestroyWindow(hwnd_);
    hwnd_ = 0;
}

std::vector<std::vector<uint8_t>> Host::Records(int32_t code) const {
    std::vector<std::vector<uint8_t>> out;
    for (const auto& r : got)
        if (r.code == code) out.push_back(r.bytes);
    return out;
}

std::vector<std::string> Host::Statuses() const {
    std::vector<std::string> out;
    for (const auto& r : got) {
        if (r.code != XrayIfc::pcGetStatus) continue;
        // Both status forms share one code, so the record's size tells them apart.
        if (r.bytes.size() == XrayIfc::kStatusExRecordSize) {
            XrayIfc::StatusExRecord s;
            XrayIfc::Decode(r.bytes.data(), r.bytes.size(), s);
            std::string t = s.TextAnsi();
            // Removes the padding: for "Ready   " the last non-blank is at 4 and the text is cut
            // from 5. In an all-blank text the search gives npos, and npos + 1 is 0, which empties
            // it. Code 3 with that text is listed as 3 'Ready'.
            t.erase(t.find_last_not_of(' ') + 1);
            out.push_back(std::to_string(s.StatusCode) + " '" + t + "'");
        } else {
            XrayIfc::StatusRecord s;
            XrayIfc::Decode(r.bytes.data(), r.bytes.size(), s);
            out.push_back(std::to_string(s.StatusCode));
        }
    }
    return out;
}

LRESULT Host::Send(HWND plugin, int32_t code, int32_t value) const {
    COPYDATASTRUCT cds;
    cds.dwData = static_cast<ULONG_PTR>(code);
    cds.cbData = sizeof value;
    // Points at the parameter itself, which is enough because SendMessage returns only after the
    // plugin has handled the record.
    cds.lpData = &value;
    return SendMessageA(plugin, WM_COPYDATA, hwnd_, bx::PtrParam(&cds));
}

// Builds one block of header and text, without a closing null; the plugin has to rely on TextSize.
// A text of 10 bytes gives TextSize 10 and a TotalSize of the header size plus 10.
LRESULT Host::SendSettings(HWND plugin, const std::string& text) const {
    XrayIfc::SettingsHeader h;
    h.TotalSize = static_cast<int32_t>(XrayIfc::kSettingsHeaderSize + text.size());
    h.StreamFlag = 0;
    h.TextSize = static_cast<int32_t>(text.size());
    // The block is sized by the constant but the text is placed by the encoded header's length, so
    // the two must agree.
    std::vector<uint8_t> block(XrayIfc::kSettingsHeaderSize + text.size());
    const auto head = XrayIfc::Encode(h);
    std::memcpy(block.data(), head.data(), head.size());
    std::memcpy(block.data() + head.size(), text.data(), text.size());
    COPYDATASTRUCT cds;
    cds.dwData = XrayIfc::pcSetSettings;
    cds.cbData = static_cast<DWORD>(block.size());
    cds.lpData = block.data();
    return SendMessageA(plugin, WM_COPYDATA, hwnd_, bx::PtrParam(&cds));
}

// Low byte first: 10 27 00 00 gives 0x2710, which is 10000, and four FF bytes give -1. Reading
// past the end throws std::out_of_range, which fails the test instead of yielding garbage.
int32_t Le32(const std::vector<uint8_t>& b, size_t off) {
    return static_cast<int32_t>(static_cast<uint32_t>(b.at(off)) | (static_cast<uint32_t>(b.at(off + 1)) << 8) |
                                (static_cast<uint32_t>(b.at(off + 2)) << 16) |
                                (static_cast<uint32_t>(b.at(off + 3)) << 24));
}

// Collects 8 bytes, low byte first, into the bit pattern of a double: six zero bytes, then F0 3F,
// give 1.0. Like Le32 it throws past the end.
double F64(const std::vector<uint8_t>& b, size_t off) {
    uint64_t u = 0;
    for (int i = 0; i < 8; ++i) u |= static_cast<uint64_t>(b.at(off + i)) << (8 * i);
    return std::bit_cast<double>(u);
}

std::string Text(const std::vector<uint8_t>& b, size_t off, size_t width) {
    // The range is not checked here, so off + width must lie within the record. A field filled to
    // its full width has no null, and the whole width is returned.
    std::string s(reinterpret_cast<const char*>(b.data() + off), width);
    return s.substr(0, s.find('\0'));
}

}  // namespace road_test
