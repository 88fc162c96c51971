/*
 * Keeps a sliding window of a live stream's pieces in a ring of kChannelSlots slots, hands them to
 * the player in order and shares them with peers. UpdateBitField places and moves the window, the
 * two piece pickers reserve missing indexes, WritePiece fills slots, and ReadPiece delivers from
 * the first key frame onwards. Metadata must arrive before a new stream's window is adopted, and
 * it also sets the byte rate that sizes the start delay and the download mode. OnTimer drives
 * heartbeats, request timeouts, reports and the key-frame deadline. Window state is guarded by
 * m_lock, which is taken before m_lockRequest when both are needed; URLs and report counters have
 * locks of their own.
 */
#include "p2p/core/live/Channel.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "p2p/core/live/ChannelLinks.h"
#include "p2p/core/base/EngineSettings.h"
#include "p2p/core/services/Statis_V2.h"
#include "p2p/core/base/tamm_common.h"
#include "p2p/core/base/tamm_log.h"
#include "p2p/core/base/tamm_string.h"
#include "p2p/core/base/thread.h"

namespace {

// Process-wide test switch. It is read with relaxed ordering because no other data is published
// through it.
std::atomic<bool> g_corruptUploads{false};

// The first-channel restart rule: 0 not yet seen, 1 armed, 2 spent for this run.
std::atomic<int> g_restartRule{0};

// The cast to unsigned keeps the slot non-negative even for a negative index. Index 6405 maps to
// slot 5, which is byte 0 of a map with mask 0x04, since the highest bit of a byte stands for the
// lowest slot.
inline int SlotOf(int32_t index) { return int(uint32_t(index) % kChannelSlots); }
inline uint8_t MaskOf(int32_t index) { return uint8_t(0x80 >> (SlotOf(index) % 8)); }

// Whether index lies in [start, start + 3200], without signed overflow.
inline bool InWindow(int32_t start, int32_t index) {
    // Both ends count, so start and start + 3200 are both inside although they share a slot. That
    // is why a set bit alone does not tell which of the two pieces is held.
    int64_t off = int64_t(index) - int64_t(start);
    return off >= 0 && off <= kChannelSlots;
}

uint32_t Low32Now() { return uint32_t(TammGetTickCount()); }

// Truncates a double from outside input into [0, 2^32 - 1].
uint32_t ToU32(double value) {
    // Written as a negated test so that NaN becomes 0 as well as zero and negative values.
    if (!(value > 0)) return 0;
    if (value >= 4294967295.0) return 0xFFFFFFFFu;
    return uint32_t(value);
}

// The big-endian IEEE double following the first occurrence of `name` and its type byte, looked
// for at positions below `limit`.
bool FindAmfNumber(const uint8_t* data, int32_t len, const char* name, int32_t limit, double* out) {
    // The caller must pick `limit` so that the name, the type byte and the eight value bytes fit
    // behind each position below it. A 13-letter name needs 13 + 1 + 8 = 22 bytes, hence len - 22
    // in SetMetaData. A block shorter than that gives a negative limit and the loop does not run.
    size_t nameLen = std::strlen(name);
    for (int32_t p = 0; p < limit; ++p) {
        if (std::memcmp(data + p, name, nameLen) != 0) continue;
        const uint8_t* v = data + p + nameLen + 1;
        // Only the first occurrence of the name is considered; a cut-off value there ends the
        // search.
        if (v + 8 > data + len) return false;
        uint64_t bits = 0;
        // Shifting the bytes in one by one gives the same result on any host byte order, and
        // memcpy then moves the bits into the double without an aliasing problem.
        for (int i = 0; i < 8; ++i) bits = (bits << 8) | v[i];
        std::memcpy(out, &bits, sizeof bits);
        return true;
    }
    return false;
}

// Gives an empty text when the time cannot be converted, so the result can go straight into a log
// line.
std::string LocalTimeText(uint32_t seconds) {
    time_t t = time_t(seconds);
    struct tm tmv;
    char text[32] = "";
    if (localtime_r(&t, &tmv)) strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tmv);
    return text;
}

// Copies at most 40 characters and writes no terminator, so the field must be read by its length.
void CopyHashText(char field[40], const HASH& hash) {
    std::string hex = HashToHex(hash);
    std::memcpy(field, hex.data(), hex.size() < 40 ? hex.size() : 40);
}

}  // namespace

// Looks for an FLV video tag (type 9) whose stream id is zero and whose first data byte is 0x17,
// meaning a key frame in AVC. The bytes between are size and timestamp and may hold anything.
// Checking the three zero bytes as well keeps a stray 9 in the payload from passing too easily.
bool FindFlvFramePos(const uint8_t* piece, int32_t length, int32_t* pos) {
    if (!piece || length <= 0) return false;
    for (int32_t i = 0; i < length; ++i) {
        if (piece[i] != 9) continue;
        // Later positions have even less room for a tag header, so the search ends here, and
        // ReadPiece goes on to the next piece.
        if (i + 12 >= length) return false;
        if (piece[i + 8] == 0 && piece[i + 9] == 0 && piece[i + 10] == 0 && piece[i + 11] == 0x17) {
            if (pos) *pos = i;
            return true;
        }
    }
    return false;
}

// Puts the process-wide rule back to unseen, so the next UpdateBitField call with the setting on
// can arm it again.
void CChannel::ResetOneShotRestart() { g_restartRule.store(0); }

// A channel cannot work without its ring, so a failed allocation ends the process. The key-frame
// wait starts running here: a non-zero m_uKeyFrameWaitStart means the wait is on, and zero means
// it is over.
CChannel::CChannel(const HASH& hash, const char* url, const char* playTag)
    : m_hash(hash), m_strPlayTag(playTag ? playTag : ""), m_strUrl(url ? url : "") {
    m_buffer.reset(new (std::nothrow) uint8_t[size_t(kChannelSlots) * kLivePieceSize]);
    m_pPieceHash.reset(new (std::nothrow) uint8_t[size_t(kChannelSlots) * 20]);
    m_pPieceIndex.reset(new (std::nothrow) int32_t[kChannelSlots]);
    if (!m_buffer || !m_pPieceHash || !m_pPieceIndex) {
        TammWriteLog(5, "assertion failed: %s\n", "m_buffer");
        std::abort();
    }
    // The array comes uninitialised from new, and -1 marks a slot as empty. Without this fill a
    // leftover value could match a real index.
    for (int i = 0; i < kChannelSlots; ++i) m_pPieceIndex[i] = -1;
    m_pPeerGroup.reset(CreateLivePeerGroup(hash));
    m_uCreateTime = TammGetTickCount();
    m_uLastHeartBeat = m_uCreateTime;
    m_uLastTimerTime = m_uCreateTime;
    m_uKeyFrameWaitStart = m_uCreateTime;
    m_uLastReportTime = m_uCreateTime;
}

// Forces out a last report so that bytes counted since the previous one are not lost.
CChannel::~CChannel() { ReportHeartBeat(true); }

// ---------------------------------------------------------------------------------------------
// Ring and window

