/*
 * Maps integer keys to raw pointers and frees none of them: add() hands back the pointer it
 * displaces, while remove() just drops its entry.
 */
#include "p2p/front/jni/utils/base/HashTable.h"

namespace front {

void* HashTable::add(Key key, void* value) {
  // try_emplace leaves an existing entry alone, so the old pointer can still be read.
  auto [it, inserted] = m_map.try_emplace(key, value);
  if (inserted) return nullptr;
  void* old = it->second;
  it->second = value;
  return old;
}

bool HashTable::remove(Key key) { return m_map.erase(key) > 0; }

void* HashTable::lookup(Key key) const {
  auto it = m_map.find(key);
  return it == m_map.end() ? nullptr : it->second;
}

bool HashTable::removeNext(Key* key, void** value) {
  auto it = m_map.begin();
  if (it == m_map.end()) return false;
  if (key) *key = it->first;
  if (value) *value = it->second;
  m_map.erase(it);
  return true;
}

}  // namespace front
