#pragma once
// A serial background queue: one thread running its blocks in order. Destruction runs what is
// still queued, then joins the thread.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace base {

class SerialQueue {
public:
    explicit SerialQueue(std::string label = "serial");
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const { return label_; }
    void async(std::function<void()> fn);
    // Runs fn on the queue and waits for it; runs inline when called from the queue itself.
    void sync(const std::function<void()>& fn);
    // Counted: blocks stay queued until every suspend() has its resume().
    void suspend();
    void resume();
    bool isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

private:
    void loop();

    std::string label_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    int suspended_ = 0;
    bool quitting_ = false;
    std::thread thread_;
};

}  // namespace base
