#include "p2p/front/jni/utils/sched/LibEventTaskScheduler.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <csignal>

namespace front {

struct LibEventTaskScheduler::DelayedTask {
  LibEventTaskScheduler* owner = nullptr;
  TaskToken token = 0;
  TaskFunc* proc = nullptr;
  void* clientData = nullptr;
  int64_t microseconds = 0;
  struct event* ev = nullptr;  // made on the loop thread at the first arm, kept for reuse
};

struct LibEventTaskScheduler::SocketRecord {
  LibEventTaskScheduler* owner = nullptr;
  int socket = -1;
  BackgroundHandlerProc* handler = nullptr;
  void* clientData = nullptr;
  struct event* ev = nullptr;
};

namespace {
void ignoreSigpipeOnce() {
  static std::once_flag once;
  std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}
}  // namespace

LibEventTaskScheduler::LibEventTaskScheduler(const std::atomic<int>* watch, bool exitOnSignals) : m_watch(watch) {
  m_loopThread.store(std::this_thread::get_id());
  ignoreSigpipeOnce();
  m_base = event_base_new();
  m_wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (m_wakeFd >= 0) {
    m_wake = event_new(m_base, m_wakeFd, EV_READ | EV_PERSIST, onWake, this);
    event_add(m_wake, nullptr);
  }
  if (exitOnSignals) {
    m_sigint = evsignal_new(m_base, SIGINT, onSignal, this);
    m_sigterm = evsignal_new(m_base, SIGTERM, onSignal, this);
    event_add(m_sigint, nullptr);
    event_add(m_sigterm, nullptr);
  }
  m_tick = event_new(m_base, -1, EV_PERSIST, onTick, this);
  timeval second{1, 0};
  event_add(m_tick, &second);
}

LibEventTaskScheduler::~LibEventTaskScheduler() {
  drainInbox();
  HashTable::Key key;
  void* value;
  std::vector<DelayedTask*> tasks;
  std::vector<SocketRecord*> sockets;
  {
    std::lock_guard<std::mutex> g(m_lock);
    while (m_tasks.removeNext(&key, &value)) tasks.push_back(static_cast<DelayedTask*>(value));
    while (m_sockets.removeNext(&key, &value)) sockets.push_back(static_cast<SocketRecord*>(value));
    tasks.insert(tasks.end(), m_freeTasks.begin(), m_freeTasks.end());
    sockets.insert(sockets.end(), m_freeSockets.begin(), m_freeSockets.end());
    sockets.insert(sockets.end(), m_retiredSockets.begin(), m_retiredSockets.end());
    m_freeTasks.clear();
    m_freeSockets.clear();
    m_retiredSockets.clear();
  }
  for (DelayedTask* t : tasks) {
    if (t->ev) event_free(t->ev);
    delete t;
  }
  for (SocketRecord* s : sockets) {
    if (s->ev) event_free(s->ev);
    delete s;
  }
  for (struct event* ev : {m_tick, m_wake, m_sigint, m_sigterm})
    if (ev) event_free(ev);
  if (m_wakeFd >= 0) close(m_wakeFd);
  if (m_base) event_base_free(m_base);
}

bool LibEventTaskScheduler::isLoopThread() const { return std::this_thread::get_id() == m_loopThread.load(); }

TaskToken LibEventTaskScheduler::scheduleDelayedTask(int64_t microseconds, TaskFunc* proc, void* clientData) {
  if (microseconds < 0) microseconds = 0;
  bool onLoop = isLoopThread();
  DelayedTask* task;
  TaskToken token;
  {
    std::lock_guard<std::mutex> g(m_lock);
    if (!m_freeTasks.empty()) {
      task = m_freeTasks.back();
      m_freeTasks.pop_back();
    } else {
      task = new DelayedTask;
      task->owner = this;
    }
    token = task->token = ++m_nextToken;
    task->proc = proc;
    task->clientData = clientData;
    task->microseconds = microseconds;
    m_tasks.add(token, task);
    if (!onLoop) m_inbox.push_back([this, task] { armTask(task); });
  }
  if (onLoop)
    armTask(task);
  else
    wakeUp();
  return token;
}

void LibEventTaskScheduler::armTask(DelayedTask* task) {
  std::lock_guard<std::mutex> g(m_lock);
  if (m_tasks.lookup(task->token) != task) return;  // cancelled before it was armed
  if (!task->ev) task->ev = evtimer_new(m_base, onTaskTimer, task);
  timeval tv{time_t(task->microseconds / 1000000), suseconds_t(task->microseconds % 1000000)};
  evtimer_add(task->ev, &tv);
}

void LibEventTaskScheduler::unscheduleDelayedTask(TaskToken& token) {
  if (token == 0) return;
  bool onLoop = isLoopThread();
  DelayedTask* task;
  {
    std::lock_guard<std::mutex> g(m_lock);
    task = static_cast<DelayedTask*>(m_tasks.lookup(token));
    if (task) {
      // Out of the table now, so a timer that fires before the loop drains finds nothing to run.
      m_tasks.remove(token);
      if (!onLoop) m_inbox.push_back([this, task] { cancelTask(task); });
    }
  }
  token = 0;
  if (!task) return;
  if (onLoop)
    cancelTask(task);
  else
    wakeUp();
}

void LibEventTaskScheduler::cancelTask(DelayedTask* task) {
  if (task->ev) evtimer_del(task->ev);
  std::lock_guard<std::mutex> g(m_lock);
  m_freeTasks.push_back(task);
}

void LibEventTaskScheduler::onTaskTimer(evutil_socket_t, short, void* arg) {
  auto* task = static_cast<DelayedTask*>(arg);
  LibEventTaskScheduler* self = task->owner;
  TaskFunc* proc;
  void* data;
  {
    std::lock_guard<std::mutex> g(self->m_lock);
    if (self->m_tasks.lookup(task->token) != task) return;
    self->m_tasks.remove(task->token);
    proc = task->proc;
    data = task->clientData;
  }
  if (proc) proc(data);
  std::lock_guard<std::mutex> g(self->m_lock);
  self->m_freeTasks.push_back(task);
}

void LibEventTaskScheduler::turnOnBackgroundReadHandling(int socket, BackgroundHandlerProc* handler, void* clientData) {
  if (socket < 0) return;
  bool onLoop = isLoopThread();
  SocketRecord* record;
  {
    std::lock_guard<std::mutex> g(m_lock);
    record = static_cast<SocketRecord*>(m_sockets.lookup(HashTable::Key(socket)));
    if (record) {
      record->handler = handler;
      record->clientData = clientData;
      return;
    }
    if (!m_freeSockets.empty()) {
      record = m_freeSockets.back();
      m_freeSockets.pop_back();
    } else {
      record = new SocketRecord;
      record->owner = this;
    }
    record->socket = socket;
    record->handler = handler;
    record->clientData = clientData;
    m_sockets.add(HashTable::Key(socket), record);
    if (!onLoop) m_inbox.push_back([this, record] { armSocket(record); });
  }
  if (onLoop)
    armSocket(record);
  else
    wakeUp();
}

void LibEventTaskScheduler::armSocket(SocketRecord* record) {
  std::lock_guard<std::mutex> g(m_lock);
  if (m_sockets.lookup(HashTable::Key(record->socket)) != record) return;
  record->ev = event_new(m_base, record->socket, EV_READ | EV_PERSIST, onSocketReadable, record);
  event_add(record->ev, nullptr);
}

void LibEventTaskScheduler::turnOffBackgroundReadHandling(int socket) {
  if (socket < 0) return;
  bool onLoop = isLoopThread();
  SocketRecord* record;
  {
    std::lock_guard<std::mutex> g(m_lock);
    record = static_cast<SocketRecord*>(m_sockets.lookup(HashTable::Key(socket)));
    if (!record) return;
    m_sockets.remove(HashTable::Key(socket));
    if (!onLoop) m_inbox.push_back([this, record] { disarmSocket(record); });
  }
  if (onLoop)
    disarmSocket(record);
  else
    wakeUp();
}

void LibEventTaskScheduler::disarmSocket(SocketRecord* record) {
  // The handler may be turning itself off from inside its own callback: delete the event now,
  // free it at the next drain.
  if (record->ev) event_del(record->ev);
  std::lock_guard<std::mutex> g(m_lock);
  m_retiredSockets.push_back(record);
}

void LibEventTaskScheduler::onSocketReadable(evutil_socket_t, short, void* arg) {
  auto* record = static_cast<SocketRecord*>(arg);
  LibEventTaskScheduler* self = record->owner;
  BackgroundHandlerProc* handler;
  void* data;
  {
    std::lock_guard<std::mutex> g(self->m_lock);
    if (self->m_sockets.lookup(HashTable::Key(record->socket)) != record) return;
    handler = record->handler;
    data = record->clientData;
  }
  if (handler) handler(data, SOCKET_READABLE);
}

void LibEventTaskScheduler::drainInbox() {
  std::vector<std::function<void()>> ops;
  std::vector<SocketRecord*> retired;
  {
    std::lock_guard<std::mutex> g(m_lock);
    ops.swap(m_inbox);
    retired.swap(m_retiredSockets);
  }
  for (SocketRecord* r : retired) {
    if (r->ev) event_free(r->ev);
    r->ev = nullptr;
  }
  if (!retired.empty()) {
    std::lock_guard<std::mutex> g(m_lock);
    m_freeSockets.insert(m_freeSockets.end(), retired.begin(), retired.end());
  }
  for (auto& op : ops) op();
}

void LibEventTaskScheduler::doEventLoop(const std::atomic<int>* watch) {
  m_loopThread.store(std::this_thread::get_id());
  while (!(watch && watch->load()) && !m_signalled.load()) {
    drainInbox();
    event_base_loop(m_base, EVLOOP_ONCE);
  }
  drainInbox();
}

void LibEventTaskScheduler::wakeUp() {
  if (m_wakeFd < 0) return;
  uint64_t one = 1;
  ssize_t n = write(m_wakeFd, &one, sizeof one);
  (void)n;
}

void LibEventTaskScheduler::onWake(evutil_socket_t fd, short, void* arg) {
  uint64_t count;
  ssize_t n = read(fd, &count, sizeof count);
  (void)n;
  static_cast<LibEventTaskScheduler*>(arg)->drainInbox();
}

void LibEventTaskScheduler::onTick(evutil_socket_t, short, void*) {}

void LibEventTaskScheduler::onSignal(evutil_socket_t, short, void* arg) {
  auto* self = static_cast<LibEventTaskScheduler*>(arg);
  timeval grace{5, 0};
  event_base_once(self->m_base, -1, EV_TIMEOUT, onSignalGrace, self, &grace);
}

void LibEventTaskScheduler::onSignalGrace(evutil_socket_t, short, void* arg) {
  static_cast<LibEventTaskScheduler*>(arg)->m_signalled.store(true);
}

int LibEventTaskScheduler::isRunning() const { return (!m_watch || !m_watch->load()) ? 1 : 0; }

struct event* LibEventTaskScheduler::addRawHandler(int socket, short flags, RawEventCallback callback) {
  if (socket < 0) return nullptr;
  struct event* ev = event_new(m_base, socket, short(flags | EV_PERSIST), callback, event_self_cbarg());
  event_add(ev, nullptr);
  return ev;
}

void LibEventTaskScheduler::post(std::function<void()> fn) {
  {
    std::lock_guard<std::mutex> g(m_lock);
    m_inbox.push_back(std::move(fn));
  }
  wakeUp();
}

size_t LibEventTaskScheduler::pendingTaskCount() const {
  std::lock_guard<std::mutex> g(m_lock);
  return m_tasks.count();
}

}  // namespace front
