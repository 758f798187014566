/*
 * Keeps one table of factories under upper-cased names and makes objects from it. RegisterClass
 * and UnregisterClass change the table, and a ClassRegistrar calls them from its constructor and
 * destructor; CreateObject reads it. Each access takes the table's mutex and holds it just for the
 * map operation.
 */
#include "platform/com/classes.h"

#include <map>
#include <mutex>

#include "platform/com/runtime.h"

namespace com {

namespace {

struct ClassTable {
    std::mutex mutex;
    std::map<std::string, ClassFactory> factories;  // by upper-cased ProgID
};

ClassTable& Table() {
    static ClassTable* table = new ClassTable;  // never destroyed: registrars may run late at exit
    return *table;
}

}  // namespace

void RegisterClass(const std::string& progId, ClassFactory factory) {
    ClassTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.factories[vb::UCase(progId)] = std::move(factory);
}

void UnregisterClass(const std::string& progId) {
    ClassTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.factories.erase(vb::UCase(progId));
}

bool IsClassRegistered(const std::string& progId) {
    ClassTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    return t.factories.count(vb::UCase(progId)) != 0;
}

std::shared_ptr<Object> CreateObject(const std::string& progId) {
    ClassFactory factory;
    {
        ClassTable& t = Table();
        std::lock_guard<std::mutex> lock(t.mutex);
        auto it = t.factories.find(vb::UCase(progId));
        // The factory is copied while the lock is held, so the call below does not depend on an
        // entry that another thread may replace or erase.
        if (it != t.factories.end()) factory = it->second;
    }
    // The factory runs outside the lock: a constructor may create other objects.
    std::shared_ptr<Object> obj = factory ? factory() : nullptr;
    if (!obj) Raise(errCantCreateObject);
    return obj;
}

ClassRegistrar::ClassRegistrar(std::string progId, ClassFactory factory) : progId_(std::move(progId)) {
    // Reads progId_, not the parameter, which has already been moved from.
    RegisterClass(progId_, std::move(factory));
}

ClassRegistrar::~ClassRegistrar() { UnregisterClass(progId_); }

}  // namespace com
