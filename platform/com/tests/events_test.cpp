/*
 * Tests an event whose listeners run in the order they connected and receive the raiser's
 * arguments by reference, so a change made by one is seen by the next and by the raiser. Connect
 * returns an id, which Disconnect takes to remove that listener. The list may change while a raise
 * is running: a removed listener is skipped at once, and a new one waits for the next raise.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/events.h"

namespace {

TEST(Event, HandlersRunInConnectionOrderAndChangeArguments) {
    com::Event<int32_t, std::string, bool> ev;
    std::vector<std::string> order;
    ev.Connect([&](int32_t& n, std::string& s, bool&) {
        order.push_back("first saw " + std::to_string(n));
        n = n * 10;
        s += "!";
    });
    ev.Connect([&](int32_t& n, std::string&, bool& cancel) {
        order.push_back("second saw " + std::to_string(n));
        cancel = true;
    });
    int32_t n = 4;
    std::string s = "hi";
    bool cancel = false;
    ev.Raise(n, s, cancel);
    EXPECT_EQ(order, (std::vector<std::string>{"first saw 4", "second saw 40"}));
    EXPECT_EQ(n, 40);
    EXPECT_EQ(s, "hi!");
    EXPECT_TRUE(cancel);
}

TEST(Event, DisconnectStopsOneListener) {
    com::Event<int> ev;
    int a = 0, b = 0;
    auto ida = ev.Connect([&](int& v) { a += v; });
    ev.Connect([&](int& v) { b += v; });
    int one = 1;
    ev.Raise(one);
    ev.Disconnect(ida);
    // Nothing fails on an unknown id, so a listener may be disconnected twice without a check.
    ev.Disconnect(12345);  // unknown ids are ignored
    ev.Raise(one);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
}

TEST(Event, AHandlerMayDisconnectDuringTheRaise) {
    com::Event<> ev;
    int calls = 0;
    int64_t second = 0;
    int64_t first = 0;
    first = ev.Connect([&] {
        ++calls;
        // The handler goes on to use its captures after removing itself, so the event must keep
        // the running callable alive until it returns.
        ev.Disconnect(first);   // itself
        ev.Disconnect(second);  // one that has not run yet
    });
    second = ev.Connect([&] { calls += 100; });
    int added = 0;
    ev.Connect([&] {
        ev.Connect([&] { ++added; });  // joins from the next raise on
    });
    ev.Raise();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(added, 0);
    // The listener added by the first raise runs now, and this raise adds another that does not
    // run yet, so added is 1 and not 2.
    ev.Raise();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(added, 1);
}

TEST(Event, RaiseWithoutListenersDoesNothing) {
    com::Event<int> ev;
    EXPECT_FALSE(ev.Connected());
    int v = 3;
    ev.Raise(v);
    EXPECT_EQ(v, 3);
}

}  // namespace
