// The stand-in's test clip cut the way the live CDN serves a channel: the stream header (FLV
// header, onMetaData and the sequence headers) and the media tags as one byte stream whose
// piece k is bytes k * 8084 ... k * 8084 + 8083, each sent as a record of the 8084 bytes and the
// 40 upper-case hex digits of their SHA-1. Engine tests work on these real media bytes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

class FlvRecords {
public:
    static constexpr int kPieceSize = 8084;
    static constexpr int kRecordSize = kPieceSize + 40;

    // The clip, made (or found in the stand-in's cache) and cut once per process. On failure
    // ok() is false and error() says why.
    static const FlvRecords& clip();

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }

    // The "gethead" body: what a channel stores as its metadata.
    const std::string& header() const { return header_; }
    // The media bytes the pieces are cut from.
    const std::string& stream() const { return stream_; }
    // Stream offsets of the video key-frame tags, ascending.
    const std::vector<uint32_t>& keyFrameOffsets() const { return keyFrames_; }
    // Timestamp (ms) of the tag at a stream offset given by keyFrameOffsets().
    uint32_t timestampAt(uint32_t offset) const;

    int pieceCount() const { return int((stream_.size() + kPieceSize - 1) / kPieceSize); }
    // Piece k (the last one zero-padded); k may run past the clip, which then repeats, so a
    // long live window can be filled. Piece indices of a live channel map to k = index.
    std::string piece(int k) const;
    std::array<uint8_t, 20> sha1(int k) const;
    std::string sha1Hex(int k) const;
    std::string record(int k) const;
    // Offset in piece k of the first key-frame tag that starts at least 12 bytes before the
    // piece's end, -1 when there is none (a tag starting later cannot be checked in the piece).
    int keyFrameIn(int k) const;
    // The stream bytes a player reads when it starts at piece k: from the first key frame found
    // at or after piece k (searching piece by piece) to the end of piece `last`.
    std::string bytesFrom(int k, int last) const;

private:
    FlvRecords() = default;
    void load();

    std::string error_;
    std::string header_;
    std::string stream_;
    std::vector<uint32_t> keyFrames_;
    std::vector<std::pair<uint32_t, uint32_t>> tagTimes_;  // offset, timestamp of key frames
};

// An onMetaData script tag (type 18) whose ECMA array holds the given number properties, in
// the AMF0 form the CDN sends: name length, name, type 0, big-endian IEEE double.
std::string metaDataTag(const std::vector<std::pair<std::string, double>>& numbers);

// SHA-1 of a buffer (an oracle independent of the engine's own digest).
std::array<uint8_t, 20> sha1Of(const void* data, size_t size);

}  // namespace testsupport
