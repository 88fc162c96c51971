/*
 * Checks a table of sizes against the units, units per piece and piece length computed from them.
 */
#include "p2p/front/jni/utils/TsSegmentDownloader.h"

#include <gtest/gtest.h>

namespace front {
namespace {

TEST(TsSegmentDownloaderTest, PieceGeometry) {
  struct Case {
    int64_t size;
    int n;
    // 100000 / 1280 = 78.125 counts as 79 units; 79 / 5 = 15.8 gives 16, but 11 / 5 = 2.2 gives 2.
    int64_t units, perPiece, length;
  } cases[] = {
      {100000, 5, 79, 16, 20480},
      {1280 * 10, 5, 10, 2, 2560},
      {1280 * 11, 5, 11, 2, 2560},
      {1, 5, 1, 0, 0},
      {0, 5, 0, 0, 0},
  };
  for (const Case& c : cases) {
    TsSegmentEntry e;
    e.size = c.size;
    TsSegmentDownloader::computeGeometry(e, c.n);
    EXPECT_EQ(e.units, c.units) << c.size;
    EXPECT_EQ(e.unitsPerPiece, c.perPiece) << c.size;
    EXPECT_EQ(e.pieceLength, c.length) << c.size;
  }
}

}  // namespace
}  // namespace front
