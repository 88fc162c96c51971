/*
 * Keeps pieces and HLS segments of tasks in memory under one common byte budget. m_pieces and m_ts
 * both map a task hash to its copies by index, and m_total is the sum of the bytes in both, so
 * each store and each removal has to adjust it. A store that does not fit calls MakeRoom, which
 * repeats EvictRound until there is room or nothing more can go. The public methods take m_lock
 * themselves, while MakeRoom and EvictRound run with it already held.
 */
#include "p2p/core/tasks/CCacheDataInMem.h"

#include <algorithm>
#include <cstring>

#include "p2p/core/base/tamm_log.h"
#include "p2p/core/base/tamm_string.h"
#include "p2p/core/tasks/TaskLimits.h"
#include "p2p/core/tasks/TaskLinks.h"

namespace {
const char* const kStoreName = "CacheData";
const char* const kTsStoreName = "CacheHlsTsData";
}  // namespace

// Created on the first call and never deleted, so the pointer stays good until the process ends.
CCacheDataInMem* CCacheDataInMem::Instance() {
    static CCacheDataInMem* instance = new CCacheDataInMem();
    return instance;
}

CCacheDataInMem::CCacheDataInMem(int64_t ceilingBytes, int64_t evictBytes)
    : m_ceiling(ceilingBytes), m_evictBytes(evictBytes) {}

int64_t CCacheDataInMem::GetTotal() {
    CAutoLock guard(&m_lock);
    return m_total;
}

// One step of eviction, from the least to the most useful data: first the other table and the
// other tasks, then the storing task's copies behind the play point, and last those ahead of it.
// True means something was removed and another round may help; false ends the loop in MakeRoom.
// `own` is the table being stored into and `keep` the storing task.
bool CCacheDataInMem::EvictRound(Table& own, Table& other, bool ownIsTs, const HASH& keep, int32_t play) {
    const char* name = ownIsTs ? kTsStoreName : kStoreName;
    bool freed = false;
    // The other table goes whole, the storing task's entries included.
    for (auto& entry : other) {
        for (auto& copy : entry.second) {
            if (!copy.second.empty()) freed = true;
            m_total -= int64_t(copy.second.size());
        }
        // Only a segment store names the piece entries it drops.
        if (ownIsTs) TammWriteLog(0, "%s_%d delete cache %s\n", name, __LINE__, HashToHex(entry.first).c_str());
    }
    if (ownIsTs && !other.empty()) freed = true;
    other.clear();
    // Every other task's entries in the storing table.
    for (auto it = own.begin(); it != own.end();) {
        if (it->first == keep) {
            ++it;
            continue;
        }
        for (auto& copy : it->second) {
            if (ownIsTs && !copy.second.empty()) freed = true;
            m_total -= int64_t(copy.second.size());
        }
        if (!ownIsTs) freed = true;
        TammWriteLog(0, "%s_%d delete cache %s\n", name, __LINE__, HashToHex(it->first).c_str());
        // erase returns the next entry, as the erased iterator can no longer be advanced.
        it = own.erase(it);
    }
    // The storing task's own copies are touched only in a round where the steps above freed
    // nothing, so MakeRoom tests the room again first.
    if (freed) return true;

    auto mine = own.find(keep);
    if (mine == own.end()) return false;
    Copies& copies = mine->second;
    int64_t bite = 0;
    bool removed = false;
    // Counts the size before erasing, since the iterator and the bytes are gone afterwards.
    auto drop = [&](Copies::iterator it) {
        int64_t size = int64_t(it->second.size());
        bite += size;
        m_total -= size;
        if (ownIsTs)
            TammWriteLog(0, "%s_%d delete cache index = %d,playing index = %d,size = %lld,delete size = %lld\n", name,
                         __LINE__, it->first, play, (long long)size, (long long)bite);
        else
            TammWriteLog(0, "%s_%d delete index %d\n", name, __LINE__, it->first);
        copies.erase(it);
        removed = true;
    };
    // Behind the play point, lowest first.
    while (!copies.empty() && copies.begin()->first < play && bite <= m_evictBytes) drop(copies.begin());
    if (removed) return true;
    // Ahead of it, farthest first; the copy at the play point stays.
    while (!copies.empty() && copies.rbegin()->first > play && bite <= m_evictBytes)
        drop(std::prev(copies.end()));
    return removed;
}

