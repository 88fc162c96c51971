// Moving a download task's bytes: pieces from peers, ranges from the HTTP agent, reads for the
// player and for peers.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <vector>

#include "p2p/core/base/SHA1.h"
#include "p2p/core/base/tamm_log.h"
#include "p2p/core/base/tamm_string.h"
#include "p2p/core/tasks/BuildSeed.h"
#include "p2p/core/tasks/CCacheDataInMem.h"
#include "p2p/core/tasks/CDownLoadTask.h"
#include "p2p/core/tasks/M3u8SavedRanges.h"
#include "p2p/core/tasks/TaskLimits.h"
#include "p2p/core/tasks/TaskLinks.h"

namespace {
// The cache takes a signed 64-bit position and a 32-bit length. A start above INT64_MAX would turn
// negative in the cast, so it is dropped, and a longer block is cut to its first INT32_MAX bytes.
void cacheRest(const HASH& hash, const uint8_t* data, uint64_t start, uint64_t length) {
    if (start > uint64_t(INT64_MAX)) return;
    CCacheDataInMem::Instance()->CacheData(hash, data, int64_t(start), int32_t(std::min<uint64_t>(length, INT32_MAX)));
}
}  // namespace

// Splits the range over the task's files and returns the total from ForEachFilePart, or a negative
// result. `failedAt` follows the part being tried: if 100 bytes split 60/40 and the second write
// fails, it is 60, so bytes 60 to 99 go to the memory cache at start + 60. kPastFiles is left out
// because no disk write failed there.
int64_t CDownLoadTask::WriteContent(uint64_t start, const uint8_t* data, uint64_t length, bool http) {
    uint64_t failedAt = 0;
    int64_t r = ForEachFilePart(start, length, [&](CTammFile* file, uint64_t offset, uint64_t done, uint32_t chunk) {
        failedAt = done;
        return file->Write(offset, data + done, chunk);
    });
    if (r < 0 && r != kPastFiles) {
        // errno is copied at once, since the logging and caching below may overwrite it.
        int err = errno;
        TammWriteLog(4, http ? "DownLoadTask HttpWrite file failed:%s,%d!\n" : "DownLoadTask write file failed:%s,%d!\n",
                     m_strFileName.c_str(), err);
        // What did not reach the disk can still be served from memory.
        cacheRest(m_cfg.hash, data + failedAt, start + failedAt, length - failedAt);
    }
    return r;
}

// A range outside the files becomes 0 bytes here, so callers see "nothing there" and not a read
// failure.
int64_t CDownLoadTask::ReadContent(uint64_t start, uint8_t* buffer, uint64_t length) {
    int64_t r = CTask::ReadContent(start, buffer, length);
    if (r == kPastFiles) return 0;
    if (r < 0) TammWriteLog(4, "%s_%d error\n", "ReadData", 435);
    return r;
}

void CDownLoadTask::SyncDataFiles() {
    for (CTammFile* file : DataFiles()) file->Sync();
}

// Flushes the progress when something changed. The dirty flag is cleared after a successful flush
// and not before, so after a failure the next call tries again even if it brings no new piece.
int CDownLoadTask::CommitProgress(bool newPiece) {
    if (newPiece) m_progressDirty.store(true);
    if (!m_progressDirty.load()) return 0;
    int r = m_mem->Flush();
    if (r < 0) {
        TammWriteLog(4, "%s progress write failed: %d\n", m_strFileName.c_str(), r);
        return r;
    }
    m_progressDirty.store(false);
    return 0;
}

