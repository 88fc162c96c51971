#pragma once
// What a stream source asks of the pipe writer that feeds the player: the header, the start, the
// stop, and how far the stream has been written. The session layer's writer (FifoWriter)
// implements it and installs the factory; a source makes its writer through `create()`.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "p2p/front/jni/utils/pieces/PieceNode.h"

namespace front {

class PipeWriter {
 public:
  static constexpr int kModeFlv = 1;
  static constexpr int kModeTs = 2;

  // The complete piece with this id as a node the writer owns (freed with its data), or null.
  // For FLV only pieces with a positive size; TS sources may answer size 0 or another id.
  using PieceGetter = std::function<PieceNode*(uint32_t id)>;
  using Factory = std::function<std::unique_ptr<PipeWriter>()>;

  virtual ~PipeWriter() = default;

  // Copies the first 13 bytes as the FLV header; -1 when fewer are given.
  virtual int setHeader(const uint8_t* bytes, size_t length) = 0;
  // 0 when the writer runs; negative otherwise.
  virtual int start(int pipeFd, PieceGetter getter, int startId, int mode) = 0;
  // The writer ends at its next turn.
  virtual void stop() = 0;
  // The next id to write plus the part of the current piece already written; 0.0 once stopped.
  virtual double playTime() const = 0;
  // playTime() - 2, never negative; 0.0 once stopped.
  virtual double currentPlayTime() const = 0;
  // A piece may have come (any thread).
  virtual void notifyPiece() const = 0;
  // Set before start(): the player's position in seconds.
  virtual void setPositionSource(std::function<double()> position) = 0;

  // The factory every source makes its writer with (the entry installs the session layer's).
  static void installFactory(Factory factory);
  // The installed factory's writer; without one, a writer that never starts (start() is -100).
  static std::unique_ptr<PipeWriter> create();
};

}  // namespace front
