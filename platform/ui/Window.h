#pragma once
// A top-level view: the root of a tree that receives touches and hosts a root controller.
// Windows lay out on the run loop's layout pass; the key window is where alerts go.
#include <memory>
#include <vector>

#include "platform/ui/TouchDispatcher.h"
#include "platform/ui/View.h"

namespace ui {

class ViewController;

class Window : public View {
public:
    Window();  // the main screen's bounds
    explicit Window(const Rect& frame);
    ~Window() override;
    static std::shared_ptr<Window> create(const Rect& frame);
    std::string className() const override { return "Window"; }

    // Every live window, bottom to top by level then creation.
    static std::vector<Window*> allWindows();
    static Window* keyWindow();
    // The shown windows of a higher level than the key window (alerts, sheets, the captcha),
    // lowest first: they are drawn over it and the top one takes the touches.
    static std::vector<Window*> windowsAboveKey();
    void makeKeyAndVisible();
    void makeKeyWindow();
    bool isKeyWindow() const { return keyWindow() == this; }
    double windowLevel = 0;

    // Holds the root controller strongly; its view fills the window.
    void setRootViewController(std::shared_ptr<ViewController> vc);
    std::shared_ptr<ViewController> rootViewController() const { return root_; }

    // Touches in window coordinates.
    void sendTouches(TouchPhase phase, const std::vector<TouchDispatcher::Point2>& touches);

protected:
    void boundsSizeChanged(Size old) override;

private:
    std::shared_ptr<ViewController> root_;
};

}  // namespace ui
