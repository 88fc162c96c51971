/*
 * Draws laid-out text with Pango on Cairo and keeps what is costly: shaped layouts in one
 * least-recently-used list, pictures of outlined text in another. drawLayout places the block,
 * drawLine sets the runs of a line on one baseline, and paintOutlined finds or makes the outlined
 * picture and copies it to whole pixels. prepareLayout sends the same path through with preparing_
 * set, which queues jobs for a worker thread instead of painting. The two lists are used without a
 * lock and belong to the drawing thread; jobs, results and requested keys sit in shared_ under its
 * lock. The worker is stopped before a fork.
 */
#include "platform/ui/render/TextPainter.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include <pthread.h>
#include <unistd.h>

namespace ui::render {

// Outlined is copied as plain pointers, between job, prepared list and cache, so its surfaces must
// be released through one copy alone. The pointers are not reset here; callers drop the entry
// right after.
void TextPainter::Outlined::release() {
    if (fine) cairo_surface_destroy(fine);
    for (cairo_surface_t* p : placed)
        if (p) cairo_surface_destroy(p);
}

const char* const kFontFamily = "Noto Sans CJK SC";

namespace {
void setColor(cairo_t* cr, const Color& c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

// App font names ("STHeitiSC-Medium", "DINAlternate-Bold") keep only their weight and slant.
bool nameSays(const std::string& name, const char* word) { return name.find(word) != std::string::npos; }
}  // namespace

TextPainter& TextPainter::shared() {
    static TextPainter painter;
    return painter;
}

namespace {
// Both threads build their context here, so a picture stroked by the worker has the same glyph
// shapes as one stroked in the frame. Hinting is off for outlines and metrics, which lets text
// scale smoothly instead of snapping to the pixel grid.
PangoContext* newContext(PangoFontMap* fontMap) {
    pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(fontMap), 72);
    PangoContext* context = pango_font_map_create_context(fontMap);
    cairo_font_options_t* opts = cairo_font_options_create();
    cairo_font_options_set_antialias(opts, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(opts, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(opts, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_subpixel_order(opts, CAIRO_SUBPIXEL_ORDER_DEFAULT);
    pango_cairo_context_set_font_options(context, opts);
    cairo_font_options_destroy(opts);
    // Fractional glyph positions keep the advances proportional at any scale; rounding would shift
    // letters by up to half a unit.
    pango_context_set_round_glyph_positions(context, FALSE);
    // Han characters shared between languages have regional forms; the language tells Pango to
    // prefer the Simplified Chinese ones.
    pango_context_set_language(context, pango_language_from_string("zh-cn"));
    return context;
}

// The picture of outlined text at kOutlinedStepsX times the width, into a new surface of the
// entry's size (null when it cannot be made). The same on either thread.
cairo_surface_t* strokeFine(PangoLayout* layout, int dx, int dy, int width, int height, int steps, int fy,
                            double scale, const Color& fill, const Color& stroke, double strokeWidth) {
    cairo_surface_t* fine = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width * steps, height);
    if (cairo_surface_status(fine) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(fine);
        return nullptr;
    }
    cairo_t* c = cairo_create(fine);
    // Set before the scale, so it counts in pixels of the fine picture: the layout's origin lands
    // dx pixels in from the left, times steps. With dy = -3 and fy = 16 it lies at row 16 / 32 + 3
    // = 3.5.
    cairo_translate(c, -double(dx) * steps, fy / 32.0 - dy);
    // Only x gets the extra factor. The pen is stretched along with the glyphs, and averaging the
    // columns later brings both back to their true width.
    cairo_scale(c, scale * steps, scale);
    cairo_move_to(c, 0, 0);
    pango_cairo_layout_path(c, layout);
    setColor(c, stroke);
    cairo_set_line_width(c, strokeWidth * 2);  // half of it lies under the fill
    cairo_set_line_join(c, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(c);
    // cairo_stroke used up the path and its current point, so the origin is set again for the
    // fill.
    cairo_move_to(c, 0, 0);
    setColor(c, fill);
    pango_cairo_show_layout(c, layout);
    cairo_destroy(c);
    cairo_surface_flush(fine);
    return fine;
}
}  // namespace

TextPainter::TextPainter() {
    creatorPid_ = (int)getpid();
    fontMap_ = pango_cairo_font_map_new();
    context_ = newContext(fontMap_);
}

// In the normal case the worker is joined first; after that nothing else touches the shared lists
// and they can be freed without the lock.
TextPainter::~TextPainter() {
    if (forkedAway()) {
        // No such thread here, and its lock and condition may stay taken for good.
        (void)worker_.release();
        (void)shared_.release();
    } else {
        if (worker_) {
            {
                std::lock_guard<std::mutex> lock(shared_->lock);
                shared_->stopping = true;
            }
            shared_->changed.notify_all();
            worker_->join();
        }
        // What a worker made or was asked for, also one that ended before a fork.
        for (Job& job : shared_->jobs) pango_font_description_free(job.desc);
        for (auto& entry : shared_->prepared) entry.second.release();
    }
    // Layouts go before the context they were made from, and the context before its font map.
    for (auto& entry : cache_) g_object_unref(entry.second);
    for (auto& entry : outlined_) entry.second.release();
    if (context_) g_object_unref(context_);
    if (fontMap_) g_object_unref(fontMap_);
}

// A fork copies just the calling thread, so a child can hold a worker_ object with no thread
// behind it; the process id tells the two apart. It is false while no worker_ is held, which
// includes a child forked after stopWorkerBeforeFork.
bool TextPainter::forkedAway() const { return worker_ && workerPid_ != (int)getpid(); }

// Called with shared_->lock held, so the new thread waits at its first lock until the caller has
// finished queueing. The fork handler is registered once per process because pthread_atfork
// handlers cannot be taken back.
void TextPainter::startWorker() {
    if (worker_) return;
    static std::once_flag forkHandler;
    std::call_once(forkHandler, [] { pthread_atfork([] { TextPainter::shared().stopWorkerBeforeFork(); }, nullptr, nullptr); });
    workerPid_ = (int)getpid();
    worker_ = std::make_unique<std::thread>([this] { workerLoop(); });
}

// Runs in the forking thread just before the fork. It waits for the job in progress, so the child
// does not inherit a lock held by a thread it lacks. The parent gets a new worker when
// paintOutlined next queues a job.
void TextPainter::stopWorkerBeforeFork() {
    if (!worker_ || forkedAway()) return;
    {
        std::lock_guard<std::mutex> lock(shared_->lock);
        shared_->stopping = true;
    }
    shared_->changed.notify_all();
    worker_->join();
    worker_.reset();
    std::lock_guard<std::mutex> lock(shared_->lock);
    // Left set, it would make the next worker leave its loop at once.
    shared_->stopping = false;  // jobs still queued wait for the next worker
}

// Takes jobs in order and strokes each with the lock released, so the drawing thread waits for
// list changes and not for strokes. It has a font map and context of its own because Pango objects
// must not be used from two threads at once.
void TextPainter::workerLoop() {
    PangoFontMap* fontMap = pango_cairo_font_map_new();
    PangoContext* context = newContext(fontMap);
    double contextScale = 0;
    std::unique_lock<std::mutex> lock(shared_->lock);
    for (;;) {
        shared_->changed.wait(lock, [&] { return shared_->stopping || !shared_->jobs.empty(); });
        // Checked before a job is taken, so stopping leaves the queue as it is.
        if (shared_->stopping) break;
        Job job = std::move(shared_->jobs.front());
        shared_->jobs.pop_front();
        // Marks the time when a job is in neither list; without it, waitForPrepared and
        // dropOutlined would take an empty queue for a finished one.
        shared_->working = true;
        lock.unlock();
        if (job.scale != contextScale) {
            // Shaped for the same scale as the drawing thread's context, so the glyphs land alike.
            cairo_surface_t* probe = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
            cairo_t* cr = cairo_create(probe);
            cairo_scale(cr, job.scale, job.scale);
            pango_cairo_update_context(cr, context);
            cairo_destroy(cr);
            cairo_surface_destroy(probe);
            contextScale = job.scale;
        }
        PangoLayout* layout = pango_layout_new(context);
        pango_layout_set_font_description(layout, job.desc);
        // The layout has its own copy by now, and this one came to the worker with the job.
        pango_font_description_free(job.desc);
        pango_layout_set_single_paragraph_mode(layout, TRUE);
        pango_layout_set_text(layout, job.text.data(), (int)job.text.size());
        Outlined entry = job.entry;
        entry.fine = strokeFine(layout, entry.dx, entry.dy, entry.width, entry.height, kOutlinedStepsX, job.fy, job.scale,
                                job.fill, job.stroke, job.strokeWidth);
        g_object_unref(layout);
        lock.lock();
        shared_->working = false;
        // The key is gone if the drawing thread needed the text while it was being stroked and
        // made its own picture. This one is then of no use and is released below.
        if (entry.fine && shared_->requested.count(job.key)) {
            shared_->preparedBytes += entry.bytes;
            shared_->prepared.emplace_back(std::move(job.key), entry);
            // The oldest results go first. Their keys leave requested as well, or a later request
            // for the same text would be turned away as already made.
            while (shared_->preparedBytes > kPreparedBytes && !shared_->prepared.empty()) {
                shared_->preparedBytes -= shared_->prepared.front().second.bytes;
                shared_->prepared.front().second.release();
                shared_->requested.erase(shared_->prepared.front().first);
                shared_->prepared.pop_front();
            }
        } else {
            entry.release();
        }
        // Wakes those waiting for the queue to run dry or for the current job to end; they share
        // this condition with the worker.
        shared_->changed.notify_all();
    }
    lock.unlock();
    g_object_unref(context);
    g_object_unref(fontMap);
}

// Blocks until the queue is empty and no job is in progress. Without a worker it returns at once,
// even if jobs are queued, since nobody would finish them.
void TextPainter::waitForPrepared() {
    if (!worker_ || forkedAway()) return;
    std::unique_lock<std::mutex> lock(shared_->lock);
    shared_->changed.wait(lock, [&] { return shared_->jobs.empty() && !shared_->working; });
}

// The order matters: the queue is emptied first so the worker finds nothing new, then its current
// job is awaited, and only then are the results freed, including the one that job has just added.
// In a forked child that still holds a worker_, the shared part is left alone because its lock may
// never come free.
void TextPainter::dropOutlined() {
    if (!forkedAway()) {
        std::unique_lock<std::mutex> lock(shared_->lock);
        for (Job& job : shared_->jobs) pango_font_description_free(job.desc);
        shared_->jobs.clear();
        shared_->changed.wait(lock, [&] { return !shared_->working; });
        for (auto& entry : shared_->prepared) entry.second.release();
        shared_->prepared.clear();
        shared_->preparedBytes = 0;
        shared_->requested.clear();
    }
    for (auto& entry : outlined_) entry.second.release();
    outlined_.clear();
    outlinedIndex_.clear();
    outlinedBytes_ = 0;
}

// Returns a layout owned by the cache, good until a later call evicts it; a caller that keeps it
// across calls must take its own reference, as drawLine does. Colour is no part of the key because
// it is set when drawing.
PangoLayout* TextPainter::layoutFor(cairo_t* cr, const std::string& text, const Font& font) {
    // Updating the context makes every layout shape again, so it is done only when the
    // transform or the surface's font options changed.
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    cairo_font_options_t* surfaceOptions = cairo_font_options_create();
    cairo_surface_get_font_options(cairo_get_target(cr), surfaceOptions);
    const unsigned long optionsHash = cairo_font_options_hash(surfaceOptions);
    cairo_font_options_destroy(surfaceOptions);
    // The translation is left out: moving text does not change its shape, so scrolling does not
    // trigger an update.
    const std::array<double, 4> linear = {m.xx, m.yx, m.xy, m.yy};
    if (!contextSet_ || linear != contextMatrix_ || optionsHash != contextOptions_) {
        pango_cairo_update_context(cr, context_);
        contextSet_ = true;
        contextMatrix_ = linear;
        contextOptions_ = optionsHash;
    }
    // Two weights are all that is kept, so Medium counts as bold just as Heavy does. The match is
    // case-sensitive and finds the word anywhere in the name.
    bool bold = font.bold || nameSays(font.name, "Bold") || nameSays(font.name, "Medium") ||
                nameSays(font.name, "Heavy") || nameSays(font.name, "Black");
    bool italic = font.italic || nameSays(font.name, "Italic") || nameSays(font.name, "Oblique");
    double size = std::max(1.0, font.size);
    std::string key;
    key.reserve(text.size() + 24);
    // Bold 28-point "Hi" gives "b-28.000000|Hi". The family is missing because every layout uses
    // kFontFamily.
    key.append(bold ? "b" : "-").append(italic ? "i" : "-").append(std::to_string(size)).append("|").append(text);
    auto hit = cacheIndex_.find(key);
    if (hit != cacheIndex_.end()) {
        // Moves the node to the front without copying it, so the iterators in cacheIndex_ stay
        // valid.
        cache_.splice(cache_.begin(), cache_, hit->second);
        return hit->second->second;
    }
    PangoLayout* layout = pango_layout_new(context_);
    PangoFontDescription* desc = pango_font_description_new();
    pango_font_description_set_family(desc, kFontFamily);
    pango_font_description_set_weight(desc, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(desc, italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    // Pango counts in 1/1024 units, so size 28 is passed as 28672. An absolute size does not
    // depend on the font map's resolution.
    pango_font_description_set_absolute_size(desc, size * PANGO_SCALE);
    pango_layout_set_font_description(layout, desc);
    pango_font_description_free(desc);
    pango_layout_set_single_paragraph_mode(layout, TRUE);
    pango_layout_set_text(layout, text.data(), (int)text.size());
    cache_.emplace_front(key, layout);
    cacheIndex_[key] = cache_.begin();
    // One entry is added per call, so dropping one is enough. The index goes first because its key
    // is read from the node about to be removed.
    if (cache_.size() > kCachedLayouts) {
        cacheIndex_.erase(cache_.back().first);
        g_object_unref(cache_.back().second);
        cache_.pop_back();
    }
    return layout;
}

// Adds up the logical widths, that is the advances with their spaces, not the inked parts. Each
// layout is measured before the next is asked for, so no reference is needed.
double TextPainter::lineWidth(cairo_t* cr, const TextLine& line) {
    double w = 0;
    for (const TextRun& run : line.runs) {
        if (run.attachment) {
            w += run.attachmentBounds.width();
            continue;
        }
        PangoLayout* l = layoutFor(cr, run.text, run.font.value_or(Font{}));
        PangoRectangle logical;
        pango_layout_get_extents(l, nullptr, &logical);
        w += (double)logical.width / PANGO_SCALE;
    }
    return w;
}

// False means the caller has to stroke the text itself. True means it was painted or, while
// preparing, that nothing more is to be done. A miss tries the worker's result first and strokes
// here otherwise; either way the fine picture joins the cache and is averaged for the horizontal
// place needed.
bool TextPainter::paintOutlined(cairo_t* cr, PangoLayout* layout, const std::string& text, double x, double y,
                                const Color& fill, const Style& style) {
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    // The pictures are copied pixel for pixel, which suits an upright, evenly scaled transform;
    // rotated, skewed, mirrored or unevenly scaled text is turned down.
    if (m.xy != 0 || m.yx != 0 || m.xx != m.yy || m.xx <= 0) return false;
    const double scale = m.xx;
    double px = x, py = y;
    cairo_user_to_device(cr, &px, &py);
    double baseX = std::floor(px), baseY = std::floor(py);
    // Splits the device position into a whole pixel and a step within it, 32 steps down. A y of
    // 10.49 gives row 10 and fy 16.
    int fx = (int)std::lround((px - baseX) * kOutlinedStepsX), fy = (int)std::lround((py - baseY) * 32);
    if (fx == kOutlinedStepsX) fx = 0, baseX += 1;
    // Rounding can reach the next pixel: y = 10.99 gives lround(31.68) = 32, which becomes row 11
    // with fy 0.
    if (fy == 32) fy = 0, baseY += 1;
    const PangoFontDescription* desc = pango_layout_get_font_description(layout);
    char head[200];
    // fy is part of the key because the strokes are drawn at that height. fx is not: all
    // horizontal places come from the same fine picture.
    std::snprintf(head, sizeof head, "%g %d %d %a %a %a %a %a %a %a %a %a %d %d|",
                  desc ? (double)pango_font_description_get_size(desc) : 0.0,
                  desc ? (int)pango_font_description_get_weight(desc) : 0, desc ? (int)pango_font_description_get_style(desc) : 0,
                  fill.r, fill.g, fill.b, fill.a, style.strokeColor.r, style.strokeColor.g, style.strokeColor.b,
                  style.strokeColor.a, style.strokeWidth * scale, fy, (int)std::lround(scale * 1000));
    std::string key = head;
    key += text;
    auto hit = outlinedIndex_.find(key);
    if (hit != outlinedIndex_.end()) {
        outlined_.splice(outlined_.begin(), outlined_, hit->second);
        if (preparing_) return true;
    } else {
        PangoRectangle ink, logical;
        pango_layout_get_extents(layout, &ink, &logical);
        // The union of both boxes, since ink may reach outside the logical box and the logical box
        // may be wider than the ink.
        const double left = std::min(ink.x, logical.x) / (double)PANGO_SCALE;
        const double top = std::min(ink.y, logical.y) / (double)PANGO_SCALE;
        const double right = std::max(ink.x + ink.width, logical.x + logical.width) / (double)PANGO_SCALE;
        const double bottom = std::max(ink.y + ink.height, logical.y + logical.height) / (double)PANGO_SCALE;
        // The stroke reaches strokeWidth beyond the glyph edge; the extra unit leaves room for
        // antialiasing.
        const double pad = style.strokeWidth + 1;
        Outlined entry;
        // The box in pixels relative to the text origin, with spare pixels for the shift within a
        // pixel. For left 0, right 50, stroke 1 and scale 2: pad is 2, dx = -4 - 1 = -5, and width
        // = 104 + 2 + 5 = 111.
        entry.dx = (int)std::floor((left - pad) * scale) - 1;
        entry.dy = (int)std::floor((top - pad) * scale) - 1;
        entry.width = (int)std::ceil((right + pad) * scale) + 2 - entry.dx;
        entry.height = (int)std::ceil((bottom + pad) * scale) + 2 - entry.dy;
        const size_t fine = (size_t)entry.width * kOutlinedStepsX * entry.height * 4;
        // One text may take at most a quarter of the cache's budget, or it would push out too many
        // others.
        if (entry.width <= 0 || entry.height <= 0 || fine > kOutlinedBytes / 4) return false;
        entry.bytes = fine;
        if (preparing_) {
            // A forked child queues nothing; it strokes its outlines while drawing.
            if (forkedAway() || creatorPid_ != (int)getpid()) return true;
            std::lock_guard<std::mutex> lock(shared_->lock);
            // With a full queue the request is dropped instead of waiting: preparing is optional,
            // and the frame that needs the text strokes it.
            if (shared_->requested.count(key) || shared_->jobs.size() >= kMaxJobs) return true;
            Job job;
            job.key = key;
            job.text = text;
            // The layout keeps its own description and may be evicted before the job runs, so the
            // job carries a copy, freed by whoever takes the job off the queue.
            job.desc = pango_font_description_copy(desc);
            job.fill = fill;
            job.stroke = style.strokeColor;
            job.strokeWidth = style.strokeWidth;
            job.scale = scale;
            job.fy = fy;
            job.entry = entry;
            shared_->jobs.push_back(std::move(job));
            // Entered under the same lock as the job, so the worker cannot finish before its key
            // is listed and throw the picture away.
            shared_->requested.insert(std::move(key));
            startWorker();
            shared_->changed.notify_all();
            return true;
        }
        lastOutlinedScale_ = scale;
        if (worker_ && !forkedAway()) {
            // The worker's picture if it has one; a job not begun yet is no longer needed.
            std::lock_guard<std::mutex> lock(shared_->lock);
            // Erasing the key claims the text for this frame. If the worker is in the middle of
            // it, neither list has it: the frame strokes its own picture and the worker releases
            // the late one.
            if (shared_->requested.erase(key)) {
                auto ready = std::find_if(shared_->prepared.begin(), shared_->prepared.end(), [&](auto& e) { return e.first == key; });
                if (ready != shared_->prepared.end()) {
                    // The surface changes owner here, so the prepared entry is erased without
                    // being released.
                    entry.fine = ready->second.fine;
                    shared_->preparedBytes -= ready->second.bytes;
                    shared_->prepared.erase(ready);
                } else {
                    auto job = std::find_if(shared_->jobs.begin(), shared_->jobs.end(), [&](const Job& j) { return j.key == key; });
                    if (job != shared_->jobs.end()) {
                        pango_font_description_free(job->desc);
                        shared_->jobs.erase(job);
                    }
                }
            }
        }
        if (entry.fine) {
            ++counts_.takenPrepared;
        } else {
            // Drawn once, kOutlinedStepsX times as fine across: each place within a pixel is this
            // picture averaged over kOutlinedStepsX columns, so a line scrolling at any speed
            // strokes its outlines once, not again at every new place.
            entry.fine = strokeFine(layout, entry.dx, entry.dy, entry.width, entry.height, kOutlinedStepsX, fy, scale, fill,
                                    style.strokeColor, style.strokeWidth);
            if (!entry.fine) return false;
            ++counts_.strokedInFrame;
        }
        outlined_.emplace_front(std::move(key), entry);
        outlinedIndex_[outlined_.front().first] = outlined_.begin();
        outlinedBytes_ += entry.bytes;
    }
    // In front in both cases: a hit was moved there and a new entry was inserted there.
    Outlined& entry = outlined_.front().second;
    cairo_surface_t*& picture = entry.placed[(size_t)fx];
    if (!picture) {
        // Column c at place fx covers the fine columns from c * steps - fx on: their mean.
        picture = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, entry.width, entry.height);
        if (cairo_surface_status(picture) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(picture);
            picture = nullptr;
            return false;
        }
        // Cairo asks for a flush before its pixels are touched directly, and for mark_dirty
        // afterwards so that it does not use stale contents.
        cairo_surface_flush(picture);
        const unsigned char* from = cairo_image_surface_get_data(entry.fine);
        const int fromStride = cairo_image_surface_get_stride(entry.fine);
        unsigned char* to = cairo_image_surface_get_data(picture);
        const int toStride = cairo_image_surface_get_stride(picture);
        const int fineWidth = entry.width * kOutlinedStepsX;
        for (int row = 0; row < entry.height; ++row) {
            const uint32_t* in = reinterpret_cast<const uint32_t*>(from + (size_t)row * fromStride);
            uint32_t* out = reinterpret_cast<uint32_t*>(to + (size_t)row * toStride);
            for (int col = 0; col < entry.width; ++col) {
                unsigned sum[4] = {0, 0, 0, 0};
                for (int j = 0; j < kOutlinedStepsX; ++j) {
                    // Shifts the picture right by fx steps. If kOutlinedStepsX were 4, column 2 at
                    // fx 1 would average fine columns 7 to 10.
                    const int at = col * kOutlinedStepsX - fx + j;
                    // Columns beyond the edge count as transparent, since the divisor stays the
                    // same.
                    if (at < 0 || at >= fineWidth) continue;
                    const uint32_t v = in[at];
                    // The words are premultiplied, so each channel can be averaged by itself
                    // without colour bleeding in from transparent pixels.
                    sum[0] += v & 0xff, sum[1] += v >> 8 & 0xff, sum[2] += v >> 16 & 0xff, sum[3] += v >> 24;
                }
                // Rounds to nearest. A channel cannot pass 255, because half a step added to a
                // full sum is lost in the division, so the bytes do not spill into each other.
                constexpr unsigned half = kOutlinedStepsX / 2;
                out[col] = (sum[0] + half) / kOutlinedStepsX | (sum[1] + half) / kOutlinedStepsX << 8 |
                           (sum[2] + half) / kOutlinedStepsX << 16 | (sum[3] + half) / kOutlinedStepsX << 24;
            }
        }
        cairo_surface_mark_dirty(picture);
        const size_t bytes = (size_t)entry.width * entry.height * 4;
        // Entries grow as new places are used; both totals must rise together, because eviction
        // subtracts the entry's own count.
        entry.bytes += bytes;
        outlinedBytes_ += bytes;
    }
    cairo_save(cr);
    // The picture is already in device pixels. Without the transform it lands on whole pixels and
    // is copied without resampling.
    cairo_identity_matrix(cr);
    cairo_set_source_surface(cr, picture, baseX + entry.dx, baseY + entry.dy);
    cairo_paint(cr);
    cairo_restore(cr);
    // Only now: the picture just painted may belong to the entry at the back.
    while (outlinedBytes_ > kOutlinedBytes && outlined_.size() > 1) {
        // The loop's size check spares the front entry, the one in use, even if it alone exceeds
        // the budget.
        outlinedBytes_ -= outlined_.back().second.bytes;
        outlined_.back().second.release();
        outlinedIndex_.erase(outlined_.back().first);
        outlined_.pop_back();
    }
    return true;
}

// Works in two passes, because the baseline depends on the tallest run: the first measures, the
// second draws from left to right. With a line height of 30, ascent 16 and descent 4, the baseline
// lies 5 + 16 = 21 below top.
void TextPainter::drawLine(cairo_t* cr, const TextLine& line, double x, double top, const Style& style,
                           const AttachmentDrawer& attachments) {
    struct Piece {
        PangoLayout* layout = nullptr;
        const TextRun* run = nullptr;
        double width = 0, baseline = 0, height = 0;
    };
    std::vector<Piece> pieces;
    double ascent = 0, descent = 0;
    for (const TextRun& run : line.runs) {
        Piece p;
        p.run = &run;
        if (run.attachment) {
            p.width = run.attachmentBounds.width();
            // Attachment bounds are measured upwards from the baseline: height 20 with y = -4
            // reaches 16 above it and hangs 4 below.
            ascent = std::max(ascent, run.attachmentBounds.height() + run.attachmentBounds.y());
        } else {
            // Held for the line: a line with more runs than the cache keeps would evict it.
            p.layout = static_cast<PangoLayout*>(g_object_ref(layoutFor(cr, run.text, run.font.value_or(Font{}))));
            PangoRectangle logical;
            pango_layout_get_extents(p.layout, nullptr, &logical);
            p.width = (double)logical.width / PANGO_SCALE;
            p.height = (double)logical.height / PANGO_SCALE;
            p.baseline = (double)pango_layout_get_baseline(p.layout) / PANGO_SCALE;
            ascent = std::max(ascent, p.baseline);
            descent = std::max(descent, p.height - p.baseline);
        }
        pieces.push_back(p);
    }
    // The kit gives the line its height; Pango's box is centred in it on one baseline.
    double baseline = top + (line.height - (ascent + descent)) / 2 + ascent;
    for (Piece& p : pieces) {
        if (p.run->attachment) {
            const Rect& b = p.run->attachmentBounds;
            if (attachments && !preparing_) attachments(*p.run->attachment, {x, baseline - b.y() - b.height(), b.width(), b.height()});
        } else {
            double y = baseline - p.baseline;
            Color fill = style.colorOverride.value_or(p.run->color.value_or(Color::black()));
            // Goes through the same positions as a real draw, so the key built from scale and fy
            // is the one the later frame looks up.
            if (preparing_) {
                if (style.strokeWidth > 0) paintOutlined(cr, p.layout, p.run->text, x, y, fill, style);
                g_object_unref(p.layout);
                x += p.width;
                continue;
            }
            // Drawn first so that the outline and the fill cover it.
            if (style.shadowColor && !style.shadowColor->isClear()) {
                cairo_move_to(cr, x + style.shadowOffset.width, y + style.shadowOffset.height);
                setColor(cr, *style.shadowColor);
                pango_cairo_show_layout(cr, p.layout);
            }
            if (style.strokeWidth > 0 && paintOutlined(cr, p.layout, p.run->text, x, y, fill, style)) {
                g_object_unref(p.layout);
                x += p.width;
                continue;
            }
            // The direct way, for text paintOutlined turned down; it strokes again on each draw.
            if (style.strokeWidth > 0) {
                // pango_cairo_layout_path adds to the current path, so leftovers from earlier
                // drawing would be stroked too.
                cairo_new_path(cr);
                cairo_move_to(cr, x, y);
                pango_cairo_layout_path(cr, p.layout);
                setColor(cr, style.strokeColor);
                cairo_set_line_width(cr, style.strokeWidth * 2);  // half of it lies under the fill
                cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
                cairo_stroke(cr);
            }
            cairo_move_to(cr, x, y);
            setColor(cr, fill);
            pango_cairo_show_layout(cr, p.layout);
            g_object_unref(p.layout);
        }
        x += p.width;
    }
}

// Places the block by its measured height: 40 high in a rect of 100, it starts 30 down for Middle
// and 60 for Bottom. A block taller than the rect gets a negative offset and spills out evenly or
// upwards.
void TextPainter::drawLayout(cairo_t* cr, const TextLayout& layout, const Rect& rect, VerticalAlignment valign,
                             const Style& style, const AttachmentDrawer& attachments) {
    if (layout.lines.empty()) return;
    double blockHeight = layout.size.height;
    double top = rect.y();
    if (valign == VerticalAlignment::Middle) top += (rect.height() - blockHeight) / 2;
    else if (valign == VerticalAlignment::Bottom) top += rect.height() - blockHeight;
    cairo_save(cr);
    // Clip sideways only (glyphs may reach above and below their line box), with a little
    // slack: Pango's advances run slightly wider than the kit's measure for some Latin text.
    constexpr double kSlack = 2;
    // Above and below, the clip leaves one block height plus 4 of room, so a tall glyph or a block
    // that spills out is not cut.
    cairo_rectangle(cr, rect.x() - kSlack, rect.y() - blockHeight - 4, rect.width() + 2 * kSlack,
                    rect.height() + 2 * blockHeight + 8);
    cairo_clip(cr);
    for (const TextLine& line : layout.lines) {
        // Uses Pango's width, not the one in the layout, so the text is aligned by what is really
        // drawn.
        double w = lineWidth(cr, line);
        double x = rect.x();
        if (style.alignment == TextAlignment::Center) x += (rect.width() - w) / 2;
        else if (style.alignment == TextAlignment::Right) x += rect.width() - w;
        drawLine(cr, line, x, top + line.y, style, attachments);
    }
    cairo_restore(cr);
}

// Takes the same arguments as the coming draw, and cr must have the same scale and vertical place,
// or the prepared picture has another key. Text without an outline has nothing to prepare.
void TextPainter::prepareLayout(cairo_t* cr, const TextLayout& layout, const Rect& rect, VerticalAlignment valign,
                                const Style& style) {
    if (style.strokeWidth <= 0) return;
    preparing_ = true;
    drawLayout(cr, layout, rect, valign, style);
    preparing_ = false;
}

// Lays the text out without regard to rect, which serves just to place it, centred vertically, and
// to clip it at the sides.
void TextPainter::drawString(cairo_t* cr, const std::string& text, const Font& font, const Color& color,
                             const Rect& rect, TextAlignment alignment) {
    if (text.empty()) return;
    TextLayout l = TextMeasure::layout(AttributedString(text), font, color, TextMeasure::kUnbounded, 1);
    Style s;
    s.alignment = alignment;
    drawLayout(cr, l, rect, VerticalAlignment::Middle, s);
}

}  // namespace ui::render
