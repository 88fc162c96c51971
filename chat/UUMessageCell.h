#pragma once
// A row of the room's chat list: draws its line's precomputed text and reports a long press
// on a chat line to its delegate.
#include <memory>

#include "chat/UUMessageFrame.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"

class UUMessageCell;

class UUMessageCellDelegate {
public:
    virtual ~UUMessageCellDelegate() = default;
    virtual void cellContentDidLongTap(UUMessageCell& cell) { (void)cell; }
};

class UUMessageCell : public ui::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "barrageCellIdentifier";

    UUMessageCell(ui::TableViewCellStyle style, const std::string& reuseId);
    static std::shared_ptr<UUMessageCell> create(const std::string& reuseId = kReuseIdentifier);
    std::string className() const override { return "UUMessageCell"; }

    std::shared_ptr<ui::Label> message;   // the line's text
    std::shared_ptr<ui::View> line;       // the hairline under the row
    std::weak_ptr<UUMessageCellDelegate> delegate;

    const std::shared_ptr<UUMessageFrame>& messageFrame() const { return messageFrame_; }
    void setMessageFrame(std::shared_ptr<UUMessageFrame> frame);
    std::shared_ptr<UUMessage> messageData() const { return messageData_.lock(); }

    void contentLongTap(ui::GestureRecognizer& recognizer);
    // Masks a view with a picture of its own frame.
    static void makeMaskView(const std::shared_ptr<ui::View>& view, ui::ImagePtr image);

    void layoutSubviews() override;

private:
    std::shared_ptr<UUMessageFrame> messageFrame_;
    std::weak_ptr<UUMessage> messageData_;
};
