#pragma once
// The avatar picture on its way to the service: a picked picture is accepted only when it
// is a PNG, JPEG or GIF whose header gives a size within the bounds and whose pixels
// decode; it is fitted whole into 100 × 100 pixels (clear margins), written as a JPEG of
// the best quality and sent as Base64 in lines of 64 characters.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/render/Bitmap.h"

namespace KXAvatarPicture {

constexpr size_t kMaxBytes = 10u << 20;        // a picked file larger than this is refused unread
constexpr int kMaxSide = 8192;                 // pixels, either side
constexpr int64_t kMaxPixels = 16 * 1000 * 1000;
constexpr int kSide = 100;                     // the avatar sent, in pixels
constexpr size_t kMaxJpegBytes = 256u << 10;   // what a 100 × 100 picture can never need

struct PictureSize {
    int width = 0;
    int height = 0;
};

// The size a PNG, JPEG or GIF header declares; nothing for other or truncated data.
std::optional<PictureSize> headerSize(const std::vector<uint8_t>& bytes);
// True when the bytes are within kMaxBytes and the header size within the side and pixel bounds.
bool withinBounds(const std::vector<uint8_t>& bytes);
// The pixels of an accepted picture; null when it is refused or does not decode.
std::shared_ptr<const ui::render::Bitmap> decode(const std::vector<uint8_t>& bytes);
// A width × height canvas, clear, with the whole picture fitted in it and centred.
ui::render::Bitmap thumbnail(const ui::render::Bitmap& picture, int width, int height);
// JPEG bytes of the best quality (clear pixels come out black); empty on failure.
std::vector<uint8_t> encodeJpeg(const ui::render::Bitmap& picture);
// Standard Base64 with "\r\n" after every 64 characters.
std::string base64Lines(const std::vector<uint8_t>& bytes);

}  // namespace KXAvatarPicture
