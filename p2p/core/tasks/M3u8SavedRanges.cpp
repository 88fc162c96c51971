#include "p2p/core/tasks/M3u8SavedRanges.h"

#include <cstring>

#include "p2p/core/base/tamm_log.h"
#include "p2p/core/tasks/TaskLimits.h"

bool M3u8SavedRanges::Merge(Range& range) {
    CAutoLock guard(&m_lock);
    for (auto it = m_ranges.begin(); it != m_ranges.end();) {
        const uint64_t s = range.start, e = range.start + range.length;
        const uint64_t rs = it->start, re = it->start + it->data.size();
        const auto log = [&](int line) {
            TammWriteLog(0, "%s_%d start = %llu,len = %llu,savedata start = %llu,len = %llu\n", "WriteHttpData", line,
                         (unsigned long long)s, (unsigned long long)range.length, (unsigned long long)rs,
                         (unsigned long long)it->data.size());
        };
        if (rs < s && s <= re) {
            log(s + range.length <= re ? 478 : 490);
            if (e <= re) return false;
            // The saved bytes, then what the new range has beyond them.
            std::vector<uint8_t> joined(it->data);
            joined.insert(joined.end(), range.bytes + (re - s), range.bytes + range.length);
            range.merged.swap(joined);
            range.bytes = range.merged.data();
            range.start = rs;
            range.length = range.merged.size();
            it = m_ranges.erase(it);
        } else if (rs <= e && e < re && s >= rs) {
            log(522);
            return false;
        } else if (rs <= e && e < re) {
            log(534);
            // The new range, then the saved bytes beyond it.
            std::vector<uint8_t> joined(range.bytes, range.bytes + range.length);
            joined.insert(joined.end(), it->data.begin() + (e - rs), it->data.end());
            range.merged.swap(joined);
            range.bytes = range.merged.data();
            range.length = range.merged.size();
            it = m_ranges.erase(it);
        } else if (s <= rs && e >= re) {
            log(564);
            it = m_ranges.erase(it);
        } else {
            ++it;
        }
    }
    return true;
}

void M3u8SavedRanges::AddM3u8Data(M3u8Data data) {
    CAutoLock guard(&m_lock);
    while (m_ranges.size() >= TaskLimits::kMaxSavedRanges) {
        TammWriteLog(0, "Erase M3u8Data start = %llu,len = %zu\n", (unsigned long long)m_ranges.front().start,
                     m_ranges.front().data.size());
        m_ranges.pop_front();
    }
    m_ranges.push_back(std::move(data));
}

void M3u8SavedRanges::ClearM3u8TsData() {
    CAutoLock guard(&m_lock);
    TammWriteLog(0, "ClearM3u8TsData %zu\n", m_ranges.size());
    m_ranges.clear();
}

uint64_t M3u8SavedRanges::Read(uint64_t position, uint64_t end, uint8_t* buffer) {
    CAutoLock guard(&m_lock);
    for (const M3u8Data& r : m_ranges) {
        const uint64_t re = r.start + r.data.size();
        if (position < r.start || position >= re) continue;
        const uint64_t stop = end < re ? end : re;
        if (stop <= position) return 0;
        std::memcpy(buffer, r.data.data() + (position - r.start), size_t(stop - position));
        return stop - position;
    }
    return 0;
}

uint64_t M3u8SavedRanges::SkipSaved(uint64_t position) {
    CAutoLock guard(&m_lock);
    for (const M3u8Data& r : m_ranges)
        if (r.start <= position && position < r.start + r.data.size()) position = r.start + r.data.size();
    return position;
}

size_t M3u8SavedRanges::Count() {
    CAutoLock guard(&m_lock);
    return m_ranges.size();
}

std::vector<M3u8Data> M3u8SavedRanges::Snapshot() {
    CAutoLock guard(&m_lock);
    return std::vector<M3u8Data>(m_ranges.begin(), m_ranges.end());
}
