/*
 * Links and unlinks nodes behind a sentinel, so the head needs no special case. Callers hold the
 * lock around these calls, and a linked node belongs to the queue until it is unlinked.
 */
#include "p2p/front/jni/utils/pieces/PieceQueue.h"

namespace front {

PieceQueue::PieceQueue() = default;

PieceQueue::~PieceQueue() {
  PieceNode* n = sentinel_.next;
  while (n) {
    // The link must be read before the node is freed.
    PieceNode* next = n->next;
    PieceNode::destroy(n);
    n = next;
  }
  sentinel_.next = nullptr;
}

int PieceQueue::unlink(PieceNode* node) { return unlinkAfter(&sentinel_, node); }

int PieceQueue::unlinkAfter(PieceNode* start, PieceNode* node) {
  if (!node || node == &sentinel_) return 1;
  // The search looks only past start, so a node at or before it gives 0. A removed node has its
  // link cleared and is the caller's to free.
  for (PieceNode* prev = start ? start : &sentinel_; prev; prev = prev->next) {
    if (prev->next == node) {
      prev->next = node->next;
      node->next = nullptr;
      return 1;
    }
  }
  return 0;
}

void PieceQueue::insertAfter(PieceNode* prev, PieceNode* node) {
  if (!node) return;
  if (!prev) prev = &sentinel_;
  node->next = prev->next;
  prev->next = node;
}

void PieceQueue::append(PieceNode* node) {
  if (!node) return;
  PieceNode* last = &sentinel_;
  while (last->next) last = last->next;
  // Clears any old link, which would otherwise drag a foreign chain into the list.
  node->next = nullptr;
  last->next = node;
}

size_t PieceQueue::count() const {
  size_t n = 0;
  for (PieceNode* p = sentinel_.next; p; p = p->next) ++n;
  return n;
}

void PieceQueue::clearWithData() {
  PieceNode* n = sentinel_.next;
  sentinel_.next = nullptr;
  while (n) {
    PieceNode* next = n->next;
    PieceNode::destroyWithData(n);
    n = next;
  }
}

}  // namespace front
