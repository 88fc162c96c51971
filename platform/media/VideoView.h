#pragma once
// The player's video surface as a plain object: where the picture goes (frame, resizing,
// content mode, background) and the last decoded picture, which a renderer or a snapshot
// reads. No drawing happens here; the UI layer places and draws it.
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

struct AVFrame;
struct SwsContext;

namespace media {

struct ViewRect {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const ViewRect&) const = default;
};

// The last picture as premultiplied 0xAARRGGBB words (opaque), rows packed: what a renderer
// paints. Shared, so a frame being drawn keeps its picture while the decoder stores the next.
struct PackedPicture {
    int width = 0, height = 0;
    uint64_t serial = 0;  // the store's serial of the picture it came from
    std::vector<uint32_t> words;
};

// Holds the newest decoded picture; the decode thread replaces it, readers convert on demand.
// Once a renderer asked for packed pictures, the storing thread packs each new one as it
// stores it, so drawing a frame does not convert.
class FrameStore {
public:
    FrameStore() = default;
    ~FrameStore();
    FrameStore(const FrameStore&) = delete;
    FrameStore& operator=(const FrameStore&) = delete;

    // Keeps a reference to frame (decode thread).
    void update(const AVFrame* frame);
    // The last picture as packed RGB24 rows (width * 3 bytes each); false before any picture.
    bool lastFrameRGB(int& width, int& height, std::vector<uint8_t>& bytes) const;
    // The last picture packed for painting; null before any picture.
    std::shared_ptr<const PackedPicture> lastFramePacked() const;
    // Counts pictures stored so far, so a renderer can tell a new one from the last.
    uint64_t serial() const;
    // Size of the last picture (0 x 0 before the first).
    void size(int& width, int& height) const;

private:
    // Converts frame to RGB24 rows with converter (kept and reused across same-shaped pictures).
    static bool toRGB(const AVFrame* frame, SwsContext*& converter, std::vector<uint8_t>& bytes);
    static std::shared_ptr<PackedPicture> pack(const AVFrame* frame, SwsContext*& converter, uint64_t serial);

    mutable std::mutex mutex_;
    AVFrame* frame_ = nullptr;
    uint64_t serial_ = 0;
    // Packing: wanted once asked for; the picture of serial_ when packed (else older or null).
    mutable bool packWanted_ = false;
    mutable std::shared_ptr<const PackedPicture> packed_;
    // The storing thread's converter, used under packMutex_ (held apart from mutex_, so
    // readers never wait for a conversion of the storing thread).
    std::mutex packMutex_;
    SwsContext* storeConverter_ = nullptr;
    mutable SwsContext* readConverter_ = nullptr;  // readers', under mutex_
};

class VideoView {
public:
    // Resizing bits as the view tree uses them.
    enum : unsigned { FlexibleWidth = 1 << 1, FlexibleHeight = 1 << 4 };
    enum class ContentMode : int { ScaleToFill = 0, ScaleAspectFit = 1, ScaleAspectFill = 2, Center = 4 };
    struct Color { double red = 0, green = 0, blue = 0, alpha = 1; };

    VideoView() : frames_(std::make_shared<FrameStore>()) {}

    ViewRect frame;
    unsigned autoresizingMask = 0;
    Color backgroundColor;
    double contentScaleFactor = 1.0;
    ContentMode contentMode = ContentMode::ScaleToFill;
    bool hidden = false;

    void setFrame(const ViewRect& rect) { frame = rect; }
    void setAutoresizingMask(unsigned mask) { autoresizingMask = mask; }
    void setBackgroundColor(const Color& color) { backgroundColor = color; }
    void setContentScaleFactor(double scale) { contentScaleFactor = scale; }
    void setContentMode(ContentMode mode) { contentMode = mode; }
    void setHidden(bool value) { hidden = value; }

    // The picture to draw inside frame; stays readable after the player shut down.
    bool lastFrameRGB(int& width, int& height, std::vector<uint8_t>& bytes) const {
        return frames_->lastFrameRGB(width, height, bytes);
    }
    std::shared_ptr<const PackedPicture> lastFramePacked() const { return frames_->lastFramePacked(); }
    uint64_t frameSerial() const { return frames_->serial(); }
    void naturalSize(int& width, int& height) const { frames_->size(width, height); }

    const std::shared_ptr<FrameStore>& frameStore() const { return frames_; }

private:
    std::shared_ptr<FrameStore> frames_;
};

}  // namespace media
