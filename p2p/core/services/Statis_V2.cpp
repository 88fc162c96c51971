/*
 * Sends play, buffering and heartbeat records to the log server from a thread of its own.
 * AddOneImmediateLog queues a record and wakes Routine, which alternates between SendWhenDue and
 * WaitForWork. A pass opens one connection and, record by record, formats the text, wraps it in
 * JSON, encrypts it, encodes it and posts it. m_queueLock guards the queue and the server address,
 * m_wakeLock the wake flag. WaitForWork takes the queue lock while holding the wake lock, so
 * nothing may take them the other way round.
 */
#include "p2p/core/services/Statis_V2.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include <json/value.h>
#include <json/writer.h>

#include "p2p/core/services/CloudCfg.h"
#include "p2p/core/base/EngineSettings.h"
#include "p2p/core/base/tamm_common.h"
#include "p2p/core/base/tamm_log.h"
#include "p2p/core/base/tamm_net.h"
#include "p2p/core/base/tamm_string.h"
#include "p2p/core/base/thread.h"

// Checked only when a record is added; those already queued are still sent after it is cleared.
std::atomic<bool> g_bSendStatisLog{true};
// Go through GetStoredPeerId and SetStoredPeerId: they copy under g_peerIdMutex, so a reader
// cannot get half of an old id and half of a new one.
unsigned char g_peerId[20] = {};

namespace {
std::mutex g_peerIdMutex;
}  // namespace

void GetStoredPeerId(unsigned char out[20]) {
    std::lock_guard<std::mutex> guard(g_peerIdMutex);
    memcpy(out, g_peerId, 20);
}

void SetStoredPeerId(const unsigned char id[20]) {
    std::lock_guard<std::mutex> guard(g_peerIdMutex);
    memcpy(g_peerId, id, 20);
}

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789*-";
// Not in kAlphabet, so a pad in a place where none belongs fails to decode.
constexpr char kPad = '[';
const char* const kSourceFile = "Statis_V2";

std::mutex g_instanceMutex;
CStatisV2* g_instance = nullptr;

void SetSocketTimeouts(int sock, int timeoutMs) {
    timeval tv{};
    tv.tv_sec = timeoutMs / 1000;
    tv.tv_usec = (timeoutMs % 1000) * 1000;
    setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

int DecodeChar(char c) {
    // The zero character is ruled out first because strchr would find the alphabet's terminator
    // and give 64, which is no 6-bit value.
    const char* at = c ? strchr(kAlphabet, c) : nullptr;
    return at ? static_cast<int>(at - kAlphabet) : -1;
}

}  // namespace

// Each started group of three bytes takes four characters, so 4 bytes need 8. No terminator is
// counted, and Base64Encode writes none.
int Base64EncodedLength(int length) {
    if (length <= 0) return 0;
    return (length + 2) / 3 * 4;
}

int Base64Encode(const unsigned char* input, int length, char* output) {
    if (!input || !output || length <= 0) return 0;
    int out = 0;
    int i = 0;
    for (; i + 2 < length; i += 3) {
        uint32_t v = uint32_t(input[i]) << 16 | uint32_t(input[i + 1]) << 8 | input[i + 2];
        output[out++] = kAlphabet[v >> 18 & 63];
        output[out++] = kAlphabet[v >> 12 & 63];
        output[out++] = kAlphabet[v >> 6 & 63];
        output[out++] = kAlphabet[v & 63];
    }
    int rest = length - i;
    if (rest > 0) {
        // The missing bytes count as zero and their characters become pads: the single byte 0x41
        // gives 16 and 16, so "QQ[[".
        uint32_t v = uint32_t(input[i]) << 16 | (rest == 2 ? uint32_t(input[i + 1]) << 8 : 0);
        output[out++] = kAlphabet[v >> 18 & 63];
        output[out++] = kAlphabet[v >> 12 & 63];
        output[out++] = rest == 2 ? kAlphabet[v >> 6 & 63] : kPad;
        output[out++] = kPad;
    }
    return out;
}

