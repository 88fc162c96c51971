/*
 * Turns an image, given as encoded bytes or as a name, into a bitmap with its pixels-per-point
 * scale. Names are looked up in the image folders; SVG files go to librsvg, PNG files to cairo,
 * and other files, as well as PNGs cairo rejects, to FFmpeg, which also decodes images given as
 * bytes. Results are cached by name or by content, failures included. Layout uses a separate cache
 * of sizes in points, which has its own mutex; that mutex does not cover the bitmap caches.
 */
#include "platform/ui/render/PictureLoader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#if __has_include(<librsvg/rsvg.h>)
#include <librsvg/rsvg.h>
// Set only when the librsvg header is found. Without it SVG files yield no picture and a zero
// size.
#define KORVEL_SVG 1
#endif
#include <cairo.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string_view>

#include "platform/base/Files.h"

namespace ui::render {

namespace {
// Limits the encoded input, not the decoded pixels; those are bounded by kMaxPictureSide, which
// lies below Bitmap's own limit, so a bitmap of an accepted size is not refused.
constexpr size_t kMaxPictureBytes = 32u << 20;
constexpr int kMaxPictureSide = 8192;
constexpr size_t kMaxCached = 256;

// Named pictures' sizes (layout asks from any thread).
std::mutex& sizesMutex() {
    // A local static is built on first use and thread-safely, so it does not depend on the order
    // in which globals are initialised.
    static std::mutex m;
    return m;
}
std::map<std::string, Size>& sizesByName() {
    static std::map<std::string, Size> s;
    return s;
}

// Read position over bytes it does not own; they must outlive the AVIOContext that uses it.
struct MemoryInput {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
};

// FFmpeg's read callback. At the end it must return AVERROR_EOF, not 0. 40 KiB read in 32 KiB
// requests gives 32 KiB, 8 KiB, then the end.
int readMemory(void* opaque, uint8_t* buf, int size) {
    auto* in = static_cast<MemoryInput*>(opaque);
    size_t left = in->size - in->pos;
    if (left == 0) return AVERROR_EOF;
    size_t n = std::min(left, (size_t)size);
    std::memcpy(buf, in->data + in->pos, n);
    in->pos += n;
    return (int)n;
}

int64_t seekMemory(void* opaque, int64_t offset, int whence) {
    auto* in = static_cast<MemoryInput*>(opaque);
    // A question about the total size, which must not move the position.
    if (whence == AVSEEK_SIZE) return (int64_t)in->size;
    int64_t base = 0;
    switch (whence & ~AVSEEK_FORCE) {
        case SEEK_SET: base = 0; break;
        case SEEK_CUR: base = (int64_t)in->pos; break;
        case SEEK_END: base = (int64_t)in->size; break;
        default: return -1;
    }
    int64_t to = base + offset;
    // Landing exactly on the end is allowed, and the next read reports it. Since pos never passes
    // size, the subtraction in readMemory cannot wrap.
    if (to < 0 || to > (int64_t)in->size) return -1;
    in->pos = (size_t)to;
    return to;
}

// Converts a decoded frame to premultiplied ARGB words.
std::shared_ptr<const Bitmap> toBitmap(const AVFrame* f) {
    if (f->width <= 0 || f->height <= 0 || f->width > kMaxPictureSide || f->height > kMaxPictureSide) return nullptr;
    // Source and target sizes are equal, so this converts only the pixel format. RGBA here is
    // straight alpha; Bitmap::set premultiplies each pixel.
    SwsContext* sws = sws_getContext(f->width, f->height, (AVPixelFormat)f->format, f->width, f->height,
                                     AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!sws) return nullptr;
    std::vector<uint8_t> rgba((size_t)f->width * f->height * 4);
    uint8_t* dst[4] = {rgba.data(), nullptr, nullptr, nullptr};
    int stride[4] = {f->width * 4, 0, 0, 0};
    sws_scale(sws, f->data, f->linesize, 0, f->height, dst, stride);
    sws_freeContext(sws);
    auto out = std::make_shared<Bitmap>(f->width, f->height);
    for (int y = 0; y < f->height; ++y)
        for (int x = 0; x < f->width; ++x) {
            const uint8_t* p = &rgba[((size_t)y * f->width + x) * 4];
            out->set(x, y, {p[0], p[1], p[2], p[3]});
        }
    return out;
}

std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    in.seekg(0, std::ios::end);
    auto size = in.tellg();
    // tellg gives -1 on failure, so this covers errors as well as empty files. Callers see an
    // empty vector for every kind of failure, a short read included.
    if (size <= 0 || (size_t)size > kMaxPictureBytes) return {};
    std::vector<uint8_t> bytes((size_t)size);
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), size);
    return in ? bytes : std::vector<uint8_t>{};
}
}  // namespace

