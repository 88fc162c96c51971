#include "p2p/front/jni/utils/sched/TransferEngine.h"

#include <cstdlib>
#include <cstring>

#include "p2p/front/jni/utils/http/CurlGlobal.h"

namespace front {

TransferRecord::~TransferRecord() {
  if (m_engine) m_engine->withdraw(*this);
  if (m_inCallbackOf) {
    // The engine frees the body once the callback returns.
    m_inCallbackOf->m_recordGone = true;
    body = nullptr;
  }
  if (easy) curl_easy_cleanup(easy);
  if (body) evbuffer_free(body);
}

TransferEngine::TransferEngine(LibEventTaskScheduler& scheduler, const std::vector<std::string>& headerLines,
                               bool reuseHandles)
    : m_scheduler(scheduler), m_reuse(reuseHandles) {
  ensureCurlGlobalInit();
  m_multi = curl_multi_init();
  for (const std::string& line : headerLines) {
    m_headerLines.push_back(line.substr(0, kMaxHeaderLine));
    m_headers = curl_slist_append(m_headers, m_headerLines.back().c_str());
  }
  m_timer = evtimer_new(scheduler.base(), onTimerEvent, this);
  curl_multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, onCurlSocket);
  curl_multi_setopt(m_multi, CURLMOPT_SOCKETDATA, this);
  curl_multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, onCurlTimer);
  curl_multi_setopt(m_multi, CURLMOPT_TIMERDATA, this);
}

TransferEngine::~TransferEngine() {
  std::list<Pending> pending;
  {
    std::lock_guard<std::mutex> g(m_lock);
    pending.swap(m_pending);
  }
  for (Pending& p : pending) {
    curl_multi_remove_handle(m_multi, p.easy);
    p.record->m_engine = nullptr;
    if (p.record->body) {
      evbuffer_free(p.record->body);
      p.record->body = nullptr;
    }
  }
  curl_multi_cleanup(m_multi);
  for (auto& [fd, watch] : m_sockets) event_free(watch.ev);
  for (struct event* ev : m_retired) event_free(ev);
  if (m_timer) event_free(m_timer);
  curl_slist_free_all(m_headers);
}

int TransferEngine::startTransfer(const std::string& url, TransferRecord& record, TransferCallback success,
                                  TransferCallback failure) {
  return start(url, record, nullptr, std::move(success), std::move(failure), true);
}

int TransferEngine::startTransfer(const std::string& url, TransferRecord& record, TransferWriteFn write,
                                  TransferCallback success, TransferCallback failure) {
  return start(url, record, write, std::move(success), std::move(failure), false);
}

int TransferEngine::start(const std::string& url, TransferRecord& record, TransferWriteFn write,
                          TransferCallback success, TransferCallback failure, bool freshBody) {
  enter();
  if (record.m_engine) record.m_engine->withdraw(record);
  if (m_reuse && record.easy) {
    curl_easy_reset(record.easy);
  } else {
    if (record.easy) curl_easy_cleanup(record.easy);
    record.easy = curl_easy_init();
  }
  if (freshBody) {
    // Inside its own callback the old body still belongs to the engine, which frees it afterwards.
    if (record.body && !record.m_inCallbackOf) evbuffer_free(record.body);
    record.body = evbuffer_new();
  }
  if (!record.easy || (freshBody && !record.body)) {
    leave();
    return -1;
  }
  record.url = url;
  record.responseCode.clear();
  record.contentLength = -1;
  record.errorBuffer[0] = '\0';
  record.success = std::move(success);
  record.failure = std::move(failure);
  record.m_writeFn = write;
  record.m_swallowBody = false;
  record.m_received = 0;

  CURL* e = record.easy;
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onWrite);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &record);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &record);
  curl_easy_setopt(e, CURLOPT_VERBOSE, 0L);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, record.errorBuffer);
  curl_easy_setopt(e, CURLOPT_PRIVATE, &record);
  curl_easy_setopt(e, CURLOPT_NOPROGRESS, 1L);
  curl_easy_setopt(e, CURLOPT_TIMEOUT, kTimeoutSeconds);
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  if (m_headers) curl_easy_setopt(e, CURLOPT_HTTPHEADER, m_headers);
  if (record.sendRange) curl_easy_setopt(e, CURLOPT_RANGE, record.range.c_str());

  {
    std::lock_guard<std::mutex> g(m_lock);
    m_lastUrl = url;
    m_lastRange = record.range;
    m_pending.push_back({e, url, record.range, &record});
  }
  record.m_engine = this;
  curl_multi_add_handle(m_multi, e);
  curl_multi_socket_action(m_multi, CURL_SOCKET_TIMEOUT, 0, &m_running);
  checkFinished();
  leave();
  return 0;
}

