#include "tools/standin/FlvTag.h"

#include <fstream>
#include <iterator>

namespace standin::flv {

namespace {
uint32_t be24(const unsigned char* p) { return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2]; }
void put24(std::string& out, uint32_t v) {
    out.push_back(char((v >> 16) & 0xFF));
    out.push_back(char((v >> 8) & 0xFF));
    out.push_back(char(v & 0xFF));
}
void put32(std::string& out, uint32_t v) {
    out.push_back(char((v >> 24) & 0xFF));
    put24(out, v & 0xFFFFFF);
}
}  // namespace

bool Tag::isKeyFrame() const { return type == kVideoTag && !data.empty() && (uint8_t(data[0]) >> 4) == 1; }

bool Tag::isSequenceHeader() const {
    if (data.size() < 2) return false;
    if (type == kVideoTag) return (uint8_t(data[0]) & 0x0F) == 7 && data[1] == 0;   // AVC, packet type 0
    if (type == kAudioTag) return (uint8_t(data[0]) >> 4) == 10 && data[1] == 0;    // AAC, packet type 0
    return false;
}

std::string fileHeader(bool hasAudio, bool hasVideo) {
    std::string out = "FLV";
    out.push_back(1);
    out.push_back(char((hasAudio ? 0x04 : 0) | (hasVideo ? 0x01 : 0)));
    put32(out, kFileHeaderSize);
    put32(out, 0);
    return out;
}

std::string encodeTag(const Tag& tag) {
    std::string out;
    size_t size = tag.data.size() > kMaxTagData ? kMaxTagData : tag.data.size();
    out.reserve(kTagHeaderSize + size + 4);
    out.push_back(char(tag.type));
    put24(out, uint32_t(size));
    put24(out, tag.timestampMs & 0xFFFFFF);
    out.push_back(char((tag.timestampMs >> 24) & 0xFF));
    put24(out, 0);  // stream id
    out.append(tag.data, 0, size);
    put32(out, uint32_t(kTagHeaderSize + size));
    return out;
}

void Reader::feed(const void* data, size_t size) {
    if (failed()) return;
    buffer_.append(static_cast<const char*>(data), size);
}

void Reader::compact() {
    if (offset_ > 64 * 1024 && offset_ * 2 > buffer_.size()) {
        buffer_.erase(0, offset_);
        offset_ = 0;
    }
}

bool Reader::next(Tag& out) {
    if (failed()) return false;
    auto* p = reinterpret_cast<const unsigned char*>(buffer_.data()) + offset_;
    size_t avail = buffer_.size() - offset_;
    if (!headerSeen_) {
        if (avail < kFileHeaderSize + 4) return false;
        if (p[0] != 'F' || p[1] != 'L' || p[2] != 'V') {
            error_ = "not an FLV stream";
            return false;
        }
        uint32_t headerSize = (uint32_t(p[5]) << 24) | be24(p + 6);
        if (headerSize < kFileHeaderSize || headerSize > 1024) {
            error_ = "bad FLV header size";
            return false;
        }
        if (avail < headerSize + 4) return false;
        flags_ = p[4];
        headerSeen_ = true;
        offset_ += headerSize + 4;
        return next(out);
    }
    if (avail < kTagHeaderSize) return false;
    uint8_t type = p[0] & 0x1F;
    uint32_t size = be24(p + 1);
    if (type != kAudioTag && type != kVideoTag && type != kScriptTag) {
        error_ = "unknown FLV tag type " + std::to_string(type);
        return false;
    }
    if (avail < kTagHeaderSize + size + 4) return false;
    out.type = type;
    out.timestampMs = be24(p + 4) | (uint32_t(p[7]) << 24);
    out.data.assign(reinterpret_cast<const char*>(p + kTagHeaderSize), size);
    offset_ += kTagHeaderSize + size + 4;
    compact();
    return true;
}

bool readFile(const std::string& path, std::vector<Tag>& tags, std::string& error, bool* hasAudio, bool* hasVideo) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Reader reader;
    reader.feed(bytes.data(), bytes.size());
    Tag tag;
    while (reader.next(tag)) tags.push_back(std::move(tag));
    if (reader.failed()) {
        error = reader.error();
        return false;
    }
    if (!reader.headerSeen() || reader.buffered() != 0) {
        error = "truncated FLV file";
        return false;
    }
    if (hasAudio) *hasAudio = reader.hasAudio();
    if (hasVideo) *hasVideo = reader.hasVideo();
    return true;
}

}  // namespace standin::flv