// Ends also when there is still too little room, so callers must ask Fits again before they store.
void CCacheDataInMem::MakeRoom(Table& own, Table& other, bool ownIsTs, const HASH& keep, int32_t play, int64_t need) {
    while (!Fits(need) && EvictRound(own, other, ownIsTs, keep, play)) {
    }
}

// Stores the whole pieces found in a range of content bytes. True means the range was acceptable,
// not that it was stored: pieces that find no room are left out silently, as are bytes that fill
// no piece. With pieces of 100 and a content of 950, start 150 and length 800 lose the first 50
// bytes and give pieces 2 to 8 and the short piece 9.
bool CCacheDataInMem::CacheData(const HASH& hash, const uint8_t* data, int64_t start, int32_t length) {
    TammWriteLog(0, "CacheData start = %lld,len = %d\n", (long long)start, length);
    // The manager is asked before m_lock is taken, so the cache lock is not held during its calls.
    ITaskManagerLink* manager = TaskLinks::Manager();
    const uint32_t pieceSize = manager ? manager->GetPieceSize(hash) : 0;
    if (pieceSize == 0) {
        TammWriteLog(0, "%s_%d piecesize = %u\n", kStoreName, __LINE__, pieceSize);
        return false;
    }
    const uint64_t fileLength = manager->GetTaskFileLength(hash);
    const uint64_t playPos = manager->GetPlayPos(hash);
    const uint64_t pieceCount = TaskLimits::PieceCountOf(fileLength, pieceSize);
    if (!data || start < 0 || length <= 0 || pieceCount == 0) return false;

    const uint64_t P = pieceSize;
    uint64_t s = uint64_t(start);
    uint64_t n = uint64_t(length);
    // Must come before the subtraction below, which would wrap for a start past the end.
    if (s >= fileLength) return true;
    if (n > fileLength - s) n = fileLength - s;  // nothing past the content's end
    // The head of a piece not covered from its first byte is never cached.
    if (s % P) {
        uint64_t skip = P - s % P;
        if (skip >= n) return true;
        data += skip;
        s += skip;
        n -= skip;
    }
    const int32_t first = int32_t(s / P);
    int32_t end = int32_t((s + n) / P);
    // After the skip `s` lies on a piece boundary, so this is what remains behind the last whole
    // piece.
    const uint64_t rest = n % P;
    // A part of a piece is kept only when it is the content's short last piece. Anywhere else it
    // would look like a complete piece to the readers.
    const bool tail = rest > 0 && s + n == fileLength;
    const int32_t play = int32_t(std::min<uint64_t>(playPos / P, INT32_MAX));

    CAutoLock guard(&m_lock);
    Copies& copies = m_pieces[hash];
    int64_t need = 0;
    for (int32_t i = first; i < end; ++i)
        if (!copies.count(i)) need += int64_t(P);
    if (tail && !copies.count(int32_t(pieceCount - 1))) need += int64_t(rest);
    // Eviction keeps the storing task's entry, so `copies` stays valid.
    if (!Fits(need)) MakeRoom(m_pieces, m_ts, false, hash, play, need);
    for (int32_t i = first; i < end; ++i) {
        // Asked again for each piece, because eviction may have dropped copies that were held
        // above or may have made room for only some of the pieces.
        if (copies.count(i) || !Fits(int64_t(P))) continue;
        const uint8_t* from = data + uint64_t(i - first) * P;
        copies[i].assign(from, from + P);
        m_total += int64_t(P);
    }
    if (tail) {
        const int32_t last = int32_t(pieceCount - 1);
        end = last;
        if (!copies.count(last) && Fits(int64_t(rest))) {
            const uint8_t* from = data + uint64_t(last - first) * P;
            copies[last].assign(from, from + rest);
            m_total += int64_t(rest);
        }
    }
    TammWriteLog(0, "%s_%d beginindex %d,endindex %d,cachesize = %lld KB\n", kStoreName, __LINE__, first, end,
                 (long long)(m_total / 1024));
    return true;
}

