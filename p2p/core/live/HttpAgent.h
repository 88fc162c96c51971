#pragma once
// The engine's own HTTP/1.1 client: one thread polls up to 64 non-blocking connections, one
// download per HASH, each response read and parsed here and its whole body kept in memory; every
// finished or failed download becomes one result record (AgentMsg.h) that the message pool takes
// with GetMsg. Live channels fetch their redirect target, stream header, key-frame index and
// piece ranges through it; tasks fetch file ranges, playlists and segments.
#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <poll.h>

#include "p2p/core/live/AgentMsg.h"
#include "p2p/core/live/AgentReplyHead.h"
#include "p2p/core/live/ChannelLinks.h"
#include "p2p/core/base/Hash.h"
#include "p2p/core/base/Key.h"
#include "p2p/core/base/Lock.h"
#include "p2p/core/base/RefCountedObject.h"

constexpr int kAgentSlots = 64;
constexpr int kAgentMaxRetries = 5;
constexpr int64_t kAgentTaskRangeMax = 0x2000000;  // 32 MiB per task request
constexpr size_t kAgentSavedResponseMax = 5120;
constexpr size_t kAgentRecvChunk = 66560;
constexpr uint64_t kAgentIdleMs = 10000;
constexpr uint64_t kAgentConnectMs = 5000;

// Download kinds.
enum AgentKind : uint32_t {
    kAgentTaskRange = 1,
    kAgentM3u8 = 2,
    kAgentM3u8Ts = 3,
    kAgentLiveHeader = 4,
    kAgentKeyFrame = 5,
    kAgentLiveRange = 6,
    kAgent302 = 7,
};

struct RangeInfo {
    int64_t start = 0;
    int64_t length = 0;
    int64_t received = 0;
    uint32_t status = 0;
    int64_t size = 0;
};

struct M3u8TsRequest {
    std::string url;  // a whole "http://" URL
    std::string referer;
    int64_t start = 0;
    uint32_t length = 0;
    bool segment = false;  // set: kind 3, clear: kind 2
};

// What the agent tells the rest of the engine about bytes it received: the message pool's
// download total and the task side's counters (the channel manager and the speed counter are
// called directly). Unset: nobody counts.
class IHttpAgentSink {
public:
    virtual ~IHttpAgentSink() = default;
    virtual void AddDownBytes(int32_t /*count*/) {}
    virtual void AddTaskDownloadBytes(const HASH& /*hash*/, const KEY& /*key*/, int32_t /*count*/) {}
    // A result record was queued (the taker may be asleep). Called under the agent's queue lock.
    virtual void OnAgentRecord() {}
};

// One download.
class CAgentInfo : public RefCountedObject {
public:
    uint32_t kind = 0;   // 0 until its connection opened
    uint32_t status = 0;  // 3 once the request was sent
    std::string host;    // "name[:port]" of the current request
    uint32_t ip = 0;     // network order
    uint16_t port = 0;   // network order
    int sock = -1;
    int64_t start = 0;
    int64_t end = 0;  // inclusive; 0 open
    std::string savedResponse;  // a response that ended the download without a body; forbids retries
    bool responseSaved = false;
    std::string url;         // as the download was started (less "http://" for ranges)
    std::string requestUrl;  // host, port, path and query of the current request
    std::string request;     // the request text
    std::string referer;
    int64_t size = 0;
    int64_t expected = 0;  // 0 until the head was read; kAgentNoLength without a Content-Length
    int64_t headerLength = 0;
    int64_t received = 0;
    int64_t byteCounter = 0;
    uint8_t* buffer = nullptr;  // body; handed to the result record
    int64_t capacity = 0;       // bytes allocated in `buffer`
    bool reported = false;
    uint8_t retries = 0;
    bool connected = false;
    uint64_t connectTime = 0;
    uint32_t httpError = 0;
    bool complete = false;
    uint64_t lastActivity = 0;
    uint32_t maxDownloadSec = 5;
    bool headKnown = false;
    std::string head;       // head bytes gathered across reads
    bool redirected = false;  // the request URL came from a redirect: its address is checked
    int64_t oft = 0, tt = 0;
    uint32_t idx = 0, max = 0, hl = 0;

    ~CAgentInfo() override;
};

constexpr int64_t kAgentNoLength = 2147483647;