bool CChannel::CheckIsDownLoad(int32_t index) {
    // Takes no lock itself; the callers here hold m_lock.
    if (index < 0) {
        TammWriteLog(3, "Channel %s CheckIsDownLoad index %d invalid\n", HashToHex(m_hash).c_str(), index);
        return false;
    }
    if (!InWindow(m_iStartIndex, index)) return false;
    int slot = SlotOf(index);
    // The stored index must match as well as the bit. With the window starting at 1000, indexes
    // 1000 and 4200 share a slot and a bit, and only m_pPieceIndex tells them apart.
    return (m_pBitField[slot / 8] & MaskOf(index)) && m_pPieceIndex[slot] == index;
}

// Three answers: -1 below the window, 0 past its end, otherwise the bit. A null map counts as
// holding each piece of the window. Callers comparing with != 0 therefore treat an index below the
// window like a set bit.
int32_t CChannel::GetBit(const uint8_t* map, int32_t index) {
    if (index < m_iStartIndex) return -1;
    if (!InWindow(m_iStartIndex, index)) return 0;
    if (!map) return 1;
    return (map[SlotOf(index) / 8] & MaskOf(index)) ? 1 : 0;
}

// Refuses an index outside the current window with -1 and leaves the map alone, because that bit
// belongs to some other index of the window.
int32_t CChannel::SetBit(uint8_t* map, int32_t index, bool set) {
    if (!map || !InWindow(m_iStartIndex, index)) return -1;
    if (set)
        map[SlotOf(index) / 8] |= MaskOf(index);
    else
        map[SlotOf(index) / 8] &= uint8_t(~MaskOf(index));
    return 0;
}

// Keeps the bit and the slot's index in step, which CheckIsDownLoad relies on. The highest written
// index only rises here; clearing a piece does not lower it, and only a window change resets it to
// -1.
int32_t CChannel::SetHaveBit(int32_t index, bool set) {
    if (SetBit(m_pBitField, index, set) != 0) return -1;
    m_pPieceIndex[SlotOf(index)] = set ? index : -1;
    if (set && index > m_iMaxWriteIndex) m_iMaxWriteIndex = index;
    return 0;
}

int32_t CChannel::GetBitField(uint8_t out[kChannelMapBytes]) {
    // The copy is made under the lock so the map shows a single moment, not a half-moved window.
    CAutoLock guard(&m_lock);
    std::memcpy(out, m_pBitField, kChannelMapBytes);
    return 1;
}

// Needs 20 bytes of hash and kLivePieceSize bytes of data. Returns true if the piece is held
// afterwards, including when it was already there.
bool CChannel::WritePiece(int32_t index, const uint8_t sha1[20], const uint8_t* data) {
    if (!sha1 || !data) return false;
    CAutoLock guard(&m_lock);
    // The reservation is dropped first, on the duplicate path too, so that no stale request bit
    // outlives the piece's arrival.
    SetBit(m_pReqBitField, index, false);
    if (!InWindow(m_iStartIndex, index)) return false;
    // A duplicate keeps the first copy and causes no heartbeat.
    if (CheckIsDownLoad(index)) return true;
    int slot = SlotOf(index);
    std::memcpy(m_pPieceHash.get() + size_t(slot) * 20, sha1, 20);
    std::memcpy(m_buffer.get() + size_t(slot) * kLivePieceSize, data, kLivePieceSize);
    // Writing index start + 3200 takes over the slot of start, whose piece stops being held from
    // this moment because the stored index changes.
    SetHaveBit(index, true);
    m_bNeedHeartBeat = true;
    TammWriteLog(0, "@@@@@@@@@@@@@@@@WritePiece:index:%d!!\n", index);
    return true;
}

// The caller holds m_lock. Piece data and hashes can stay in memory, since with index -1 in each
// slot nothing reaches them until WritePiece overwrites them.
void CChannel::ClearAllMapsLocked() {
    std::memset(m_pBitField, 0, sizeof m_pBitField);
    std::memset(m_pReqBitField, 0, sizeof m_pReqBitField);
    for (int i = 0; i < kChannelSlots; ++i) m_pPieceIndex[i] = -1;
    m_vecFrameInfo.clear();
}

int32_t CChannel::UpdateBitField(uint32_t /*reserved*/, int32_t startupTime, int32_t startIndex, int32_t maxIndex,
                                 bool fromServer, bool fromMetaData) {
    // A server answer of all zeros carries no window, and is turned away before it can touch any
    // state.
    if (fromServer && startIndex == 0 && maxIndex == 0 && startupTime == 0) {
        TammWriteLog(0, "CChannel::UpdateBitField all Zero\n");
        return -1;
    }
    // From here the result is 1 for a newer stream, 0 for the current one and -1 for a report that
    // is refused.
    CAutoLock guard(&m_lock);
    TammWriteLog(0, "+++ UpdateBitField new %d /  old %d,startuptime %d / %d,FromServer = %d,FromMetaData = %d+++\n",
                 startIndex, m_iStartIndex, startupTime, m_iStartupTime, int(fromServer), int(fromMetaData));

    if (CEngineSettings::Value(&CEngineSettings::liveFirstChannelRestart)) {
        int unseen = 0;
        g_restartRule.compare_exchange_strong(unseen, 1);
        if (fromServer && !fromMetaData && g_restartRule.load() == 1 &&
            TammGetTickCount() - m_uCreateTime > 10000) {
            // The exchange lets just one channel of the process spend the rule. Startup time 1
            // makes the next comparison see a server time above 1 as a newer stream, so this same
            // call goes on to drop the metadata and start over.
            int armed = 1;
            if (g_restartRule.compare_exchange_strong(armed, 2)) m_iStartupTime = 1;
        }
    }

    // A peer cannot move the window. It only learns whether it is on the same stream, and a zero
    // startup time does not count as a match.
    if (!fromServer) return (startupTime != 0 && startupTime == m_iStartupTime) ? 0 : -1;

    // A newer stream is adopted in two steps. With 100 stored and 200 reported, a plain server
    // report clears the maps, drops the metadata and stores 0. The following metadata call with
    // 200 again finds 0 < 200, and only then sets the window and stores 200.
    if (m_iStartupTime < startupTime) {
        ClearAllMapsLocked();
        if (fromMetaData) {
            // ReadPiece has to find a key frame of the new stream before it delivers again.
            m_bGetKeyFrame = false;
            CalcLastReadIndex(startIndex, maxIndex);
            m_iStartIndex = startIndex;
            m_iMaxWriteIndex = -1;
            m_iStartupTime = startupTime;
            m_bNeedHeartBeat = true;
            TammWriteLog(0, "UpdateBitField start = %d,max = %d,Adjust m_iLastReadIndex = %d\n", startIndex, maxIndex,
                         m_iLastReadIndex);
        } else {
            m_pMetaData.reset();
            m_iMetaDataLen = 0;
            // Further reports may come before the metadata does. The stored time is 0 by then, so
            // the event is pushed once and not for each report.
            if (m_iStartupTime != 0) {
                m_iStartupTime = 0;
                ChannelLinks::PushEvent(1000, 0, ChannelLinks::PlayUrl(m_hash).c_str());
                m_bNeedHeartBeat = true;
            }
            TammWriteLog(0, "UpdateBitField reset metadata\n");
        }
        return 1;
    }
    if (m_iStartupTime > startupTime) return -1;

    // Same stream.
    if (startIndex <= m_iStartIndex) return 0;
    // Past start + 3200 no held piece can belong to the new window, so all is cleared. A move of
    // exactly 3200 goes to the slide below, because piece start + 3200 may already be held.
    if (int64_t(startIndex) > int64_t(m_iStartIndex) + kChannelSlots) {
        ClearAllMapsLocked();
        // The event goes out only if ReadPiece had already begun delivering from a key frame;
        // before that there is no playback position to give up.
        if (m_bGetKeyFrame) {
            m_bGetKeyFrame = false;
            ChannelLinks::PushEvent(1000, 0, ChannelLinks::PlayUrl(m_hash).c_str());
        }
        CalcLastReadIndex(startIndex, maxIndex);
        TammWriteLog(0, "UpdateBitField2 start = %d,max = %d,Adjust m_iLastReadIndex = %d\n", startIndex, maxIndex,
                     m_iLastReadIndex);
        m_iStartIndex = startIndex;
        m_iMaxWriteIndex = -1;
        m_bNeedHeartBeat = true;
        return 0;
    }

    // The window slides forward by at most 3200.
    TammWriteLog(0, "UpdateBitField Reset bit from %d - %d\n", m_iStartIndex, startIndex - 1);
    // Clears the slots that leave the window. Moving from 1000 to 1010 visits 1000 to 1009, but if
    // slot 1000 % 3200 already holds piece 4200, its have bit and index stay.
    for (int32_t i = m_iStartIndex; i < startIndex; ++i) {
        int slot = SlotOf(i);
        // A slot already holding a piece of the new window (index + 3200) keeps it.
        if (m_pPieceIndex[slot] < startIndex) {
            m_pBitField[slot / 8] &= uint8_t(~MaskOf(i));
            m_pPieceIndex[slot] = -1;
        }
        m_pReqBitField[slot / 8] &= uint8_t(~MaskOf(i));
    }
    // The reader fell behind the window and its next piece is gone, so a new position is chosen
    // and a key frame is needed again. A reader still inside the window goes on undisturbed.
    if (m_iLastReadIndex < startIndex) {
        if (m_bGetKeyFrame) {
            m_bGetKeyFrame = false;
            ChannelLinks::PushEvent(1000, 0, ChannelLinks::PlayUrl(m_hash).c_str());
        }
        CalcLastReadIndex(startIndex, maxIndex);
        TammWriteLog(0, "UpdateBitField3 start = %d,max = %d,Adjust m_iLastReadIndex = %d\n", startIndex, maxIndex,
                     m_iLastReadIndex);
    }
    m_iStartIndex = startIndex;
    if (m_iMaxWriteIndex <= startIndex) m_iMaxWriteIndex = -1;
    // Must come after m_iStartIndex is set, since the cut-off position is worked out from it.
    DeleteInvalidAudioFrameInfo();
    m_bNeedHeartBeat = true;
    return 0;
}

