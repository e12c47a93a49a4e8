// Values attached from outside to objects owned by shared pointers (views, screens): a value lives while its
// object does; the entries of objects that have gone are dropped, and an address reused by a new object does
// not inherit the old value. Main thread.
#pragma once

#include <map>
#include <memory>

namespace Townpass {

template <class Base, class T>
class AttachedValues {
public:
    // The object's value, or null.
    T* find(const Base& object) {
        auto it = map_.find(&object);
        if (it == map_.end()) return nullptr;
        if (it->second.owner.lock().get() != &object) {
            map_.erase(it);
            return nullptr;
        }
        return &it->second.value;
    }
    // The object's value, made empty when there is none. The object must be owned by a shared pointer.
    T& at(const Base& object) {
        if (T* value = find(object)) return *value;
        for (auto it = map_.begin(); it != map_.end();) it = it->second.owner.expired() ? map_.erase(it) : std::next(it);
        return (map_[&object] = Entry{object.weak_from_this(), T{}}).value;
    }
    void erase(const Base& object) { map_.erase(&object); }

private:
    struct Entry {
        std::weak_ptr<const Base> owner;
        T value{};
    };
    std::map<const Base*, Entry> map_;
};

}  // namespace Townpass