// Runs the finishing steps once. The exchange comes last in the condition, so the flag is used up
// only when the pieces are all held, and of two threads arriving together one gets true. Returns
// true just for the call that finished the task.
bool CDownLoadTask::Complete(bool http) {
    if (!m_mem || !m_mem->IsFinished() || !m_unfinished.exchange(false)) return false;
    const uint8_t type = GetType();
    const std::string hex = HashToHex(m_cfg.hash);
    if (!http) TammWriteLog(0, "Task %s p2p down finish\n", hex.c_str());
    FinishDataFiles();
    Pause();
    if (!http) {
        TaskLinks::ShareTask(m_cfg.hash);
    } else if (type == 13 || type == 15) {
        // Sharing needs a seed. Without one the task is withdrawn from sharing and a seed build is
        // started.
        if (m_seed && m_seed->IsExist()) {
            TaskLinks::ShareTask(m_cfg.hash);
        } else {
            TaskLinks::UnShareTask(m_cfg.hash);
            StartBuildSeed(this);
        }
    }
    TaskLinks::PushEvent(0, 0, hex.c_str());
    if (type == 15 && m_m3u8) m_m3u8->SavedRanges().ClearM3u8TsData();
    return true;
}

// Takes a block from a peer: geometry check, hash check, write, sync, then progress. Returns the
// length on success, 0 after a short write, -101 for a hash mismatch, another negative value for a
// refusal or a failure.
int CDownLoadTask::WriteData(const uint8_t* data, uint32_t length, uint32_t index, uint32_t offset) {
    if (GetStatus() == STOP || !data || !m_seed) return -1;
    const uint64_t P = m_seed->GetPieceLength();
    const uint64_t L = m_seed->GetFileLength();
    // Index, offset and length from a peer are checked against the task's geometry first.
    const uint64_t pieceLength = TaskLimits::PieceLengthOf(L, P, index);
    // The sum is made in 64 bits, because offset + length in 32 bits could wrap round and pass the
    // test.
    if (pieceLength == 0 || uint64_t(offset) + length > pieceLength) return -1;

    HASH digest;
    // The digest covers just the bytes of this call, not parts of the piece written earlier. It is
    // checked before the write, so mismatching data does not reach the files.
    CSHA1::HashBuffer(data, length, digest.data);
    if (!m_seed->CheckPieceHash(index, digest.data)) {
        TammWriteLog(3, "Write file hash error,index: %u,len %u!!!\n", index, length);
        ClearPieceRequested(index);
        RemovePiece(int32_t(index));
        return -101;
    }
    const uint64_t pos = uint64_t(index) * P + offset;
    int64_t written = WriteContent(pos, data, length, false);
    if (written < 0) {
        RemovePiece(int32_t(index));
        if (!IsFinished()) ClearPieceRequested(index);
        return written == kPastFiles ? -1 : int(written);
    }
    if (uint64_t(written) != length) {
        TammWriteLog(4, "%s_%d writelen = %lld,totallen = %u\n", "WriteData", 275, (long long)written, length);
        return 0;
    }
    TammWriteLog(0, "Write p2p piece %u success\n", index);
    if (m_mem) {
        // The bytes are made durable before the progress says the piece is held.
        SyncDataFiles();
        // SetPiece tells whether the piece is new. A duplicate is written again but not counted
        // again.
        bool fresh = m_mem->SetPiece(index);
        if (fresh) {
            m_downBytes.fetch_add(length);
            m_mem->SetDownLength(length);
        }
        int r = CommitProgress(fresh);
        if (r < 0) return r;
        Complete(false);
    }
    return int(length);
}

// Keeps bytes that do not fill a piece yet, so that a later WriteHttpData can merge them with its
// own. They are copied, as the caller's buffer is not ours to hold. For types other than 15
// nothing is kept.
void CDownLoadTask::SaveRange(const uint8_t* data, uint64_t start, uint64_t length) {
    if (GetType() != 15 || !m_m3u8 || length == 0 || length > uint64_t(INT32_MAX)) return;
    M3u8Data saved;
    saved.data.assign(data, data + length);
    saved.start = start;
    m_m3u8->SavedRanges().AddM3u8Data(std::move(saved));
}