void CChannel::CalcLastReadIndex(int32_t start, int32_t max) {
    // UpdateBitField calls this with m_lock already held, so the lock has to be re-entrant.
    CAutoLock guard(&m_lock);
    // The remainder gives 0 to 89, so 90 - r is 1 to 90 and the floor of 20 makes the delay 20 to
    // 90 seconds. Channels thus start at different distances from the live edge. A non-zero
    // setting replaces the random value, held to the same range.
    long r = ChannelLinks::Random() % 90;
    if (r < 0) r = -r;
    uint32_t delay = (90 - r > 20) ? uint32_t(90 - r) : 20u;
    if (const uint32_t fixed = CEngineSettings::Get().liveStartDelaySeconds; fixed != 0) delay = std::clamp(fixed, 20u, 90u);
    // Multiplied in 64 bits, because 90 seconds at a high rate does not fit in 32.
    uint32_t delayPieces = uint32_t(uint64_t(delay) * m_iRate / kLivePieceSize);
    // The delay is counted back from the window's end, not from max. With start 1000, max 4100 and
    // 500 delay pieces, the candidate is 1000 + 3200 - 500 = 3700 and is used as it is.
    int64_t candidate = int64_t(start) + kChannelSlots - int64_t(delayPieces);
    if (candidate > max) {
        // The candidate has not been produced yet. With start 1000 and max 1600 the reader begins
        // at 1300, 300 behind the newest piece; with max 1200 the window is too short for that and
        // it begins at 1000.
        m_iLastReadIndex = (int64_t(max) - start >= 400) ? max - 300 : start;
    } else {
        m_iLastReadIndex = candidate > start ? int32_t(candidate) : start;
    }
    // Remembers how far behind the newest piece reading starts, 400 in the case of 3700 and 4100.
    // UpdateDownloadMode subtracts it from the CDN's newest index. If nothing lies ahead, 100
    // stands in.
    int64_t ahead = int64_t(max) - m_iLastReadIndex;
    OffsetPieceBeginCache = ahead > 0 ? int32_t(ahead) : 100;
    // Lets NeedGetNearestKeyframeIndex ask once for the key frame near this new position.
    m_bNeedNearestKeyframe = true;
    TammWriteLog(0,
                 "CalcLastReadIndex %d,OffsetPieceBeginCache = %d,start = %d,max = %d,delaytime = %d,delay pieces = "
                 "%d\n",
                 m_iLastReadIndex, OffsetPieceBeginCache, start, max, int(delay), int(delayPieces));
}

// Returns the number of bytes copied, or 0 when nothing can be read yet. `out` must have room for
// a whole piece.
int32_t CChannel::ReadPiece(uint8_t* out, int32_t* outIndex) {
    if (!out) return 0;
    CAutoLock guard(&m_lock);
    // A position outside the window yields nothing and is not changed here; CalcLastReadIndex and
    // SetNearestKeyframeIndex are what place it.
    if (m_iLastReadIndex < m_iStartIndex || int64_t(m_iLastReadIndex) > int64_t(m_iStartIndex) + kChannelSlots + 1) {
        TammWriteLog(0, "### jump frame last index have expect error,update last read index %d/%d ###\n",
                     m_iLastReadIndex, m_iStartIndex);
        return 0;
    }
    for (;;) {
        // Pieces go out strictly in order, so the first gap stops reading even if later pieces are
        // held.
        if (!CheckIsDownLoad(m_iLastReadIndex)) return 0;
        TammWriteLog(0, "+++ frame [CChannel::ReadPiece] read pieces one %d +++\n", m_iLastReadIndex);
        const uint8_t* piece = m_buffer.get() + size_t(SlotOf(m_iLastReadIndex)) * kLivePieceSize;
        int32_t pos = 0;
        if (!m_bGetKeyFrame) {
            // Pieces before the first key frame are passed over and not delivered, as a decoder
            // cannot start on them. The loop ends at a key frame or at the first missing piece.
            if (!FindFlvFramePos(piece, kLivePieceSize, &pos)) {
                ++m_iLastReadIndex;
                continue;
            }
            m_bGetKeyFrame = true;
            // Taking the start time and zeroing it in one step ends the wait, so OnTimer cannot
            // also declare a timeout for it.
            uint64_t waitStart = m_uKeyFrameWaitStart.exchange(0);
            if (waitStart != 0) {
                TammWriteLog(0, "First get keyframe,take %ld ms,not timeout\n", long(TammGetTickCount() - waitStart));
            }
            int64_t ts = -1;
            // An FLV timestamp stores its low 24 bits first and the top 8 bits in the fourth byte.
            // Bytes 01 02 03 00 give 0x00010203 = 66051 ms, which adds 66 seconds to the
            // metadata's current time.
            if (kLivePieceSize - pos >= 8 && m_uCurrentTime != 0) {
                const uint8_t* tag = piece + pos;
                uint32_t stamp = (uint32_t(tag[4]) << 16) | (uint32_t(tag[5]) << 8) | tag[6] | (uint32_t(tag[7]) << 24);
                ts = stamp;
                m_uKeyFrameTime = m_uCurrentTime + stamp / 1000;
                m_uKeyFrameTimestamp = stamp;
            } else {
                m_uKeyFrameTime = uint32_t(time(nullptr)) - 10;
            }
            TammWriteLog(3, "FindFlvFramePos idx = %d,m_iLastReadIndex = %d,pos = %d,keyframetime = %u,%s\n",
                         SlotOf(m_iLastReadIndex), m_iLastReadIndex, pos, uint32_t(ts),
                         LocalTimeText(m_uKeyFrameTime).c_str());
        }
        // The first delivered piece begins at the key-frame tag and is shorter by pos; later ones
        // have pos 0 and are whole.
        int32_t n = kLivePieceSize - pos;
        std::memcpy(out, piece + pos, size_t(n));
        if (outIndex) *outIndex = m_iLastReadIndex;
        ++m_iLastReadIndex;
        return n;
    }
}

