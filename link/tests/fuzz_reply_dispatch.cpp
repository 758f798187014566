// The reply dispatch with any code, size and bytes, from the host's process
// and from the processes the search asked.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "link/Appl.h"
#include "platform/win32/message.h"
#include "platform/win32/window.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::shared_ptr<BXLink::Appl> appl = std::make_shared<BXLink::Appl>();
    static const int32_t codes[] = {1002, 1003, 1010, 1012, 1013, 1016, 1017, 1018, 1019, 1020, 1021, 1500, 0, -1};
    if (size < 2) return 0;
    BXLink::LinkThreadState& s = BXLink::ThreadState();
    s.HostProcess = GetCurrentProcessId();
    s.SearchedProcesses = {GetCurrentProcessId()};
    COPYDATASTRUCT cds;
    cds.dwData = static_cast<ULONG_PTR>(codes[data[0] % (sizeof codes / sizeof codes[0])]);
    // A copy of exactly the bytes given, so that any read past them is seen.
    std::vector<uint8_t> record(data + 2, data + size);
    cds.cbData = static_cast<DWORD>(record.size());
    cds.lpData = record.empty() ? nullptr : record.data();
    appl->DispatchHostReply(appl->ReplyWnd(), 0, cds, GetCurrentProcessId());
    return 0;
}
