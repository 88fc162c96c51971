#include "p2p/core/tasks/ProgressFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "p2p/core/base/tamm_common.h"
#include "p2p/core/tasks/TaskFileReplace.h"
#include "p2p/core/tasks/TaskLimits.h"

namespace {

void put64(std::string& out, uint64_t v) {
    for (int i = 0; i < 8; ++i) out += char(uint8_t(v >> (8 * i)));
}

uint64_t get64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

std::nullopt_t fail(std::string* why, const char* text) {
    if (why) *why = text;
    return std::nullopt;
}

}  // namespace

uint32_t ProgressPieceCount(uint64_t length, uint32_t pieceSize) {
    return uint32_t(TaskLimits::PieceCountOf(length, pieceSize));
}

uint32_t ProgressBitfieldLength(uint64_t length, uint32_t pieceSize) {
    const uint32_t count = ProgressPieceCount(length, pieceSize);
    return count / 8 + (count % 8 ? 1 : 0);
}

uint64_t ProgressPieceLength(uint64_t length, uint32_t pieceSize, uint32_t index) {
    return TaskLimits::PieceLengthOf(length, pieceSize, index);
}

std::string FormatProgressFile(const Progress& progress) {
    std::string out;
    out.reserve(progress.bitfield.size() + 24);
    put64(out, uint64_t(progress.fileSize));
    out.append(reinterpret_cast<const char*>(progress.bitfield.data()), progress.bitfield.size());
    put64(out, uint64_t(progress.downloaded));
    put64(out, progress.reserved);
    return out;
}

std::optional<Progress> ParseProgressFile(const uint8_t* data, size_t size, uint64_t length, uint32_t pieceSize,
                                          std::string* why) {
    const uint32_t count = ProgressPieceCount(length, pieceSize);
    const uint32_t bytes = ProgressBitfieldLength(length, pieceSize);
    if (count == 0 || length > uint64_t(INT64_MAX)) return fail(why, "unusable geometry");
    if (!data || size != size_t(bytes) + 24) return fail(why, "length does not fit the geometry");
    Progress p;
    p.fileSize = int64_t(get64(data));
    if (uint64_t(p.fileSize) != length) return fail(why, "content length differs");
    p.bitfield.assign(data + 8, data + 8 + bytes);
    p.downloaded = int64_t(get64(data + 8 + bytes));
    p.reserved = get64(data + 16 + bytes);
    if (count % 8 && (p.bitfield.back() & uint8_t(0xFF >> (count % 8))))
        return fail(why, "bits past the last piece");
    uint64_t held = 0;
    for (uint32_t i = 0; i < count; ++i)
        if (p.bitfield[i / 8] & (0x80 >> (i % 8))) held += ProgressPieceLength(length, pieceSize, i);
    if (p.downloaded < 0 || uint64_t(p.downloaded) != held)
        return fail(why, "downloaded bytes differ from the held pieces");
    return p;
}

std::optional<Progress> ReadProgressFile(const std::string& path, uint64_t length, uint32_t pieceSize,
                                         ProgressFileState* state) {
    std::vector<uint8_t> bytes;
    const size_t limit = size_t(ProgressBitfieldLength(length, pieceSize)) + 24;
    if (int r = TaskFileReplace::ReadWhole(path, limit, bytes)) {
        if (state) *state = r == -2 ? ProgressFileState::kMissing : ProgressFileState::kDamaged;
        return std::nullopt;
    }
    std::optional<Progress> p = ParseProgressFile(bytes.data(), bytes.size(), length, pieceSize);
    if (state) *state = p ? ProgressFileState::kLoaded : ProgressFileState::kDamaged;
    return p;
}

int WriteProgressFile(const std::string& path, const Progress& progress) {
    return TaskFileReplace::Write(path, FormatProgressFile(progress));
}

bool SetProgressFileAside(const std::string& path) { return rename(path.c_str(), (path + ".bad").c_str()) == 0; }

uint64_t ProgressFileLength(const std::string& path) {
    std::vector<uint8_t> bytes;
    // The largest file any usable geometry gives.
    if (TaskFileReplace::ReadWhole(path, TaskLimits::kMaxPieceCount / 8 + 24, bytes) != 0 || bytes.size() <= 24)
        return 0;
    const int64_t length = int64_t(get64(bytes.data()));
    if (length <= 0) return 0;
    const uint32_t pieceSize = GetPieceSize(length);
    return ParseProgressFile(bytes.data(), bytes.size(), uint64_t(length), pieceSize) ? uint64_t(length) : 0;
}
