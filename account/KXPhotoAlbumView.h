#pragma once
// The photo album as the personal information page shows it in its popover: the picture
// files (.jpg, .jpeg, .png, .gif) of one folder in name order, a row each, and "取消". A tap
// hands the file's bytes to the block (no bytes when it cannot be read or is larger than an
// avatar source may be) and closes the list; "取消" hands nothing at all.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/TableView.h"
#include "platform/ui/View.h"

class KXPhotoAlbumView : public ui::View, public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    using Done = std::function<void(std::optional<std::vector<uint8_t>> bytes)>;

    static std::shared_ptr<KXPhotoAlbumView> create(const ui::Rect& frame, const std::string& folder, Done done);
    KXPhotoAlbumView(const ui::Rect& frame, std::string folder, Done done);
    std::string className() const override { return "KXPhotoAlbumView"; }

    // The picture files found, in name order.
    static std::vector<std::string> pictureFiles(const std::string& folder);

    void pick(size_t index);
    void cancel();

    int numberOfRows(ui::TableView&, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView&, const ui::IndexPath& ip) override;
    void didSelectRow(ui::TableView&, const ui::IndexPath& ip) override;

    std::vector<std::string> files;
    std::shared_ptr<ui::TableView> tableView;
    std::shared_ptr<ui::Button> cancelBtn;

private:
    void build();
    void finish(std::optional<std::vector<uint8_t>> bytes);
    std::string folder_;
    Done done_;
};
