// Two workstations writing at once: each writer runs on a thread of its own
// with a connection of its own; the errors they meet come back as texts
// (empty when none), one per writer.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/ado/ado.h"

namespace peopletest {

inline std::vector<std::string> RunWriters(
    int writers, const std::function<std::shared_ptr<ado::Connection>()>& connect,
    const std::function<void(int writer, const std::shared_ptr<ado::Connection>& conn)>& write) {
    std::vector<std::string> failures(static_cast<size_t>(writers));
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w) {
        threads.emplace_back([&, w] {
            try {
                write(w, connect());
            } catch (const com::Error& e) {
                failures[static_cast<size_t>(w)] = e.Description.empty() ? "error " + std::to_string(e.Number)
                                                                         : e.Description;
            }
        });
    }
    for (auto& t : threads) t.join();
    return failures;
}

}  // namespace peopletest