// Returns the number of bytes written, or -1 for a length that is no multiple of 4 or a character
// outside the alphabet. Bytes decoded before the bad character are already in output by then.
int Base64Decode(const char* input, int length, unsigned char* output) {
    if (!input || !output || length < 0 || length % 4 != 0) return -1;
    int out = 0;
    for (int i = 0; i < length; i += 4) {
        bool last = i + 4 == length;
        int pads = 0;
        // Pads are accepted only at the end of the last group. "QQ[[" has two, so only the top
        // byte, 0x41, is written.
        if (last && input[i + 3] == kPad) pads = input[i + 2] == kPad ? 2 : 1;
        int c[4];
        for (int k = 0; k < 4 - pads; ++k) {
            c[k] = DecodeChar(input[i + k]);
            if (c[k] < 0) return -1;
        }
        for (int k = 4 - pads; k < 4; ++k) c[k] = 0;
        uint32_t v = uint32_t(c[0]) << 18 | uint32_t(c[1]) << 12 | uint32_t(c[2]) << 6 | uint32_t(c[3]);
        output[out++] = static_cast<unsigned char>(v >> 16);
        if (pads < 2) output[out++] = static_cast<unsigned char>(v >> 8);
        if (pads < 1) output[out++] = static_cast<unsigned char>(v);
    }
    return out;
}

void SetLogHashText(char field[40], const char* text) {
    memset(field, 0, 40);
    // A text of 40 characters or more fills the field without a terminator, which is why
    // FormatImmediateLog prints it with %.40s.
    if (text) strncpy(field, text, 40);
}

// Fills buffer with the fields joined by '|' and returns the action name, or null for an unknown
// type. The type alone decides the cast, so it must match the item's real class. Text beyond
// kImmediateLogTextSize is cut by snprintf.
const char* FormatImmediateLog(const ImmediateLogItem& item, const std::string& domain, char* buffer) {
    memset(buffer, 0, kImmediateLogTextSize);
    const char* dm = domain.c_str();
    unsigned char stored[20];
    GetStoredPeerId(stored);
    // Skips the first 4 of the 20 id bytes; the other 16 have no terminator, so %.16s sets the
    // limit and stops earlier at a zero byte.
    const char* peer = reinterpret_cast<const char*>(stored + 4);
    const char* playId = item.playId.c_str();
    switch (item.type) {
        case ImmediateLogItem::kPlay: {
            const auto& r = static_cast<const ImmediateLogPlay&>(item);
            snprintf(buffer, kImmediateLogTextSize, "%s|%s|%.16s|%s|%s|%d|%.40s|null", dm, "play", peer, playId,
                     r.url.c_str(), r.kind, r.hashText);
            return "play";
        }
        case ImmediateLogItem::kPlayed: {
            const auto& r = static_cast<const ImmediateLogPlayed&>(item);
            snprintf(buffer, kImmediateLogTextSize, "%s|%s|%.16s|%s|%d|%d|%lld|%d|%d|%.40s|null", dm, "played", peer,
                     playId, 1, r.playDelayMs, static_cast<long long>(r.playedExtra64), r.playedExtra32, r.byteRate,
                     r.hashText);
            return "played";
        }
        case ImmediateLogItem::kBuffering: {
            const auto& r = static_cast<const ImmediateLogBuffering&>(item);
            snprintf(buffer, kImmediateLogTextSize, "%s|%s|%.16s|%s|%d|%d|%d|%s|null", dm, "buffering", peer, playId,
                     r.stallIndex, 0, r.sincePlayMs, r.cdnHost.c_str());
            return "buffering";
        }
        case ImmediateLogItem::kHeartbeat: {
            const auto& r = static_cast<const ImmediateLogHeartbeat&>(item);
            const int32_t* c = r.counters;
            snprintf(buffer, kImmediateLogTextSize, "%s|%s|%.16s|%s|%d|%d|%.40s|%d|%d|%d|%d|%d|%d|%d|%d|%d|null", dm,
                     "heartbeat", peer, playId, r.sequence, r.state, r.hashText, c[0], c[1], c[2], c[3], c[4], c[5],
                     c[6], c[7], c[8]);
            return "heartbeat";
        }
        default:
            return nullptr;
    }
}

