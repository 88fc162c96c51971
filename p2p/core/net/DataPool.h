#pragma once
// FIFO of whole protocol messages between the dispatchers (which frame connection bytes) and the
// message pool's peer routines.
#include <cstdint>
#include <deque>
#include <map>
#include <set>

#include "p2p/core/base/Key.h"
#include "p2p/core/base/Lock.h"

enum DataMsgFamily : uint8_t {
    DATAMSG_PEER_WIRE = 1,  // task peer-wire message
    DATAMSG_LIVE = 2,       // live-peer message
};

// One whole message (its own length field included). `data` is a new[] array that travels with
// the record: the consumer that takes it frees it.
struct DataMsg {
    KEY key;
    int32_t length = 0;
    uint8_t transport = 0;  // 1 TCP, otherwise reliable UDP
    uint8_t family = 0;     // DataMsgFamily
    uint8_t* data = nullptr;
};

// Most a single connection may have waiting here: a peer that writes faster than its messages
// are handled loses its connection instead of filling the queue for everyone.
constexpr uint64_t kDataPoolMaxPerConnection = 2ull << 20;

class CDataPool {
public:
    CDataPool();
    virtual ~CDataPool();
    CDataPool(const CDataPool&) = delete;
    CDataPool& operator=(const CDataPool&) = delete;

    static CDataPool* Instance();
    static void FreeInstance();

    // Without `out`: peeks, storing the oldest record's length (a record of negative length is
    // removed, -1 stored and false returned). With `out`: takes the oldest record (a negative one
    // is dropped the same way). False when empty.
    virtual bool PopMsg(DataMsg* out, int32_t* length);
    // Appends a copy; the bytes move into the queue. False (the caller keeps them) when the
    // queued bytes, in all or of the message's connection, would pass their bound. After such a
    // refusal the connection's closed event (the one the refused producer posts) still passes.
    virtual bool PushMsg(const DataMsg& msg);

    size_t GetCount();
    void SetMaxBytes(uint64_t bytes);
    void SetMaxBytesPerConnection(uint64_t bytes);

private:
    static uint64_t Cost(const DataMsg& msg);
    void Take(const DataMsg& msg);

    CLock m_lock;
    std::deque<DataMsg> m_queue;
    uint64_t m_bytes;
    uint64_t m_maxBytes;
    uint64_t m_maxPerConnection = kDataPoolMaxPerConnection;
    std::map<KEY, uint64_t> m_perConnection;
    std::set<KEY> m_refused;  // connections whose closed event is still to come
};
