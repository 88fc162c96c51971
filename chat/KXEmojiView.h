#pragma once
// The emoji keyboard: every pack of the registry as a run of pages in one paging scroll view,
// page dots for the selected pack, and a bottom bar with a button per pack and a send button.
// The mascot pack shows one tip page until the chat login grants an unlock mask, then its
// cells, each in its unlocked or locked look. Cells are made once, at creation.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "chat/KXEmojiBottom.h"
#include "chat/KXEmojiButton.h"
#include "chat/KXEmojiPage.h"
#include "chat/KXEmojiUnlockView.h"
#include "chat/KXEmojiViewDelegate.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Label.h"
#include "platform/ui/PageControl.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/View.h"

class KXEmojiFile;

class KXEmojiView : public ui::View, public ui::ScrollViewDelegate, public KXEmojiUnlockDelegate {
public:
    static constexpr double kHeight = 205;
    static constexpr double kPagesHeight = 170;
    static constexpr double kBottomHeight = 40;
    static constexpr double kPackButtonSize = 40;
    // A drag this close to a neighbouring pack's pages selects that pack.
    static constexpr double kSwitchDistance = 10;
    // The mascot pack's place in the pack list.
    static constexpr size_t kMascotIndex = 1;

    // At (0, 0), 0.34 of the screen's longer side wide. The registry defaults to the shared one.
    static std::shared_ptr<KXEmojiView> create(std::weak_ptr<KXEmojiViewDelegate> delegate);
    static std::shared_ptr<KXEmojiView> create(std::weak_ptr<KXEmojiViewDelegate> delegate, KXEmojiFile& registry);
    explicit KXEmojiView(KXEmojiFile& registry);
    ~KXEmojiView() override;
    std::string className() const override { return "KXEmojiView"; }

    // Keeps the origin; the size is always the keyboard's.
    void setFrame(const ui::Rect& frame) override;

    // Reads the chat client's unlock mask and applies it (also on every chat login).
    void loadData();
    void setWnUnlockCode(int64_t mask);
    int64_t wnUnlockCode() const { return wnUnlockCode_; }

    // Actions (public so the owner and tests can drive them like the controls do).
    void pageChange(KXEmojiPage& button);
    void scrollViewDidDragging(ui::ScrollView& scrollView);
    void selectorThisIcon(KXEmojiButton& cell);
    void deleteIcons();
    void sendButtonAction();
    void longTapAction(ui::GestureRecognizer& recognizer, KXEmojiButton& cell);
    void showEmotionName(const std::string& name);

    // --- ui::ScrollViewDelegate
    void scrollViewDidScroll(ui::ScrollView&) override;
    void scrollViewDidEndDecelerating(ui::ScrollView&) override;
    // --- KXEmojiUnlockDelegate
    void goUnlockGirlEmotion() override;
    void goGirlIntroduce() override;

    bool fromScroll = false;
    std::weak_ptr<KXEmojiViewDelegate> delegate;
    std::shared_ptr<ui::ScrollView> scrollView;
    std::shared_ptr<ui::PageControl> pageControl;
    std::vector<std::shared_ptr<KXEmojiPage>> pageBts;
    std::shared_ptr<KXEmojiBottom> bottomView;
    std::weak_ptr<KXEmojiPage> currentPageBt;
    double priopPointX = 0;
    std::vector<std::shared_ptr<KXEmojiButton>> wnBts;
    // Delete keys of the icon pages, one per page.
    std::vector<std::shared_ptr<KXEmojiButton>> deleteBts;

private:
    void build();
    void addBottom();
    void showIcons();
    void addIconWithPage(KXEmojiPage& button);
    void addUnlockWithPage(KXEmojiPage& button);
    std::shared_ptr<KXEmojiViewDelegate> delegateNow() const { return delegate.lock(); }

    KXEmojiFile& registry_;
    int64_t wnUnlockCode_ = 0;
};
