// Creatable classes: a process-wide table from ProgID (compared without regard
// to letter case) to a factory, as the class registration of the original.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/com/error.h"
#include "platform/com/variant.h"

namespace com {

using ClassFactory = std::function<std::shared_ptr<Object>()>;

// Registers or replaces the class of a ProgID.
void RegisterClass(const std::string& progId, ClassFactory factory);
void UnregisterClass(const std::string& progId);
bool IsClassRegistered(const std::string& progId);

// A new object of the class; an unknown ProgID, or a factory that gives no
// object, raises 429 ("ActiveX component can't create object").
std::shared_ptr<Object> CreateObject(const std::string& progId);

// The same, as a given class; an object of another class raises 13.
template <class T>
std::shared_ptr<T> CreateObjectAs(const std::string& progId) {
    auto p = std::dynamic_pointer_cast<T>(CreateObject(progId));
    if (!p) Raise(errTypeMismatch);
    return p;
}

// Registers a class while a library is loaded: a static instance in the
// library registers at load and unregisters at unload, so no factory of an
// unloaded library stays in the table.
class ClassRegistrar {
public:
    ClassRegistrar(std::string progId, ClassFactory factory);
    ~ClassRegistrar();
    ClassRegistrar(const ClassRegistrar&) = delete;
    ClassRegistrar& operator=(const ClassRegistrar&) = delete;

private:
    std::string progId_;
};

// Shorthand for a class created by its default constructor.
template <class T>
ClassFactory FactoryOf() {
    return [] { return std::shared_ptr<Object>(std::make_shared<T>()); };
}

}  // namespace com
