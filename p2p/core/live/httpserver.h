#pragma once
// The engine's loopback HTTP server for the media player: live channels on /nxlive/<HASH> and
// task resources on /nxhttpagent/<HASH>[/<item>]. One listening server accepts for all; each
// server thread polls at most 64 connections and pushes data without ever blocking on a player.
#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "p2p/core/base/Hash.h"
#include "p2p/core/live/ChannelLinks.h"
#include "p2p/core/live/HttpRequestFramer.h"
#include "p2p/core/live/HttpRequestHead.h"
#include "p2p/core/base/Lock.h"
#include "p2p/core/net/SpeedCounter.h"

class CChannelMgrInterface;
class CHttpServerMgr;

// What the server needs of the task side: the task manager, the HTTP agent's downloaded task
// bytes and the in-memory cache. Reads give a count above 0, -2 for a failure that ends the
// connection, anything else for "nothing now". Calls come from server threads.
class ITaskDataSource {
public:
    virtual ~ITaskDataSource() = default;
    // Task manager.
    virtual bool IsTaskExist(const HASH& hash) = 0;
    virtual bool IsCdnUrlInvalid(const HASH& hash) = 0;
    virtual int32_t GetTaskType(const HASH& hash) = 0;  // 14 and 15 are playlists
    virtual void SetPlayPos(const HASH& hash, uint64_t position) = 0;
    virtual void SetM3u8PlayPos(const HASH& hash, const std::string& name, int32_t position) = 0;
    virtual void UpdateDownloadMode(const HASH& hash) = 0;
    virtual void DownEmergencyData(const HASH& hash) = 0;
    virtual uint64_t GetFileSize(const HASH& hash) = 0;
    virtual uint64_t GetM3u8ItemSize(const HASH& hash, const std::string& name) = 0;
    virtual int32_t GetVideoRate(const HASH& hash) = 0;  // bits per second
    virtual bool IsM3u8PushLimited(const HASH& hash) = 0;
    virtual void ResetM3u8PushState(const HASH& hash) = 0;
    virtual int32_t ReadPiece(const HASH& hash, uint8_t* buffer, int32_t length, uint64_t position) = 0;
    virtual int32_t ReadM3u8Data(const HASH& hash, const std::string& name, uint8_t* buffer, int32_t position,
                                 int32_t length) = 0;
    // HTTP agent.
    virtual uint64_t GetHttpFileSize(const HASH& hash) = 0;
    virtual uint64_t GetFileSizeByName(const HASH& hash, const std::string& name) = 0;
    virtual int32_t ReadTaskData(const HASH& hash, uint8_t* buffer, int32_t length, uint64_t position) = 0;
    virtual int32_t ReadByName(const HASH& hash, const std::string& name, uint8_t* buffer, int32_t length,
                               uint64_t position) = 0;
    // In-memory cache.
    virtual int32_t ReadCacheData(const HASH& hash, uint8_t* buffer, uint64_t position, int32_t length) = 0;
};

// Task push rate in bytes per second: `videoRate` bits per second (below 100000 taken as
// 1048576) times `ratioPercent` / 100, over 8.
int64_t TaskPushRate(int32_t videoRate, int32_t ratioPercent);

// One server thread and its connections. Made and owned by CHttpServerMgr. The thread sends
// while a socket takes bytes and its channel has them, then waits on the sockets (writability
// for a full one) and on its wake event, which new channel data and new connections set; the
// poll interval bounds the wait (task pacing, time-outs).
class CHttpServer {
public:
    static constexpr int kMaxSlots = 64;             // the listening socket takes one
    static constexpr int kSendBufferSize = 65536;    // one task read
    static constexpr int kLiveBatchPieces = 8;       // pieces one live send may carry (a CDN response's run)
    static constexpr int kSocketSendBuffer = 131072;
    static constexpr int kPollMs = 50;
    // With live connections only: a look now and then beside the wake event.
    static constexpr int kLiveFallbackMs = 1000;
    static constexpr uint64_t kTaskIdleMs = 60000;
    // A connection with no request of ours in hand this long after it came (or after its
    // last request that was not ours) is closed: a player sends its head at once.
    static constexpr uint64_t kHeadTimeoutMs = 5000;
    static constexpr int32_t kMaxMetaData = 4 * 1024 * 1024;

