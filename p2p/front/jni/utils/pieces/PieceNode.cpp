/*
 * Allocates, copies and frees piece nodes as plain C storage, so a node from create() must go back
 * through destroy() or destroyWithData(), not delete.
 */
#include "p2p/front/jni/utils/pieces/PieceNode.h"

#include <cstdlib>
#include <cstring>

#include "p2p/front/jni/utils/base/CommonUtils.h"

namespace front {

PieceNode* PieceNode::create() { return static_cast<PieceNode*>(callocWithRetry(1, sizeof(PieceNode))); }

void PieceNode::destroy(PieceNode* node) { std::free(node); }

void PieceNode::destroyWithData(PieceNode* node) {
  if (!node) return;
  std::free(node->data);
  std::free(node);
}

PieceNode* PieceNode::copy(const PieceNode& node) {
  PieceNode* out = create();
  if (!out) return nullptr;
  // This also copies the data and next pointers, so both are cleared right after; otherwise the
  // copy would share the source's buffer and its place in a list.
  copyFields(*out, node);
  out->next = nullptr;
  out->data = nullptr;
  if (node.data && node.length > 0) {
    out->data = static_cast<uint8_t*>(mallocWithRetry(size_t(node.length)));
    if (!out->data) {
      // Without its bytes the half-made node is freed, so a caller gets a full copy or null.
      destroy(out);
      return nullptr;
    }
    std::memcpy(out->data, node.data, size_t(node.length));
  }
  return out;
}

void PieceNode::copyFields(PieceNode& to, const PieceNode& from) {
  to.id = from.id;
  to.offset = from.offset;
  to.length = from.length;
  to.data = from.data;
  to.next = from.next;
}

}  // namespace front
