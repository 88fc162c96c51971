/*
 * Keeps one process-wide fetcher and forwards loads to it; a load asked for before setFetcher is
 * answered with null, not queued.
 */
#include "platform/ui/ImageLoader.h"

namespace ui {

static ImageLoader::Fetcher& fetcher() {
    static ImageLoader::Fetcher f;
    return f;
}

void ImageLoader::setFetcher(Fetcher f) { fetcher() = std::move(f); }
bool ImageLoader::hasFetcher() { return (bool)fetcher(); }

void ImageLoader::load(const std::string& url, Done done) {
    if (url.empty() || !fetcher()) {
        if (done) done(nullptr);
        return;
    }
    fetcher()(url, std::move(done));
}

}  // namespace ui