    explicit CHttpServer(CHttpServerMgr& mgr);
    virtual ~CHttpServer();  // stops
    CHttpServer(const CHttpServer&) = delete;
    CHttpServer& operator=(const CHttpServer&) = delete;

    virtual int Start();
    // Ends the thread (joined), then closes every connection and the listening socket. 0.
    virtual int stop();
    // Takes an accepted connection; false when the server is full or stopping. Any thread.
    // `serial` is the manager's number for it while it waits for its head (0: none).
    virtual bool AddSocket(int sock, uint32_t peerIp, uint64_t serial = 0);

    // Binds the manager's port on 127.0.0.1, moving it while busy; before Start or on the
    // server's own thread only.
    bool CreateListenSock();
    bool IsListening() const { return m_listensock.load() != -1; }
    // Ends the thread's current wait (any thread; cheap when a wake is already pending).
    void Wake();
    // Asks the thread to check (or, forced, re-create) its listening socket at its next pass.
    void RequestListenCheck(bool force);
    int ConnectionCount();

private:
    enum class SlotState { kIdle, kLive, kTask, kClosing };
    struct Slot {
        int sock = -1;
        uint32_t peerIp = 0;
        SlotState state = SlotState::kIdle;
        uint64_t lastActivity = 0;
        uint64_t idleSince = 0;    // kIdle: since then no request of ours
        uint64_t idleSerial = 0;   // registered with the manager while kIdle
        HASH hash;
        bool started = false;      // live: metadata queued; task: response header queued
        bool blocked = false;      // the last send met a full socket
        int32_t lastPieceIndex = -1;
        // Task request.
        std::string path, itemName;
        int32_t taskType = 0;
        uint64_t position = 0;     // next byte to send
        uint64_t end = 0;          // inclusive, valid once started
        bool hasRange = false, hasEnd = false, keepAlive = false;
        uint64_t bytesSent = 0;    // data bytes since the request (pacing)
        uint64_t nextSendTime = 0;
        // Response head (status lines, metadata): goes out first, unpaced.
        std::string head;
        size_t headSent = 0;
        // Stream data read for this connection and not yet sent.
        std::vector<uint8_t> data;
        int32_t buffered = 0, sent = 0;
        CHttpRequestFramer framer;
    };

    static void* Routine(void* arg);
    void Run();
    void TakeNewSockets();
    void CheckListenSock();
    bool ReInitListenSock(bool force);
    void AcceptAll();
    // false: the connection is to be removed.
    bool Receive(Slot& slot);
    bool ProcessNxHttpReq(Slot& slot, const std::string& text);
    bool ProcessTaskReq(Slot& slot, const HttpRequestHead& req);
    void OnTimerEvent();
    bool PushLive(Slot& slot);
    bool PushTask(Slot& slot);
    bool SendTaskHeader(Slot& slot, ITaskDataSource& tasks);
    int32_t ReadTaskData(Slot& slot, ITaskDataSource& tasks, uint8_t* buffer, int32_t need);
    // Sends what the head holds: 1 all out, 0 the socket is full, -1 the connection failed.
    int FlushHead(Slot& slot);
    // One send of the unsent data; the byte count, 0 when the socket is full, -1 on failure.
    int SendData(Slot& slot);
    void Respond(Slot& slot, const char* text);  // queue a final answer and close after it
    void ResetRequest(Slot& slot);
    void RemoveSlot(size_t index);
    void CloseAll();

    CHttpServerMgr& m_mgr;
    std::atomic<int> m_listensock{-1};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_listenForce{false};  // re-create the listening socket at the next pass
    int m_wakeFd = -1;                        // eventfd, in every poll set
    std::atomic<bool> m_wakePending{false};   // set: the event is written and not yet taken
    bool m_started = false;
    pthread_t m_thread{};