PictureLoader& PictureLoader::shared() {
    static PictureLoader loader;
    return loader;
}

void PictureLoader::setImageDirectory(const std::string& dir) {
    setImageDirectories(dir.empty() ? std::vector<std::string>{} : std::vector<std::string>{dir});
}

void PictureLoader::setImageDirectories(std::vector<std::string> dirs) {
    dirs_ = std::move(dirs);
    // A name may resolve to another file in the new folders, so pictures and sizes found by name
    // are dropped. byData_ stays, as it depends only on the bytes.
    byName_.clear();
    std::lock_guard<std::mutex> lock(sizesMutex());
    sizesByName().clear();
}

std::string PictureLoader::imageDirectory() const { return imageDirectories().front(); }

std::vector<std::string> PictureLoader::imageDirectories() const {
    // An empty list means the two default folders, so the result has at least one entry and
    // imageDirectory() can take front().
    if (!dirs_.empty()) return dirs_;
    return {base::resourceDir("resources/images"), base::resourceDir("chat/resources/emoji")};
}

bool PictureLoader::canRenderSvg() {
#ifdef KORVEL_SVG
    return true;
#else
    return false;
#endif
}

std::shared_ptr<const Bitmap> PictureLoader::renderSvg(const std::vector<uint8_t>& bytes, double scale) {
#ifdef KORVEL_SVG
    if (bytes.empty() || bytes.size() > kMaxPictureBytes || !(scale > 0)) return nullptr;
    GError* error = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_data(bytes.data(), bytes.size(), &error);
    if (!handle) {
        if (error) g_error_free(error);
        return nullptr;
    }
    std::shared_ptr<Bitmap> out;
    double w = 0, h = 0;
    // A drawing whose size librsvg cannot give in pixels yields no picture.
    if (rsvg_handle_get_intrinsic_size_in_pixels(handle, &w, &h) && w > 0 && h > 0) {
        // A 24 x 24 drawing at scale 2 becomes 48 x 48 pixels, and the viewport below stretches it
        // to fill them.
        int pw = (int)std::lround(w * scale), ph = (int)std::lround(h * scale);
        if (pw > 0 && ph > 0 && pw <= kMaxPictureSide && ph <= kMaxPictureSide) {
            out = std::make_shared<Bitmap>(pw, ph);
            // The bitmap's words are cairo's ARGB32 layout, so cairo draws straight into them.
            cairo_surface_t* surface = cairo_image_surface_create_for_data(
                reinterpret_cast<unsigned char*>(out->pixels().data()), CAIRO_FORMAT_ARGB32, pw, ph, pw * 4);
            if (cairo_image_surface_get_stride(surface) != pw * 4) out.reset();
            cairo_t* cr = cairo_create(surface);
            RsvgRectangle viewport{0, 0, (double)pw, (double)ph};
            if (out && !rsvg_handle_render_document(handle, cr, &viewport, &error)) out.reset();
            if (error) g_error_free(error);
            cairo_destroy(cr);
            cairo_surface_flush(surface);
            cairo_surface_destroy(surface);
        }
    }
    g_object_unref(handle);
    return out;
#else
    (void)bytes;
    (void)scale;
    return nullptr;
#endif
}

// Pictures already handed out stay valid, because callers share ownership of the bitmap.
void PictureLoader::clear() {
    byName_.clear();
    byData_.clear();
    std::lock_guard<std::mutex> lock(sizesMutex());
    sizesByName().clear();
}

