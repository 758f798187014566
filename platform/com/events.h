// Events of automation objects: listeners are called synchronously, in the
// order they connected, with the arguments by reference so that a handler
// may change them for the raiser and for the listeners after it.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace com {

template <class... Args>
class Event {
public:
    using Handler = std::function<void(Args&...)>;

    // Returns an id for Disconnect; ids start at 1 and are never reused.
    int64_t Connect(Handler handler) {
        const int64_t id = ++lastId_;
        listeners_.push_back({id, std::move(handler)});
        return id;
    }

    void Disconnect(int64_t id) {
        for (auto it = listeners_.begin(); it != listeners_.end(); ++it) {
            if (it->id == id) {
                listeners_.erase(it);
                return;
            }
        }
    }

    bool Connected() const { return !listeners_.empty(); }

    // A handler may connect or disconnect listeners while the event is being
    // raised: the round calls the listeners connected when it began that are
    // still connected when their turn comes.
    void Raise(Args&... args) {
        std::vector<int64_t> ids;
        ids.reserve(listeners_.size());
        for (const auto& l : listeners_) ids.push_back(l.id);
        for (int64_t id : ids) {
            Handler h;
            for (const auto& l : listeners_) {
                if (l.id == id) {
                    h = l.handler;  // a copy: the handler may disconnect itself
                    break;
                }
            }
            if (h) h(args...);
        }
    }

private:
    struct Listener {
        int64_t id;
        Handler handler;
    };
    std::vector<Listener> listeners_;
    int64_t lastId_ = 0;
};

}  // namespace com
