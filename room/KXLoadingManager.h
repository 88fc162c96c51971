#pragma once
// The overlay over the video picture: a first-loading animation while a stream opens, a
// spinner while it buffers, an error animation with one line of text, and a toast that fades
// by itself. One for the whole run; the player attaches it to its container.
//
// The four state calls may come from any thread: each queues its work on the main loop, so
// they apply in call order on a later turn. Attaching, removing and the toast act at once and
// belong to the main thread.
#include <memory>
#include <string>

#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

class KXLoadingManager {
public:
    enum class State { Hidden, FirstLoading, Loading, Error };

    static KXLoadingManager& sharedKXLoadingManager();

    // Moves the overlay into parent (laid out for its size) and then hides everything; when it
    // is already there only the hide happens.
    void addWithParentView(const std::shared_ptr<ui::View>& parent);
    // Takes the panels and the toast out of their parent (the backdrop stays, hidden).
    void removeAll();

    void showFirstLoading();
    void showLoading();
    void showLoadingError(const std::string& text);
    void hideAllLoading();
    // Shows text for a second, then fades it over 0.3 s; a new toast starts over.
    void showMessage(const std::string& text);

    // The state last applied on the main loop.
    State state() const { return state_; }

    const std::shared_ptr<ui::View>& bg() const { return bg_; }
    const std::shared_ptr<ui::View>& firstLoading() const { return firstLoading_; }
    const std::shared_ptr<ui::ImageView>& firstImageView() const { return firstImageView_; }
    const std::shared_ptr<ui::Label>& firstLabel() const { return firstLabel_; }
    const std::shared_ptr<ui::View>& loading() const { return loading_; }
    const std::shared_ptr<ui::ActivityIndicatorView>& indicator() const { return indicator_; }
    const std::shared_ptr<ui::Label>& loadingLabel() const { return loadingLabel_; }
    const std::shared_ptr<ui::View>& loadingError() const { return loadingError_; }
    const std::shared_ptr<ui::ImageView>& errorImageView() const { return errorImageView_; }
    const std::shared_ptr<ui::Label>& errorLabel() const { return errorLabel_; }
    const std::shared_ptr<ui::Label>& tipsLabel() const { return tipsLabel_; }

    static constexpr const char* kFirstLoadingText = "正在加载中";
    static constexpr const char* kLoadingText = "正在加载";
    static constexpr const char* kDefaultErrorText = "加载失败请换用其他线路";

private:
    KXLoadingManager();
    KXLoadingManager(const KXLoadingManager&) = delete;
    KXLoadingManager& operator=(const KXLoadingManager&) = delete;

    void apply(State state, const std::string* errorText);
    // Sizes a panel label to its text and centres it 10 points below the panel's picture.
    static void layoutLabel(ui::Label& label, const ui::View& panel, const ui::View& above);

    std::shared_ptr<ui::View> bg_;
    std::shared_ptr<ui::View> firstLoading_;
    std::shared_ptr<ui::ImageView> firstImageView_;
    std::shared_ptr<ui::Label> firstLabel_;
    std::shared_ptr<ui::View> loading_;
    std::shared_ptr<ui::ActivityIndicatorView> indicator_;
    std::shared_ptr<ui::Label> loadingLabel_;
    std::shared_ptr<ui::View> loadingError_;
    std::shared_ptr<ui::ImageView> errorImageView_;
    std::shared_ptr<ui::Label> errorLabel_;
    std::shared_ptr<ui::Label> tipsLabel_;
    State state_ = State::Hidden;
};
