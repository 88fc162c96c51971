#pragma once
// The full-screen player's settings panel at the right edge: barrage size, sleep timer,
// barrage position, decoding and barrage transparency, one row each. Every choice goes to
// the delegate; the sleep timer, when on, tells it playerSettingTimeOn once its time is up.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/base/Timer.h"
#include "platform/ui/Button.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableView.h"
#include "platform/ui/View.h"
#include "room/KXPlayerConfig.h"
#include "room/KXPlayerSettingDecodeCell.h"
#include "room/KXPlayerSettingProtocal.h"

class KXPlayerSettingView : public ui::View,
                            public ui::TableViewDataSource,
                            public ui::TableViewDelegate,
                            public KXPlayerSettingProtocal {
public:
    static constexpr double kWidth = 316;
    enum Row { kSizeRow = 0, kSleepRow = 1, kPosRow = 2, kDecodeRow = 3, kAlphaRow = 4, kRowCount = 5 };
    // The sleep timer's choices, in minutes.
    static constexpr int64_t kSleepMinutes[] = {30, 60, 90};

    // Keeps the frame's origin; 316 points wide and as high as the screen's short side.
    static std::shared_ptr<KXPlayerSettingView> create(const ui::Rect& frame);
    explicit KXPlayerSettingView(const ui::Rect& frame);
    std::string className() const override { return "KXPlayerSettingView"; }

    std::weak_ptr<KXPlayerSettingProtocal> delegate;

    // Size index 2 for a size type 0, 1 for 1, else 0; position index 0 for a position type
    // 1, 1 for 0, else 2; and the opacity.
    void setSettingWithConfig(const KXPlayerConfig::BarrageLook& look, int64_t sizeType, int64_t posType);
    // 1 hardware, 0 software.
    void setDecodeType(uint64_t type);
    // Drops the sleep timer.
    void destory();

    void sizeBtnClick(uint64_t index);
    void posBtnClick(uint64_t index);
    void sleepSwitchChanged(bool on);
    void sleepBtnClick(uint64_t choice);
    void alphaChanged(double alpha);

    // KXPlayerSettingProtocal: the decoding row's choice.
    void playerSettingDecode(uint64_t type) override;

    int numberOfRows(ui::TableView&, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView&, const ui::IndexPath& ip) override;
    double heightForRow(ui::TableView&, const ui::IndexPath& ip) override;

    uint64_t sizeIndex() const { return sizeIndex_; }
    uint64_t posIndex() const { return posIndex_; }
    uint64_t decodeType() const { return decodeType_; }
    bool sleepTimerRunning() const;

    std::shared_ptr<ui::TableView> tableView;
    std::vector<std::shared_ptr<ui::TableViewCell>> rows;
    std::vector<std::shared_ptr<ui::Button>> sizeButtons, posButtons, sleepButtons;
    std::shared_ptr<ui::Switch> sleepSwitch;
    std::shared_ptr<ui::Slider> alphaSlider;
    std::shared_ptr<KXPlayerSettingDecodeCell> decodeCell;

private:
    void build();
    // A caption and one button per choice from x `from` to the right edge.
    std::shared_ptr<ui::TableViewCell> choiceRow(const std::string& title, const std::vector<std::string>& choices,
                                                 std::vector<std::shared_ptr<ui::Button>>& buttons,
                                                 void (KXPlayerSettingView::*action)(uint64_t), double from = 105);
    static void select(std::vector<std::shared_ptr<ui::Button>>& buttons, uint64_t index);
    void restartSleepTimer();

    uint64_t sizeIndex_ = 1, posIndex_ = 0, decodeType_ = 0;
    uint64_t sleepChoice_ = 0;
    std::weak_ptr<base::Timer> sleepTimer_;
};