void CChannel::DeleteInvalidAudioFrameInfo() {
    CAutoLock guard(&m_lock);
    if (m_vecFrameInfo.empty()) return;
    // Frame positions are byte offsets in the stream, where piece i begins at i * kLivePieceSize.
    // Entries below the window's first byte are out of date.
    int64_t limit = int64_t(m_iStartIndex) * kLivePieceSize;
    size_t n = m_vecFrameInfo.size();
    if (limit < m_vecFrameInfo.front().pos) {
        TammWriteLog(0, "%s_%d [%lld : %lld]\n", "DeleteInvalidAudioFrameInfo", __LINE__, (long long)limit,
                     (long long)m_vecFrameInfo.front().pos);
        return;
    }
    if (m_vecFrameInfo.back().pos < limit) {
        TammWriteLog(0, "%s_%d [%lld : %lld]\n", "DeleteInvalidAudioFrameInfo", __LINE__, (long long)limit,
                     (long long)m_vecFrameInfo.back().pos);
        m_vecFrameInfo.clear();
        return;
    }
    // The search relies on positions being in ascending order, which AddFrameInfo ensures. With
    // positions 100, 200, 300 and limit 250, lo ends at 2 and the first two entries are erased.
    size_t lo = 0, hi = n;  // first entry whose position is not below limit
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        if (m_vecFrameInfo[mid].pos < limit)
            lo = mid + 1;
        else
            hi = mid;
    }
    TammWriteLog(0, "%s_%d [%lld : %d],vec size = %d\n", "DeleteInvalidAudioFrameInfo", __LINE__, (long long)limit,
                 int(lo), int(n));
    m_vecFrameInfo.erase(m_vecFrameInfo.begin(), m_vecFrameInfo.begin() + long(lo));
}

void CChannel::AddFrameInfo(uint32_t timeMs, int64_t pos) {
    CAutoLock guard(&m_lock);
    // An entry that goes back in time or position is dropped, while equal values are accepted.
    // Both binary searches over this list depend on that order.
    if (!m_vecFrameInfo.empty() && (timeMs < m_vecFrameInfo.back().time || pos < m_vecFrameInfo.back().pos)) return;
    m_vecFrameInfo.push_back({timeMs, pos});
}

// ---------------------------------------------------------------------------------------------
// Metadata

int32_t CChannel::SetMetaData(const uint8_t* data, int32_t* length) {
    if (!length) return -1;
    CAutoLock guard(&m_lock);
    // Length -1 is a mark, not a size. It is stored and the old buffer stays, and GetMetaData then
    // answers 0 until real metadata is set.
    if (*length == -1) {
        TammWriteLog(0, "%s SetMetaData len = -1\n", HashToHex(m_hash).c_str());
        m_iMetaDataLen = -1;
        return 0;
    }
    int32_t len = *length;
    if (!data || len <= 0) return -1;
    // The buffer is reused only when the stored length shows it is large enough; after a -1 mark a
    // new one is allocated. If that fails, the old data and length remain in place.
    if (!m_pMetaData || m_iMetaDataLen < len) {
        std::unique_ptr<uint8_t[]> bigger(new (std::nothrow) uint8_t[size_t(len)]);
        if (!bigger) return -1;
        m_pMetaData = std::move(bigger);
    }
    TammWriteLog(0, "+++ set channel metadata %d +++\n", len);
    std::memcpy(m_pMetaData.get(), data, size_t(len));
    m_iMetaDataLen = len;

    double video = 0, audio = 0, current = 0, published = 0;
    // A missing rate counts as 0, whereas a missing time below leaves the earlier value standing.
    if (!FindAmfNumber(data, len, "videodatarate", len - 22, &video)) video = 0;
    if (!FindAmfNumber(data, len, "audiodatarate", len - 22, &audio)) audio = 0;
    if (FindAmfNumber(data, len, "currenttime", len - 20, &current)) m_uCurrentTime = ToU32(current);
    if (FindAmfNumber(data, len, "publishedtime", len - 22, &published)) m_uPublishTime = ToU32(published);
    // Rates are in kilobits: 1000 for video and 128 for audio give 1128 * 1024 / 8 = 144384 bytes
    // per second.
    double bytesPerSecond = (video + audio) * 1024.0 / 8.0;
    int64_t rate = 0;
    // Both ends clamped before the conversion: a rate out of int64_t's range is undefined.
    if (std::isfinite(bytesPerSecond) && bytesPerSecond > 0)
        rate = bytesPerSecond >= 2147483647.0 ? 2147483647 : int64_t(bytesPerSecond);
    // No usable rate means 150000 bytes per second, and a small one is raised to 37500. m_iRate is
    // thus above zero after each successful call with data, and the piece counts derived from it
    // do not collapse.
    if (rate <= 0)
        m_iRate = 150000;
    else if (rate < 37500)
        m_iRate = 37500;
    else
        m_iRate = uint32_t(rate);
    TammWriteLog(0,
                 "Channel %s videorate = %f kbps,audiorate = %f kbps,rate = %d B/s,m_iRate = %u B/s,publish time = "
                 "%s,current time = %s\n",
                 HashToHex(m_hash).c_str(), video, audio, int(rate > 2147483647 ? 2147483647 : rate), m_iRate,
                 LocalTimeText(m_uPublishTime).c_str(), LocalTimeText(m_uCurrentTime).c_str());
    return 0;
}

