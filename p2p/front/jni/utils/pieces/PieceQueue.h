#pragma once
// A locked singly linked list of PieceNodes behind a sentinel. Users hold lock() around every
// change and every walk; the queue itself never locks.

#include <cstddef>
#include <mutex>

#include "p2p/front/jni/utils/pieces/PieceNode.h"

namespace front {

class PieceQueue {
 public:
  PieceQueue();
  // Frees every node (not their data) and the sentinel.
  ~PieceQueue();
  PieceQueue(const PieceQueue&) = delete;
  PieceQueue& operator=(const PieceQueue&) = delete;

  void lock() { mutex_.lock(); }
  void unlock() { mutex_.unlock(); }
  std::mutex& mutex() { return mutex_; }

  // The sentinel (never a piece), for insertAfter / unlinkAfter at the head.
  PieceNode* head() { return &sentinel_; }
  PieceNode* first() const { return sentinel_.next; }
  // 1 when removed, also for null or the sentinel; 0 when the node is not in the list.
  int unlink(PieceNode* node);
  int unlinkAfter(PieceNode* start, PieceNode* node);
  void insertAfter(PieceNode* prev, PieceNode* node);
  void append(PieceNode* node);
  size_t count() const;
  // Frees every node together with its data.
  void clearWithData();

 private:
  PieceNode sentinel_{};
  std::mutex mutex_;
};

}  // namespace front
