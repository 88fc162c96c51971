#pragma once
// The pacing queue's lines, oldest first, in a ring of at most `capacity` slots. A busy room
// reads far more lines than leave the queue, so a full queue hands its oldest slot on as the
// newest (its storage kept) instead of moving every line in and out.
#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include "Network/Barrage/KXChatMessage.h"

class BarragePool {
public:
    explicit BarragePool(size_t capacity) : capacity_(capacity) {}

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    KXChatMessage& operator[](size_t i) { return slots_[(head_ + i) % slots_.size()]; }
    const KXChatMessage& operator[](size_t i) const { return slots_[(head_ + i) % slots_.size()]; }
    KXChatMessage& front() { return (*this)[0]; }
    KXChatMessage& back() { return (*this)[size_ - 1]; }

    // The slot for a new line at the back: when the queue is full, the oldest line's, whatever
    // it held (the caller sets every field it reads); else an empty one.
    KXChatMessage& pushSlot() {
        if (size_ == capacity_) {
            head_ = (head_ + 1) % slots_.size();
            return back();
        }
        if (size_ == slots_.size()) {
            // Growing: the ring is laid out from its head first (only while it fills).
            std::rotate(slots_.begin(), slots_.begin() + ptrdiff_t(head_), slots_.end());
            head_ = 0;
            slots_.emplace_back();
        }
        ++size_;
        return back();
    }
    // A full queue drops its oldest line for it.
    void push_back(KXChatMessage&& message) { pushSlot() = std::move(message); }
    void pop_front() {
        front() = KXChatMessage();  // what it held goes now, not when the slot is next used
        head_ = (head_ + 1) % slots_.size();
        --size_;
    }
    void clear() {
        slots_.clear();
        head_ = 0;
        size_ = 0;
    }

    class iterator {
    public:
        iterator(BarragePool& pool, size_t i) : pool_(&pool), i_(i) {}
        KXChatMessage& operator*() const { return (*pool_)[i_]; }
        KXChatMessage* operator->() const { return &(*pool_)[i_]; }
        iterator& operator++() {
            ++i_;
            return *this;
        }
        bool operator==(const iterator& other) const { return i_ == other.i_; }

    private:
        BarragePool* pool_;
        size_t i_;
    };
    iterator begin() { return iterator(*this, 0); }
    iterator end() { return iterator(*this, size_); }

private:
    const size_t capacity_;
    std::vector<KXChatMessage> slots_;
    size_t head_ = 0;  // the oldest line's slot
    size_t size_ = 0;
};