// Returns the length copied, 0 when there is no metadata, -1 for null arguments, or -2 when the
// buffer is too small. With -2, *length receives the size needed, so the caller can retry.
int32_t CChannel::GetMetaData(uint8_t* out, int32_t* length) {
    CAutoLock guard(&m_lock);
    if (m_iMetaDataLen == -1) return 0;
    if (!out || !length) return -1;
    if (*length < m_iMetaDataLen) {
        *length = m_iMetaDataLen;
        return -2;
    }
    if (m_iMetaDataLen > 0 && m_pMetaData) std::memcpy(out, m_pMetaData.get(), size_t(m_iMetaDataLen));
    return m_pMetaData ? m_iMetaDataLen : 0;
}

// Can return -1, the mark set through SetMetaData, so the result must not be used as a size
// unchecked.
int32_t CChannel::GetMetaDataLen() {
    CAutoLock guard(&m_lock);
    return m_iMetaDataLen;
}

bool CChannel::HasBuffer() {
    CAutoLock guard(&m_lock);
    // Stays true after a -1 mark, because the mark does not release the buffer.
    return m_pMetaData != nullptr;
}

bool CChannel::NeedGetNearestKeyframeIndex(uint32_t* out) {
    CAutoLock guard(&m_lock);
    // Answers true once for each position CalcLastReadIndex picks, and not at all once ReadPiece
    // has found a key frame.
    if (m_bGetKeyFrame || !m_bNeedNearestKeyframe) return false;
    if (out) *out = uint32_t(m_iLastReadIndex);
    m_bNeedNearestKeyframe = false;
    TammWriteLog(0, "NeedGetNearestKeyframeIndex %d\n", m_iLastReadIndex);
    return true;
}

void CChannel::SetNearestKeyframeIndex(int32_t index) {
    CAutoLock guard(&m_lock);
    TammWriteLog(0, "SetNearestKeyframeIndex %d,old index %d\n", index, m_iLastReadIndex);
    // The read position only moves forward here; a late answer for an older position is ignored.
    if (index < m_iLastReadIndex) return;
    // The key frame is where the read index was chosen to be: the buffer is counted from it, not
    // from the pieces before it that nobody fetches.
    int64_t ahead = int64_t(OffsetPieceBeginCache) - (int64_t(index) - m_iLastReadIndex);
    // With an offset of 400, read index 3700 and key frame 3720, the offset becomes 380. It has to
    // be worked out before the read index changes on the next line.
    if (ahead > 0) OffsetPieceBeginCache = int32_t(ahead);
    m_iLastReadIndex = index;
}

void CChannel::ClearKeyFrameFlag() {
    CAutoLock guard(&m_lock);
    // The next ReadPiece searches for a key frame from the current read index onwards.
    m_bGetKeyFrame = false;
}

// ---------------------------------------------------------------------------------------------
// Selection and requests

int32_t CChannel::GetDownLoadNextPiece(int32_t peerStart, int32_t peerMax, const uint8_t* peerMap,
                                       int32_t peerStartup) {
    // Picks the lowest missing index the peer has and reserves it under the same lock, so two
    // callers cannot get the same piece. DelTimeOutRequest frees only indexes recorded through
    // AddRequest, so a reservation needs that call to be able to expire.
    CAutoLock guard(&m_lock);
    if (m_iState.load() != 1 || peerMax < m_iLastReadIndex || peerStartup != m_iStartupTime) return -1;
    int64_t windowEnd = int64_t(m_iStartIndex) + kChannelSlots;
    if (peerStart > windowEnd) {
        TammWriteLog(0, "CChannel::GetDownLoadNextPiece peer start index %d > %d\n", peerStart, int32_t(windowEnd));
        return -1;
    }
    // A peer whose newest piece is older than ours is not asked.
    if (peerMax < m_iMaxWriteIndex) return -1;
    if (peerMax > windowEnd) {
        TammWriteLog(0, "CChannel::GetDownLoadNextPiece peer max index %d > %d\n", peerMax, int32_t(windowEnd));
        peerMax = int32_t(windowEnd);
    }
    int32_t from = peerStart > m_iLastReadIndex ? peerStart : m_iLastReadIndex;
    // Starts at the read position, so pieces needed soonest come first. peerMax itself is not
    // picked.
    for (int32_t i = from; i < peerMax; ++i) {
        if (CheckIsDownLoad(i)) continue;
        if (GetBit(m_pReqBitField, i) != 0) continue;
        // The peer's map is read with the same index-to-bit rule as our own, and a null map means
        // the peer is taken to have everything.
        if (GetBit(peerMap, i) == 0) continue;
        SetBit(m_pReqBitField, i, true);
        return i;
    }
    return -1;
}

int32_t CChannel::GetCdnNextPiece() {
    CAutoLock guard(&m_lock);
    if (m_iState.load() != 1) return -1;
    // The end is exclusive and is the lower of the window's last index and the CDN's newest. With
    // start 1000, CDN maximum 4100 and read index 3700, the candidates are 3700 to 4099.
    int32_t end = m_iStartIndex + kChannelSlots - 1;
    if (m_uiMaxIdx < uint32_t(end)) {
        TammWriteLog(0, "<%s_%d iMaxIndex %d > CDN max index %d\n", "GetDownLoadNextPiece", __LINE__, end,
                     int32_t(m_uiMaxIdx));
        end = int32_t(m_uiMaxIdx);
    }
    int64_t n = int64_t(end) - m_iLastReadIndex;
    if (n < 0) {
        TammWriteLog(0, "%s_%d iMaxIndex = %d,iStartSearchIndex = %d\n", "GetDownLoadNextPiece", __LINE__, end,
                     m_iLastReadIndex);
        return -1;
    }
    if (n > kChannelSlots) n = kChannelSlots;
    for (int64_t k = 0; k < n; ++k) {
        int32_t i = int32_t(m_iLastReadIndex + k);
        if (CheckIsDownLoad(i) || GetBit(m_pReqBitField, i) != 0) continue;
        TammWriteLog(0, "+++ GetDownLoadNextPiece begin idx %d +++\n", i);
        SetBit(m_pReqBitField, i, true);
        return i;
    }
    return -1;
}

int32_t CChannel::AddRequest(const KEY& peer, int32_t index) {
    CAutoLock guard(&m_lockRequest);
    // A second request for an index replaces the first, so the piece is then expected from the new
    // peer and its timeout starts again.
    m_mapRequest[index] = PieceRequest{peer, Low32Now()};
    return 0;
}

// Removes only the record; the request bit is separate and is left to WritePiece, CancelRequest or
// SetRequestBit.
int32_t CChannel::DelRequest(int32_t index) {
    CAutoLock guard(&m_lockRequest);
    return m_mapRequest.erase(index) ? 0 : -1;
}

bool CChannel::IsRequestFrom(const KEY& peer, int32_t index) {
    CAutoLock guard(&m_lockRequest);
    // False once the request has timed out or has been given to another peer, even if this peer
    // was asked first.
    auto it = m_mapRequest.find(index);
    return it != m_mapRequest.end() && it->second.peer == peer;
}

