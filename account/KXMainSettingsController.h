#pragma once
// The choices of one player setting (video quality, non-Wi-Fi warning, decoding) listed with a
// check mark: KXMainSettingsController over its list KXBaseSettingView of KXBaseSettingCell
// rows. The settings popup makes one on each tap in its first group and lets it go unshown;
// the choices are not tied to the player settings. KXSettingNaviController is a navigation
// page holder that nothing makes.
#include <memory>
#include <string>
#include <vector>

#include "account/KXBaseSettingController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"

class KXBaseSettingCell : public ui::TableViewCell {
public:
    // mark: whether the row shows its check mark.
    explicit KXBaseSettingCell(bool mark);
    static std::shared_ptr<KXBaseSettingCell> initWithMark(bool mark);
    std::string className() const override { return "KXBaseSettingCell"; }

    std::weak_ptr<ui::ImageView> markIcon;  // "ic_uncheck", "ic_checked" while selected
    std::weak_ptr<ui::Label> detailLabel;
    std::weak_ptr<ui::View> sw;  // declared for a switch row; never made

    void setSelected(bool selected, bool animated = false) override;
    void layoutSubviews() override;

private:
    void setupSubviewsWithMark(bool mark);
};

class KXBaseSettingView : public ui::TableView, public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    KXBaseSettingView(const ui::Rect& frame, ui::TableViewStyle style);
    static std::shared_ptr<KXBaseSettingView> initWithFrame(const ui::Rect& frame, ui::TableViewStyle style,
                                                            std::vector<std::string> titles,
                                                            std::vector<std::string> subTitles);
    std::string className() const override { return "KXBaseSettingView"; }

    std::vector<std::string> titles, subTitles;

    int numberOfRows(ui::TableView&, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView&, const ui::IndexPath& ip) override;
};

class KXMainSettingsController : public KXBaseSettingController {
public:
    enum SettingType { Definition = 0, Wifi = 1, Decode = 2 };
    static std::shared_ptr<KXMainSettingsController> create() { return std::make_shared<KXMainSettingsController>(); }

    int settingType = Definition;
    std::vector<std::string> definitions, definitionsDesc, wifiTitles, decodeTitles;
    std::vector<std::string> titles, subtitles;
    std::shared_ptr<KXBaseSettingView> listView;

    void viewDidLoad() override;
    void dataInitailize();
    void chooseData();
};

class KXSettingNaviController : public ui::NavigationController {
public:
    using ui::NavigationController::NavigationController;
    void viewDidLoad() override;
};