// The formatted text goes in as one JSON string, so the writer escapes quotes and backslashes that
// a URL or play id may contain.
std::string BuildImmediateLogEnvelope(const char* action, const char* data, const std::string& domain) {
    Json::Value root(Json::objectValue);
    root["act"] = action;
    root["count"] = 1;
    root["data"] = data;
    root["dm"] = domain;
    root["key"] = "";
    return Json::StyledWriter().write(root);
}

// Content-Length must equal the size of the body added last. Keep-Alive lets SendImmediateLog post
// several records over one connection.
std::string BuildImmediateLogRequest(const std::string& host, const std::string& domain, const std::string& base64) {
    std::string request;
    request.reserve(base64.size() + 512);
    request += "POST /s.gif HTTP/1.1\r\nHost: " + host + "\r\nUser-Agent: Haldor " + domain + " " + kEngineVersion +
               "\r\nContent-Length: " + std::to_string(base64.size()) +
               "\r\nContent-Type: application/json\r\nConnection: Keep-Alive\r\n\r\n";
    request += base64;
    return request;
}

CStatisV2* CStatisV2::Instance() {
    std::lock_guard<std::mutex> guard(g_instanceMutex);
    if (!g_instance) g_instance = new CStatisV2();
    return g_instance;
}

// Deletes under the instance mutex, and the destructor waits for the sender thread, so a call to
// Instance blocks until then. Pointers obtained earlier are invalid afterwards.
void CStatisV2::FreeInstance() {
    std::lock_guard<std::mutex> guard(g_instanceMutex);
    delete g_instance;
    g_instance = nullptr;
}

CStatisV2::CStatisV2() = default;

CStatisV2::~CStatisV2() {
    // Engine close stops the sender first; this only covers a caller that did not.
    Stop();
    for (ImmediateLogItem* item : m_queue) delete item;
    m_queue.clear();
}

void CStatisV2::ResolveServer() {
    CEngineSettings settings = CEngineSettings::Get();
    // The lookup runs before the queue lock is taken; under the lock a slow DNS server would hold
    // up everyone adding records.
    uint32_t ip = DnsParse(settings.statisLogHost.c_str());
    if (ip == 0) {
        in_addr fallback{};
        if (inet_pton(AF_INET, settings.statisLogFallbackAddress.c_str(), &fallback) == 1) ip = fallback.s_addr;
    }
    CAutoLock guard(&m_queueLock);
    // Nothing resolved and no fallback: the last address is still the best guess.
    if (ip == 0 && m_serverAddress.sin_family == AF_INET) return;
    m_serverAddress = sockaddr_in{};
    m_serverAddress.sin_family = AF_INET;
    m_serverAddress.sin_port = htons(settings.statisLogPort);
    m_serverAddress.sin_addr.s_addr = ip;
}

int CStatisV2::Start() {
    if (m_running.load()) return 1;
    ResolveServer();
    m_retryDelayMs.store(0);
    m_nextAttemptTick = 0;
    m_lastPassFailed = false;
    // Must be set before the thread exists, since Routine leaves its loop as soon as it reads
    // false. The retry state above is reset first for the same reason: from here on the thread
    // uses it.
    m_running.store(true);
    m_hasThread = TammCreateThread(&m_thread, &CStatisV2::Routine, this) == 0;
    if (!m_hasThread) m_running.store(false);
    return m_hasThread ? 1 : 0;
}

void CStatisV2::Stop() {
    // The exchange lets just one caller go on to the join; a second call, or one without a start,
    // returns at once.
    if (!m_running.exchange(false)) return;
    Wake();
    if (m_hasThread) TammJoinThread(m_thread, nullptr);
    m_hasThread = false;
    m_thread = pthread_t{};
}

// On true the queue owns the item and will delete it; on false it remains the caller's.
bool CStatisV2::AddOneImmediateLog(ImmediateLogItem* item) {
    if (!item || !g_bSendStatisLog.load()) return false;
    // Logged before the push, because afterwards the sender thread may already have deleted the
    // item.
    TammWriteLog(0, "AddOneImmediateLog type = %d\n", static_cast<int>(item->type));
    {
        CAutoLock guard(&m_queueLock);
        m_queue.push_back(item);
    }
    Wake();
    return true;
}

