#pragma once
// Reference-counted base of the engine's shared objects (tasks, pieces, channels, peers,
// connections) and its smart pointer.
#include <atomic>
#include <cstdint>

class RefCountedObject {
public:
    RefCountedObject() : m_refCount(1) {}
    virtual ~RefCountedObject() = default;
    RefCountedObject(const RefCountedObject&) = delete;
    RefCountedObject& operator=(const RefCountedObject&) = delete;

    void AddRef() { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    // The release whose own decrement reaches 0 deletes the object. Returns the new count.
    int64_t Release() {
        int64_t left = m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) delete this;
        return left;
    }
    int64_t RefCount() const { return m_refCount.load(std::memory_order_relaxed); }

private:
    std::atomic<int64_t> m_refCount;
};

// Copying adds a reference. Assigning a raw pointer hands the caller's reference over (no AddRef)
// and releases the object held before; assigning the held pointer again changes nothing.
template <class T>
class AutoPtr {
public:
    AutoPtr() : m_ptr(nullptr) {}
    AutoPtr(T* ptr) : m_ptr(ptr) {}  // takes the caller's reference
    AutoPtr(const AutoPtr& other) : m_ptr(other.m_ptr) {
        if (m_ptr) m_ptr->AddRef();
    }
    AutoPtr(AutoPtr&& other) noexcept : m_ptr(other.m_ptr) { other.m_ptr = nullptr; }
    ~AutoPtr() {
        if (m_ptr) m_ptr->Release();
    }

    AutoPtr& operator=(T* ptr) {
        if (ptr != m_ptr) {
            T* old = m_ptr;
            m_ptr = ptr;
            if (old) old->Release();
        }
        return *this;
    }
    AutoPtr& operator=(const AutoPtr& other) {
        if (other.m_ptr != m_ptr) {
            if (other.m_ptr) other.m_ptr->AddRef();
            T* old = m_ptr;
            m_ptr = other.m_ptr;
            if (old) old->Release();
        }
        return *this;
    }
    AutoPtr& operator=(AutoPtr&& other) noexcept {
        if (this != &other) {
            T* old = m_ptr;
            m_ptr = other.m_ptr;
            other.m_ptr = nullptr;
            if (old) old->Release();
        }
        return *this;
    }

    T* Get() const { return m_ptr; }
    T* operator->() const { return m_ptr; }
    T& operator*() const { return *m_ptr; }
    explicit operator bool() const { return m_ptr != nullptr; }
    // Gives up the held reference to the caller.
    T* Detach() {
        T* p = m_ptr;
        m_ptr = nullptr;
        return p;
    }

private:
    T* m_ptr;
};

// Atomic 64-bit counter steps; both return 0, not the new value.
int TammInterlockedIncrement(int64_t* counter);
int TammInterlockedDecrement(int64_t* counter);
