#pragma once
// The task side's in-memory copy of data that could not go to disk: whole pieces of tasks (the
// piece table) and whole HLS segments of playlist tasks (the TS table), under one lock and one
// byte total. The total never passes the ceiling: before a copy is stored, room is made by
// evicting (the other table first, then other tasks, then the storing task's data behind its
// play point, then ahead of it farthest first); a copy that still does not fit is not stored.
// A miss is never data: reads return only bytes that were stored.
#include <cstdint>
#include <map>
#include <vector>

#include "p2p/core/base/Hash.h"
#include "p2p/core/base/Lock.h"

class CCacheDataInMem {
public:
    static constexpr int64_t kCeilingBytes = 52428800;  // 50 MiB
    static constexpr int64_t kEvictBytes = 5242880;     // eviction inside a task stops past 5 MiB

    // The process-wide cache, created on first use and never freed.
    static CCacheDataInMem* Instance();
    explicit CCacheDataInMem(int64_t ceilingBytes = kCeilingBytes, int64_t evictBytes = kEvictBytes);
    CCacheDataInMem(const CCacheDataInMem&) = delete;
    CCacheDataInMem& operator=(const CCacheDataInMem&) = delete;

    // Stores the whole pieces the data covers (and the task's short last piece when the data
    // reaches the content's end). False when no task has the hash or the arguments are unusable.
    bool CacheData(const HASH& hash, const uint8_t* data, int64_t start, int32_t length);
    // Bytes copied from `start` on, up to `length`, stopping at the first piece not cached.
    int32_t ReadCacheData(const HASH& hash, uint8_t* buffer, int64_t start, int32_t length);
    bool HasCachePiece(const HASH& hash, int32_t index);
    // Bytes cached without a gap from `position`.
    int64_t GetCacheContinueLen(const HASH& hash, int64_t position);
    // Either table has an entry for the task (which may hold no copies).
    bool HasCacheByHash(const HASH& hash);
    void DeleteCacheByHash(const HASH& hash);

    // Stores a copy of a segment unless it is cached; false when it could not be stored.
    bool CacheHlsTsData(const HASH& hash, const uint8_t* data, int32_t length, int32_t index, int32_t playingIndex);
    // Bytes copied from one cached segment, from `offset` on.
    int32_t ReadHlsTsData(const HASH& hash, uint8_t* buffer, uint32_t offset, uint32_t length, int32_t index);
    // The cached segment's length; 0 when not cached.
    int32_t GetHlsTsSize(const HASH& hash, int32_t index);
    bool HasHlsTsData(const HASH& hash, int32_t index);

    // Bytes held in both tables.
    int64_t GetTotal();

private:
    typedef std::map<int32_t, std::vector<uint8_t>> Copies;
    typedef std::map<HASH, Copies> Table;

    // Evicts until `need` more bytes fit or nothing more can go. `own` is the table the store is
    // for, `other` the one dropped first; `keep` the storing task and `play` its play index.
    void MakeRoom(Table& own, Table& other, bool ownIsTs, const HASH& keep, int32_t play, int64_t need);
    // One eviction round; false when it removed nothing.
    bool EvictRound(Table& own, Table& other, bool ownIsTs, const HASH& keep, int32_t play);
    bool Fits(int64_t bytes) const { return m_total + bytes <= m_ceiling; }

    CLock m_lock;  // every operation holds it for its whole body; a leaf lock
    Table m_pieces;
    Table m_ts;
    int64_t m_total = 0;
    int32_t m_lastLoggedTs = -1;
    const int64_t m_ceiling;
    const int64_t m_evictBytes;
};
