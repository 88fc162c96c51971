#include "account/KXPhotoAlbumView.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "account/KXAvatarPicture.h"

namespace {
bool isPictureName(const std::string& name) {
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const char* ext : {".jpg", ".jpeg", ".png", ".gif"}) {
        const std::string e = ext;
        if (lower.size() > e.size() && lower.compare(lower.size() - e.size(), e.size(), e) == 0) return true;
    }
    return false;
}

// The file's bytes when it is a regular file within the avatar bound; no bytes otherwise
// (never read whole first: the bound is what keeps a huge file out of memory).
std::vector<uint8_t> readBounded(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return {};
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || size == 0 || size > KXAvatarPicture::kMaxBytes) return {};
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) return {};
    return bytes;
}
}  // namespace

std::shared_ptr<KXPhotoAlbumView> KXPhotoAlbumView::create(const ui::Rect& frame, const std::string& folder, Done done) {
    auto view = std::make_shared<KXPhotoAlbumView>(frame, folder, std::move(done));
    view->build();
    return view;
}

KXPhotoAlbumView::KXPhotoAlbumView(const ui::Rect& frame, std::string folder, Done done)
    : ui::View(frame), folder_(std::move(folder)), done_(std::move(done)) {}

std::vector<std::string> KXPhotoAlbumView::pictureFiles(const std::string& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file(ec) && isPictureName(name)) out.push_back(name);
    }
    std::sort(out.begin(), out.end());
    return out;
}

void KXPhotoAlbumView::build() {
    setBackgroundColor(ui::Color::whiteColor());
    layer().cornerRadius = 5;
    layer().borderWidth = 1;
    layer().borderColor = ui::Color::lightGray();
    setClipsToBounds(true);
    files = pictureFiles(folder_);
    const auto b = bounds();
    tableView = ui::TableView::create({0, 0, b.width(), b.height() - 40});
    tableView->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(
        std::static_pointer_cast<KXPhotoAlbumView>(shared_from_this())));
    tableView->setTableDelegate(std::static_pointer_cast<ui::TableViewDelegate>(
        std::static_pointer_cast<KXPhotoAlbumView>(shared_from_this())));
    addSubview(tableView);
    cancelBtn = ui::Button::create(ui::Rect{0, b.height() - 40, b.width(), 40});
    cancelBtn->setTitle("取消");
    cancelBtn->setTitleColor(ui::Color::rgb(0, 122, 255));
    std::weak_ptr<KXPhotoAlbumView> weak = std::static_pointer_cast<KXPhotoAlbumView>(shared_from_this());
    cancelBtn->addTarget(ui::TouchUpInside, [weak] {
        if (auto s = weak.lock()) s->cancel();
    });
    addSubview(cancelBtn);
}

int KXPhotoAlbumView::numberOfRows(ui::TableView&, int) { return static_cast<int>(files.size()); }

std::shared_ptr<ui::TableViewCell> KXPhotoAlbumView::cellForRow(ui::TableView& table, const ui::IndexPath& ip) {
    auto cell = table.dequeueReusableCell("albumCell", ip);
    if (ip.row >= 0 && static_cast<size_t>(ip.row) < files.size()) cell->textLabel()->setText(files[ip.row]);
    return cell;
}

void KXPhotoAlbumView::didSelectRow(ui::TableView&, const ui::IndexPath& ip) {
    if (ip.row >= 0) pick(static_cast<size_t>(ip.row));
}

void KXPhotoAlbumView::pick(size_t index) {
    if (index >= files.size()) return;
    finish(readBounded(std::filesystem::path(folder_) / files[index]));
}

void KXPhotoAlbumView::cancel() { finish(std::nullopt); }

void KXPhotoAlbumView::finish(std::optional<std::vector<uint8_t>> bytes) {
    auto keep = shared_from_this();
    removeFromSuperview();
    if (auto done = std::move(done_)) done(std::move(bytes));
}