// Takes a range of any position and size from HTTP and writes it from a piece boundary on, saving
// the ends that fill no piece for type 15. Returns 0 when nothing was written, 1 when bytes were
// written, 2 when this call also finished the task, and a negative value on failure.
int CDownLoadTask::WriteHttpData(const uint8_t* data, uint64_t start, uint32_t length) {
    if (!m_seed || !data) return 0;
    const uint64_t P = m_seed->GetPieceLength();
    const uint64_t L = m_seed->GetFileLength();
    const uint64_t count = TaskLimits::PieceCountOf(L, P);
    if (P == 0 || count == 0) return 0;
    TammWriteLog(0, "%s_%d start = %llu,len = %u\n", "WriteHttpData", 461, (unsigned long long)start, length);
    if (start >= L) return 0;
    const bool hls = GetType() == 15;

    M3u8SavedRanges::Range range;
    range.bytes = data;
    range.start = start;
    // Nothing is written past the content's end, whatever the source sent.
    range.length = std::min<uint64_t>(length, L - start);
    // Merge works on `range` in place, so D, S and N are read from it afterwards and not from the
    // arguments.
    if (hls && m_m3u8 && !m_m3u8->SavedRanges().Merge(range)) return 0;
    const uint8_t* D = range.bytes;
    uint64_t S = range.start, N = range.length;

    // Too short for a whole piece and not reaching the content's end. With P = 100 and L = 250,
    // bytes 100 to 149 are put aside, while 200 to 249 go on as the short last piece.
    if (N < P && S + N != L) {
        SaveRange(D, S, N);
        return 0;
    }
    const uint64_t r = S % P;
    if (r != 0) {
        if (N < P) {
            TammWriteLog(3, "***%s_%d last piece***\n", "WriteHttpData", 606);
            SaveRange(D, S, N);
            return 0;
        }
        // Skips to the next piece boundary and remembers the original range. With P = 100, S =
        // 130, N = 290 the head is 70, leaving S = 200, N = 220. N is at least P here and the head
        // is shorter than P, so something remains.
        const uint8_t* D0 = D;
        const uint64_t S0 = S, N0 = N, head = P - r;
        S += head;
        N -= head;
        D += head;
        if (hls) {
            const uint64_t r2 = N % P;
            // What follows the head is also less than a piece, so the original range is saved in
            // one block and not in two.
            if (r2 != 0 && N < P && S + N != L) {
                SaveRange(D0, S0, N0);
                return 0;
            }
            // Continuing the example with L = 1000: r2 = 20, bytes 400 to 419 are saved, N becomes
            // 200, the head 130 to 199 is saved below, and pieces 2 and 3 are written.
            if (r2 != 0 && N >= P) {
                SaveRange(D + (N / P) * P, S + (N / P) * P, r2);
                N -= r2;
            }
            SaveRange(D0, S0, head);
        }
    } else if (hls && N % P != 0 && S + N != L) {
        const uint64_t r2 = N % P;
        SaveRange(D + (N / P) * P, S + (N / P) * P, r2);
        N -= r2;
    }
    TammWriteLog(0, "%s_%d AfterChange start = %llu,len = %llu\n", "WriteHttpData", 702, (unsigned long long)S,
                 (unsigned long long)N);
    const uint64_t first = S / P;

    {
        // The lock keeps two callers from both finding the list empty and creating the file twice.
        CAutoLock guard(&m_fileLock);
        if (m_files.empty()) {
            std::unique_ptr<CTammFile> file(new CTammFile(ContentPath(), int64_t(L), false));
            if (file->Create() != 0) {
                cacheRest(m_cfg.hash, D, S, N);
                return -3;
            }
            m_files.push_back(std::move(file));
        }
    }
    int64_t written = WriteContent(S, D, N, true);
    if (written < 0) return written == kPastFiles ? -1 : int(written);
    // Only bytes that reached the files can make a piece held.
    N = uint64_t(written);

    int result = 1;
    if (m_mem) {
        SyncDataFiles();
        bool fresh = false;
        uint64_t left = N;
        for (uint64_t index = first; left > 0 && index < count; ++index) {
            uint64_t m = std::min(P, left);
            // A short remainder counts as a piece only if it is the last piece at its exact
            // length: with L = 250 and P = 100, 50 bytes count at index 2 but not at index 1.
            if (m < P && !(index + 1 == count && L % P == m)) break;
            left -= m;
            TammWriteLog(0, "WriteHttpData index = %llu\n", (unsigned long long)index);
            if (!m_mem->SetPiece(uint32_t(index))) continue;
            fresh = true;  // CDN bytes: the count of bytes from peers stays as it is
            m_mem->SetDownLength(m);
            const uint8_t type = GetType();
            if ((type == 13 || type == 15) && m_seed->IsExist()) TaskLinks::SendHave(m_cfg.hash, uint32_t(index));
        }
        int r2 = CommitProgress(fresh);
        if (r2 < 0) return r2;
        if (Complete(true)) result = 2;
    }
    return result;
}

