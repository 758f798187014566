// The automation keyed collection: items at positions 1..Count in insertion
// order, optional string keys compared without regard to (ASCII) letter case.
// Errors: 457 duplicate key, 5 unknown key or bad argument, 9 position out of
// range, 13 a key that is not a text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/com/variant.h"

namespace com {

class Collection : public Object {
public:
    // `key`, `before` and `after` are left out when Empty. `before` and
    // `after` name a position (a number) or a key (a text); not both.
    void Add(const Variant& item, const Variant& key = {}, const Variant& before = {},
             const Variant& after = {});
    // A number is a position, a text a key.
    const Variant& Item(const Variant& indexOrKey) const;
    const Variant& operator()(const Variant& indexOrKey) const { return Item(indexOrKey); }
    void Remove(const Variant& indexOrKey);
    int32_t Count() const { return static_cast<int32_t>(items_.size()); }

    // Walks the items in position order. Items added while walking are seen;
    // removing while walking is not supported.
    class const_iterator {
    public:
        const_iterator(const Collection* c, size_t i) : c_(c), i_(i) {}
        const Variant& operator*() const { return c_->items_[i_]->value; }
        const Variant* operator->() const { return &c_->items_[i_]->value; }
        const_iterator& operator++() {
            ++i_;
            return *this;
        }
        bool operator==(const const_iterator& o) const { return AtEnd() == o.AtEnd() && (AtEnd() || i_ == o.i_); }

    private:
        bool AtEnd() const { return i_ >= c_->items_.size(); }
        const Collection* c_;
        size_t i_;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, SIZE_MAX}; }

private:
    struct Node {
        Variant value;
        std::string key;  // upper-cased; empty when the item has none
        bool hasKey = false;
    };
    // Position (0-based) named by a number or a key; raises 9 or 5.
    size_t Locate(const Variant& indexOrKey) const;
    static std::string KeyOf(const Variant& key);

    std::vector<std::shared_ptr<Node>> items_;
    std::unordered_map<std::string, std::shared_ptr<Node>> keys_;
};

// A collection of objects of one class, with the same rules.
template <class T>
class TypedCollection : public Object {
public:
    void Add(std::shared_ptr<T> item, const Variant& key = {}, const Variant& before = {},
             const Variant& after = {}) {
        c_.Add(Variant(std::shared_ptr<Object>(std::move(item))), key, before, after);
    }
    std::shared_ptr<T> Item(const Variant& indexOrKey) const {
        return std::dynamic_pointer_cast<T>(c_.Item(indexOrKey).AsObject());
    }
    std::shared_ptr<T> operator()(const Variant& indexOrKey) const { return Item(indexOrKey); }
    void Remove(const Variant& indexOrKey) { c_.Remove(indexOrKey); }
    int32_t Count() const { return c_.Count(); }

    class const_iterator {
    public:
        explicit const_iterator(Collection::const_iterator it) : it_(it) {}
        std::shared_ptr<T> operator*() const { return std::dynamic_pointer_cast<T>(it_->AsObject()); }
        const_iterator& operator++() {
            ++it_;
            return *this;
        }
        bool operator==(const const_iterator& o) const { return it_ == o.it_; }

    private:
        Collection::const_iterator it_;
    };
    const_iterator begin() const { return const_iterator(c_.begin()); }
    const_iterator end() const { return const_iterator(c_.end()); }

private:
    Collection c_;
};

}  // namespace com