std::shared_ptr<const Bitmap> PictureLoader::decode(const std::vector<uint8_t>& bytes) {
    if (bytes.empty() || bytes.size() > kMaxPictureBytes) return nullptr;
    // in lives on this stack frame and io keeps a pointer to it, so io must be freed before
    // returning.
    MemoryInput in{bytes.data(), bytes.size()};
    constexpr int kIoBuffer = 32 * 1024;
    auto* ioBuf = static_cast<uint8_t*>(av_malloc(kIoBuffer));
    if (!ioBuf) return nullptr;
    AVIOContext* io = avio_alloc_context(ioBuf, kIoBuffer, 0, &in, readMemory, nullptr, seekMemory);
    if (!io) {
        av_free(ioBuf);
        return nullptr;
    }
    AVFormatContext* fmt = avformat_alloc_context();
    std::shared_ptr<const Bitmap> result;
    AVCodecContext* dec = nullptr;
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    fmt->pb = io;
    // Tells FFmpeg that pb belongs to the caller, so closing fmt leaves io to be freed below.
    fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (avformat_open_input(&fmt, nullptr, nullptr, nullptr) == 0) {
        int stream = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        const AVCodec* codec = stream >= 0 ? avcodec_find_decoder(fmt->streams[stream]->codecpar->codec_id) : nullptr;
        if (codec && (dec = avcodec_alloc_context3(codec)) &&
            avcodec_parameters_to_context(dec, fmt->streams[stream]->codecpar) >= 0 && avcodec_open2(dec, codec, nullptr) == 0) {
            // The first picture is enough; a few packets at most for formats that need priming.
            for (int tries = 0; tries < 16 && !result && av_read_frame(fmt, pkt) >= 0; ++tries) {
                // Packets of other streams are skipped but count towards the 16 tries. Each packet
                // is released before the next is read into the same object.
                if (pkt->stream_index == stream && avcodec_send_packet(dec, pkt) >= 0 &&
                    avcodec_receive_frame(dec, frame) == 0)
                    result = toBitmap(frame);
                av_packet_unref(pkt);
            }
            // A null packet starts draining: a decoder that holds its picture back until the end
            // of input gives it out now.
            if (!result && avcodec_send_packet(dec, nullptr) >= 0 && avcodec_receive_frame(dec, frame) == 0)
                result = toBitmap(frame);
        }
        avformat_close_input(&fmt);
    } else {
        avformat_free_context(fmt);  // open_input frees it on failure; this is a no-op guard
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&dec);
    // Frees io->buffer rather than ioBuf, because FFmpeg may have replaced the buffer while
    // probing. avio_context_free does not release it.
    av_freep(&io->buffer);
    avio_context_free(&io);
    return result;
}

std::string PictureLoader::findNamed(const std::vector<std::string>& dirs, const std::string& name) {
    namespace fs = std::filesystem;
    // Names come from the app, but a name must never reach outside the resource folder.
    if (name.find("..") != std::string::npos || name.find('/') != std::string::npos || name.find('\\') != std::string::npos)
        return {};
    std::string base = name;
    for (const char* ext : {".png", ".jpg", ".jpeg", ".svg"}) {
        size_t n = std::strlen(ext);
        if (base.size() > n && base.compare(base.size() - n, n, ext) == 0) {
            base.resize(base.size() - n);
            break;
        }
    }
    for (const std::string& dir : dirs) {
        for (const std::string& file :
             {base + "@2x.png", base + ".png", base + ".svg", base + "@2x.jpg", base + ".jpg"}) {
            std::error_code ec;
            fs::path p = fs::path(dir) / file;
            if (fs::is_regular_file(p, ec)) return p.string();
        }
    }
    return {};
}

