#pragma once
// The task-scheduler interface every stream source runs on: delayed tasks with tokens, read
// handlers on sockets and an event loop that runs until a watch word is set.

#include <atomic>
#include <cstdint>

struct event;

namespace front {

using TaskFunc = void(void* clientData);
using BackgroundHandlerProc = void(void* clientData, int mask);
// Unique for the life of the process and never reused; 0 is "no task".
using TaskToken = uint64_t;
// libevent's callback shape, for raw handlers.
using RawEventCallback = void (*)(int socket, short what, void* arg);

constexpr int SOCKET_READABLE = 2;

class TaskScheduler {
 public:
  virtual ~TaskScheduler();

  // Runs `proc(clientData)` once after `microseconds` (negative counts as 0). Any thread.
  virtual TaskToken scheduleDelayedTask(int64_t microseconds, TaskFunc* proc, void* clientData) = 0;
  // Cancels a task that has not run yet; the token becomes 0. Null or spent tokens: nothing. Any thread.
  virtual void unscheduleDelayedTask(TaskToken& token) = 0;
  // Unschedules, then schedules into the same token.
  virtual void rescheduleDelayedTask(TaskToken& token, int64_t microseconds, TaskFunc* proc, void* clientData);

  // `handler(clientData, SOCKET_READABLE)` each time the socket is readable; a second call for the
  // same socket replaces handler and data. Negative sockets are ignored.
  virtual void turnOnBackgroundReadHandling(int socket, BackgroundHandlerProc* handler, void* clientData) = 0;
  virtual void turnOffBackgroundReadHandling(int socket) = 0;

  // Runs loop passes until `watch` is non-null and non-zero.
  virtual void doEventLoop(const std::atomic<int>* watch) = 0;

  // Makes the current loop pass return at once. Any thread.
  virtual void wakeUp() = 0;
  // 1 while the scheduler's own watch word is missing or 0, else 0.
  virtual int isRunning() const = 0;
  // A persistent event on `socket` with libevent `flags` whose argument is the event itself; the
  // caller frees it with event_free. Null for a negative socket. Loop thread only.
  virtual struct event* addRawHandler(int socket, short flags, RawEventCallback callback) = 0;
};

}  // namespace front
