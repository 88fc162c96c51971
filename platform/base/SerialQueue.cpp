/*
 * Runs blocks one at a time, in arrival order, on a thread the queue owns. async() appends under
 * mutex_ and signals wake_; loop() takes the front block and runs it with the mutex released, so a
 * block may itself call async(), suspend() or resume(). sync() goes through async() and holds its
 * caller until the block has run.
 */
#include "platform/base/SerialQueue.h"

#include <pthread.h>

#include <exception>
#include <future>

#include "platform/base/Log.h"

namespace base {

SerialQueue::SerialQueue(std::string label) : label_(std::move(label)) {
    thread_ = std::thread([this] { loop(); });
    std::string name = label_.substr(0, 15);  // the kernel's limit
    pthread_setname_np(thread_.native_handle(), name.c_str());
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quitting_ = true;
        suspended_ = 0;  // queued work still runs before the join
    }
    wake_.notify_all();
    if (thread_.joinable()) {
        if (isCurrent()) thread_.detach();  // destroyed from its own block: cannot join itself
        else thread_.join();
    }
}

void SerialQueue::async(std::function<void()> fn) {
    if (!fn) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(std::move(fn));
    }
    wake_.notify_one();
}

void SerialQueue::sync(const std::function<void()>& fn) {
    if (!fn) return;
    // Queuing from the queue's own thread would deadlock, as the one thread able to run fn would
    // be waiting for it. Inline, fn runs ahead of blocks already queued.
    if (isCurrent()) {
        fn();
        return;
    }
    std::promise<void> done;
    auto finished = done.get_future();
    async([&] {
        // A throw that skipped set_value() would leave the caller waiting forever, so it is
        // dropped here; in the inline case above it reaches the caller.
        try {
            fn();
        } catch (...) {
        }
        done.set_value();
    });
    finished.wait();
}

void SerialQueue::suspend() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++suspended_;
}

void SerialQueue::resume() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A surplus resume() leaves the count at 0, so it cannot cancel a later suspend().
        if (suspended_ > 0) --suspended_;
    }
    wake_.notify_all();
}

void SerialQueue::loop() {
    for (;;) {
        std::function<void()> fn;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // While quitting with blocks left, the first half still holds because the destructor
            // zeroed suspended_; the second half ends the wait once they have run.
            wake_.wait(lock, [&] { return (!queue_.empty() && suspended_ == 0) || (quitting_ && queue_.empty()); });
            if (queue_.empty()) return;  // quitting with nothing left
            fn = std::move(queue_.front());
            queue_.pop_front();
        }
        try {
            fn();
        } catch (const std::exception& e) {
            log(LogLevel::Error, "queue " + label_ + ": block threw: " + e.what());
        } catch (...) {
            log(LogLevel::Error, "queue " + label_ + ": block threw");
        }
    }
}

}  // namespace base