void CStatisV2::Wake() {
    {
        std::lock_guard<std::mutex> guard(m_wakeLock);
        // Set under the lock so that a wake between the sender's test and its wait is not lost;
        // the flag is still there when the wait checks it.
        m_woken = true;
    }
    m_wakeup.notify_one();
}

void CStatisV2::WaitForWork() {
    std::unique_lock<std::mutex> guard(m_wakeLock);
    if (!m_running.load()) return;
    if (QueuedCount() > 0) {
        // Records kept after a pass: the next attempt at the retry time. The wait is cut into
        // steps of at most a second so a test's engine clock that jumps is seen too.
        const uint64_t now = TammGetTickCount();
        if (now >= m_nextAttemptTick) return;
        const uint64_t wait = std::min<uint64_t>(m_nextAttemptTick - now, 1000);
        // A new record ends this wait early, but SendWhenDue still holds back until
        // m_nextAttemptTick, so steady traffic does not shorten the pause.
        m_wakeup.wait_for(guard, std::chrono::milliseconds(wait), [&] { return m_woken || !m_running.load(); });
        m_woken = false;
        return;
    }
    m_wakeup.wait(guard, [&] { return m_woken || !m_running.load(); });
    m_woken = false;
}

// Returns 0 with nothing queued, 1 when the next attempt is not due yet, otherwise the result of
// the pass.
int CStatisV2::SendWhenDue() {
    if (QueuedCount() == 0) return 0;
    const uint64_t now = TammGetTickCount();
    if (now < m_nextAttemptTick) return 1;
    // A refused connect ends at once, so a fixed short interval would be a connect storm
    // against a server that is down: each failure doubles the wait.
    const int rc = SendImmediateLog();
    uint32_t delay;
    if (rc < 0) {
        // Failures in a row wait kFirstRetryMs, then twice and four times that, up to kMaxRetryMs.
        // The flag is needed because a pass that reached the server can leave a delay behind too,
        // and that one must not be doubled.
        delay = m_lastPassFailed ? std::min(m_retryDelayMs.load() * 2, kMaxRetryMs) : kFirstRetryMs;
        m_lastPassFailed = true;
    } else {
        // The server was reached: records it did not take go out after the short interval.
        delay = QueuedCount() > 0 ? kFirstRetryMs : 0;
        m_lastPassFailed = false;
    }
    m_retryDelayMs.store(delay);
    // The clock is read again because the pass may have spent a long time in time-outs; the pause
    // counts from its end.
    m_nextAttemptTick = TammGetTickCount() + delay;
    return rc;
}

size_t CStatisV2::QueuedCount() {
    CAutoLock guard(&m_queueLock);
    return m_queue.size();
}

// Ownership passes to the caller, who must delete the item.
ImmediateLogItem* CStatisV2::TakeOldest() {
    CAutoLock guard(&m_queueLock);
    if (m_queue.empty()) return nullptr;
    ImmediateLogItem* item = m_queue.front();
    m_queue.pop_front();
    return item;
}

void* CStatisV2::Routine(void* arg) {
    auto* self = static_cast<CStatisV2*>(arg);
    TammWriteLog(0, "%s_%s tid = %u\n", kSourceFile, "Routine", static_cast<unsigned>(pthread_self()));
    while (self->m_running.load()) {
        self->SendWhenDue();
        self->WaitForWork();
    }
    // One last pass after the stop, whatever the retry time says, so that queued records still get
    // a chance. Stop waits for it, including its connect and receive time-outs.
    self->SendImmediateLog();
    return nullptr;
}

