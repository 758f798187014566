// A host window for the capture road's tests: it records every WM_COPYDATA
// record and RegisterPlugIn announcement it receives and sends the host's
// commands to a plugin window, in this process or another.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/win32/types.h"

namespace road_test {

struct Record {
    int32_t code = -1;
    HWND sender = 0;
    std::vector<uint8_t> bytes;
};

class Host {
public:
    Host();
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    HWND hwnd() const { return hwnd_; }
    void Destroy();

    LRESULT answer = 1;                // the answer to every WM_COPYDATA
    std::vector<Record> got;           // in order of arrival
    std::vector<HWND> announced;       // windows of RegisterPlugIn broadcasts
    // Runs inside the plugin's send, as a host acting on a record at once would.
    std::function<void(const Record&)> onRecord;

    std::vector<std::vector<uint8_t>> Records(int32_t code) const;
    size_t Count(int32_t code) const { return Records(code).size(); }
    // The status records (codes 6) as "code 'text'" or "code".
    std::vector<std::string> Statuses() const;

    // A command with a 4-byte value (most commands carry one).
    LRESULT Send(HWND plugin, int32_t code, int32_t value) const;
    // SetSettings (code 12) with a settings text.
    LRESULT SendSettings(HWND plugin, const std::string& text) const;
    // An ImageStored answer for that image.
    LRESULT Stored(HWND plugin, int32_t imageId) const { return Send(plugin, 22, imageId); }

private:
    HWND hwnd_ = 0;
};

int32_t Le32(const std::vector<uint8_t>& b, size_t off);
double F64(const std::vector<uint8_t>& b, size_t off);
// A zero-padded text field.
std::string Text(const std::vector<uint8_t>& b, size_t off, size_t width);

}  // namespace road_test
