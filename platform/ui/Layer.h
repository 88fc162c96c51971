#pragma once
// The drawing properties of a view that are not about layout: corners, border, shadow,
// mask, contents, and the keyed animations added to it.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Image.h"

namespace ui {

class View;
class LayerAnimation;

// A shadow outline: a rectangle with rounded corners (what the app builds its paths from).
struct ShadowPath {
    Rect rect;
    double cornerRadius = 0;
};

class Layer {
public:
    explicit Layer(View* owner) : owner_(owner) {}
    ~Layer();
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    double cornerRadius = 0;
    bool masksToBounds = false;  // the view's clipsToBounds
    double borderWidth = 0;
    Color borderColor = Color::black();
    Color shadowColor = Color::black();
    double shadowOpacity = 0;
    Size shadowOffset{0, -3};
    double shadowRadius = 3;
    std::optional<ShadowPath> shadowPath;
    bool shouldRasterize = false;
    double rasterizationScale = 1;
    ImagePtr contents;            // cleared by setting null
    double zPosition = 0;

    // A view whose opaque area masks this one (not part of the view tree).
    void setMask(std::shared_ptr<View> mask) { mask_ = std::move(mask); }
    std::shared_ptr<View> mask() const { return mask_; }

    // Keyed animations ("flyAnimation", "countUp"...). Adding under a used key replaces the
    // old one, which then stops unfinished.
    void addAnimation(std::shared_ptr<LayerAnimation> animation, const std::string& key);
    std::shared_ptr<LayerAnimation> animationForKey(const std::string& key) const;
    void removeAnimation(const std::string& key);
    void removeAllAnimations();
    std::vector<std::string> animationKeys() const;
    const std::map<std::string, std::shared_ptr<LayerAnimation>>& animations() const { return animations_; }

    View* owner() const { return owner_; }

private:
    friend class LayerAnimation;
    void animationEnded(LayerAnimation* animation);
    View* owner_;
    std::shared_ptr<View> mask_;
    std::map<std::string, std::shared_ptr<LayerAnimation>> animations_;
};

}  // namespace ui
