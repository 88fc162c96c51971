/*
 * Checks the FLV tag writer and the incremental reader against each other and against fixed bytes.
 * One sample stream is encoded and fed to a Reader in pieces of every size, with next() called
 * until it gives no more tags; bad and cut-off input then show that a false from next() means
 * either failure or more bytes needed, which failed() tells apart.
 */
#include "tools/standin/FlvTag.h"

#include <gtest/gtest.h>

namespace {

using namespace standin::flv;

// Fills tags with the six samples and returns their encoded stream, so a test has both sides to
// compare. The lengths are given because the data holds zero bytes, at which a plain literal would
// end.
std::string sampleStream(std::vector<Tag>& tags) {
    tags = {
        {kScriptTag, 0, std::string("\x02\x00\x0AonMetaData", 13)},
        {kVideoTag, 0, std::string("\x17\x00\x00\x00\x00\x01\x42", 7)},  // AVC sequence header
        {kAudioTag, 0, std::string("\xAF\x00\x12\x10", 4)},              // AAC config
        {kVideoTag, 40, std::string("\x17\x01\x00\x00\x00keyframe", 13)},
        {kAudioTag, 0x01234567, std::string("\xAF\x01pcm", 5)},           // needs the extension byte
        {kVideoTag, 80, std::string("\x27\x01\x00\x00\x00inter", 10)},
    };
    std::string bytes = fileHeader(true, true);
    for (auto& t : tags) bytes += encodeTag(t);
    return bytes;
}

TEST(FlvTagTest, EverySplitOfTheStreamReadsTheSameTags) {
    std::vector<Tag> written;
    std::string bytes = sampleStream(written);
    // Nine bytes of file header and the four-byte zero size that comes before the first tag. The
    // flags byte 05 is audio (4) plus video (1).
    EXPECT_EQ(bytes.substr(0, 13), std::string("FLV\x01\x05\x00\x00\x00\x09\x00\x00\x00\x00", 13));
    // Here split is the piece length, from one byte up to the whole stream, so tag borders fall at
    // every place within a piece.
    for (size_t split = 1; split <= bytes.size(); ++split) {
        Reader reader;
        std::vector<Tag> read;
        Tag tag;
        for (size_t at = 0; at < bytes.size(); at += split) {
            reader.feed(bytes.data() + at, std::min(split, bytes.size() - at));
            while (reader.next(tag)) read.push_back(tag);
        }
        ASSERT_FALSE(reader.failed()) << split;
        ASSERT_EQ(read.size(), written.size()) << split;
        for (size_t i = 0; i < read.size(); ++i) {
            EXPECT_EQ(read[i].type, written[i].type);
            EXPECT_EQ(read[i].timestampMs, written[i].timestampMs);
            EXPECT_EQ(read[i].data, written[i].data);
        }
        EXPECT_TRUE(reader.hasAudio() && reader.hasVideo());
    }
    EXPECT_TRUE(written[1].isSequenceHeader() && written[2].isSequenceHeader());
    EXPECT_TRUE(written[3].isKeyFrame());
    EXPECT_FALSE(written[5].isKeyFrame() || written[5].isSequenceHeader() || written[4].isSequenceHeader());
}

TEST(FlvTagTest, BadInputFailsInsteadOfGuessing) {
    // In turn: a wrong signature, a header length of 0x7F000000, and tag type 7 with otherwise
    // sound framing.
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"not flv", std::string("RIFF\x01\x05\x00\x00\x00\x09\x00\x00\x00\x00", 13)},
        {"huge header", std::string("FLV\x01\x05\x7F\x00\x00\x00\x00\x00\x00\x00", 13)},
        {"unknown tag", fileHeader(true, true) + std::string("\x07\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00x\x00\x00\x00\x0C", 16)},
    };
    for (auto& c : cases) {
        Reader reader;
        reader.feed(c.bytes.data(), c.bytes.size());
        Tag tag;
        EXPECT_FALSE(reader.next(tag)) << c.name;
        EXPECT_TRUE(reader.failed()) << c.name;
    }
    // A tag cut short is waited for, not failed.
    std::vector<Tag> tags;
    std::string bytes = sampleStream(tags);
    Reader reader;
    // The missing three bytes belong to the four-byte size that closes the last tag. Its data is
    // all there, yet the tag is held back until that size is complete.
    reader.feed(bytes.data(), bytes.size() - 3);
    Tag tag;
    int n = 0;
    while (reader.next(tag)) ++n;
    EXPECT_EQ(n, int(tags.size()) - 1);
    EXPECT_FALSE(reader.failed());
}

}  // namespace
