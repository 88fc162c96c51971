#pragma once
// Draws the kit's text lines with Pango. Line breaking stays the kit's (TextMeasure), so a
// picture shows the same lines and truncation the layout code works with; Pango shapes and
// draws each run. Every font is Noto Sans CJK SC (bold and italic kept), at 72 dpi with
// hinting off, so pictures come out the same on every machine with the same packages.
#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "platform/ui/Label.h"
#include "platform/ui/TextLayout.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;
typedef struct _PangoContext PangoContext;
typedef struct _PangoLayout PangoLayout;
typedef struct _PangoFontMap PangoFontMap;
typedef struct _PangoFontDescription PangoFontDescription;

namespace ui::render {

extern const char* const kFontFamily;

class TextPainter {
public:
    static TextPainter& shared();
    ~TextPainter();
    TextPainter(const TextPainter&) = delete;
    TextPainter& operator=(const TextPainter&) = delete;

    struct Style {
        TextAlignment alignment = TextAlignment::Left;
        std::optional<Color> colorOverride;   // e.g. a highlighted label's colour
        std::optional<Color> shadowColor;
        Size shadowOffset;
        double strokeWidth = 0;
        Color strokeColor = Color::black();
    };
    using AttachmentDrawer = std::function<void(const Image&, const Rect&)>;

    // Width Pango gives a line (its runs side by side).
    double lineWidth(cairo_t* cr, const TextLine& line);
    // Draws the lines of a layout inside rect: the block placed by the vertical alignment,
    // each line by the horizontal one, clipped to rect's width.
    void drawLayout(cairo_t* cr, const TextLayout& layout, const Rect& rect, VerticalAlignment valign,
                    const Style& style, const AttachmentDrawer& attachments = {});
    // One line of plain text in rect (vertically centred), as controls draw their titles.
    void drawString(cairo_t* cr, const std::string& text, const Font& font, const Color& color, const Rect& rect,
                    TextAlignment alignment = TextAlignment::Center);

    // Strokes, on a worker thread, the outlined text that drawLayout would draw with the same
    // arguments, so the frame it first shows in finds the picture made (a frame that comes
    // first strokes it itself). Draws nothing onto cr; only its transform counts.
    void prepareLayout(cairo_t* cr, const TextLayout& layout, const Rect& rect, VerticalAlignment valign,
                       const Style& style);
    // The device scale the last outlined text was drawn at (0 before any).
    double lastOutlinedScale() const { return lastOutlinedScale_; }
    struct OutlinedCounts {
        uint64_t strokedInFrame = 0;  // first strokes done while drawing
        uint64_t takenPrepared = 0;   // pictures the worker had ready
    };
    OutlinedCounts outlinedCounts() const { return counts_; }
    // Waits until the worker has no stroke left to do (tests, benches).
    void waitForPrepared();
    // Forgets every outlined picture, made or prepared (tests).
    void dropOutlined();

private:
    TextPainter();
    // A shaped run, kept in a small cache: redrawing a page shapes only the text that changed.
    // The painter keeps the layout; callers never free it.
    PangoLayout* layoutFor(cairo_t* cr, const std::string& text, const Font& font);
    void drawLine(cairo_t* cr, const TextLine& line, double x, double top, const Style& style,
                  const AttachmentDrawer& attachments);
    // Outlined text (a stroke under the fill) painted from a picture of it kept per text, font,
    // colours, scale and place within a device pixel (to 1/4 across, 1/32 down): stroking the
    // glyph outlines is by far the dearest drawing, and flying chat lines redraw the same text
    // at a new place every frame. The four places across come from one picture drawn four
    // times as fine. False when the transform is not a plain scale (drawn directly).
    // While preparing, a missing picture is handed to the worker instead and nothing is painted.
    bool paintOutlined(cairo_t* cr, PangoLayout* layout, const std::string& key, double x, double y, const Color& fill,
                       const Style& style);
    void startWorker();
    void workerLoop();
    // Before a fork: the worker ends, so that the child holds no half of it (its thread-local
    // data, a lock it held); the next stroke ahead starts it again, in either process.
    void stopWorkerBeforeFork();
    // In a child forked after the worker started there is no worker: nothing is asked of it,
    // nothing waits for it.
    bool forkedAway() const;
    PangoFontMap* fontMap_ = nullptr;
    PangoContext* context_ = nullptr;
    bool contextSet_ = false;
    std::array<double, 4> contextMatrix_{};
    unsigned long contextOptions_ = 0;
    static constexpr size_t kCachedLayouts = 1024;
    std::list<std::pair<std::string, PangoLayout*>> cache_;  // most recent first
    std::unordered_map<std::string, std::list<std::pair<std::string, PangoLayout*>>::iterator> cacheIndex_;
    static constexpr int kOutlinedStepsX = 4;
    struct Outlined {
        cairo_surface_t* fine = nullptr;                   // kOutlinedStepsX columns a pixel
        std::array<cairo_surface_t*, kOutlinedStepsX> placed{};  // per place, made when first asked
        int dx = 0, dy = 0;  // the pictures' corner from the text's device pixel
        int width = 0, height = 0;
        size_t bytes = 0;
        void release();
    };
    static constexpr size_t kOutlinedBytes = 16u << 20;
    size_t outlinedBytes_ = 0;
    std::list<std::pair<std::string, Outlined>> outlined_;  // most recent first
    std::unordered_map<std::string, std::list<std::pair<std::string, Outlined>>::iterator> outlinedIndex_;
    double lastOutlinedScale_ = 0;
    OutlinedCounts counts_;
    bool preparing_ = false;

    // The worker shapes with its own font map and context: Pango objects stay on one thread.
    struct Job {
        std::string key, text;
        PangoFontDescription* desc = nullptr;
        Color fill, stroke;
        double strokeWidth = 0, scale = 1;
        int fy = 0;
        Outlined entry;  // geometry only
    };
    // Bounds what waits or lies unclaimed: lines that never show cost at most this much.
    static constexpr size_t kMaxJobs = 16;
    static constexpr size_t kPreparedBytes = 8u << 20;
    // What the two threads share, on the heap: a forked child leaves it as it is (its lock and
    // condition may be held by a worker that is not there).
    struct Shared {
        std::mutex lock;
        std::condition_variable changed;
        std::deque<Job> jobs;
        bool working = false, stopping = false;
        std::list<std::pair<std::string, Outlined>> prepared;  // oldest first
        size_t preparedBytes = 0;
        std::unordered_set<std::string> requested;  // asked for and not yet taken
    };
    std::unique_ptr<Shared> shared_ = std::make_unique<Shared>();
    std::unique_ptr<std::thread> worker_;
    int workerPid_ = 0;
    int creatorPid_ = 0;  // a process forked from it strokes in its frames, with no worker
};

}  // namespace ui::render