int32_t CChannel::DelTimeOutRequest() {
    // The requested map belongs to m_lock; take it before the request lock, as everywhere.
    CAutoLock guard(&m_lock);
    CAutoLock requests(&m_lockRequest);
    // A request made at tick 0xFFFFFF00 and looked at when the tick is 0x00000100 has an age of
    // 0x200, or 512 ms.
    uint32_t now32 = Low32Now();
    for (auto it = m_mapRequest.begin(); it != m_mapRequest.end();) {
        // Modular age: a wrap of the 32-bit tick does not expire a fresh request.
        if (uint32_t(now32 - it->second.time) <= kRequestTimeoutMs) {
            ++it;
            continue;
        }
        TammWriteLog(0, "Channel DelTimeOutRequest %d\n", it->first);
        // With the bit cleared the piece can be picked again, and the peer that failed to deliver
        // gets its outstanding request count lowered. A zero key stands for a request without a
        // peer, so there is no count to change.
        SetBit(m_pReqBitField, it->first, false);
        AutoPtr<ILivePeer> peer;
        if (m_pPeerGroup && !it->second.peer.IsZero() && m_pPeerGroup->FindPeer(it->second.peer, peer))
            peer->ChangeRequestCount(false);
        it = m_mapRequest.erase(it);
    }
    return 0;
}

int32_t CChannel::SetRequestBit(int32_t index, bool set) {
    CAutoLock guard(&m_lock);
    // Accepts one index fewer than SetBit: start + 3200 is ignored because its bit is shared with
    // start. The result is 0 either way.
    int64_t off = int64_t(index) - m_iStartIndex;
    if (off >= 0 && off < kChannelSlots) SetBit(m_pReqBitField, index, set);
    return 0;
}

int32_t CChannel::CancelRequest(int32_t index) {
    CAutoLock guard(&m_lock);
    // Frees the reservation only while the piece is still missing.
    if (!CheckIsDownLoad(index) && GetBit(m_pReqBitField, index) != 0) SetBit(m_pReqBitField, index, false);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Peers and heartbeat

int32_t CChannel::SendHeartBeat() {
    uint8_t map[kChannelMapBytes];
    int32_t start, max, startup;
    {
        // The state is copied under the lock and sent after it is released, so sending does not
        // hold up readers and writers.
        CAutoLock guard(&m_lock);
        uint64_t now = TammGetTickCount();
        // When a change comes within two seconds of the last heartbeat, the flag stays set and a
        // later call sends it.
        if (now - m_uLastHeartBeat <= 2000 || !m_bNeedHeartBeat) return 0;
        TammWriteLog(0, "Channel %s SendHeartBeat\n", HashToHex(m_hash).c_str());
        std::memcpy(map, m_pBitField, sizeof map);
        start = m_iStartIndex;
        max = m_iMaxWriteIndex;
        startup = m_iStartupTime;
        m_uLastHeartBeat = now;
        // Cleared under the same lock as the copy, so a piece written during sending sets it again
        // and is announced next time.
        m_bNeedHeartBeat = false;
    }
    if (m_pPeerGroup) m_pPeerGroup->SendHeartBeat(map, start, max, 0, startup);
    return 0;
}

bool CChannel::AddOnePeer(const KEY& key, uint32_t ip, uint16_t port, bool flag, uint8_t natType, uint8_t connType,
                          const uint8_t peerId[20]) {
    char dotted[16] = "";
    IpToStr(ip, dotted);
    // The port is in network byte order. It is converted for the log only and passed on unchanged.
    TammWriteLog(0, "+++ [CChannel::AddOnePeer]nxlive peer ip< %s > port< %d > +++\n", dotted, int(ntohs(port)));
    if (m_pPeerGroup) m_pPeerGroup->AddOnePeer(key, ip, port, flag, natType, connType, peerId);
    return true;
}

int32_t CChannel::DelOnePeer(const KEY& key) {
    if (!m_pPeerGroup) return -1;
    // The group works on copies and may lower them. Only the difference is taken off the live
    // counters: 1000 coming back as 700 subtracts 300. Storing the result instead would lose bytes
    // added by other threads in the meantime.
    uint32_t down = m_uDownloadBytes.load(), up = m_uUploadBytes.load();
    uint32_t downBefore = down, upBefore = up;
    int32_t result = m_pPeerGroup->DelOnePeer(key, down, up);
    m_uDownloadBytes.fetch_sub(downBefore - down);
    m_uUploadBytes.fetch_sub(upBefore - up);
    return result;
}

bool CChannel::FindPeer(const KEY& key, AutoPtr<ILivePeer>& out) {
    return m_pPeerGroup && m_pPeerGroup->FindPeer(key, out);
}

bool CChannel::PeerHasZeroVersion(const KEY& key) {
    AutoPtr<ILivePeer> peer;
    return FindPeer(key, peer) && peer->HasZeroVersion();
}

// Returns 0 for an unknown peer too, so 0 alone does not show that the peer exists;
// PeerHasZeroVersion tells the two cases apart.
int CChannel::GetPeerVersion(const KEY& key) {
    AutoPtr<ILivePeer> peer;
    return FindPeer(key, peer) ? peer->GetVersion() : 0;
}

int32_t CChannel::GetPeerCount() { return m_pPeerGroup ? m_pPeerGroup->GetPeerCountUnlocked() : 0; }

bool CChannel::ReadPieceForUpload(int32_t index, uint8_t sha1[20], uint8_t* data) {
    if (!sha1 || !data) return false;
    // Hash and data are copied out under one lock, so a slot being refilled cannot pair the hash
    // of one piece with the data of another.
    CAutoLock guard(&m_lock);
    if (!InWindow(m_iStartIndex, index) || !CheckIsDownLoad(index)) return false;
    int slot = SlotOf(index);
    std::memcpy(sha1, m_pPieceHash.get() + size_t(slot) * 20, 20);
    std::memcpy(data, m_buffer.get() + size_t(slot) * kLivePieceSize, kLivePieceSize);
    return true;
}

void CChannel::SetCorruptUploadsForTest(bool on) { g_corruptUploads.store(on); }
bool CChannel::CorruptUploadsForTest() { return g_corruptUploads.load(std::memory_order_relaxed); }

void CChannel::AddDownloadBytes(int32_t bytes, const KEY& peer) {
    // This counter takes the amount before the sign check, so a negative amount lowers it through
    // unsigned wrap-around. The totals and report counters further down only grow.
    m_uDownloadBytes.fetch_add(uint32_t(bytes));
    AutoPtr<ILivePeer> live;
    bool isPeer = FindPeer(peer, live);
    if (isPeer) live->AddDownloadBytes(bytes);
    if (bytes <= 0) return;
    // A non-zero key counts as peer traffic even if that peer has already left the group; only a
    // zero key counts as CDN traffic.
    bool fromPeer = isPeer || !peer.IsZero();
    (fromPeer ? m_uTotalP2pBytes : m_uTotalCdnBytes).fetch_add(uint64_t(bytes));
    CAutoLock guard(&m_lockReport);
    if (fromPeer)
        m_uP2pBytes += uint64_t(bytes);
    else
        m_uCdnBytes += uint64_t(bytes);
}

void CChannel::AddUploadBytes(int32_t bytes, const KEY& peer) {
    m_uUploadBytes.fetch_add(uint32_t(bytes));
    AutoPtr<ILivePeer> live;
    if (FindPeer(peer, live)) live->AddUploadBytes(bytes);
    if (bytes <= 0) return;
    m_uTotalSentBytes.fetch_add(uint64_t(bytes));
    // The report counters need the lock because ReportHeartBeat reads and zeroes them as one step.
    CAutoLock guard(&m_lockReport);
    m_uSentBytes += uint64_t(bytes);
}

// ---------------------------------------------------------------------------------------------
// Download mode and periodic work

void CChannel::UpdateDownloadMode() {
    CAutoLock guard(&m_lock);
    // Without metadata there is no byte rate to judge the cache by, so the mode is 0.
    if (!m_pMetaData) {
        m_iMode = 0;
        return;
    }
    int32_t old = m_iMode.load();
    // Seconds of cached playback: at or below low the mode becomes 0, above high it becomes 2. In
    // between, mode 0 moves to 1 while 1 and 2 stay, which keeps the mode from flapping around one
    // threshold. Streams above 262144 bytes per second need 15 and 30 seconds.
    uint32_t low = 10, high = 20;
    if (m_iRate > 0x40000) {
        low = 15;
        high = 30;
    }
    int32_t mode = old;
    int32_t offIndex = int32_t(m_uiMaxIdx - uint32_t(OffsetPieceBeginCache));
    uint64_t now = TammGetTickCount();
    // A playing position reported within the last ten seconds allows an exact measure from frame
    // times. Otherwise the cache is estimated by counting pieces.
    if (m_uTimepointSetTime != 0 && now < m_uTimepointSetTime + 10000) {
        uint32_t d = GetCacheDurationFromPlayingTimepoint();
        if (d <= low * 1000)
            mode = 0;
        else if (d > high * 1000)
            mode = 2;
        else if (old == 0)
            mode = 1;
        TammWriteLog(0,
                     "+++ CacheDuration = %d,m_iStartIndex = %d,m_iLastReadIndex = %d,off index = %d,OrgMaxIndex = "
                     "%d,mode = %d +++\n",
                     int(d), m_iStartIndex, m_iLastReadIndex, offIndex, int32_t(m_uiMaxIdx), mode);
    } else {
        // Counts held pieces without a gap from the earlier of the read position and the start
        // offset behind the CDN's newest piece. The first missing piece ends the count, since
        // playback would stop there.
        int32_t from = m_iLastReadIndex < offIndex ? m_iLastReadIndex : offIndex;
        uint32_t n = 0;
        for (int32_t i = from; int64_t(i) <= int64_t(m_iStartIndex) + kChannelSlots && CheckIsDownLoad(i); ++i) ++n;
        // The CDN's window is still short, so the mode is 0 whatever the count.
        if (uint32_t(m_uiMaxIdx - uint32_t(m_iStartIndex)) < 3000) {
            mode = 0;
            TammWriteLog(0,
                         "+++ max idx %d,m_iStartIndex = %d,m_iLastReadIndex = %d,off index = %d,m_uiMaxIdx = %d,mode "
                         "= %d +++\n",
                         int(n), m_iStartIndex, m_iLastReadIndex, offIndex, int32_t(m_uiMaxIdx), mode);
        } else {
            // Turns seconds into pieces: at 150000 bytes per second the thresholds are 1500000 and
            // 3000000 bytes, divided by the piece size.
            uint32_t cdnPieces = m_iRate * low / kLivePieceSize;
            uint32_t p2pPieces = m_iRate * high / kLivePieceSize;
            if (n <= cdnPieces)
                mode = 0;
            else if (n >= p2pPieces)
                mode = 2;
            else if (old == 0)
                mode = 1;
            TammWriteLog(0,
                         "+++ max idx %d,cdn pieces = %d,p2p pieces = %d,m_iStartIndex = %d,m_iLastReadIndex = %d,off "
                         "index = %d,iMaxIndex = %d,OrgMaxIndex = %d,mode = %d +++\n",
                         int(n), int(cdnPieces), int(p2pPieces), m_iStartIndex, m_iLastReadIndex, offIndex,
                         m_iStartIndex + kChannelSlots, int32_t(m_uiMaxIdx), mode);
        }
    }
    m_iMode = mode;
    // Records the step out of mode 0 for CheckP2pStarted, which reads and clears the flag in one
    // operation so each start is reported once.
    if (old == 0 && mode > 0) m_bP2pStarted = true;
}

bool CChannel::CheckP2pStarted() { return m_bP2pStarted.exchange(false); }

uint32_t CChannel::GetCacheDurationFromPlayingTimepoint() {
    CAutoLock guard(&m_lock);
    if (m_vecFrameInfo.empty()) return 0;
    uint32_t first = m_vecFrameInfo.front().time, last = m_vecFrameInfo.back().time;
    // A position outside the known frames gives 0, which UpdateDownloadMode treats as an empty
    // cache. The check also guarantees that the search below ends on a real entry.
    if (m_uPlayingTimepoint < first || m_uPlayingTimepoint > last) return 0;
    size_t lo = 0, hi = m_vecFrameInfo.size();  // first entry whose time is not below the time point
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        if (m_vecFrameInfo[mid].time < m_uPlayingTimepoint)
            lo = mid + 1;
        else
            hi = mid;
    }
    // With frame times 1000, 1040 and 1080 and a playing position of 1030, the search stops at
    // 1040 and the result is 40 ms.
    uint32_t at = m_vecFrameInfo[lo].time;
    TammWriteLog(0, "GetCacheDurationFromPlayingTimepoint max = %u,current = %u\n", last, at);
    return last - at;
}

