#include "p2p/front/jni/global/FlvPieceFilter.h"

#include <gtest/gtest.h>

#include "tests/p2p/front/jni/global/FifoTestSupport.h"

namespace front {
namespace {

using namespace fifotest;

TEST(FlvPieceFilter, OnlyTheFirstSequenceHeaderOfEachKindPassesOverTheWriterLife) {
  Bytes avcSeq = flvTag(9, 40, 0, 0x01), aacSeq = flvTag(8, 7, 0, 0x02);
  Bytes avcSeq2 = flvTag(9, 40, 0, 0x03), aacSeq2 = flvTag(8, 7, 0, 0x04);
  Bytes frame = flvTag(9, 120, 1), audio = flvTag(8, 30, 1), script = flvTag(18, 60), other = flvTag(3, 5);
  FlvPieceFilter filter;

  Bytes first = join({avcSeq, aacSeq, frame, avcSeq2, script, aacSeq2, audio});
  EXPECT_EQ(filter.filter(first), int(avcSeq.size() + aacSeq.size() + frame.size()));
  EXPECT_EQ(first, join({avcSeq, aacSeq, frame, script, audio}));

  // The flags belong to the writer, not to the piece.
  Bytes later = join({avcSeq2, frame, aacSeq2, other, audio});
  EXPECT_EQ(filter.filter(later), -1);
  EXPECT_EQ(later, join({frame, other, audio}));
}

TEST(FlvPieceFilter, ScriptTagOffsetAndHostileSizes) {
  FlvPieceFilter filter;
  Bytes video = flvTag(9, 285, 1);  // 300 bytes
  ASSERT_EQ(video.size(), 300u);
  Bytes start = join({video, flvTag(18, 50), flvTag(18, 20)});
  EXPECT_EQ(filter.filter(start), 300);

  struct Case {
    const char* name;
    Bytes in;
    Bytes out;
  };
  Bytes ok = flvTag(9, 20, 1);
  Bytes liar = flvTag(9, 20, 1);
  liar[1] = 0x7F;  // claims about 8 MB
  Bytes tiny = flvTag(9, 0);
  const std::vector<Case> cases = {
      {"a tag larger than the rest ends the walk", join({ok, liar, ok}), ok},
      {"a truncated last tag is dropped", join({ok, Bytes(ok.begin(), ok.end() - 1)}), ok},
      {"shorter than 14 bytes empties", Bytes(13, 0), {}},
      {"tags without data pass", join({tiny, ok}), join({tiny, ok})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes b = c.in;
    filter.filter(b);
    EXPECT_EQ(b, c.out);
  }
}

TEST(FlvPieceFilter, ExtractStripsTheHeadAndUnscramblesOnlyMarkedPieces) {
  Bytes content = join({flvTag(9, 20, 1), flvTag(8, 10, 1)});
  Bytes out;
  FlvPieceFilter::extract(piece(content).data(), piece(content).size(), out);
  EXPECT_EQ(out, content);

  // Head FF FF FF FE: k0 k1 p q, p filler, XORed (length + content), q filler.
  auto scrambled = [&](uint8_t last) {
    Bytes plain = {0, 0, 0, uint8_t(content.size())};
    plain.insert(plain.end(), content.begin(), content.end());
    Bytes b = {0xFF, 0xFF, 0xFF, last, 0x5A, 0xC3, 3, 2, 0xEE, 0xEE, 0xEE};
    for (size_t i = 0; i < plain.size(); ++i) b.push_back(plain[i] ^ ((i & 1) ? 0xC3 : 0x5A));
    b.insert(b.end(), {0xDD, 0xDD});
    return b;
  };
  Bytes marked = scrambled(0xFE);
  FlvPieceFilter::extract(marked.data(), marked.size(), out);
  EXPECT_EQ(out, content);
  Bytes unmarked = scrambled(0xFF);  // -1 is not a scramble mark
  FlvPieceFilter::extract(unmarked.data(), unmarked.size(), out);
  EXPECT_EQ(out, Bytes(unmarked.begin() + 4, unmarked.end()));

  Bytes hostile = {0xFF, 0xFF, 0xFF, 0xFE, 1, 2, 200, 200, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  FlvPieceFilter::extract(hostile.data(), hostile.size(), out);
  EXPECT_TRUE(out.empty());
  Bytes shortPiece = {0, 0, 0, 1, 9};
  FlvPieceFilter::extract(shortPiece.data(), shortPiece.size(), out);
  EXPECT_EQ(out, Bytes{9});
}

}  // namespace
}  // namespace front
