#pragma once
// The pacing queue's lines, oldest first, in a ring of at most `capacity` slots and at most
// `budgetBytes` of storage. A busy room reads far more lines than leave the queue, so a full
// queue hands its oldest slot on as the newest (its storage kept) instead of moving every line
// in and out. The byte budget is what bounds a hostile server: a line may be up to a body's
// size, so a thousand of them could otherwise hold gigabytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include <json/value.h>

#include "Network/Barrage/KXChatMessage.h"

class BarragePool {
public:
    // A reused slot that held more than this lets its storage go rather than pin it for the
    // ordinary lines that follow.
    static constexpr size_t kKeptSlotBytes = 64 * 1024;

    explicit BarragePool(size_t capacity, size_t budgetBytes = SIZE_MAX)
        : capacity_(capacity), budget_(budgetBytes) {}

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // Storage the queued lines hold, as bytesOf counts it; never above budgetBytes() once a
    // push has settled.
    size_t bytes() const { return bytes_; }
    size_t budgetBytes() const { return budget_; }
    KXChatMessage& operator[](size_t i) { return slot(i).line; }
    const KXChatMessage& operator[](size_t i) const { return slots_[(head_ + i) % slots_.size()].line; }
    KXChatMessage& front() { return (*this)[0]; }
    KXChatMessage& back() { return (*this)[size_ - 1]; }

    // Whether a line of about `bytes` can be queued at all; if so, the oldest lines are dropped
    // until it fits beside the rest. One larger than the whole budget leaves the queue as it is.
    bool makeRoom(size_t bytes) {
        if (bytes > budget_) return false;
        while (size_ > 0 && bytes_ + bytes > budget_) pop_front();
        return true;
    }
    // The slot for a new line at the back: when the queue is full, the oldest line's, whatever
    // it held (the caller sets every field it reads; a slot that held a large line comes back
    // empty); else an empty one. settleBack() counts it once it is filled.
    KXChatMessage& pushSlot() {
        if (size_ == capacity_) {
            head_ = (head_ + 1) % slots_.size();
            Slot& reused = slot(size_ - 1);
            bytes_ -= reused.bytes;
            if (reused.bytes > kKeptSlotBytes) release(reused.line);
            reused.bytes = 0;
            return reused.line;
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
    // Counts the newest line's storage and drops older lines until the queue is within its
    // budget; the newest itself goes when it alone is over it (false).
    bool settleBack() {
        Slot& s = slot(size_ - 1);
        bytes_ -= s.bytes;
        s.bytes = bytesOf(s.line);
        bytes_ += s.bytes;
        if (s.bytes > budget_) {
            popBack();
            return false;
        }
        while (bytes_ > budget_) pop_front();
        return true;
    }
    // A full queue drops its oldest line for it; false when the line alone is over the budget
    // (then it is not queued and nothing else is dropped for it).
    bool push_back(KXChatMessage&& message) {
        if (!makeRoom(bytesOf(message))) return false;
        pushSlot() = std::move(message);
        return settleBack();
    }
    void pop_front() {
        Slot& s = slot(0);
        release(s.line);  // what it held goes now, not when the slot is next used
        bytes_ -= s.bytes;
        s.bytes = 0;
        head_ = (head_ + 1) % slots_.size();
        --size_;
    }
    void clear() {
        slots_.clear();
        head_ = 0;
        size_ = 0;
        bytes_ = 0;
    }

    // The heap a line holds with its slot: its strings' capacities and an estimate of its tree
    // (a value, a map node and a key per member, and each string's bytes).
    static size_t bytesOf(const KXChatMessage& line) {
        // A short string's capacity is inside the line itself: counted twice, which is fine for a bound.
        return sizeof(Slot) + line.text.capacity() + line.source.capacity() +
               (line.dict.isNull() ? 0 : treeBytes(line.dict));
    }
    static size_t treeBytes(const Json::Value& v) {
        size_t total = 0;
        switch (v.type()) {
        case Json::stringValue: {
            const char* begin = nullptr;
            const char* end = nullptr;
            if (v.getString(&begin, &end)) total += size_t(end - begin) + sizeof(unsigned) + 1;
            break;
        }
        case Json::arrayValue:
        case Json::objectValue:
            for (auto it = v.begin(); it != v.end(); ++it) {
                const char* keyEnd = nullptr;
                const char* key = it.memberName(&keyEnd);
                total += kMemberBytes + (key ? size_t(keyEnd - key) + 1 : 0) + treeBytes(*it);
            }
            break;
        default:
            break;
        }
        return total;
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
    struct Slot {
        KXChatMessage line;
        size_t bytes = 0;  // bytesOf(line) when it was settled; 0 while it is being filled
    };
    // A map node with its key and value, as the tree's maps allocate them.
    static constexpr size_t kMemberBytes = 96;

    // Empties a line and frees its storage: a string assigned an empty one keeps its buffer,
    // one moved from gives it up.
    static void release(KXChatMessage& line) {
        KXChatMessage gone(std::move(line));
        line = KXChatMessage();
    }
    Slot& slot(size_t i) { return slots_[(head_ + i) % slots_.size()]; }
    void popBack() {
        Slot& s = slot(size_ - 1);
        release(s.line);
        bytes_ -= s.bytes;
        s.bytes = 0;
        --size_;
    }

    const size_t capacity_;
    const size_t budget_;
    std::vector<Slot> slots_;
    size_t head_ = 0;  // the oldest line's slot
    size_t size_ = 0;
    size_t bytes_ = 0;
};