void TransferEngine::withdraw(TransferRecord& record) {
  enter();
  {
    std::lock_guard<std::mutex> g(m_lock);
    m_pending.remove_if([&](const Pending& p) { return p.record == &record; });
  }
  if (record.easy) {
    // Stop watching its sockets while they are surely still open; libcurl closes them on removal.
    for (auto it = m_sockets.begin(); it != m_sockets.end();) {
      if (it->second.easy == record.easy) {
        event_del(it->second.ev);
        m_retired.push_back(it->second.ev);
        it = m_sockets.erase(it);
      } else {
        ++it;
      }
    }
    curl_multi_remove_handle(m_multi, record.easy);
  }
  record.m_engine = nullptr;
  if (!m_reuse && record.easy) {
    curl_easy_cleanup(record.easy);
    record.easy = nullptr;
  }
  if (record.body) {
    evbuffer_free(record.body);
    record.body = nullptr;
  }
  leave();
}

void TransferEngine::cancel(const std::string& url, const std::string& range) {
  enter();
  std::vector<TransferRecord*> matching;
  {
    std::lock_guard<std::mutex> g(m_lock);
    for (const Pending& p : m_pending)
      if (p.url == url && p.range == range) matching.push_back(p.record);
  }
  for (TransferRecord* r : matching) withdraw(*r);
  leave();
}

void TransferEngine::leave() {
  if (--m_depth > 0) return;
  for (struct event* ev : m_retired) event_free(ev);
  m_retired.clear();
}

void TransferEngine::checkFinished() {
  if (m_checking) return;  // a callback started a transfer; the outer loop reads its messages
  m_checking = true;
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(m_multi, &left)) {
    if (msg->msg != CURLMSG_DONE) continue;
    CURL* easy = msg->easy_handle;
    CURLcode result = msg->data.result;
    TransferRecord* record = nullptr;
    char* effective = nullptr;
    curl_off_t length = -1;
    long code = 0;
    curl_easy_getinfo(easy, CURLINFO_PRIVATE, reinterpret_cast<char**>(&record));
    curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective);
    curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
    if (!record) {
      curl_multi_remove_handle(m_multi, easy);
      continue;
    }
    if (effective) record->url = effective;
    record->contentLength = length;
    record->responseCode = std::to_string(code);
    {
      std::lock_guard<std::mutex> g(m_lock);
      for (auto it = m_pending.begin(); it != m_pending.end(); ++it)
        if (it->record == record) {
          m_pending.erase(it);
          break;
        }
    }
    curl_multi_remove_handle(m_multi, easy);
    record->m_engine = nullptr;
    if (!m_reuse) {
      curl_easy_cleanup(easy);
      record->easy = nullptr;
    }
    // Codes up to 307 count as success: redirects were followed before this point.
    bool failed = result != CURLE_OK || code > 307;
    TransferCallback callback = failed ? record->failure : record->success;
    evbuffer* body = record->body;
    m_recordGone = false;
    record->m_inCallbackOf = this;
    if (callback) callback(record);
    if (!m_recordGone) {
      record->m_inCallbackOf = nullptr;
      if (record->body == body) record->body = nullptr;
    }
    if (body) evbuffer_free(body);
  }
  m_checking = false;
}

