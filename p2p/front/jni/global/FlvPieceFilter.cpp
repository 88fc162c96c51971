#include "p2p/front/jni/global/FlvPieceFilter.h"

#include <cstring>

#include "p2p/front/jni/utils/base/PayloadUnscrambler.h"

namespace front {

void FlvPieceFilter::extract(const uint8_t* piece, size_t size, std::vector<uint8_t>& content) {
  content.clear();
  if (!piece || size <= 4) return;
  if (size - 4 < 13) {
    content.assign(piece + 4, piece + size);
    return;
  }
  if (isScrambledPieceHead(piece, size)) {
    std::vector<uint8_t> work(piece, piece + size);
    size_t plain = unscrambleToFront(work.data(), work.size(), FillerLengths::Unsigned);
    content.assign(work.begin(), work.begin() + long(plain));
    return;
  }
  content.assign(piece + 4, piece + size);
}

int FlvPieceFilter::filter(std::vector<uint8_t>& content) {
  int firstScript = -1;
  if (content.size() < 14) {
    content.clear();
    return firstScript;
  }
  size_t in = 0;
  size_t out = 0;
  while (content.size() - in > 13) {
    const uint8_t* tag = content.data() + in;
    uint8_t type = tag[0] & 0x1F;
    size_t dataSize = (size_t(tag[1]) << 16) | (size_t(tag[2]) << 8) | tag[3];
    size_t tagLength = dataSize + kTagOverhead;
    if (tagLength > content.size() - in) break;  // a tag that claims more than is there ends the walk
    bool pass = true;
    if (type == 8 || type == 9) {
      // Byte 12 is the AAC/AVC packet type; 0 marks a sequence header.
      if (dataSize >= 2 && tag[12] == 0) {
        bool& pending = type == 8 ? audioPending_ : videoPending_;
        pass = pending;
        pending = false;
      }
    } else if (type == 18 && firstScript < 0) {
      firstScript = int(out);
    }
    if (pass) {
      if (out != in) std::memmove(content.data() + out, tag, tagLength);
      out += tagLength;
    }
    in += tagLength;
  }
  content.resize(out);
  return firstScript;
}

}  // namespace front
