#pragma once
// The home tab: a banner carousel of promoted rooms over the recommended sections, each up
// to eight room tiles with a more button to its game's page. Hosts the launch ad at its
// first load.
#include <memory>
#include <string>
#include <vector>

#include "browse/KXBannerModel.h"
#include "app/ui/AutoScrollView.h"
#include "browse/KXBrowseController.h"
#include "browse/KXHomeCatogoryModel.h"
#include "browse/KXHomeCell.h"
#include "platform/ui/TableView.h"

class KXLaunchAd;

class KXHomeController : public KXBrowseController,
                         public ui::TableViewDataSource,
                         public ui::TableViewDelegate,
                         public KXHomeCellDelegate,
                         public AutoScrollViewDelegate {
public:
    // The main window's root; hidden while the launch ad covers the screen. Held weakly: the
    // main controller owns this page.
    std::weak_ptr<ui::ViewController> mainController;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // Loads the sections (the stored copy first when asked), then the banner.
    void refreshDataWithCache(bool useCache);
    // One launch-ad link command; true when the text held a command the page knows.
    bool jumpToURL(const std::string& link, const std::string& title);
    bool addADView();
    void removeAdView();

    const std::vector<std::shared_ptr<KXHomeCatogoryModel>>& dataArr() const { return dataArr_; }
    const std::vector<KXBannerModel>& focuses() const { return focuses_; }
    const std::shared_ptr<ui::View>& containerView() const { return containerView_; }
    const std::shared_ptr<ui::TableView>& mainTbv() const { return mainTbv_; }
    const std::shared_ptr<AutoScrollView>& focusView() const { return focusView_; }
    std::shared_ptr<KXLaunchAd> adView() const { return adView_; }

    int numberOfRows(ui::TableView&, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView&, const ui::IndexPath&) override;
    double heightForRow(ui::TableView&, const ui::IndexPath&) override;

    void homeCellCatogoryBtnClicked(KXHomeCell& cell) override;
    void homeCellItemClicked(KXHomeCell& cell, const std::string& roomID) override;
    void autoScrollClickIndex(AutoScrollView&, int64_t index) override;

private:
    void bannerArrived(const Json::Value& reply);
    void showNetworkError();
    void endHeader();

    std::vector<std::shared_ptr<KXHomeCatogoryModel>> dataArr_;
    std::vector<KXBannerModel> focuses_;
    std::shared_ptr<ui::View> containerView_;
    std::shared_ptr<ui::TableView> mainTbv_;
    std::shared_ptr<AutoScrollView> focusView_;
    std::shared_ptr<KXLaunchAd> adView_;
    bool adCountingDown_ = false;
};