size_t TransferEngine::pendingCount() const {
  std::lock_guard<std::mutex> g(m_lock);
  return m_pending.size();
}

std::string TransferEngine::lastUrl() const {
  std::lock_guard<std::mutex> g(m_lock);
  return m_lastUrl;
}

std::string TransferEngine::lastRange() const {
  std::lock_guard<std::mutex> g(m_lock);
  return m_lastRange;
}

int TransferEngine::onCurlSocket(CURL* easy, curl_socket_t s, int what, void* userp, void*) {
  auto* self = static_cast<TransferEngine*>(userp);
  auto it = self->m_sockets.find(s);
  if (it != self->m_sockets.end()) {
    // Never freed here: we may be inside this very event's callback.
    event_del(it->second.ev);
    self->m_retired.push_back(it->second.ev);
    self->m_sockets.erase(it);
  }
  if (what == CURL_POLL_REMOVE) return 0;
  short flags = EV_PERSIST;
  if (what & CURL_POLL_IN) flags |= EV_READ;
  if (what & CURL_POLL_OUT) flags |= EV_WRITE;
  struct event* ev = event_new(self->m_scheduler.base(), s, flags, onSocketEvent, self);
  event_add(ev, nullptr);
  self->m_sockets[s] = {ev, easy};
  return 0;
}

int TransferEngine::onCurlTimer(CURLM*, long timeoutMs, void* userp) {
  auto* self = static_cast<TransferEngine*>(userp);
  if (timeoutMs < 0) {
    evtimer_del(self->m_timer);
    return 0;
  }
  timeval tv{time_t(timeoutMs / 1000), suseconds_t((timeoutMs % 1000) * 1000)};
  evtimer_add(self->m_timer, &tv);
  return 0;
}

void TransferEngine::onSocketEvent(evutil_socket_t fd, short what, void* arg) {
  auto* self = static_cast<TransferEngine*>(arg);
  self->enter();
  int action = 0;
  if (what & EV_READ) action |= CURL_CSELECT_IN;
  if (what & EV_WRITE) action |= CURL_CSELECT_OUT;
  curl_multi_socket_action(self->m_multi, fd, action, &self->m_running);
  self->checkFinished();
  if (self->m_running <= 0 && evtimer_pending(self->m_timer, nullptr)) evtimer_del(self->m_timer);
  self->leave();
}

void TransferEngine::onTimerEvent(evutil_socket_t, short, void* arg) {
  auto* self = static_cast<TransferEngine*>(arg);
  self->enter();
  curl_multi_socket_action(self->m_multi, CURL_SOCKET_TIMEOUT, 0, &self->m_running);
  self->checkFinished();
  self->leave();
}

size_t TransferEngine::onWrite(char* data, size_t size, size_t nmemb, void* userdata) {
  auto* record = static_cast<TransferRecord*>(userdata);
  size_t n = size * nmemb;
  if (record->m_swallowBody) return n;
  if (record->m_writeFn) return record->m_writeFn(data, size, nmemb, userdata);
  if (n > record->maxBody - record->m_received) return 0;  // fails the transfer
  record->m_received += n;
  if (record->body) evbuffer_add(record->body, data, n);
  return n;
}

size_t TransferEngine::onHeader(char* data, size_t size, size_t nmemb, void* userdata) {
  auto* record = static_cast<TransferRecord*>(userdata);
  size_t n = size * nmemb;
  // Each status line (one per response when redirects are followed) decides whether its body is kept.
  if (n > 5 && std::memcmp(data, "HTTP/", 5) == 0) {
    std::string line(data, n);
    size_t sp = line.find(' ');
    long code = sp == std::string::npos ? 0 : std::strtol(line.c_str() + sp + 1, nullptr, 10);
    record->m_swallowBody = code > 307;
  }
  return n;
}

}  // namespace front
