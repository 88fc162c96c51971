#pragma once
// The settings popup the dock's settings button opens: the barrage settings, clearing the
// picture cache (with its size), the about page and the feedback page, in two groups. The
// pages it opens are pushed onto the popup's own stack.
#include <memory>
#include <string>
#include <vector>

#include "account/KXPopupPage.h"
#include "platform/ui/TableView.h"

class KXSettingController : public KXPopupPage, public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    static constexpr double kTbvW = 390;
    static constexpr double kTbvH = 350;

    static std::shared_ptr<KXSettingController> create() { return std::make_shared<KXSettingController>(); }

    void viewDidLoad() override;
    void setupUI();
    // Asks the picture cache's disk store for its size; the row shows it when it answers.
    void updateCacheSize();
    void clearCache();
    std::shared_ptr<ui::TableViewCell> addCell1WithTitle(const std::string& title);
    std::shared_ptr<ui::TableViewCell> addCell2WithLeftTitle(const std::string& left, const std::string& right);

    int numberOfSections(ui::TableView&) override { return 2; }
    int numberOfRows(ui::TableView&, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView&, const ui::IndexPath& ip) override;
    double heightForHeader(ui::TableView&, int) override { return 20; }
    void didSelectRow(ui::TableView&, const ui::IndexPath& ip) override;

    std::string cacheString = "--";
    std::vector<std::string> titles1, titles2;
    std::shared_ptr<ui::TableView> mainTbv;
    // The size label of the cache row last built.
    std::weak_ptr<ui::Label> cacheLabel;

private:
    std::shared_ptr<KXSettingController> self() {
        return std::static_pointer_cast<KXSettingController>(shared_from_this());
    }
};
