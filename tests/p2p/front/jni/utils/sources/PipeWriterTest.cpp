#include "p2p/front/jni/utils/sources/PipeWriter.h"

#include <gtest/gtest.h>

namespace front {
namespace {

class CountingWriter : public PipeWriter {
 public:
  explicit CountingWriter(int* starts) : starts_(starts) {}
  int setHeader(const uint8_t*, size_t) override { return 0; }
  int start(int, PieceGetter, int, int) override { return ++*starts_, 0; }
  void stop() override {}
  double playTime() const override { return 7.0; }
  double currentPlayTime() const override { return 5.0; }
  void notifyPiece() const override {}
  void setPositionSource(std::function<double()>) override {}

 private:
  int* starts_;
};

// A source made before the entry installed its writer (or after a factory that fails) gets a
// writer that never starts, never a null one.
TEST(PipeWriterTest, WithoutAWorkingFactoryTheWriterNeverStarts) {
  PipeWriter::installFactory(nullptr);
  for (int round = 0; round < 2; ++round) {
    auto w = PipeWriter::create();
    ASSERT_NE(w, nullptr);
    EXPECT_LT(w->start(3, [](uint32_t) { return nullptr; }, 0, PipeWriter::kModeFlv), 0);
    EXPECT_EQ(w->playTime(), 0.0);
    EXPECT_EQ(w->currentPlayTime(), 0.0);
    PipeWriter::installFactory([] { return std::unique_ptr<PipeWriter>(); });
  }
  PipeWriter::installFactory(nullptr);
}

TEST(PipeWriterTest, SourcesGetTheInstalledWriter) {
  int starts = 0;
  PipeWriter::installFactory([&starts] { return std::make_unique<CountingWriter>(&starts); });
  auto w = PipeWriter::create();
  EXPECT_EQ(w->start(3, [](uint32_t) { return nullptr; }, 0, PipeWriter::kModeTs), 0);
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(w->playTime(), 7.0);
  PipeWriter::installFactory(nullptr);
}

}  // namespace
}  // namespace front
