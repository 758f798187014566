// The lookup of the collections whose Item answers Nothing instead of
// raising the collection's error for a missing key or position.
#pragma once

#include <memory>

#include "platform/com/collection.h"

namespace BXClass {

template <class T>
std::shared_ptr<T> ItemOrNothing(const com::TypedCollection<T>& items, const com::Variant& indexOrKey) {
    try {
        return items.Item(indexOrKey);
    } catch (const com::Error&) {
        return nullptr;
    }
}

}  // namespace BXClass
