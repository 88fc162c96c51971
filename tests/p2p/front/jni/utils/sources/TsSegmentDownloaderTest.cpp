#include "p2p/front/jni/utils/sources/TsSegmentDownloader.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/p2p/front/jni/utils/sources/FlvSourceTestSupport.h"

namespace front {
namespace {

TEST(TsSegmentDownloaderTest, PieceGeometry) {
  struct Case {
    int64_t size;
    int n;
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

// A downloader on a running loop with no CDN: only placeholders can hand anything on.
class GapBench {
 public:
  GapBench() {
    TsSegmentDownloader::Parts parts;
    parts.pieceArrived = [this](const PieceNode& piece, int kind) {
      std::lock_guard<std::mutex> g(lock_);
      arrived_[piece.id] = {int(piece.length), kind};
    };
    parts.lastQueued = [] { return int64_t(-1); };
    parts.playPosition = [] { return 0.0; };
    parts.heldLength = [](uint32_t) { return -1; };
    parts.sourceSwitch = [this](int reason) {
      std::lock_guard<std::mutex> g(lock_);
      switches_.push_back(reason);
    };
    engine_ = std::make_unique<TransferEngine>(scheduler_, std::vector<std::string>{}, true);
    downloader_ = std::make_unique<TsSegmentDownloader>(nullptr, *engine_, scheduler_, stop_, std::move(parts));
    downloader_->setPiecesPerSegment(5);
    downloader_->setFirstPieceId(50);
    loop_ = std::thread([this] { scheduler_.doEventLoop(&stop_); });
  }
  ~GapBench() {
    stop_.store(-1);
    scheduler_.wakeUp();
    loop_.join();
    downloader_.reset();
    engine_.reset();
  }
  void add(int64_t sequence, int64_t size) {
    TsSegmentEntry e;
    e.sequence = sequence;
    e.size = size;
    e.name = std::to_string(sequence) + ".ts";
    downloader_->addSegment(e, 10, 1);
  }
  TsSegmentDownloader& d() { return *downloader_; }
  std::map<uint32_t, std::pair<int, int>> arrived() {
    std::lock_guard<std::mutex> g(lock_);
    return arrived_;
  }
  std::vector<int> switches() {
    std::lock_guard<std::mutex> g(lock_);
    return switches_;
  }

 private:
  std::atomic<int> stop_{0};
  LibEventTaskScheduler scheduler_{&stop_};
  std::unique_ptr<TransferEngine> engine_;
  std::unique_ptr<TsSegmentDownloader> downloader_;
  std::thread loop_;
  std::mutex lock_;
  std::map<uint32_t, std::pair<int, int>> arrived_;
  std::vector<int> switches_;
};

TEST(TsSegmentDownloaderTest, SmallGapsBecomeEmptyPiecesLargeOnesASwitch) {
  GapBench bench;
  bench.add(10, 100000);
  bench.add(14, 100000);  // 11, 12 and 13 are missing
  std::vector<int64_t> sequences;
  for (const auto& e : bench.d().segments()) sequences.push_back(e.sequence);
  EXPECT_EQ(sequences, (std::vector<int64_t>{10, 11, 12, 13, 14}));
  for (const auto& e : bench.d().segments())
    if (e.sequence >= 11 && e.sequence <= 13) {
      EXPECT_EQ(e.size, 0) << e.sequence;
    }

  // The pieces of a placeholder arrive at once, empty, as ranged pieces.
  for (uint32_t id = 55; id < 70; ++id) bench.d().wantPiece(id);
  ASSERT_TRUE(flvtest::waitFor([&] { return bench.arrived().size() == 15; }, 5000)) << bench.arrived().size();
  for (const auto& [id, what] : bench.arrived()) {
    EXPECT_EQ(what.first, 0) << id;
    EXPECT_EQ(what.second, TsSegmentDownloader::kKindRanged) << id;
  }
  EXPECT_TRUE(bench.switches().empty());

  bench.add(21, 100000);  // 7 past the last known one
  EXPECT_EQ(bench.switches(), std::vector<int>{5});
  EXPECT_EQ(bench.d().segments().back().sequence, 14);
  bench.add(20, 100000);  // 6 past: still filled
  EXPECT_EQ(bench.d().segments().back().sequence, 20);
  EXPECT_EQ(bench.d().segments().size(), 11u);
}

}  // namespace
}  // namespace front