// Copies bytes that follow each other without a gap from `start` and returns how many, 0 when the
// first is not held. With pieces of 100, of which 2 and 3 are held but not 4, start 250 and length
// 200 give 50 and 100, so 150.
int32_t CCacheDataInMem::ReadCacheData(const HASH& hash, uint8_t* buffer, int64_t start, int32_t length) {
    ITaskManagerLink* manager = TaskLinks::Manager();
    const uint32_t pieceSize = manager ? manager->GetPieceSize(hash) : 0;
    CAutoLock guard(&m_lock);
    auto entry = m_pieces.find(hash);
    if (entry == m_pieces.end() || !buffer || pieceSize == 0 || start < 0 || length <= 0) return 0;
    int64_t index64 = start / pieceSize;
    if (index64 > INT32_MAX) return 0;
    int32_t index = int32_t(index64);
    uint64_t offset = uint64_t(start) % pieceSize;
    int32_t copied = 0;
    while (copied < length) {
        auto it = entry->second.find(index);
        if (it == entry->second.end()) break;
        const uint64_t size = it->second.size();
        // Reached when `start` lies beyond the bytes of a short last piece.
        if (offset >= size) break;
        uint64_t n = std::min<uint64_t>(size - offset, uint64_t(length - copied));
        std::memcpy(buffer + copied, it->second.data() + offset, size_t(n));
        copied += int32_t(n);
        // Only the first piece is entered in its middle.
        offset = 0;
        // Leaves before the increment, which would overflow the signed index.
        if (index == INT32_MAX) break;
        ++index;
    }
    return copied;
}

bool CCacheDataInMem::HasCachePiece(const HASH& hash, int32_t index) {
    CAutoLock guard(&m_lock);
    auto entry = m_pieces.find(hash);
    return entry != m_pieces.end() && entry->second.count(index);
}

// Counts the held bytes from `position` up to the first gap without copying them. The copies are
// ordered by index, so iterator and index advance together and a missing piece shows as a
// mismatch: pieces 2, 3 and 5 of 100 bytes give 150 from position 250.
int64_t CCacheDataInMem::GetCacheContinueLen(const HASH& hash, int64_t position) {
    ITaskManagerLink* manager = TaskLinks::Manager();
    const uint32_t pieceSize = manager ? manager->GetPieceSize(hash) : 0;
    CAutoLock guard(&m_lock);
    auto entry = m_pieces.find(hash);
    if (entry == m_pieces.end() || pieceSize == 0 || position < 0 || position / pieceSize > INT32_MAX) return 0;
    int32_t index = int32_t(position / pieceSize);
    uint64_t offset = uint64_t(position) % pieceSize;
    int64_t total = 0;
    for (auto it = entry->second.find(index); it != entry->second.end() && it->first == index; ++it, ++index) {
        // Only bytes that are held count: a short last piece counts its own length.
        if (it->second.size() > offset) total += int64_t(it->second.size() - offset);
        offset = 0;
        if (index == INT32_MAX) break;
    }
    return total;
}

bool CCacheDataInMem::HasCacheByHash(const HASH& hash) {
    CAutoLock guard(&m_lock);
    return m_pieces.count(hash) || m_ts.count(hash);
}

