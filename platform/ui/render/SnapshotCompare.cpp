/*
 * Judges a drawn picture against a stored PNG and, on a mismatch, leaves evidence for a person to
 * look at. checkAgainstReference drives the rest: it reads the reference, lets compare count the
 * pixels that are off, and calls diffPicture just when the count is too high. Both use
 * channelDelta with the same tolerance, so the red pixels of a diff are the ones compare counted
 * when the sizes agree. No state is kept between calls except the files on disk.
 */
#include "platform/ui/render/SnapshotCompare.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace ui::render {

namespace {
// Walks the four bytes of the packed words and keeps the largest difference, so alpha counts like
// a colour: 0xff102030 against 0xff142030 gives 4.
int channelDelta(uint32_t a, uint32_t b) {
    int d = 0;
    for (int shift = 0; shift < 32; shift += 8)
        d = std::max(d, std::abs((int)((a >> shift) & 0xff) - (int)((b >> shift) & 0xff)));
    return d;
}
}  // namespace

CompareResult compare(const Bitmap& actual, const Bitmap& expected, const CompareOptions& options) {
    CompareResult r;
    r.sameSize = actual.width() == expected.width() && actual.height() == expected.height();
    // The larger width times the larger height, so 10x20 against 12x18 gives 240. With unequal
    // sizes all of them count as differing and maxDelta stays 0.
    r.total = (size_t)std::max(actual.width(), expected.width()) * std::max(actual.height(), expected.height());
    if (!r.sameSize) {
        r.differing = r.total;
        return r;
    }
    const auto& a = actual.pixels();
    const auto& e = expected.pixels();
    // One index serves both arrays because unequal sizes have already returned.
    for (size_t i = 0; i < a.size(); ++i) {
        int d = channelDelta(a[i], e[i]);
        r.maxDelta = std::max(r.maxDelta, d);
        if (d > options.channelTolerance) ++r.differing;
    }
    return r;
}

Bitmap diffPicture(const Bitmap& actual, const Bitmap& expected, const CompareOptions& options) {
    int w = std::max(actual.width(), expected.width()), h = std::max(actual.height(), expected.height());
    Bitmap out(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            bool inA = x < actual.width() && y < actual.height();
            bool inE = x < expected.width() && y < expected.height();
            bool differs = inA != inE || (inA && channelDelta(actual.word(x, y), expected.word(x, y)) > options.channelTolerance);
            if (differs) {
                out.set(x, y, {255, 0, 0, 255});
            } else {
                // The reference, greyed and faded, so the red stands out where it belongs.
                Rgba c = expected.at(x, y);
                uint8_t grey = (uint8_t)((c.r * 30 + c.g * 59 + c.b * 11) / 100);
                // Keeps a third of the distance from white, scaled by alpha: opaque black becomes
                // 255 - 85 = 170 and a fully transparent pixel 255, so the backdrop stays light.
                uint8_t v = (uint8_t)(255 - (255 - grey) * c.a / 255 / 3);
                out.set(x, y, {v, v, v, 255});
            }
        }
    return out;
}

ReferenceCheck checkAgainstReference(const Bitmap& actual, const std::string& referencePath,
                                     const std::string& outputDir, const CompareOptions& options) {
    namespace fs = std::filesystem;
    ReferenceCheck check;
    std::string stem = fs::path(referencePath).stem().string();
    const char* update = std::getenv("KORVEL_UPDATE_SNAPSHOTS");
    // Only the exact value 1 rewrites. This comes before the reference is read, so it also works
    // when there is none yet.
    if (update && std::strcmp(update, "1") == 0) {
        check.ok = actual.writePng(referencePath);
        check.message = check.ok ? "reference rewritten: " + referencePath : "could not write " + referencePath;
        return check;
    }
    check.actualPath = (fs::path(outputDir) / (stem + ".actual.png")).string();
    std::optional<Bitmap> expected = Bitmap::readPng(referencePath);
    if (!expected) {
        actual.writePng(check.actualPath);
        check.message = "no reference picture at " + referencePath + "; the actual picture is at " + check.actualPath +
                        " (run with KORVEL_UPDATE_SNAPSHOTS=1 to store it)";
        return check;
    }
    CompareResult r = compare(actual, *expected, options);
    if (r.matches(options)) {
        check.ok = true;
        std::error_code ec;
        // The error_code form does not throw, and a file that was not there is the usual case
        // after a pass.
        fs::remove(check.actualPath, ec);  // a stale failure picture would mislead
        fs::remove((fs::path(outputDir) / (stem + ".diff.png")), ec);
        check.actualPath.clear();
        return check;
    }
    check.diffPath = (fs::path(outputDir) / (stem + ".diff.png")).string();
    actual.writePng(check.actualPath);
    diffPicture(actual, *expected, options).writePng(check.diffPath);
    check.message = r.sameSize ? std::to_string(r.differing) + " of " + std::to_string(r.total) +
                                     " pixels differ (largest channel difference " + std::to_string(r.maxDelta) + ")"
                               : "size " + std::to_string(actual.width()) + "x" + std::to_string(actual.height()) +
                                     " differs from the reference's " + std::to_string(expected->width()) + "x" +
                                     std::to_string(expected->height());
    check.message += "; actual: " + check.actualPath + ", diff: " + check.diffPath;
    return check;
}

}  // namespace ui::render
