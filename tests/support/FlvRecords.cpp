#include "tests/support/FlvRecords.h"

#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/sha.h>
}

#include "tests/support/StandinFixture.h"
#include "tools/standin/FlvTag.h"
#include "tools/standin/TestClip.h"

namespace testsupport {

namespace {

void putDouble(std::string& out, double value) {
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back(char((bits >> shift) & 0xFF));
}

void putName(std::string& out, const std::string& name) {
    out.push_back(char((name.size() >> 8) & 0xFF));
    out.push_back(char(name.size() & 0xFF));
    out += name;
}

std::string cacheDir() {
    if (const char* dir = std::getenv("KORVEL_STANDIN_CACHE"); dir && *dir) return dir;
    std::string bin = binaryDir();
    return bin.empty() ? std::string("/tmp/korvel-standin-cache") : bin + "/standin-cache";
}

}  // namespace

std::array<uint8_t, 20> sha1Of(const void* data, size_t size) {
    std::array<uint8_t, 20> digest{};
    AVSHA* ctx = av_sha_alloc();
    av_sha_init(ctx, 160);
    av_sha_update(ctx, static_cast<const uint8_t*>(data), size);
    av_sha_final(ctx, digest.data());
    av_free(ctx);
    return digest;
}

std::string metaDataTag(const std::vector<std::pair<std::string, double>>& numbers) {
    standin::flv::Tag tag;
    tag.type = standin::flv::kScriptTag;
    std::string& body = tag.data;
    body.push_back(2);  // string
    putName(body, "onMetaData");
    body.push_back(8);  // ECMA array
    uint32_t count = uint32_t(numbers.size());
    for (int shift = 24; shift >= 0; shift -= 8) body.push_back(char((count >> shift) & 0xFF));
    for (auto& [name, value] : numbers) {
        putName(body, name);
        body.push_back(0);  // number
        putDouble(body, value);
    }
    body += std::string("\x00\x00\x09", 3);
    return standin::flv::encodeTag(tag);
}

const FlvRecords& FlvRecords::clip() {
    static FlvRecords* records = [] {
        auto* r = new FlvRecords();
        r->load();
        return r;
    }();
    return *records;
}

void FlvRecords::load() {
    standin::TestClipTags clip;
    if (!standin::loadTestClip(cacheDir(), standin::TestClipSpec{}, clip, error_)) return;
    header_ = standin::flv::fileHeader(clip.hasAudio, clip.hasVideo);
    for (auto& tag : clip.header) header_ += standin::flv::encodeTag(tag);
    for (auto& tag : clip.media) {
        if (tag.isKeyFrame()) {
            keyFrames_.push_back(uint32_t(stream_.size()));
            tagTimes_.push_back({uint32_t(stream_.size()), tag.timestampMs});
        }
        stream_ += standin::flv::encodeTag(tag);
    }
    if (keyFrames_.empty()) error_ = "the clip has no key frame";
}

uint32_t FlvRecords::timestampAt(uint32_t offset) const {
    for (auto& [at, ts] : tagTimes_)
        if (at == offset) return ts;
    return 0;
}

std::string FlvRecords::piece(int k) const {
    std::string out(kPieceSize, '\0');
    int count = pieceCount();
    if (count == 0) return out;
    int local = k % count;
    size_t from = size_t(local) * kPieceSize;
    size_t n = std::min<size_t>(kPieceSize, stream_.size() - from);
    std::memcpy(out.data(), stream_.data() + from, n);
    return out;
}

std::array<uint8_t, 20> FlvRecords::sha1(int k) const {
    std::string p = piece(k);
    return sha1Of(p.data(), p.size());
}

std::string FlvRecords::sha1Hex(int k) const {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (uint8_t b : sha1(k)) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

std::string FlvRecords::record(int k) const { return piece(k) + sha1Hex(k); }

int FlvRecords::keyFrameIn(int k) const {
    int count = pieceCount();
    if (count == 0) return -1;
    uint32_t from = uint32_t(k % count) * kPieceSize;
    for (uint32_t offset : keyFrames_) {
        if (offset < from) continue;
        if (offset - from + 12 >= uint32_t(kPieceSize)) return -1;
        return int(offset - from);
    }
    return -1;
}

std::string FlvRecords::bytesFrom(int k, int last) const {
    std::string out;
    int i = k;
    int pos = -1;
    for (; i <= last; ++i)
        if ((pos = keyFrameIn(i)) >= 0) break;
    if (pos < 0) return out;
    out = piece(i).substr(size_t(pos));
    for (++i; i <= last; ++i) out += piece(i);
    return out;
}

}  // namespace testsupport
