// The trace viewer program shows the lines that plugins write.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>

#include "platform/win32/message.h"
#include "plugins/host_interface/mdlTrace.h"
#include "plugins/host_interface/tests/support/proto_support.h"

using proto_test::ChildProgram;

namespace {
// The text of a viewer line after its "[tick]".
std::string Text(const std::string& line) {
    const size_t close = line.find(']');
    return line.rfind('[', 0) == 0 && close != std::string::npos ? line.substr(close + 1) : "";
}
}  // namespace

TEST(TraceViewer, PrintsEachLineAsItArrives) {
    mdlTrace::CloseTrace();
    ChildProgram viewer("trace_viewer");
    ASSERT_TRUE(viewer.started());
    // The writer's open works once the viewer holds the mailslot.
    bool open = false;
    for (int i = 0; i < 500 && !open; ++i) {
        open = mdlTrace::OpenTrace(false);
        if (!open) usleep(10000);
    }
    ASSERT_TRUE(open);
    mdlTrace::TraceLine("first line");
    mdlTrace::TraceLine(std::string(500, 'w'));
    EXPECT_EQ(Text(viewer.ReadLine()), "first line");
    const std::string longLine = viewer.ReadLine();
    EXPECT_EQ(longLine.size(), 399u);
    EXPECT_EQ(longLine.back(), 'w');

    // A plugin in another process traces into the same viewer.
    {
        ChildProgram plugin("bx_plugin_endpoint_helper");
        const std::string ready = plugin.WaitForLine("READY ");
        ASSERT_FALSE(ready.empty());
        EXPECT_EQ(Text(viewer.ReadLine()), "clsPlugin: Class_Initialize:App:bx_plugin_endpoint_helper");
        PostMessageA(static_cast<HWND>(std::stoul(ready.substr(6))), WM_CLOSE, 0, 0);
        EXPECT_EQ(plugin.WaitForLine("EXIT"), "EXIT closed");
        EXPECT_EQ(Text(viewer.ReadLine()), "clsPlugin: Class_Terminate");
    }
    mdlTrace::CloseTrace();
    viewer.Signal(SIGTERM);
    EXPECT_EQ(viewer.Wait(), 0);
}
