/*
 * Shows a placeholder, then looks for the picture on disk and only after that on the network,
 * keeping what it downloads under a hash of the URL. The outcome of a load reaches the caller
 * through the setter and the completion, while cacheSize and clearCache work on the folder that
 * the downloads fill.
 */
#include "app/net/HttpTool.h"

#include <filesystem>

#include "app/net/KXNetWorkManager.h"
#include "app/ui/CommonFunc.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Files.h"

namespace {

// The match is case-sensitive and an empty string fails it; such URLs end with the placeholder.
bool isWebUrl(const std::string& url) { return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0; }

std::string cacheFile(const std::string& url) { return base::joinPath(HttpTool::cacheDir(), CommonFunc::md5Hash(url)); }

std::shared_ptr<ui::Image> imageFrom(const std::string& bytes) {
    return ui::Image::withData(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

}  // namespace

std::string HttpTool::cacheDir() { return base::joinPath(base::documentsDir(), "ImageCache"); }

void HttpTool::downloadImage(const std::string& url, std::shared_ptr<ui::Image> placeholder, ImageSetter imageView) {
    downloadImage(url, std::move(placeholder), std::move(imageView), nullptr);
}

void HttpTool::downloadImage(const std::string& url, std::shared_ptr<ui::Image> placeholder, ImageSetter imageView,
                             Completion completion) {
    if (imageView) imageView(placeholder, false);
    if (!isWebUrl(url)) {
        if (completion) base::dispatchMain([completion] { completion(nullptr); });
        return;
    }
    // An empty file counts as a miss and is downloaded again.
    if (auto bytes = base::readFile(cacheFile(url)); bytes && !bytes->empty()) {
        auto image = imageFrom(*bytes);
        if (imageView) imageView(image, false);
        if (completion) base::dispatchMain([completion, image] { completion(image); });
        return;
    }
    // The lambda holds copies because url is a reference that may be gone when the reply comes.
    KXNetWorkManager::defaultManager().fetch(url, [url, imageView, completion](const io::HttpResponse& response) {
        std::shared_ptr<ui::Image> image;
        // Any other status, even another 2xx, stores nothing: image stays null and the setter is
        // not called again.
        if (response.ok() && response.status == 200 && !response.body.empty()) {
            base::writeFileAtomic(cacheFile(url), response.body);
            image = imageFrom(response.body);
            if (imageView) imageView(image, true);
        }
        if (completion) completion(image);
    });
}

void HttpTool::cacheSize(std::function<void(int64_t)> completion) {
    int64_t total = 0;
    std::error_code ec;
    // A missing folder sets ec, which skips the loop and gives a total of 0.
    for (auto it = std::filesystem::directory_iterator(cacheDir(), ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec)) {
        if (it->is_regular_file(ec)) total += static_cast<int64_t>(it->file_size(ec));
    }
    if (completion) base::dispatchMain([completion, total] { completion(total); });
}

void HttpTool::clearCache(std::function<void()> completion) {
    std::error_code ec;
    // The folder itself goes too, not just its files.
    std::filesystem::remove_all(cacheDir(), ec);
    if (completion) base::dispatchMain([completion] { completion(); });
}
