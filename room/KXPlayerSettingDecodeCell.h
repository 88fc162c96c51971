#pragma once
// The decoding row of the player settings panel: "软解" or "硬解". A choice is stored in the
// player settings at once, announced with "decodeTypeChanged" (the room page opens the stream
// again while the notification is delivered) and then reported to the delegate.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TextLayout.h"
#include "room/KXPlayerSettingProtocal.h"

class KXPlayerSettingDecodeCell : public ui::TableViewCell {
public:
    explicit KXPlayerSettingDecodeCell(const std::string& reuseIdentifier = "");
    static std::shared_ptr<KXPlayerSettingDecodeCell> initWithStyle(ui::TableViewCellStyle style,
                                                                    const std::string& reuseIdentifier);
    std::string className() const override { return "KXPlayerSettingDecodeCell"; }

    // (short side of the screen - 60) / 5: the five rows share the panel's height.
    static double getCellHeight();

    // 0 software, 1 hardware; other values are ignored.
    void setDecodeType(uint64_t type);
    uint64_t decodeType() const { return decodeType_; }
    // The buttons' touch-up-inside action.
    void btnClick(ui::Button& button);

    const std::shared_ptr<ui::Button>& softDecodeBtn() const { return softDecodeBtn_; }
    const std::shared_ptr<ui::Button>& hardDecodeBtn() const { return hardDecodeBtn_; }
    std::shared_ptr<ui::Button> selectedBtn() const { return selectedBtn_.lock(); }
    std::shared_ptr<KXPlayerSettingProtocal> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<KXPlayerSettingProtocal> delegate) { delegate_ = std::move(delegate); }

    // Builders shared by the settings rows.
    static std::shared_ptr<ui::Label> createLabelWithText(const std::string& text);
    static std::shared_ptr<ui::Button> createBtnWithNormal(const std::string& normal, const std::string& pressed);
    // Images "<base>_normal.png" and "<base>_pressed.png".
    static std::shared_ptr<ui::Button> createBtnWithImgPath(const std::string& base);
    static ui::Size sizeWithText(const std::string& text, const ui::Font& font, ui::Size maxSize);

private:
    void addSettingSubviews();

    std::shared_ptr<ui::Button> softDecodeBtn_;
    std::shared_ptr<ui::Button> hardDecodeBtn_;
    std::weak_ptr<ui::Button> selectedBtn_;
    std::weak_ptr<KXPlayerSettingProtocal> delegate_;
    uint64_t decodeType_ = 0;
};
