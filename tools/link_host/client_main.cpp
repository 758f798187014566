// bx_link_client: a client process of the link that, in text-out mode, makes
// COUNT window-state calls whose second field is TAG and third the call's
// number, letting the flush timer run between them, and ends by releasing
// its link object (which flushes the rest). Exit code 0 when every call
// returned 1.
#include <cstdlib>
#include <string>

#include "link/Appl.h"
#include "platform/com/classes.h"
#include "platform/win32/message.h"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const long count = std::strtol(argv[1], nullptr, 10);
    const auto tag = static_cast<int32_t>(std::strtol(argv[2], nullptr, 10));
    int failures = 0;
    {
        auto appl = com::CreateObjectAs<BXLink::Appl>("BXLink.Appl");
        if (!appl->ToFile()) return 3;
        for (long i = 0; i < count; ++i) {
            if (appl->SetWindowState(0, tag, static_cast<int32_t>(i)) != 1) ++failures;
            if (i % 7 == 0) bx::PumpFor(100);
        }
    }
    return failures == 0 ? 0 : 1;
}