// Removes the task from both tables. The sizes are added up before the erase and taken off m_total
// together; a hash that is not held changes nothing.
void CCacheDataInMem::DeleteCacheByHash(const HASH& hash) {
    CAutoLock guard(&m_lock);
    int64_t pieceBytes = 0, tsBytes = 0;
    auto drop = [&](Table& table, int64_t& freed) {
        auto it = table.find(hash);
        if (it == table.end()) return;
        for (auto& copy : it->second) freed += int64_t(copy.second.size());
        table.erase(it);
    };
    drop(m_pieces, pieceBytes);
    drop(m_ts, tsBytes);
    m_total -= pieceBytes + tsBytes;
    TammWriteLog(0, "DeleteCacheByHash %s,DeleteBlockSize = %lld KB,DeleteHlsTsSize = %lld KB,cachesize = %lld KB\n",
                 HashToHex(hash).c_str(), (long long)(pieceBytes / 1024), (long long)(tsBytes / 1024),
                 (long long)(m_total / 1024));
}

// Stores one segment whole or not at all. An index already held keeps its first copy and counts as
// success, even when the new length differs.
bool CCacheDataInMem::CacheHlsTsData(const HASH& hash, const uint8_t* data, int32_t length, int32_t index,
                                     int32_t playingIndex) {
    if (!data || length <= 0) return false;
    CAutoLock guard(&m_lock);
    auto entry = m_ts.find(hash);
    if (entry != m_ts.end()) {
        auto it = entry->second.find(index);
        if (it != entry->second.end()) {
            TammWriteLog(0, "CacheHlsTsData index %d already exist,size [%d : %zu]\n", index, length, it->second.size());
            return true;
        }
    }
    if (!Fits(length)) MakeRoom(m_ts, m_pieces, true, hash, playingIndex, length);
    // Eviction may have ended without enough room, for instance when only the copy at the play
    // point is left.
    if (!Fits(length)) return false;
    // The task's entry is looked up anew and created only here, so a refused segment adds no empty
    // entry.
    m_ts[hash][index].assign(data, data + length);
    m_total += length;
    TammWriteLog(0, "CacheHlsTsData index = %d,size = %d,total cache size = %lld\n", index, length,
                 (long long)m_total);
    return true;
}

// Returns what the segment has from `offset`, at most `length`: 1000 bytes read at 900 with length
// 500 give 100. A result of 0 stands for a missing segment as well as for an offset at or past its
// end.
int32_t CCacheDataInMem::ReadHlsTsData(const HASH& hash, uint8_t* buffer, uint32_t offset, uint32_t length,
                                       int32_t index) {
    CAutoLock guard(&m_lock);
    auto entry = m_ts.find(hash);
    if (entry == m_ts.end() || !buffer) return 0;
    auto it = entry->second.find(index);
    if (it == entry->second.end() || offset >= it->second.size()) return 0;
    uint64_t n = std::min<uint64_t>(length, it->second.size() - offset);
    // Keeps the count within the signed return type.
    n = std::min<uint64_t>(n, INT32_MAX);
    std::memcpy(buffer, it->second.data() + offset, size_t(n));
    TammWriteLog(0, "ReadHlsTsData from cache index = %d,start = %u,len = %d\n", index, offset, int32_t(n));
    return int32_t(n);
}

// 0 when the segment is not held.
int32_t CCacheDataInMem::GetHlsTsSize(const HASH& hash, int32_t index) {
    CAutoLock guard(&m_lock);
    auto entry = m_ts.find(hash);
    if (entry == m_ts.end()) return 0;
    auto it = entry->second.find(index);
    if (it == entry->second.end()) return 0;
    // Repeated questions about the same index are logged once; the remembered index is shared by
    // all tasks.
    if (index != m_lastLoggedTs) {
        m_lastLoggedTs = index;
        TammWriteLog(0, "GetHlsTsSize %zu from cache index = %d\n", it->second.size(), index);
    }
    return int32_t(it->second.size());
}

bool CCacheDataInMem::HasHlsTsData(const HASH& hash, int32_t index) {
    CAutoLock guard(&m_lock);
    auto entry = m_ts.find(hash);
    return entry != m_ts.end() && entry->second.count(index);
}
