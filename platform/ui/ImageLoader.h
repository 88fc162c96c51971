#pragma once
// The app's hook for loading remote pictures: the kit never fetches by itself. The app (or a
// test's fake) installs a fetcher; image views ask it for a URL and take the answer only
// if it is still the URL they want.
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/Image.h"

namespace ui {

class ImageLoader {
public:
    using Done = std::function<void(ImagePtr image)>;  // null: failed
    using Fetcher = std::function<void(const std::string& url, Done done)>;
    static void setFetcher(Fetcher f);
    static bool hasFetcher();
    // Calls done(null) at once when no fetcher is installed or the URL is empty.
    static void load(const std::string& url, Done done);
};

}  // namespace ui
