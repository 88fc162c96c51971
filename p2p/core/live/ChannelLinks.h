#pragma once
// What a live channel needs of its neighbours (HTTP agent, message pool, statistics, the app's
// event queue, the local HTTP server's port, the random source), each behind a narrow
// interface that the neighbour registers when it starts. Nothing registered means the
// neighbour is absent: no download is under way, nothing is queued, records are dropped.
#include <cstdint>
#include <string>

#include "p2p/core/base/Hash.h"

struct ImmediateLogItem;

// The part of the HTTP agent a channel asks about.
class IChannelHttpAgent {
public:
    virtual ~IChannelHttpAgent() = default;
    // true while a download of this HASH is under way and not yet reported.
    virtual bool IsDownloading(const HASH& hash) = 0;
};

// The part of the message pool the channels call.
class IChannelMsgPool {
public:
    virtual ~IChannelMsgPool() = default;
    // Queues the channel's next CDN request; the pool's main routine builds and starts it.
    virtual void CacheOneLiveHttpReq(const HASH& hash) = 0;
    // Drops the connection keys, peer links, traffic records and agent download of the HASH.
    virtual void DelOneTask(const HASH& hash) = 0;
};

// Where the channel's statistics records go.
class IChannelStatis {
public:
    virtual ~IChannelStatis() = default;
    // true when the record was taken (then owned by the sink); false leaves it with the caller.
    virtual bool AddOneImmediateLog(ImmediateLogItem* item) = 0;
};

// Where the channel's events for the app go (ids 1000 and 1001).
class IChannelEvents {
public:
    virtual ~IChannelEvents() = default;
    virtual void Push(int32_t id, int32_t result, const char* text) = 0;
};

typedef long (*ChannelRandomFunc)();

// The registry. Setters are for start-up (and tests); a registered object must outlive its
// registration. Getters are safe from any thread.
namespace ChannelLinks {
void SetHttpAgent(IChannelHttpAgent* agent);
IChannelHttpAgent* HttpAgent();
void SetMsgPool(IChannelMsgPool* pool);
IChannelMsgPool* MsgPool();
// Without a sink the statistics client of the engine takes the records.
void SetStatis(IChannelStatis* statis);
// Without a sink events go to the engine's callback queue (UICallBack).
void SetEvents(IChannelEvents* events);
// Without one, the C library's random().
void SetRandom(ChannelRandomFunc random);

// Convenience wrappers used by the channel.
bool IsDownloading(const HASH& hash);
void CacheOneLiveHttpReq(const HASH& hash);
void DelOneTask(const HASH& hash);
// Hands the record over; deletes it when nobody takes it.
void AddOneImmediateLog(ImmediateLogItem* item);
void PushEvent(int32_t id, int32_t result, const char* text);
long Random();

// Told when a channel gains bytes for its reader (a piece or the metadata), so that the
// local HTTP server sends them at once instead of at its next poll.
class IChannelDataListener {
public:
    virtual ~IChannelDataListener() = default;
    virtual void OnChannelData() = 0;
};
// Null clears; clearing a listener other than the current one does nothing.
void SetDataListener(IChannelDataListener* listener);
void ClearDataListener(IChannelDataListener* listener);
void NotifyChannelData();
// While one lives on a thread, that thread's notices are held and given once when the last
// ends: a run of pieces stored together wakes the server once, not once a piece.
class NoticeBatch {
public:
    NoticeBatch();
    ~NoticeBatch();
    NoticeBatch(const NoticeBatch&) = delete;
    NoticeBatch& operator=(const NoticeBatch&) = delete;
};

// The local HTTP server's port, as the server last bound it (0 before).
void SetLocalHttpPort(uint16_t port);
uint16_t LocalHttpPort();
// "http://127.0.0.1:<port>/nxlive/<40 hex>": where the player reads the channel.
std::string PlayUrl(const HASH& hash);
}  // namespace ChannelLinks
