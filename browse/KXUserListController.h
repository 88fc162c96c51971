#pragma once
// Base of the signed-in user's lists that the mine page hosts (subscriptions, watch
// history): a grouped grid of the server's list, shown at once from the copy the user record
// keeps, emptied on sign-out and reloaded on sign-in, under a pull-to-refresh header, with the
// empty background, the loading cover while nothing is shown, and the network cover with its
// retry. A reload makes the replies of earlier ones stale, and so does a sign-out.
#include <memory>
#include <string>

#include "account/KXUser.h"
#include "app/net/KXNetTypes.h"
#include "browse/KXBrowseController.h"
#include "browse/KXPager.h"
#include "platform/ui/CollectionView.h"

namespace ui {
class RefreshHeader;
}

class KXUserListController : public KXBrowseController,
                             public ui::CollectionViewDataSource,
                             public ui::CollectionViewDelegate {
public:
    KXUserListController(double height, std::string emptyImage);
    ~KXUserListController() override;

    void viewDidLoad() override;

    // Asks the server for the list; also the pull-to-refresh action.
    void reloadHistoryData();
    void userDidSignIn();
    void userDidSignOut();

    double height() const { return height_; }
    const std::shared_ptr<ui::CollectionView>& collectionView() const { return collectionView_; }
    const std::shared_ptr<ui::View>& noneBg() const { return noneBg_; }
    std::shared_ptr<ui::RefreshHeader> header() const;

protected:
    virtual void requestList(KXSuccessBlock success, KXErrorBlock error, KXFailureBlock failure) = 0;
    // The sections from the copy the user record keeps.
    virtual void showStoredList(const KXUser& user) = 0;
    // A success reply: the sections from it, the list kept in the user record. False when the
    // reply holds no list (then nothing changes).
    virtual bool takeReply(const Json::Value& reply, KXUser* user) = 0;
    virtual void clearSections() = 0;
    virtual bool hasSections() const = 0;
    // Registers the grid's cells and headers.
    virtual void setupGrid(ui::CollectionView& grid) = 0;
    // After the tiles reloaded from a reply.
    virtual void listDidReload() {}

    void endHeader();
    void updateEmptyBackground();

private:
    void buildViews();
    void observe();

    double height_;
    std::string emptyImage_;
    KXPager pager_{0};  // one page; its generation drops replies of earlier reloads
    std::shared_ptr<ui::CollectionView> collectionView_;
    std::shared_ptr<ui::View> noneBg_;
};