void CChannel::SetPlayingTimepoint(int64_t timepoint) {
    if (timepoint < 0) return;
    CAutoLock guard(&m_lock);
    m_uTimepointSetTime = TammGetTickCount();
    // The player's time is shifted by the timestamp of the key frame delivery began with, to
    // compare it with frame times. With key frame 66051, a player time of 5000 becomes 71051.
    m_uPlayingTimepoint = uint32_t(timepoint) + m_uKeyFrameTimestamp;
    TammWriteLog(0, "SetPlayingTimepoint = %u,UI timepoint = %lld\n", m_uPlayingTimepoint, (long long)timepoint);
}

void CChannel::OnTimer() {
    // These three run on each call and apply limits of their own; the rest runs only when more
    // than three seconds have passed.
    SendHeartBeat();
    DelTimeOutRequest();
    ReportHeartBeat(false);
    uint64_t now = TammGetTickCount();
    if (now - m_uLastTimerTime <= 3000) return;
    UpdateDownloadMode();
    if (!ChannelLinks::IsDownloading(m_hash)) ChannelLinks::CacheOneLiveHttpReq(m_hash);
    uint64_t waitStart = m_uKeyFrameWaitStart.load();
    // The exchange succeeds only if the wait is still the one just read. If ReadPiece finds a key
    // frame at the same moment, exactly one side wins and no timeout is raised for a playing
    // channel.
    if (waitStart != 0 && now - waitStart > kKeyFrameWaitMs &&
        m_uKeyFrameWaitStart.compare_exchange_strong(waitStart, 0)) {
        // In any state other than 1 both piece pickers return -1, so no new downloads are chosen.
        m_iState = 2;
        TammWriteLog(3, "Channel %s no key frame within %d ms\n", HashToHex(m_hash).c_str(), int(kKeyFrameWaitMs));
        ChannelLinks::PushEvent(1001, 0, m_strUrl.c_str());
    }
    m_uLastTimerTime = now;
}