class CHttpAgentInterface {
public:
    // The one agent of the process, created stopped on first use.
    static CHttpAgentInterface* Instance();
    // The agent when one exists, else null; for shutdown paths, which must not make a new one
    // (it would outlive the engine, and a process forked later would share its wake descriptor).
    static CHttpAgentInterface* Existing();
    static void FreeInstance();
    virtual ~CHttpAgentInterface() = default;

    virtual int Start() = 0;
    virtual int Stop() = 0;
    virtual int StopAgent(const HASH* hash) = 0;
    virtual int ReadTaskData(const HASH* hash, uint8_t* buffer, int32_t length, int64_t position) = 0;
    virtual bool GetMsg(uint8_t* buffer, int32_t* length) = 0;
    virtual int64_t GetSpeed(const HASH* hash) = 0;
    virtual int64_t GetDownloadedLen(const HASH* hash) = 0;
    virtual int64_t GetFileSize(const HASH* hash) = 0;
    virtual int GetErrorResponse(const HASH* hash, char* buffer) = 0;
    virtual bool TerminalSock(const HASH* hash, bool stop, bool stop2, bool connectFailure) = 0;
    virtual void AddSpeedBytes(const HASH* hash, int32_t count) = 0;
    virtual bool IsExist(const HASH* hash) = 0;
    virtual bool IsDownloading(const HASH* hash) = 0;
    virtual int AddTaskRange(const HASH* hash, const char* url, const char* referer, int64_t start, int64_t length) = 0;
    virtual int RemoveAgent(const HASH* hash) = 0;
    virtual int64_t GetHttpFileSize(const HASH* hash) = 0;
    virtual int GetRangeInfo(const HASH* hash, RangeInfo* info) = 0;
    virtual int Read(const HASH* hash, uint8_t* buffer, int32_t length, int64_t position) = 0;
    virtual int AddM3u8Ts(const HASH* hash, const M3u8TsRequest& request) = 0;
    virtual int ReadByName(const HASH* hash, const char* name, uint8_t* buffer, int32_t length, int64_t position) = 0;
    virtual int64_t GetFileSizeByName(const HASH* hash, const char* name) = 0;
    virtual int AddLiveRange(const HASH* hash, const char* url, int64_t start, int64_t end, int32_t kind) = 0;
    virtual int Add302Request(const HASH* hash, const char* url) = 0;
};

class CHttpAgent : public CHttpAgentInterface, public IChannelHttpAgent {
public:
    CHttpAgent();
    ~CHttpAgent() override;  // stops and joins the thread, frees queued records and their buffers
    CHttpAgent(const CHttpAgent&) = delete;
    CHttpAgent& operator=(const CHttpAgent&) = delete;

    // Start also registers the agent with the channels (ChannelLinks); Stop unregisters it.
    int Start() override;
    int Stop() override;
    int StopAgent(const HASH* hash) override;
    int ReadTaskData(const HASH* hash, uint8_t* buffer, int32_t length, int64_t position) override;
    bool GetMsg(uint8_t* buffer, int32_t* length) override;
    int64_t GetSpeed(const HASH* hash) override;
    int64_t GetDownloadedLen(const HASH* hash) override;
    int64_t GetFileSize(const HASH* hash) override;
    int GetErrorResponse(const HASH* hash, char* buffer) override;
    bool TerminalSock(const HASH* hash, bool stop, bool stop2, bool connectFailure) override;
    void AddSpeedBytes(const HASH* hash, int32_t count) override;
    bool IsExist(const HASH* hash) override;
    bool IsDownloading(const HASH* hash) override;
    bool IsDownloading(const HASH& hash) override { return IsDownloading(&hash); }
    int AddTaskRange(const HASH* hash, const char* url, const char* referer, int64_t start, int64_t length) override;
    int RemoveAgent(const HASH* hash) override;
    int64_t GetHttpFileSize(const HASH* hash) override;
    int GetRangeInfo(const HASH* hash, RangeInfo* info) override;
    int Read(const HASH* hash, uint8_t* buffer, int32_t length, int64_t position) override;
    int AddM3u8Ts(const HASH* hash, const M3u8TsRequest& request) override;
    int ReadByName(const HASH* hash, const char* name, uint8_t* buffer, int32_t length, int64_t position) override;
    int64_t GetFileSizeByName(const HASH* hash, const char* name) override;
    int AddLiveRange(const HASH* hash, const char* url, int64_t start, int64_t end, int32_t kind) override;
    int Add302Request(const HASH* hash, const char* url) override;

    void SetSink(IHttpAgentSink* sink) { m_sink.store(sink); }
    // Number of queued result records (tests and diagnostics).
    size_t QueuedMsgCount();

