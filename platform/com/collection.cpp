/*
 * Keeps an ordered vector of shared nodes and a map from upper-cased keys to the same nodes. Add
 * and Remove keep the two in step, and Locate turns a position or a key into a vector index for
 * them and for Item. Because the map points at nodes and not at positions, inserting or removing
 * in the middle leaves it valid.
 */
#include "platform/com/collection.h"

#include "platform/com/error.h"
#include "platform/com/runtime.h"

namespace com {

std::string Collection::KeyOf(const Variant& key) {
    if (key.IsNull()) Raise(errInvalidUseOfNull);
    const std::string* s = key.AsString();
    if (!s) Raise(errTypeMismatch);
    return vb::UCase(*s);
}

size_t Collection::Locate(const Variant& indexOrKey) const {
    if (const std::string* s = indexOrKey.AsString()) {
        auto it = keys_.find(vb::UCase(*s));
        if (it == keys_.end()) Raise(errInvalidProcedureCall);
        // A key costs a walk over the items, since a node does not know its position.
        for (size_t i = 0; i < items_.size(); ++i)
            if (items_[i] == it->second) return i;
        Raise(errInvalidProcedureCall);
    }
    if (indexOrKey.IsObject()) Raise(errTypeMismatch);
    const int32_t index = indexOrKey.ToLong();  // Null raises 94, halves round to even
    // Positions start at 1: with three items, 0 and 4 raise 9 and 3 gives index 2.
    if (index < 1 || index > Count()) Raise(errSubscriptOutOfRange);
    return static_cast<size_t>(index) - 1;
}

void Collection::Add(const Variant& item, const Variant& key, const Variant& before, const Variant& after) {
    const bool hasBefore = !before.IsEmpty(), hasAfter = !after.IsEmpty();
    if (hasBefore && hasAfter) Raise(errInvalidProcedureCall);

    auto node = std::make_shared<Node>();
    node->value = item;
    if (!key.IsEmpty()) {
        node->key = KeyOf(key);
        node->hasKey = true;
        if (keys_.count(node->key)) Raise(errDuplicateKey);
    }
    size_t pos = items_.size();
    if (hasBefore) pos = Locate(before);
    else if (hasAfter) pos = Locate(after) + 1;

    // Nothing changes until every check has passed.
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(pos), node);
    if (node->hasKey) keys_.emplace(node->key, node);
}

const Variant& Collection::Item(const Variant& indexOrKey) const { return items_[Locate(indexOrKey)]->value; }

void Collection::Remove(const Variant& indexOrKey) {
    const size_t pos = Locate(indexOrKey);
    // Holds the node past the erase, so its key can still be read for the map.
    std::shared_ptr<Node> node = items_[pos];
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(pos));
    if (node->hasKey) keys_.erase(node->key);
}

}  // namespace com
