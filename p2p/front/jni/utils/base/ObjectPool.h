#pragma once
// A pool of records of one type: take hands out the most recently returned element (warm in
// cache), growing one at a time up to a maximum. Every operation takes the pool's own lock, so
// take and give back may come from any thread. Owners give every element back before the pool
// goes away; the pool deletes only what it holds.
//
// The initial elements count as made from the start, but each is allocated and cleared when it is
// first taken: a source's pools (megabytes of packet records) then cost nothing on the way to its
// first piece, and the steady state still allocates nothing.

#include <algorithm>
#include <cstddef>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace front {

template <class T>
class ObjectPool {
 public:
  // Makes `initial` elements (each built at its first take); when growable the maximum becomes
  // at least `initial`.
  ObjectPool(size_t initial, bool growable, size_t maximum)
      : growable_(growable), maximum_(growable ? std::max(initial, maximum) : initial), unbuilt_(initial) {
    all_.reserve(initial);
    free_.reserve(initial);
  }
  ~ObjectPool() {
    std::lock_guard<std::mutex> g(lock_);
    // Elements still out were not given back; leaving them is safer than freeing them under
    // their holder.
    std::sort(free_.begin(), free_.end());
    for (auto& owned : all_) {
      if (!std::binary_search(free_.begin(), free_.end(), owned.get())) (void)owned.release();
    }
    all_.clear();
    free_.clear();
  }
  ObjectPool(const ObjectPool&) = delete;
  ObjectPool& operator=(const ObjectPool&) = delete;

  // The most recently returned element; a new one while growable below the maximum; else null.
  T* take() {
    std::lock_guard<std::mutex> g(lock_);
    if (!free_.empty()) {
      T* e = free_.back();
      free_.pop_back();
      return e;
    }
    const bool initial = unbuilt_ > 0;
    if (!initial && (!growable_ || all_.size() >= maximum_)) return nullptr;
    T* e = new (std::nothrow) T();
    if (!e) return nullptr;
    if (initial) --unbuilt_;
    all_.emplace_back(e);
    return e;
  }

  // Null is ignored.
  void giveBack(T* e) {
    if (!e) return;
    std::lock_guard<std::mutex> g(lock_);
    free_.push_back(e);
  }

  size_t made() const {
    std::lock_guard<std::mutex> g(lock_);
    return all_.size() + unbuilt_;
  }
  size_t freeCount() const {
    std::lock_guard<std::mutex> g(lock_);
    return free_.size() + unbuilt_;
  }
  size_t maximum() const { return maximum_; }

 private:
  mutable std::mutex lock_;
  std::vector<std::unique_ptr<T>> all_;
  std::vector<T*> free_;
  const bool growable_;
  const size_t maximum_;
  size_t unbuilt_;  // initial elements not yet taken for the first time
};

}  // namespace front
