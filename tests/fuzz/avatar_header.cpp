// fuzz-deps: account
// Feeds arbitrary bytes to the avatar picture's header reader and bound check: every
// PNG, GIF and JPEG header, cut or lying about its lengths, must give a size or nothing.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "account/KXAvatarPicture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    auto header = KXAvatarPicture::headerSize(bytes);
    bool within = KXAvatarPicture::withinBounds(bytes);
    if (within && !header) __builtin_trap();
    return 0;
}