    struct NewSocket {
        int sock;
        uint32_t peerIp;
        uint64_t serial;
        uint64_t acceptedAt;  // its head is due from then
    };
    CLock m_lock;  // guards m_newSockets and m_slotCount
    std::vector<NewSocket> m_newSockets;
    int m_slotCount = 0;  // connections in m_slots as last published by the thread

    std::vector<Slot> m_slots;  // the thread's own
};

// The manager: the server list (the first one listens), the port and the push counter.
class CHttpServerMgr : public ISpeedOwner, public ChannelLinks::IChannelDataListener {
public:
    static constexpr int kMaxServers = 16;
    // Connections still waiting for their head, for the whole process. Past this the oldest
    // is shut down, so that idle connections never fill the servers and the player's own
    // always gets in.
    static constexpr size_t kMaxIdleConnections = 64;

    // `channels` null: the engine's channel manager.
    explicit CHttpServerMgr(CChannelMgrInterface* channels = nullptr);
    ~CHttpServerMgr() override;  // stops
    CHttpServerMgr(const CHttpServerMgr&) = delete;
    CHttpServerMgr& operator=(const CHttpServerMgr&) = delete;

    // The engine's server; FreeInstance stops and deletes it.
    static CHttpServerMgr* Instance();
    static void FreeInstance();

    // The port Init binds first (start-up gives EngineRandomPort()).
    void SetPort(uint16_t port);
    // The port bound last (also given to ChannelLinks::SetLocalHttpPort and event 4).
    uint16_t GetPort() const { return m_port.load(); }
    // Creates and starts the listening server: 0, or 2 when no port could be bound.
    int Init();
    // Stops and deletes every server (threads joined). 0.
    int stop();
    // Gives an accepted connection to a server with room, creating one when all are full.
    bool AddSocket(int sock, uint32_t peerIp);
    // Has the listening server check its socket (forced: re-create it) within one poll
    // interval; false when no server listens.
    bool CheckListenSock(bool force);
    void AddPushBytes(int32_t count) override;
    int64_t GetPushBytes();
    // New bytes in some channel: every server thread sends what its readers can take.
    void OnChannelData() override;

    // Task side; null (the default) means no task exists. Set before Init.
    void SetTaskDataSource(ITaskDataSource* tasks) { m_tasks.store(tasks); }
    ITaskDataSource* TaskDataSource() const { return m_tasks.load(); }
    // The engine's current scene: 0 holds back the header of new task connections.
    void SetScene(int32_t scene) { m_scene.store(scene); }
    int32_t Scene() const { return m_scene.load(); }

    CChannelMgrInterface& Channels();
    int ServerCount();
    int ConnectionCount();
    size_t IdleConnectionCount();

private:
    friend class CHttpServer;
    // A bind moved or renewed the port: tell the URL builders and the app.
    void OnBound(uint16_t port);
    void SetPortFromBind(uint16_t port) { m_port.store(port); }
    // Registers a connection that waits for its head, shutting down the oldest beyond the
    // bound; its serial.
    uint64_t TrackIdle(int sock);
    // The connection has its head, or is about to be closed: never shut down from here again.
    void ForgetIdle(uint64_t serial);

    CChannelMgrInterface* m_channels;
    std::atomic<uint16_t> m_port{0};
    std::atomic<ITaskDataSource*> m_tasks{nullptr};
    std::atomic<int32_t> m_scene{1};

    CLock m_lock;  // guards m_servers and m_stopping
    std::vector<std::unique_ptr<CHttpServer>> m_servers;
    bool m_stopping = false;
    bool m_owner = false;  // registered with the speed counter

    CLock m_pushLock;
    int64_t m_pushBytes = 0;

    // Guards m_idle; taken with no other lock of the server held, or under m_lock only.
    CLock m_idleLock;
    std::map<uint64_t, int> m_idle;  // serial (accept order) -> socket
    uint64_t m_nextSerial = 0;
};