int CStatisV2::ConnectServer() {
    int sock = socket(AF_INET, SOCK_STREAM, 0);
    if (sock < 0) return -1;
    sockaddr_in address{};
    {
        CAutoLock guard(&m_queueLock);
        // Copied under the lock, since ResolveServer may replace the address, and used without it
        // so that a slow connect does not block the queue.
        address = m_serverAddress;
    }
    if (address.sin_family != AF_INET) {  // a pass before Start: resolve now
        ResolveServer();
        CAutoLock guard(&m_queueLock);
        address = m_serverAddress;
    }
    int timeoutMs = CEngineSettings::Get().statisTimeoutMs;
    // Rounded up to whole seconds and at least 1: 1500 ms gives 2, 0 gives 1.
    int seconds = timeoutMs <= 0 ? 1 : (timeoutMs + 999) / 1000;
    m_connectAttempts.fetch_add(1);
    if (AsynConnect(sock, &address, seconds)) {
        SetSocketTimeouts(sock, timeoutMs);
        return sock;
    }
    TammWriteLog(4, "CStatisV2 %s_%d error = %d\n", "ConnectServer", 243, errno);
    close(sock);
    // Dropped from the cache before resolving, or the lookup could return the same address that
    // just failed.
    TammForgetDnsHost(CEngineSettings::Get().statisLogHost.c_str());
    ResolveServer();
    return -1;
}

// Returns -1 only when no connection was made; 0 also covers an empty queue and a pass that ended
// early. SendWhenDue lengthens its pause on -1 alone.
int CStatisV2::SendImmediateLog() {
    {
        CAutoLock guard(&m_queueLock);
        // Tested before connecting, so the final pass of Routine opens no connection for nothing.
        if (m_queue.empty()) return 0;
    }
    int sock = ConnectServer();
    if (sock < 0) return -1;
    CEngineSettings settings = CEngineSettings::Get();
    char text[kImmediateLogTextSize];
    for (;;) {
        ImmediateLogItem* item = TakeOldest();
        if (!item) break;
        const char* action = FormatImmediateLog(*item, settings.clientDomain, text);
        if (!action) {
            delete item;
            continue;
        }
        std::string json = BuildImmediateLogEnvelope(action, text, settings.clientDomain);
        // The record is freed once its text is built, so the exits below have nothing to release
        // and a post that fails is not repeated.
        delete item;
        if (TammIsLogEnabled()) {
            // Masked in a copy, because json itself is what gets encrypted and sent.
            std::string shown = json;
            TammMaskSecrets(shown);
            TammWriteLog(0, "SendImmediateLog %s\n", shown.c_str());
        }

        std::vector<unsigned char> plain(json.begin(), json.end());
        TammEncryptBuffer(plain.data(), static_cast<int>(plain.size()), settings.statisLogSeed);
        std::string base64(static_cast<size_t>(Base64EncodedLength(static_cast<int>(plain.size()))), '\0');
        int encoded = Base64Encode(plain.data(), static_cast<int>(plain.size()), base64.data());
        if (encoded <= 0) {
            TammWriteLog(4, "SendImmediateLog base64 encode %d error\n", static_cast<int>(json.size()));
            continue;
        }
        base64.resize(static_cast<size_t>(encoded));

        std::string request = BuildImmediateLogRequest(settings.statisLogHost, settings.clientDomain, base64);
        TammWriteLog(0, "SendImmediateLog %s\n", request.c_str());
        ssize_t sent = send(sock, request.data(), request.size(), MSG_NOSIGNAL);
        // A short count means the send timed out partway. The stream then holds half a request, so
        // no other can follow on this connection.
        if (sent != static_cast<ssize_t>(request.size())) break;

        // The extra byte is room for the terminator that the strstr calls below need.
        std::vector<char> reply(request.size() + 1, '\0');
        ssize_t got = recv(sock, reply.data(), reply.size() - 1, 0);
        if (got < 0) got = 0;
        reply[static_cast<size_t>(got)] = '\0';
        TammWriteLog(0, "SendImmediateLog Rsp = %s\n", reply.data());
        const char* blank = strstr(reply.data(), "\r\n\r\n");
        // The success mark is searched for only after the blank line that ends the headers, and
        // must be spelled without a space after the colon.
        bool ok = strstr(reply.data(), "200 OK") && blank && strstr(blank, "\"ok\":true");
        // Ends the pass; records still queued wait for the next one.
        if (!ok) break;
    }
    close(sock);
    return 0;
}
