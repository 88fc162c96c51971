#pragma once
// A piece request or a fetched piece as the downloaders and the pipe writer queue them. Plain
// record on malloc'd storage so the CDN downloader can lay a body buffer right behind the header.

#include <cstdint>

namespace front {

struct PieceNode {
  uint32_t id;         // piece id
  int32_t offset;      // request: first byte wanted; pipe queue: bytes already written
  int32_t length;      // request: bytes expected (0 whole piece); fetched: bytes held
  uint8_t* data;       // the piece's bytes (a body buffer, or owned storage in a copy)
  PieceNode* next;     // link inside a PieceQueue

  // A zeroed node (null when memory is short).
  static PieceNode* create();
  // Frees the node only.
  static void destroy(PieceNode* node);
  // Frees the node's data, then the node; nothing for null.
  static void destroyWithData(PieceNode* node);
  // A new node with the same fields and an owned copy of `length` data bytes (no data for a
  // negative length or no data). Null when memory is short.
  static PieceNode* copy(const PieceNode& node);
  // Copies id, offset, length, data pointer and next pointer.
  static void copyFields(PieceNode& to, const PieceNode& from);
};

}  // namespace front
