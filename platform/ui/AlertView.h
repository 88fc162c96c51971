#pragma once
// Alerts, action sheets and custom modal alert views. Each one shown is recorded (see
// shownAlerts()) so tests can read it and answer it with tapButton(index). The callbacks
// get the button index in the order the buttons are listed by buttonTitles().
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/View.h"

namespace ui {

class AlertBase;
class Window;

class AlertDelegate {
public:
    virtual ~AlertDelegate() = default;
    virtual void alertClickedButtonAtIndex(AlertBase&, int /*index*/) {}
    virtual void alertDidDismiss(AlertBase&, int /*index*/) {}
};

enum class AlertKind { Alert, ActionSheet, Custom };

class AlertBase : public std::enable_shared_from_this<AlertBase> {
public:
    virtual ~AlertBase() = default;
    virtual AlertKind kind() const = 0;

    std::string title;
    std::string message;
    int tag = 0;
    std::function<void(AlertBase&, int index)> onButton;
    std::weak_ptr<AlertDelegate> delegate;

    const std::vector<std::string>& buttonTitles() const { return buttons_; }
    int addButton(const std::string& title);
    int cancelButtonIndex() const { return cancelIndex_; }
    bool isVisible() const { return visible_; }
    // The index pressed last (-1 before any).
    int clickedButtonIndex() const { return clicked_; }

    // Records it as shown (alerts show on the main queue: call from the main thread).
    virtual void show();
    // As if the user pressed that button: reports it, then closes unless it is a custom alert.
    void tapButton(int index);
    // Finds a button by its title; -1 when there is none.
    int indexOfButton(const std::string& title) const;
    void tapButton(const std::string& title) { tapButton(indexOfButton(title)); }
    virtual void dismiss();
    // The window a system alert or sheet shows in while it is up, above the key window: its
    // buttons answer touches, its dimmed backdrop takes the others. Null for a custom alert
    // (its views are in the key window) and before show().
    Window* window() const { return window_.get(); }

protected:
    std::vector<std::string> buttons_;
    int cancelIndex_ = -1;
    bool visible_ = false;
    int clicked_ = -1;
    std::shared_ptr<Window> window_;
};

// The system alert: title, message, a cancel button first and other buttons after it.
class AlertView : public AlertBase {
public:
    AlertView(std::string title, std::string message, const std::string& cancelTitle,
              std::vector<std::string> otherTitles = {});
    static std::shared_ptr<AlertView> create(std::string title, std::string message, const std::string& cancelTitle,
                                             std::vector<std::string> otherTitles = {});
    AlertKind kind() const override { return AlertKind::Alert; }
};

// A sheet of choices: destructive, others, then cancel last.
class ActionSheet : public AlertBase {
public:
    ActionSheet(std::string title, const std::string& cancelTitle, const std::string& destructiveTitle,
                std::vector<std::string> otherTitles = {});
    static std::shared_ptr<ActionSheet> create(std::string title, const std::string& cancelTitle,
                                               const std::string& destructiveTitle,
                                               std::vector<std::string> otherTitles = {});
    AlertKind kind() const override { return AlertKind::ActionSheet; }
    int destructiveButtonIndex() const { return destructiveIndex_; }
    // Draws another button in the destructive style (-1: none).
    void setDestructiveButtonIndex(int index) { destructiveIndex_ = index; }
    // Where it was shown from (the sheet itself shows nothing).
    std::weak_ptr<View> shownInView;
    void showInView(const std::shared_ptr<View>& v) {
        shownInView = v;
        show();
    }

private:
    int destructiveIndex_ = -1;
};

// A modal alert with caller-built content above a row of buttons. Pressing a button only
// reports it; the owner closes the alert.
class CustomAlertView : public AlertBase {
public:
    CustomAlertView();
    static std::shared_ptr<CustomAlertView> create() { return std::make_shared<CustomAlertView>(); }
    AlertKind kind() const override { return AlertKind::Custom; }
    std::shared_ptr<View> containerView;  // the content, sized by the caller
    void setButtonTitles(std::vector<std::string> titles) { buttons_ = std::move(titles); }
    // The dialog as placed on the key window: content plus a 50-point button row.
    std::shared_ptr<View> dialogView() const { return dialog_; }
    void show() override;
    void close() { dismiss(); }
    void dismiss() override;

private:
    std::shared_ptr<View> backdrop_, dialog_;
};

// The windows of the system alerts and sheets that are up, oldest (lowest) first.
std::vector<Window*> alertWindows();
// The top one that is up, or null.
AlertBase* topAlert();

namespace test {
// Every alert, sheet and custom alert shown since the last clear, oldest first.
const std::vector<std::shared_ptr<AlertBase>>& shownAlerts();
std::shared_ptr<AlertBase> lastAlert();
// The shown ones that are still open.
std::vector<std::shared_ptr<AlertBase>> visibleAlerts();
void clearAlerts();
}  // namespace test

}  // namespace ui
