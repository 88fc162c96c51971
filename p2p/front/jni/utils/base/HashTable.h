#pragma once
// A table keyed by one-word integers (socket numbers, task tokens) holding raw pointers it does not
// own. Not locked: its owner serialises access.

#include <cstddef>
#include <cstdint>
#include <unordered_map>

namespace front {

class HashTable {
 public:
  using Key = uintptr_t;

  // Files `value` under `key`; returns the value it replaced, or null.
  void* add(Key key, void* value);
  // True when the key was present.
  bool remove(Key key);
  void* lookup(Key key) const;
  size_t count() const { return m_map.size(); }

  // Takes out any one entry (for draining in destructors); false when empty.
  bool removeNext(Key* key, void** value);

  template <class F>
  void forEach(F&& fn) const {
    for (const auto& [k, v] : m_map) fn(k, v);
  }

 private:
  std::unordered_map<Key, void*> m_map;
};

}  // namespace front
