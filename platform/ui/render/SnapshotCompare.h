#pragma once
// Compares a picture with a stored reference. A pixel differs when one of its channels is
// off by more than the tolerance; the pictures match when few enough pixels differ. On a
// mismatch the actual picture and a diff (differing pixels red over a faded reference) are
// written beside the build for a person to look at.
#include <cstddef>
#include <string>

#include "platform/ui/render/Bitmap.h"

namespace ui::render {

struct CompareOptions {
    int channelTolerance = 8;            // 0..255 per channel (premultiplied)
    double maxDifferingFraction = 0.0005; // of all pixels
};

struct CompareResult {
    bool sameSize = false;
    size_t differing = 0;  // pixels off by more than the tolerance
    size_t total = 0;
    int maxDelta = 0;      // largest channel difference seen
    bool matches(const CompareOptions& o) const {
        return sameSize && (double)differing <= o.maxDifferingFraction * (double)total;
    }
};

CompareResult compare(const Bitmap& actual, const Bitmap& expected, const CompareOptions& options = {});
// As large as the larger picture; where only one has pixels, they count as differing.
Bitmap diffPicture(const Bitmap& actual, const Bitmap& expected, const CompareOptions& options = {});

struct ReferenceCheck {
    bool ok = false;
    std::string message;      // why it failed, with the paths to look at
    std::string actualPath;   // written on failure
    std::string diffPath;     // written on failure when a reference exists
};

// Compares with the PNG at referencePath. A missing reference fails (the actual picture is
// written so it can be looked at and stored). With KORVEL_UPDATE_SNAPSHOTS=1 in the
// environment the reference is rewritten from the actual picture and the check passes.
ReferenceCheck checkAgainstReference(const Bitmap& actual, const std::string& referencePath,
                                     const std::string& outputDir, const CompareOptions& options = {});

}  // namespace ui::render
