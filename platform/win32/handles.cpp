/*
 * Maps 32-bit handle values to shared kernel objects under one mutex. AddHandle registers an
 * object, FindHandle hands out a further shared reference, and CloseHandle drops the table's own.
 * An object therefore outlives its handle for as long as some caller still holds a reference to
 * it.
 */
#include "platform/win32/handles.h"

#include <mutex>
#include <unordered_map>

namespace bx {

namespace {

struct Table {
    std::mutex mutex;
    std::unordered_map<HANDLE, std::shared_ptr<KernelObject>> objects;
    HANDLE next = 0x1000;
};

Table& TheTable() {
    static Table* table = new Table;  // outlives every static destructor
    return *table;
}

}  // namespace

HANDLE AddHandle(std::shared_ptr<KernelObject> object) {
    if (!object) return 0;
    Table& t = TheTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    // Multiples of 4 as on Windows; never 0 or INVALID_HANDLE_VALUE.
    for (uint32_t tries = 0; tries < 0x3FFFFFFFu; ++tries) {
        HANDLE h = t.next;
        t.next += 4;
        // The last value handed out before the wrap is 0xFFFFFEFC. Values still in use after it
        // are skipped by the count check below.
        if (t.next < 0x1000 || t.next >= 0xFFFFFF00u) t.next = 0x1000;
        if (!t.objects.count(h)) {
            t.objects.emplace(h, std::move(object));
            return h;
        }
    }
    return 0;
}

std::shared_ptr<KernelObject> FindHandle(HANDLE handle) {
    Table& t = TheTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.objects.find(handle);
    return it == t.objects.end() ? nullptr : it->second;
}

}  // namespace bx

BOOL CloseHandle(HANDLE handle) {
    std::shared_ptr<bx::KernelObject> object;
    {
        bx::Table& t = bx::TheTable();
        std::lock_guard<std::mutex> lock(t.mutex);
        auto it = t.objects.find(handle);
        if (it == t.objects.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        // Moving the reference out keeps the object alive past the erase. Its destructor may
        // block, for instance to join a thread, and would stall every other handle call if it ran
        // under the mutex.
        object = std::move(it->second);
        t.objects.erase(it);
    }
    object.reset();  // the object's own clean-up runs outside the table's lock
    return TRUE;
}
