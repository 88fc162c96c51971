#include "p2p/front/jni/utils/http/SyncFetcher.h"

#include "p2p/front/jni/utils/base/ClientSettings.h"
#include "p2p/front/jni/utils/http/CurlGlobal.h"

namespace front {

namespace {
size_t appendBody(char* data, size_t size, size_t nmemb, void* userdata) {
  auto* body = static_cast<FetchBody*>(userdata);
  size_t n = size * nmemb;
  if (n > body->capacity - body->data.size()) return 0;
  body->data.insert(body->data.end(), data, data + n);
  return n;
}
size_t discard(char*, size_t size, size_t nmemb, void*) { return size * nmemb; }
}  // namespace

SyncFetcher::SyncFetcher() {
  ensureCurlGlobalInit();
  m_multi = curl_multi_init();
}

SyncFetcher::~SyncFetcher() { curl_multi_cleanup(m_multi); }

int SyncFetcher::fetch(const std::string& url, CURL* easy, const std::vector<std::string>& headerLines,
                       std::string& effectiveUrl, FetchBody* body) {
  if (!m_multi) return 0;
  CURL* own = nullptr;
  if (!easy) easy = own = curl_easy_init();
  if (!easy) return 0;
  curl_slist* headers = nullptr;
  for (const std::string& line : headerLines) headers = curl_slist_append(headers, line.c_str());

  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_HEADER, 0L);
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT, kTimeoutSeconds);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, body ? appendBody : discard);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, body);
  if (headers) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);

  curl_multi_add_handle(m_multi, easy);
  bool failed = false;
  do {
    int fds = 0;
    if (curl_multi_poll(m_multi, nullptr, 0, 300, &fds) != CURLM_OK) {
      failed = true;
      break;
    }
    curl_multi_perform(m_multi, &m_running);
  } while (m_running > 0 && !ClientSettings::stopFlag().load());
  if (ClientSettings::stopFlag().load()) failed = true;

  CURLcode result = CURLE_OK;
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(m_multi, &left))
    if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) result = msg->data.result;

  int ok = 0;
  long code = 0;
  char* effective = nullptr;
  if (!failed && result == CURLE_OK && curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code) == CURLE_OK &&
      code >= 200 && code <= 307 && curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK &&
      effective) {
    effectiveUrl = effective;
    ok = 1;
  }
  curl_multi_remove_handle(m_multi, easy);
  // The caller's handle keeps no pointer to our header list.
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
  curl_slist_free_all(headers);
  if (own) curl_easy_cleanup(own);
  return ok;
}

}  // namespace front
