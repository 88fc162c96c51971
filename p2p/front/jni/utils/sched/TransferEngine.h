#pragma once
// Many HTTP transfers at once on a source's event loop: libcurl's multi-socket interface driven by
// libevent, with per-transfer success and failure callbacks. Loop thread only.

#include <curl/curl.h>
#include <event2/buffer.h>

#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "p2p/front/jni/utils/sched/LibEventTaskScheduler.h"

namespace front {

class TransferEngine;
struct TransferRecord;

using TransferCallback = std::function<void(TransferRecord* record)>;
// libcurl's write shape; `userdata` is the TransferRecord. It must not call the engine.
using TransferWriteFn = size_t (*)(char* data, size_t size, size_t nmemb, void* userdata);

// One transfer, owned by the caller and passed to every call about it. It must stay alive until its
// callback returns (a callback may start it again; it may also destroy it).
struct TransferRecord {
  static constexpr size_t kDefaultMaxBody = 64 * 1024 * 1024;

  CURL* easy = nullptr;
  evbuffer* body = nullptr;       // the body so far; freed right after the callback returns
  void* owner = nullptr;          // the caller's object
  std::string url;                // replaced by the effective URL when the transfer ends
  std::string responseCode;       // decimal text, "0" without a reply
  long long contentLength = -1;   // from libcurl, −1 when unknown
  std::string range;              // e.g. "1000-" or "0-1023"
  bool sendRange = false;
  char errorBuffer[CURL_ERROR_SIZE] = {0};
  size_t maxBody = kDefaultMaxBody;  // a longer body fails the transfer
  TransferCallback success;
  TransferCallback failure;

  TransferRecord() = default;
  TransferRecord(const TransferRecord&) = delete;
  TransferRecord& operator=(const TransferRecord&) = delete;
  // Withdraws a running transfer and frees the handle and the body.
  ~TransferRecord();

 private:
  friend class TransferEngine;
  TransferEngine* m_engine = nullptr;          // while pending
  TransferEngine* m_inCallbackOf = nullptr;    // while its callback runs
  TransferWriteFn m_writeFn = nullptr;
  bool m_swallowBody = false;                  // the reply is an error: its body is not kept
  size_t m_received = 0;
};

class TransferEngine {
 public:
  static constexpr long kTimeoutSeconds = 9;
  static constexpr size_t kMaxHeaderLine = 2047;

  // Header lines are sent with every transfer; `reuseHandles` keeps a record's easy handle for its
  // next transfer (so connections can be kept).
  TransferEngine(LibEventTaskScheduler& scheduler, const std::vector<std::string>& headerLines, bool reuseHandles);
  ~TransferEngine();
  TransferEngine(const TransferEngine&) = delete;
  TransferEngine& operator=(const TransferEngine&) = delete;

  // With a fresh body buffer. 0, or −1 when a handle or buffer cannot be had.
  int startTransfer(const std::string& url, TransferRecord& record, TransferCallback success, TransferCallback failure);
  // With the caller's own write function; the record's body handling is the caller's.
  int startTransfer(const std::string& url, TransferRecord& record, TransferWriteFn write, TransferCallback success,
                    TransferCallback failure);
  // Withdraws every pending transfer with this URL and range; their callbacks never run.
  void cancel(const std::string& url, const std::string& range);

  size_t pendingCount() const;
  std::string lastUrl() const;
  std::string lastRange() const;
  LibEventTaskScheduler& scheduler() { return m_scheduler; }

 private:
  struct Pending {
    CURL* easy;
    std::string url;
    std::string range;
    TransferRecord* record;
  };
  int start(const std::string& url, TransferRecord& record, TransferWriteFn write, TransferCallback success,
            TransferCallback failure, bool freshBody);
  void withdraw(TransferRecord& record);
  void checkFinished();
  void enter() { ++m_depth; }
  void leave();

  static int onCurlSocket(CURL* easy, curl_socket_t s, int what, void* userp, void* socketp);
  static int onCurlTimer(CURLM* multi, long timeoutMs, void* userp);
  static void onSocketEvent(evutil_socket_t fd, short what, void* arg);
  static void onTimerEvent(evutil_socket_t, short, void* arg);
  static size_t onWrite(char* data, size_t size, size_t nmemb, void* userdata);
  static size_t onHeader(char* data, size_t size, size_t nmemb, void* userdata);

  friend struct TransferRecord;
  LibEventTaskScheduler& m_scheduler;
  CURLM* m_multi = nullptr;
  curl_slist* m_headers = nullptr;
  std::vector<std::string> m_headerLines;
  bool m_reuse;
  int m_running = 0;
  struct event* m_timer = nullptr;
  struct SocketWatch {
    struct event* ev;
    CURL* easy;
  };
  std::unordered_map<curl_socket_t, SocketWatch> m_sockets;
  std::vector<struct event*> m_retired;  // freed once no engine call is on the stack
  int m_depth = 0;
  bool m_checking = false;
  bool m_recordGone = false;  // the record whose callback runs was destroyed by it

  mutable std::mutex m_lock;  // pending list and last URL/range, read by other threads for statistics
  std::list<Pending> m_pending;
  std::string m_lastUrl;
  std::string m_lastRange;
};

}  // namespace front
