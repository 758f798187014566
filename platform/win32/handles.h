// The process's table of kernel object handles (processes, mailslots): 32-bit
// values, as on the original platform, closed with CloseHandle.
#pragma once

#include <memory>

#include "platform/win32/types.h"

namespace bx {

class KernelObject {
public:
    virtual ~KernelObject() = default;
};

// A new handle for the object; 0 when the table is full.
HANDLE AddHandle(std::shared_ptr<KernelObject> object);
// The object of a live handle; nullptr otherwise.
std::shared_ptr<KernelObject> FindHandle(HANDLE handle);
template <class T>
std::shared_ptr<T> HandleAs(HANDLE handle) {
    return std::dynamic_pointer_cast<T>(FindHandle(handle));
}

}  // namespace bx

// FALSE and ERROR_INVALID_HANDLE for a handle that is not live.
BOOL CloseHandle(HANDLE handle);
