#pragma once
// The player's video surface as a plain object: where the picture goes (frame, resizing,
// content mode, background) and the last decoded picture, which a renderer or a snapshot
// reads. No drawing happens here; the UI layer places and draws it.
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

struct AVFrame;

namespace media {

struct ViewRect {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const ViewRect&) const = default;
};

// Holds the newest decoded picture; the decode thread replaces it, readers convert on demand.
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
    // Counts pictures stored so far, so a renderer can tell a new one from the last.
    uint64_t serial() const;
    // Size of the last picture (0 x 0 before the first).
    void size(int& width, int& height) const;

private:
    mutable std::mutex mutex_;
    AVFrame* frame_ = nullptr;
    uint64_t serial_ = 0;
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
    uint64_t frameSerial() const { return frames_->serial(); }
    void naturalSize(int& width, int& height) const { frames_->size(width, height); }

    const std::shared_ptr<FrameStore>& frameStore() const { return frames_; }

private:
    std::shared_ptr<FrameStore> frames_;
};

}  // namespace media
