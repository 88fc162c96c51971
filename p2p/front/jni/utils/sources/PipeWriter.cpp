#include "p2p/front/jni/utils/sources/PipeWriter.h"

#include <mutex>

namespace front {
namespace {

// Stands in until a factory is installed: a source made without one starts no pipe.
class InertWriter final : public PipeWriter {
 public:
  int setHeader(const uint8_t*, size_t length) override { return length < 13 ? -1 : 0; }
  int start(int, PieceGetter, int, int) override { return -100; }
  void stop() override {}
  double playTime() const override { return 0.0; }
  double currentPlayTime() const override { return 0.0; }
  void notifyPiece() const override {}
  void setPositionSource(std::function<double()>) override {}
};

std::mutex& factoryLock() {
  static std::mutex m;
  return m;
}

PipeWriter::Factory& factory() {
  static PipeWriter::Factory f;
  return f;
}

}  // namespace

void PipeWriter::installFactory(Factory f) {
  std::lock_guard<std::mutex> g(factoryLock());
  factory() = std::move(f);
}

std::unique_ptr<PipeWriter> PipeWriter::create() {
  Factory f;
  {
    std::lock_guard<std::mutex> g(factoryLock());
    f = factory();
  }
  std::unique_ptr<PipeWriter> w = f ? f() : nullptr;
  return w ? std::move(w) : std::make_unique<InertWriter>();
}

}  // namespace front