Picture PictureLoader::loadNamed(const std::string& name) {
    // Drawings are rendered at the screen's scale, as an @2x file would be.
    constexpr double kSvgScale = 2;
    const std::string path = findNamed(imageDirectories(), name);
    if (path.empty()) return {};
    if (path.ends_with(".svg")) {
        if (auto b = renderSvg(readFile(path), kSvgScale)) return {b, kSvgScale};
        return {};
    }
    // The scale turns pixels into points: a 48-pixel-wide @2x file is 24 points wide.
    double scale = path.find("@2x.") != std::string::npos ? 2 : 1;
    // When cairo cannot read the file, the FFmpeg decoder below gets a try, for instance at a JPEG
    // saved with a .png name.
    if (path.ends_with(".png"))
        if (auto b = Bitmap::readPng(path)) return {std::make_shared<const Bitmap>(std::move(*b)), scale};
    if (auto b = decode(readFile(path))) return {b, scale};
    return {};
}

namespace {

// Reads the size without rendering. The result is in points: a 24 x 24 drawing, rendered by
// loadNamed at 48 x 48 pixels with scale 2, also measures 24 here.
Size svgSize(const std::vector<uint8_t>& bytes) {
#ifdef KORVEL_SVG
    if (bytes.empty() || bytes.size() > kMaxPictureBytes) return {};
    GError* error = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_data(bytes.data(), bytes.size(), &error);
    if (error) g_error_free(error);
    if (!handle) return {};
    double w = 0, h = 0;
    Size out;
    if (rsvg_handle_get_intrinsic_size_in_pixels(handle, &w, &h) && w > 0 && h > 0 && w <= kMaxPictureSide &&
        h <= kMaxPictureSide)
        out = {w, h};
    g_object_unref(handle);
    return out;
#else
    (void)bytes;
    return {};
#endif
}
}  // namespace

Size PictureLoader::namedSize(const std::string& name) {
    // Held while the file is read, so threads asking for the same name wait and then find the
    // answer instead of decoding it again. The mutex is not recursive: nothing called from here
    // may use clear() or setImageDirectories().
    std::lock_guard<std::mutex> lock(sizesMutex());
    auto& sizes = sizesByName();
    if (auto it = sizes.find(name); it != sizes.end()) return it->second;
    Size size;
    const std::string path = findNamed(shared().imageDirectories(), name);
    if (path.ends_with(".svg")) {
        size = svgSize(readFile(path));
    } else if (!path.empty()) {
        double scale = path.find("@2x.") != std::string::npos ? 2 : 1;
        std::shared_ptr<const Bitmap> b;
        if (path.ends_with(".png"))
            if (auto png = Bitmap::readPng(path)) b = std::make_shared<const Bitmap>(std::move(*png));
        if (!b) b = decode(readFile(path));
        // Only the size is kept; the bitmap is dropped, and pictureFor loads its own when the
        // image is drawn.
        if (b) size = {b->width() / scale, b->height() / scale};
    }
    if (sizes.size() >= 4096) sizes.clear();
    // A name that was not found is stored as a zero size, and is not looked up again until the
    // sizes are cleared.
    return sizes[name] = size;
}

Picture PictureLoader::pictureFor(const Image& image) {
    // Bytes take precedence over a name when an image has both.
    if (!image.data().empty()) {
        std::string_view view(reinterpret_cast<const char*>(image.data().data()), image.data().size());
        // Images with the same bytes share one bitmap. The scale is left out of the key and
        // returned with each image's own value.
        auto key = std::make_pair(std::hash<std::string_view>{}(view), view.size());
        double scale = image.scale() > 0 ? image.scale() : 1;
        if (auto it = byData_.find(key); it != byData_.end()) return {it->second, scale};
        if (byData_.size() >= kMaxCached) byData_.clear();
        // A failed decode is stored as null, so broken bytes are not decoded again at every draw.
        return {byData_[key] = decode(image.data()), scale};
    }
    if (image.name().empty()) return {};
    if (auto it = byName_.find(image.name()); it != byName_.end()) return it->second;
    // The whole cache is emptied when full, and pictures still in use are loaded again when next
    // asked for.
    if (byName_.size() >= kMaxCached) byName_.clear();
    return byName_[image.name()] = loadNamed(image.name());
}

}  // namespace ui::render