    // Request texts, built apart from any socket.
    static std::string BuildRequest(uint32_t kind, const std::string& path, const std::string& host, int64_t start,
                                    int64_t end);
    // Largest body a download of this kind and range may hold.
    static int64_t BodyCap(uint32_t kind, int64_t start, int64_t end);
    // "name[:port]" -> name and port (80 without one); false for an empty name or a bad port.
    static bool SplitHostPort(const std::string& host, std::string& name, uint16_t& port);

    static void* HttpAgentRoutine(void* self);

private:
    int AddRange(const std::string& url, const HASH& hash, int64_t start, int64_t end, uint32_t kind,
                 const std::string& referer, bool wholeUrl);
    int ReConnect(const HASH& hash);
    int OnData(int slot);
    int SendRequest(int slot);
    int OnConnectFail(int slot);
    AutoPtr<CAgentInfo> GetAgentInfo(const HASH& hash);
    int CloseSockByHash(const HASH& hash);
    int RemoveSock(int slot);
    int GetSockIndex(const HASH& hash);
    void CheckTimeOut();
    void ClearAllAgent();
    void Run();

    // Opens a non-blocking socket to the record's host and starts the connect. 0, or -1 with
    // the socket closed (refused address, immediate failure).
    int OpenConnection(CAgentInfo* info, const HASH& hash);
    int AddSlot(const HASH& hash, int sock);
    // Body bytes into the record's buffer within its cap; the number taken.
    int64_t StoreBody(CAgentInfo* info, const uint8_t* data, int64_t n);
    // Makes room in the record's buffer for up to n more body bytes within its cap: the room,
    // 0 at the cap, -1 when no buffer could be had. Under m_lockBuffer.
    int64_t BodyRoom(CAgentInfo* info, int64_t n);
    // Receives body bytes from the socket straight into the record's buffer until the socket
    // has none or the body is whole: the number taken, or -1 on a receive error.
    int64_t ReceiveBody(CAgentInfo* info, int sock, bool& closed, bool& wouldBlock);
    // After body bytes were taken: counts them, reports a whole body; OnData's result.
    int BodyTaken(CAgentInfo* info, const HASH& hash, int64_t taken, bool closed, const std::string& hex);
    void Account(const HASH& hash, uint32_t kind, int32_t n);
    // Builds the result record of an unreported download and queues it (the failure forms of
    // TerminalSock and CheckTimeOut, and the successes of OnData).
    void ReportRange(CAgentInfo* info, const HASH& hash, uint8_t result, bool withSize, bool timeout);
    void ReportFailure(CAgentInfo* info, const HASH& hash, bool timeout);
    void Push(const void* record, size_t length);
    // Ends the thread's current wait: a new connection (or Stop) is news for its poll set.
    void Wake();
    void DrainWake();
    // Runs calls into other components after the record lock is released (lock order).
    void Defer(std::function<void()> call);
    void RunDeferred();

    HASH m_hashes[kAgentSlots];
    std::atomic<int> m_stop{1};
    pthread_t m_thread{};
    bool m_threadStarted = false;
    CLock m_lockBuffer;
    pollfd m_pollfds[kAgentSlots];
    int m_states[kAgentSlots] = {};
    int m_socks[kAgentSlots];
    // Each connection's number: a poll result belongs to the connection it was polled for, even
    // when a new one to the same HASH got the same descriptor meanwhile.
    uint64_t m_serials[kAgentSlots] = {};
    uint64_t m_nextSerial = 0;
    int m_count = 0;
    CLock m_lockSlot;
    uint64_t m_lastTimeOut = 0;
    // The longest poll with the wake event: the time-out pass's own interval, so a poll ends
    // when the pass is due and not halfway to it (a test's engine clock that jumps is still
    // seen within a second).
    static constexpr int64_t kWakePollMs = 1000;
    std::map<HASH, AutoPtr<CAgentInfo>> m_mapAgent;
    CLock m_lockRecord;
    std::deque<std::vector<uint8_t>> m_queue;
    // Result records of each channel still waiting in m_queue: until the pool has taken them
    // the channel counts as downloading, so it is not asked for the same request twice.
    std::map<HASH, int> m_unread;
    CLock m_lockQueue;
    CLock m_lockStart;  // Start/Stop
    std::vector<std::function<void()>> m_deferred;  // guarded by m_lockRecord
    std::atomic<IHttpAgentSink*> m_sink{nullptr};
    int m_wakeFd = -1;  // eventfd, last in every poll set
};
