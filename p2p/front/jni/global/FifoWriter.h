#pragma once
// The one thread that writes the stream into the player's named pipe `<Documents>/PlayFile`.
// It fetches pieces strictly in id order (at most three queued), writes them as fast as the
// non-blocking pipe takes them, never more than 10 s (piece ids against the player's position in
// seconds) ahead of the player, and sends 108 when it runs dry and 109 when data flows again.
// FLV pieces get the 13-byte FLV header once, their 4-byte head stripped, scrambled content
// unscrambled, repeated codec headers dropped, and the first piece starts at its script tag.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "p2p/front/jni/global/FlvPieceFilter.h"
#include "p2p/front/jni/utils/pieces/PieceNode.h"
#include "p2p/front/jni/utils/pieces/PieceQueue.h"
#include "p2p/front/jni/utils/sources/PipeWriter.h"

namespace front {

class FifoWriter : public PipeWriter {
 public:
  static constexpr size_t kFlvHeaderSize = 13;
  static constexpr double kMaxLeadSeconds = 10.0;

  FifoWriter();
  // Stops and joins the thread, frees the header and the queue.
  ~FifoWriter() override;
  FifoWriter(const FifoWriter&) = delete;
  FifoWriter& operator=(const FifoWriter&) = delete;

  // Copies the first 13 bytes as the FLV header; -1 when fewer are given.
  int setHeader(const uint8_t* bytes, size_t length) override;
  // 0; -100 without a pipe (a negative descriptor), -99 without a getter, -94 when no thread
  // could be started in four attempts, -98 when already started.
  int start(int pipeFd, PieceGetter getter, int startId, int mode) override;
  // Sets the stop flag; the thread ends at its next turn.
  void stop() override;

  // The first queued piece's id plus the part of it already written, or the next id to fetch;
  // 0.0 once stopped.
  double playTime() const override;
  // A piece may have come: a writer waiting for its next piece looks now rather than after its
  // 10 ms pause. Any thread.
  void notifyPiece() const override;
  // playTime() - 2, never negative; 0.0 once stopped.
  double currentPlayTime() const override;
  bool stalled() const { return stalled_.load(); }

  // Set before start(): the player's position (default: ClientHooks::playerPosition) and the
  // clock in seconds (default: monotonicNow).
  void setPositionSource(std::function<double()> position) override;
  void setClock(std::function<double()> clock);

  // Documents folder of the pipe: set explicitly, else $KORVEL_HOME, else ~/.local/share/korvel,
  // else the temp folder.
  static std::string documentsDir();
  static void setDocumentsDir(const std::string& dir);
  static std::string playFilePath();  // <Documents>/PlayFile
  // Removes whatever is at `path`, makes a FIFO (mode 0644) and opens it read-write and
  // non-blocking, so the writer never sees a missing reader. -1 on failure.
  static int createFifo(const std::string& path);

 private:
  void run();
  bool takeRecord(PieceNode* record);
  // Writes as much of [data, data + length) as the pipe takes; bytes written, 0 when none.
  size_t writeSome(const uint8_t* data, size_t length);

  std::atomic<bool> stop_{false};
  // Waits for notifyPiece, 10 ms at most.
  void waitForPiece();
  mutable std::mutex pieceLock_;
  mutable std::condition_variable pieceCv_;
  mutable bool pieceCame_ = false;
  std::atomic<bool> stalled_{true};
  std::atomic<int> nextId_{0};
  std::atomic<bool> started_{false};
  int startId_ = -1;
  int mode_ = kModeFlv;
  int fd_ = -1;
  PieceGetter getter_;
  std::function<double()> position_;
  std::function<double()> clock_;
  uint8_t header_[kFlvHeaderSize] = {};
  int headerLength_ = -1;
  size_t headerWritten_ = 0;
  mutable PieceQueue queue_;
  FlvPieceFilter filter_;
  std::vector<uint8_t> work_;
  std::thread thread_;
};

}  // namespace front
