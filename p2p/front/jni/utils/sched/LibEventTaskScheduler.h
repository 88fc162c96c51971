#pragma once
// The event loop of one stream source, over libevent: delayed tasks, read handlers and raw events
// on the source's own event_base, a 1-s tick so the loop notices its watch word, and a wake-up.
// Tasks may be scheduled and cancelled from any thread: such calls go through a locked inbox
// that the loop drains, and a cancelled task never runs once unscheduleDelayedTask returns.

#include <event2/event.h>

#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "p2p/front/jni/utils/base/HashTable.h"
#include "p2p/front/jni/utils/sched/TaskScheduler.h"

namespace front {

class LibEventTaskScheduler : public TaskScheduler {
 public:
  // `watch` is the scheduler's own stop word (may be null). With `exitOnSignals`, SIGINT and SIGTERM
  // end the loop after 5 s; off by default, since it takes the signals from the whole process.
  explicit LibEventTaskScheduler(const std::atomic<int>* watch = nullptr, bool exitOnSignals = false);
  // On the loop thread, or once no loop runs: frees every record, event and the base.
  ~LibEventTaskScheduler() override;
  LibEventTaskScheduler(const LibEventTaskScheduler&) = delete;
  LibEventTaskScheduler& operator=(const LibEventTaskScheduler&) = delete;

  TaskToken scheduleDelayedTask(int64_t microseconds, TaskFunc* proc, void* clientData) override;
  void unscheduleDelayedTask(TaskToken& token) override;
  void turnOnBackgroundReadHandling(int socket, BackgroundHandlerProc* handler, void* clientData) override;
  void turnOffBackgroundReadHandling(int socket) override;
  void doEventLoop(const std::atomic<int>* watch) override;
  void wakeUp() override;
  int isRunning() const override;
  struct event* addRawHandler(int socket, short flags, RawEventCallback callback) override;

  // The source's base: pass it to every event of this loop.
  event_base* base() const { return m_base; }
  bool isLoopThread() const;
  // Runs `fn` on the loop thread at its next pass. Any thread.
  void post(std::function<void()> fn);
  size_t pendingTaskCount() const;

 private:
  struct DelayedTask;
  struct SocketRecord;
  static void onTaskTimer(evutil_socket_t, short, void* arg);
  static void onSocketReadable(evutil_socket_t, short, void* arg);
  static void onWake(evutil_socket_t, short, void* arg);
  static void onTick(evutil_socket_t, short, void* arg);
  static void onSignal(evutil_socket_t, short, void* arg);
  static void onSignalGrace(evutil_socket_t, short, void* arg);

  void armTask(DelayedTask* task);
  void cancelTask(DelayedTask* task);
  void armSocket(SocketRecord* record);
  void disarmSocket(SocketRecord* record);
  void drainInbox();

  const std::atomic<int>* m_watch;
  event_base* m_base = nullptr;
  struct event* m_tick = nullptr;
  struct event* m_wake = nullptr;
  struct event* m_sigint = nullptr;
  struct event* m_sigterm = nullptr;
  int m_wakeFd = -1;
  std::atomic<bool> m_signalled{false};
  std::atomic<std::thread::id> m_loopThread;

  mutable std::mutex m_lock;  // guards everything below
  TaskToken m_nextToken = 0;
  HashTable m_tasks;    // token -> DelayedTask*
  HashTable m_sockets;  // socket -> SocketRecord*
  std::vector<DelayedTask*> m_freeTasks;
  std::vector<SocketRecord*> m_freeSockets;
  std::vector<SocketRecord*> m_retiredSockets;  // events deleted, freed at the next drain
  std::vector<std::function<void()>> m_inbox;
};

}  // namespace front