// ---------------------------------------------------------------------------------------------
// Reports

void CChannel::ReportHeartBeat(bool force) {
    // Created before the lock is taken and deleted again if less than a minute has passed and the
    // report is not forced. After it is handed to AddOneImmediateLog, this code does not touch it
    // again.
    auto* item = new ImmediateLogHeartbeat();
    {
        CAutoLock guard(&m_lockReport);
        uint64_t now = TammGetTickCount();
        if (!force && now - m_uLastReportTime <= 60000) {
            delete item;
            return;
        }
        m_uLastReportTime = now;
        item->playId = m_strPlayTag;
        item->sequence = int32_t(m_uHeartBeatSeq++);
        item->state = 0;
        CopyHashText(item->hashText, m_hash);
        // Shifting by 10 turns bytes into whole units of 1024, so 5000 bytes are reported as 4.
        item->counters[0] = int32_t(m_uCdnBytes >> 10);
        item->counters[6] = m_pPeerGroup ? m_pPeerGroup->GetPeerCount() : 0;
        item->counters[7] = int32_t(m_uP2pBytes >> 10);
        item->counters[8] = int32_t(m_uSentBytes >> 10);
        // Zeroed under the lock they were read with, so bytes arriving now go into the next report
        // and none are counted twice.
        m_uCdnBytes = m_uP2pBytes = m_uSentBytes = 0;
    }
    ChannelLinks::AddOneImmediateLog(item);
}

void CChannel::SetPlaySuccess() {
    TammWriteLog(0, "****SetPlaySuccess****\n");
    ImmediateLogPlayed* item = nullptr;
    // GetRate takes m_lock, so it is called before m_lockReport is held and the two are not
    // nested.
    uint32_t rate = GetRate();
    {
        CAutoLock guard(&m_lockReport);
        m_bPlaying = true;
        uint64_t now = TammGetTickCount();
        // Only the first success produces a log entry, with the delay since the channel was
        // created. Later ones just restart the time that SetPlayNotSmooth measures from.
        if (m_uPlaySuccessTime == 0) {
            item = new ImmediateLogPlayed();
            item->playId = m_strPlayTag;
            CopyHashText(item->hashText, m_hash);
            item->playDelayMs = int32_t(now - m_uCreateTime);
            item->byteRate = int32_t(rate);
        }
        m_uPlaySuccessTime = now;
    }
    if (item) ChannelLinks::AddOneImmediateLog(item);
}

void CChannel::SetPlayNotSmooth() {
    ImmediateLogBuffering* item = nullptr;
    {
        CAutoLock guard(&m_lockReport);
        // One stall is logged for each stretch of playing; repeated calls are ignored until
        // SetPlaySuccess is called again.
        if (!m_bPlaying) return;
        m_bPlaying = false;
        TammWriteLog(0, "****SetPlayNotSmooth****\n");
        item = new ImmediateLogBuffering();
        item->playId = m_strPlayTag;
        item->stallIndex = int32_t(m_uBufferingCount++);
        uint64_t now = TammGetTickCount();
        item->sincePlayMs = (m_uPlaySuccessTime != 0 && m_uPlaySuccessTime < now) ? int32_t(now - m_uPlaySuccessTime) : 0;
    }
    std::string cdn;
    // Fetched after m_lockReport is released, because GetCdnUrl takes the URL lock.
    GetCdnUrl(cdn);
    size_t scheme = cdn.find("http://");
    if (scheme != std::string::npos) {
        size_t hostStart = scheme + 7;
        size_t slash = cdn.find('/', hostStart);
        if (slash != std::string::npos) {
            std::string host = cdn.substr(hostStart, slash - hostStart);
            // Cuts off a port, so host:8080 becomes host; without a colon find gives npos and the
            // whole name is kept. A URL without the plain scheme or without a slash after the host
            // leaves the field unset.
            item->cdnHost = host.substr(0, host.find(':'));
        }
    }
    ChannelLinks::AddOneImmediateLog(item);
}

// ---------------------------------------------------------------------------------------------
// URLs and small accessors

void CChannel::Set302Url(const char* url) {
    if (!url) return;
    CAutoLock guard(&m_lockUrl);
    m_str302Url = url;
    // Secrets are masked in a copy for the log, while the stored URL stays complete for use in
    // requests.
    std::string shown = m_str302Url;
    TammMaskSecrets(shown);
    TammWriteLog(0, "Set302Url %s\n", shown.c_str());
}

bool CChannel::Get302Url(std::string& out) {
    CAutoLock guard(&m_lockUrl);
    // On false, `out` keeps its former content.
    if (m_str302Url.empty()) return false;
    out = m_str302Url;
    return true;
}

void CChannel::SetCdnUrl(const char* url) {
    if (!url) return;
    CAutoLock guard(&m_lockUrl);
    m_strCdnUrl = url;
    std::string shown = m_strCdnUrl;
    TammMaskSecrets(shown);
    TammWriteLog(0, "SetCdnUrl %s\n", shown.c_str());
    // The count that IncCreateCount raises is per CDN URL, so a new URL starts again from zero.
    m_iRequest302Count = 0;
}

bool CChannel::GetCdnUrl(std::string& out) {
    CAutoLock guard(&m_lockUrl);
    if (m_strCdnUrl.empty()) return false;
    out = m_strCdnUrl;
    return true;
}

uint32_t CChannel::IncCreateCount() {
    CAutoLock guard(&m_lockUrl);
    return ++m_iRequest302Count;
}

int32_t CChannel::GetStartIndex() {
    // Consistent for this one value only: between two getter calls the window may move.
    // SendHeartBeat copies its values under a single lock for that reason.
    CAutoLock guard(&m_lock);
    return m_iStartIndex;
}

int32_t CChannel::GetMaxWriteIndex() {
    CAutoLock guard(&m_lock);
    // -1 means the highest index was reset by a window change and no piece has been written since.
    return m_iMaxWriteIndex;
}

int32_t CChannel::GetStartupTime() {
    CAutoLock guard(&m_lock);
    // 0 after a stream change means the new stream's metadata has not been accepted yet.
    return m_iStartupTime;
}

int32_t CChannel::GetLastReadIndex() {
    CAutoLock guard(&m_lock);
    return m_iLastReadIndex;
}

uint32_t CChannel::GetRate() {
    CAutoLock guard(&m_lock);
    return m_iRate;
}

void CChannel::SetMaxIdx(int32_t max) {
    CAutoLock guard(&m_lock);
    // Kept unsigned, so -1 becomes 4294967295 and places no limit on GetCdnNextPiece.
    m_uiMaxIdx = uint32_t(max);
}

uint32_t CChannel::GetMaxIdx() {
    CAutoLock guard(&m_lock);
    return m_uiMaxIdx;
}

// The three head setters lock separately, so another thread may see a new offset together with an
// old time or index.
void CChannel::SetHeadOffset(uint64_t offset) {
    CAutoLock guard(&m_lock);
    m_uHeadOffset = offset;
}

void CChannel::SetHeadTime(uint64_t time) {
    CAutoLock guard(&m_lock);
    m_uHeadTime = time;
}

void CChannel::SetHeadIndex(int32_t index) {
    CAutoLock guard(&m_lock);
    m_iHeadIndex = index;
}