// Reads for a peer or the player. A peer gets 0 if any piece in the range is missing; the player
// gets the part up to the first gap. Returns -2 for a stopped task or a bad range.
int CDownLoadTask::ReadData(uint8_t* buffer, uint32_t length, uint32_t index, uint32_t offset, bool peer) {
    if (GetStatus() == STOP) {
        TammWriteLog(4, "%s_%d error\n", "ReadData", 324);
        return -2;
    }
    const uint64_t P = m_seed ? m_seed->GetPieceLength() : 0;
    const uint64_t L = m_seed ? m_seed->GetFileLength() : 0;
    const uint64_t pos = uint64_t(index) * P + offset;
    // Clamped to the request, to the content's end and to INT32_MAX, since the count is returned
    // as an int.
    uint64_t n = std::min<uint64_t>({length, L > pos ? L - pos : 0, INT32_MAX});
    if (!buffer || P == 0 || pos >= L || n == 0) {
        TammWriteLog(4, "%s_%d error,offset = %llu,filelen = %llu\n", "ReadData", 339, (unsigned long long)pos,
                     (unsigned long long)L);
        return -2;
    }
    if (DataFiles().empty()) return 0;
    const uint64_t firstPiece = pos / P;
    // Last piece touched, inclusive: P = 100, pos = 150, n = 200 gives 349 / 100 = 3.
    const uint64_t last = (pos + n - 1) / P;
    for (uint64_t i = firstPiece; i <= last; ++i) {
        if (m_mem && m_mem->HasPiece(uint32_t(i))) continue;
        if (peer) return 0;
        // Type 15 may hold bytes of a missing piece in its saved ranges. The files supply the part
        // before the gap, and the saved ranges carry on from there.
        if (GetType() == 15) {
            uint64_t got = 0;
            if (i > firstPiece) {
                const uint64_t want = i * P - pos;
                int64_t r = ReadContent(pos, buffer, want);
                // After a short file read the saved bytes must not be appended, or the buffer
                // would have a hole in it.
                if (r < 0 || uint64_t(r) != want) {
                    TammWriteLog(4, "%s_%d error\n", "ReadData", 377);
                    return int(r);
                }
                TammWriteLog(0, "%s_%d Read from file %llu:%lld\n", "ReadData", 383, (unsigned long long)pos,
                             (long long)r);
                got = uint64_t(r);
            }
            if (m_m3u8) {
                const uint64_t p = pos + got;
                uint64_t copied = m_m3u8->SavedRanges().Read(p, pos + n, buffer + got);
                if (copied)
                    TammWriteLog(0, "%s_%d Read from savedata %llu:%llu,totalread = %llu\n", "ReadData", 398,
                                 (unsigned long long)p, (unsigned long long)copied,
                                 (unsigned long long)(got + copied));
                got += copied;
            }
            return int(got);
        }
        if (i == firstPiece) return 0;
        // Stops just before the missing piece: if piece 3 is missing and pos = 150 with P = 100, n
        // becomes 150.
        n = i * P - pos;
        break;
    }
    int64_t r = ReadContent(pos, buffer, n);
    if (r < 0) return int(r);
    if (peer) m_upBytes.fetch_add(uint64_t(r));
    return int(r);
}
