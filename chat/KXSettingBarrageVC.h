#pragma once
// The settings page "弹幕设置": barrage on/off, transparency, text size and the part of the
// video the lines use. Every change goes straight into the app's barrage configuration; the
// page stores nothing itself (the global state saves the player settings).
#include <memory>
#include <vector>

#include "chat/KXCustomTabBar.h"
#include "platform/ui/Label.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

class KXSettingBarrageVC : public ui::ViewController,
                           public ui::TableViewDataSource,
                           public ui::TableViewDelegate,
                           public KXCustomTabBarDelegate {
public:
    // The settings popup's page size and the table width inside it.
    static constexpr double kViewW = 450, kViewH = 450;
    static constexpr double kTbvWidth = kViewW - 60;

    static std::shared_ptr<KXSettingBarrageVC> create();
    KXSettingBarrageVC();

    void viewDidLoad() override;
    void setUpUI();
    std::shared_ptr<ui::TableViewCell> setUpBarrageSwitchCell();
    std::shared_ptr<ui::TableViewCell> setUpAlphaCell();
    std::shared_ptr<ui::TableViewCell> setUpBarrageSizeCell();
    std::shared_ptr<ui::TableViewCell> setUpBarrageLocCell();

    void swtichStateChanged(ui::Switch& control);
    void sliderMoved(ui::Slider& slider);
    void sliderUp(ui::Slider& slider);
    void customTabBarSelectItemWithIndex(KXCustomTabBar& bar, int64_t index) override;

    int numberOfRows(ui::TableView&, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView&, const ui::IndexPath&) override;
    double heightForRow(ui::TableView&, const ui::IndexPath&) override;

    double viewW = kViewW, viewH = kViewH, tbvWidth = kTbvWidth;
    std::vector<double> heightArr;
    std::shared_ptr<ui::TableView> tableView;
    std::shared_ptr<KXCustomTabBar> sizeBar;
    std::shared_ptr<KXCustomTabBar> locBar;
    std::shared_ptr<ui::Label> previewLabel;
    std::shared_ptr<ui::Label> sizeLabel;
    // Kept so tests and the popup can reach the controls of the rows last built.
    std::shared_ptr<ui::Switch> barrageSwitch;
    std::shared_ptr<ui::Slider> alphaSlider;

private:
    std::shared_ptr<ui::TableViewCell> baseCell(const std::string& title);
};
