#pragma once
// Immediate-event statistics: playback events (play, played, buffering, heartbeat) become one
// pipe-separated line each, wrapped in JSON, enciphered, Base64-encoded and posted as "/s.gif"
// by a sender thread over one keep-alive connection.
#include <netinet/in.h>
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include "p2p/core/base/Lock.h"

// Sampling flag: records are accepted only while it is set (start-up draws it from key 2002).
extern std::atomic<bool> g_bSendStatisLog;
// This device's 20-byte peer id (zero when none); start-up loads it before the senders start.
extern unsigned char g_peerId[20];
// The same under a small lock: the tracker-reply thread replaces it after a login while the
// senders read it.
void GetStoredPeerId(unsigned char out[20]);
void SetStoredPeerId(const unsigned char id[20]);

// The statistics servers' Base64: standard grouping, alphabet ending "*-", pad '['.
// Output is not terminated; returns its length.
int Base64Encode(const unsigned char* input, int length, char* output);
int Base64EncodedLength(int length);
// The inverse (the server's side, and tests): -1 on a character outside the alphabet or a
// length that is not a multiple of four.
int Base64Decode(const char* input, int length, unsigned char* output);

struct ImmediateLogItem {
    enum Type : uint32_t { kPlay = 0, kPlayed = 1, kBuffering = 2, kHeartbeat = 3 };
    explicit ImmediateLogItem(uint32_t t) : type(t) {}
    virtual ~ImmediateLogItem() = default;
    uint32_t type;
    std::string playId;  // channel id (32 lower-case hex digits) or the task's play id
};

struct ImmediateLogPlay : ImmediateLogItem {
    ImmediateLogPlay() : ImmediateLogItem(kPlay) {}
    std::string url;  // stream URL before its first '?'
    char hashText[40] = {};
    int32_t kind = 1;
};

struct ImmediateLogPlayed : ImmediateLogItem {
    ImmediateLogPlayed() : ImmediateLogItem(kPlayed) {}
    char hashText[40] = {};
    int32_t playDelayMs = 0;
    int64_t playedExtra64 = 0;
    int32_t playedExtra32 = 0;
    int32_t byteRate = 0;
};

struct ImmediateLogBuffering : ImmediateLogItem {
    ImmediateLogBuffering() : ImmediateLogItem(kBuffering) {}
    int32_t sincePlayMs = 0;
    std::string cdnHost;
    int32_t stallIndex = 0;
};

struct ImmediateLogHeartbeat : ImmediateLogItem {
    ImmediateLogHeartbeat() : ImmediateLogItem(kHeartbeat) {}
    int32_t sequence = 0;
    int32_t state = 0;
    char hashText[40] = {};
    int32_t counters[9] = {};  // c1..c9
};

// Copies up to 40 characters of a hash text into a record's unterminated field.
void SetLogHashText(char field[40], const char* text);

constexpr int kImmediateLogTextSize = 1024;

// The record's line into `buffer` (kImmediateLogTextSize bytes, cut at the limit) and its action
// word; null for an unknown type.
const char* FormatImmediateLog(const ImmediateLogItem& item, const std::string& domain, char* buffer);
// The styled JSON envelope {act, count 1, data, dm, key ""}.
std::string BuildImmediateLogEnvelope(const char* action, const char* data, const std::string& domain);
// The whole "/s.gif" request carrying `base64` as its body.
std::string BuildImmediateLogRequest(const std::string& host, const std::string& domain, const std::string& base64);

class CStatisV2 {
public:
    static CStatisV2* Instance();
    static void FreeInstance();

    // 1 when already running; otherwise whether the sender thread started.
    int Start();
    // Clears the running flag and joins the sender (which makes one last pass first).
    void Stop();
    // false, keeping nothing, when `item` is null or sampling is off; else the queue owns it.
    bool AddOneImmediateLog(ImmediateLogItem* item);

    // One sending pass: 0, or -1 when the server could not be reached.
    int SendImmediateLog();
    // The sender thread's pass: SendImmediateLog once the retry time has come (engine ticks), 1
    // while it has not. A pass that could not connect doubles the wait before the next one
    // (15 ms up to 60 s); a pass that reached the server sets it back to 15 ms.
    int SendWhenDue();
    // A connected socket, or -1 (the server is then resolved again).
    int ConnectServer();

    size_t QueuedCount();
    // Connects tried since the client was made.
    uint64_t ConnectAttempts() const { return m_connectAttempts.load(); }
    // The wait after the last pass before the next one may connect, in engine milliseconds.
    uint32_t RetryDelayMs() const { return m_retryDelayMs.load(); }

    static constexpr uint32_t kFirstRetryMs = 15;
    static constexpr uint32_t kMaxRetryMs = 60000;

private:
    CStatisV2();
    ~CStatisV2();
    static void* Routine(void* arg);
    ImmediateLogItem* TakeOldest();
    void ResolveServer();
    // Between passes: while records wait, until the retry time (a new record or Stop ends the
    // wait early); with none, until a record comes or Stop.
    void WaitForWork();
    void Wake();

    std::atomic<bool> m_running{false};
    CLock m_queueLock;  // guards m_queue and m_serverAddress
    sockaddr_in m_serverAddress{};
    pthread_t m_thread{};
    bool m_hasThread = false;
    std::deque<ImmediateLogItem*> m_queue;
    std::mutex m_wakeLock;  // guards m_woken
    std::condition_variable m_wakeup;
    bool m_woken = false;
    std::atomic<uint64_t> m_connectAttempts{0};
    std::atomic<uint32_t> m_retryDelayMs{0};  // the sending thread writes, tests read
    uint64_t m_nextAttemptTick = 0;            // the sending thread only
    bool m_lastPassFailed = false;             // the sending thread only
};
