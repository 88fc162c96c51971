#include "chat/KXEmojiView.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Network/Barrage/BarrageTool.h"
#include "app/ui/KXNotifications.h"
#include "chat/KXChatEnvironment.h"
#include "chat/KXEmojiColors.h"
#include "chat/KXEmojiFile.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Image.h"
#include "platform/ui/LongPressGestureRecognizer.h"

namespace {

int64_t codeOf(const KXEmoji& emoji) {
    return std::strtoll(emoji.emojiCode.c_str(), nullptr, 10);
}

}  // namespace

KXEmojiView::KXEmojiView(KXEmojiFile& registry) : ui::View(), registry_(registry) {}

KXEmojiView::~KXEmojiView() { base::NotificationCenter::defaultCenter().removeObserver(this); }

std::shared_ptr<KXEmojiView> KXEmojiView::create(std::weak_ptr<KXEmojiViewDelegate> delegate) {
    return create(std::move(delegate), KXEmojiFile::sharedKXEmojiFile());
}

std::shared_ptr<KXEmojiView> KXEmojiView::create(std::weak_ptr<KXEmojiViewDelegate> delegate, KXEmojiFile& registry) {
    auto view = std::make_shared<KXEmojiView>(registry);
    view->setFrame({0, 0, 0, 0});
    view->delegate = std::move(delegate);
    view->build();
    return view;
}

void KXEmojiView::setFrame(const ui::Rect& frame) {
    ui::View::setFrame({frame.x(), frame.y(), KXEmojiM::pageWidth(), kHeight});
}

void KXEmojiView::build() {
    const double P = KXEmojiM::pageWidth();
    setBackgroundColor(KXEmojiColors::panelGrey());

    scrollView = ui::ScrollView::create({0, 0, P, kPagesHeight});
    scrollView->pagingEnabled = true;
    scrollView->showsHorizontalScrollIndicator = false;
    scrollView->setDelegate(std::weak_ptr<ui::ScrollViewDelegate>(
        std::static_pointer_cast<KXEmojiView>(shared_from_this())));
    addSubview(scrollView);

    pageControl = ui::PageControl::create({0, 146, P, 24});
    pageControl->setUserInteractionEnabled(false);
    pageControl->hidesForSinglePage = true;
    pageControl->pageIndicatorTintColor = KXEmojiColors::dotGrey();
    pageControl->currentPageIndicatorTintColor = KXEmojiColors::currentDotGrey();
    addSubview(pageControl);

    addBottom();
    showIcons();
    loadData();

    std::weak_ptr<KXEmojiView> weak = std::static_pointer_cast<KXEmojiView>(shared_from_this());
    base::NotificationCenter::defaultCenter().addObserver(
        KX_NOTIFICATION_PLAYER_LOGIN_CHAT,
        [weak](const base::Notification&) {
            if (auto self = weak.lock()) self->loadData();
        },
        this);
}

void KXEmojiView::addBottom() {
    const double P = KXEmojiM::pageWidth();
    bottomView = KXEmojiBottom::create({0, kHeight - kBottomHeight, P, kBottomHeight});
    bottomView->setBackgroundColor(ui::Color::whiteColor());
    addSubview(bottomView);

    std::weak_ptr<KXEmojiView> weak = std::static_pointer_cast<KXEmojiView>(shared_from_this());
    const auto& packs = registry_.emojiModels();
    for (size_t i = 0; i < packs.size(); ++i) {
        auto button = KXEmojiPage::create({kPackButtonSize * (double)i, 0, kPackButtonSize, kPackButtonSize});
        button->emojiM = packs[i];
        button->setTag((int)i);
        button->setImage(ui::Image::named(packs[i]->image));
        button->imageView()->setContentMode(ui::ContentMode::ScaleAspectFit);
        button->contentEdgeInsets = {10, 10, 10, 10};  // a 20-point picture in the middle
        std::weak_ptr<KXEmojiPage> weakButton = button;
        button->addTarget(ui::TouchUpInside, [weak, weakButton] {
            auto self = weak.lock();
            auto b = weakButton.lock();
            if (self && b) self->pageChange(*b);
        });
        bottomView->scrollView->addSubview(button);
        pageBts.push_back(button);
    }
    bottomView->scrollView->setContentSize({kPackButtonSize * (double)packs.size(), kBottomHeight});
    bottomView->send->addTarget(ui::TouchUpInside, [weak] {
        if (auto self = weak.lock()) self->sendButtonAction();
    });
}

void KXEmojiView::showIcons() {
    if (pageBts.empty()) return;
    for (size_t i = 0; i < pageBts.size(); ++i) {
        KXEmojiPage& button = *pageBts[i];
        if (i == 0) {
            currentPageBt = pageBts[i];
            button.offsetStart = {0, 0};
            button.setBackgroundColor(KXEmojiColors::panelGrey());
            pageControl->setNumberOfPages((int)button.emojiM->countPageAll());
        } else {
            button.offsetStart = pageBts[i - 1]->offsetEnd;
        }
        addIconWithPage(button);
        if (button.emojiM->type == KXEmojiM::TypeMascot) addUnlockWithPage(button);
    }
    scrollView->setContentSize({pageBts.back()->offsetEnd.x, 0});
}

void KXEmojiView::addIconWithPage(KXEmojiPage& button) {
    const KXEmojiM& pack = *button.emojiM;
    const double P = KXEmojiM::pageWidth();
    const double x0 = button.offsetStart.x;
    const KXEmojiNorms& norms = pack.norms();
    const int64_t n = pack.countOneLine();
    const int64_t perPage = pack.countOnePage();
    const int64_t pages = pack.countPageAll();
    const double W = norms.boardWH, S = norms.spaceBoard, V = norms.spaceVerticalityMin;

    button.offsetEnd = {x0 + (double)pages * P, 0};
    if (pages <= 0 || n <= 0) return;
    // The n cells of a row start at S and the last ends at P - S (a lone column stays at S).
    const double h = n > 1 ? W + (P - 2 * S - (double)n * W) / (double)(n - 1) : W;
    const double v = W + V;
    const bool mascot = pack.type == KXEmojiM::TypeMascot;

    std::weak_ptr<KXEmojiView> weak = std::static_pointer_cast<KXEmojiView>(shared_from_this());
    for (int64_t t = 0; t < pages; ++t) {
        const int64_t onPage = pack.countPageIndex(t);
        for (int64_t j = 0; j < onPage; ++j) {
            const size_t index = (size_t)(t * perPage + j);
            if (index >= pack.icons.size()) break;
            const int64_t c = j % n, r = j / n;
            auto cell = KXEmojiButton::create({x0 + S + (double)c * h + (double)t * P, S + (double)r * v, W, W});
            cell->setEmoji(pack.icons[index]);
            std::weak_ptr<KXEmojiButton> weakCell = cell;
            cell->addTarget(ui::TouchUpInside, [weak, weakCell] {
                auto self = weak.lock();
                auto c = weakCell.lock();
                if (self && c) self->selectorThisIcon(*c);
            });
            scrollView->addSubview(cell);
            auto press = std::make_shared<ui::LongPressGestureRecognizer>([weak, weakCell](ui::GestureRecognizer& g) {
                auto self = weak.lock();
                auto c = weakCell.lock();
                if (self && c) self->longTapAction(g, *c);
            });
            cell->addGestureRecognizer(press);
            if (mascot) {
                cell->setTag(1);
                wnBts.push_back(cell);
            } else {
                cell->setTag(0);
            }
        }
        if (pack.type == KXEmojiM::TypeIcon) {
            // The last cell of the page's last row, the one the page keeps free.
            auto del = KXEmojiButton::create(
                {x0 + S + (double)(n - 1) * h + (double)t * P, S + (double)(norms.lines - 1) * v, W, W});
            del->setImage(ui::Image::named("ic_em_del"));
            del->addTarget(ui::TouchUpInside, [weak] {
                if (auto self = weak.lock()) self->deleteIcons();
            });
            scrollView->addSubview(del);
            deleteBts.push_back(del);
        }
    }
}

void KXEmojiView::addUnlockWithPage(KXEmojiPage& button) {
    const ui::Rect sb = scrollView->bounds();
    auto tip = KXEmojiUnlockView::create({button.offsetStart.x, 0, sb.width(), sb.height()});
    tip->delegate = std::static_pointer_cast<KXEmojiView>(shared_from_this());
    scrollView->addSubview(tip);
    button.offsetEnd = {button.offsetStart.x + KXEmojiM::pageWidth(), 0};
    button.unlockView = tip;
    tip->setHidden(false);
}

void KXEmojiView::loadData() { setWnUnlockCode(KXChatEnvironment::chatClient().girlEmoPermission); }

void KXEmojiView::setWnUnlockCode(int64_t mask) {
    wnUnlockCode_ = mask;
    if (pageBts.size() <= kMascotIndex) return;
    KXEmojiPage& button = *pageBts[kMascotIndex];
    auto tip = button.unlockView.lock();
    const double P = KXEmojiM::pageWidth();
    if (mask != 0) {
        if (tip) tip->setHidden(true);
        button.offsetEnd = {button.offsetStart.x + (double)button.emojiM->countPageAll() * P, 0};
        scrollView->setContentSize({button.offsetEnd.x, scrollView->contentSize().height});
        for (const auto& cell : wnBts) {
            cell->setHidden(false);
            const auto& emoji = cell->emoji();
            if (!emoji) continue;
            const bool unlocked = (mask & codeOf(*emoji)) != 0;
            cell->setImage(ui::Image::named(unlocked ? emoji->emojiImage + "_unlock" : emoji->emojiImage));
        }
        button.emojiM->isLocked = false;
    } else {
        for (const auto& cell : wnBts) cell->setHidden(true);
        if (tip) tip->setHidden(false);
        button.offsetEnd = {button.offsetStart.x + P, 0};
        scrollView->setContentSize({button.offsetEnd.x, scrollView->contentSize().height});
        button.emojiM->isLocked = true;
    }
}

void KXEmojiView::pageChange(KXEmojiPage& b) {
    auto current = currentPageBt.lock();
    if (current && b.tag() == current->tag()) {
        fromScroll = false;
        return;
    }
    const KXEmojiM& pack = *b.emojiM;
    if (pack.type == KXEmojiM::TypeIcon || pack.type == KXEmojiM::TypeMascot) {
        bottomView->rightButtonAnimationHidden(false);
    } else if (pack.type == KXEmojiM::TypeSticker) {
        bottomView->rightButtonAnimationHidden(true);
    }
    b.setBackgroundColor(KXEmojiColors::panelGrey());
    bottomView->send->setEnabled(!pack.isLocked);
    if (pack.isLocked) {
        pageControl->setNumberOfPages(0);
        bottomView->send->setBackgroundColor(KXEmojiColors::disabledGrey());
    } else {
        pageControl->setNumberOfPages((int)pack.countPageAll());
        bottomView->send->setBackgroundColor(KXEmojiColors::sendBlue());
    }
    if (fromScroll) {
        fromScroll = false;
    } else {
        scrollView->setContentOffset(b.offsetStart, false);
        priopPointX = b.offsetStart.x;
        pageControl->setCurrentPage(0);
    }
    if (current) current->setBackgroundColor(ui::Color::clear());
    currentPageBt = std::static_pointer_cast<KXEmojiPage>(b.shared_from_this());
}

void KXEmojiView::scrollViewDidDragging(ui::ScrollView& sv) {
    auto current = currentPageBt.lock();
    if (!current || pageBts.empty()) return;
    const double x = sv.contentOffset().x;
    const double P = KXEmojiM::pageWidth();
    const int c = current->tag();
    const int last = (int)pageBts.size() - 1;
    std::shared_ptr<KXEmojiPage> neighbour;
    double d;
    if (x > priopPointX) {
        neighbour = pageBts[(size_t)std::min(c + 1, last)];
        d = neighbour->offsetStart.x - x;
    } else {
        neighbour = pageBts[(size_t)std::max(c - 1, 0)];
        d = neighbour->offsetEnd.x - x - P;
    }
    if (std::fabs(d) < kSwitchDistance) {
        fromScroll = true;
        pageChange(*neighbour);
    }
    if (auto selected = currentPageBt.lock()) {
        const double width = sv.bounds().width();
        if (width > 0) pageControl->setCurrentPage((int)((x - selected->offsetStart.x) / width + 0.5));
    }
    priopPointX = x;
}

void KXEmojiView::scrollViewDidScroll(ui::ScrollView& sv) {
    if (sv.isDragging()) scrollViewDidDragging(sv);
}

void KXEmojiView::scrollViewDidEndDecelerating(ui::ScrollView& sv) { scrollViewDidDragging(sv); }

void KXEmojiView::selectorThisIcon(KXEmojiButton& cell) {
    const auto& emoji = cell.emoji();
    if (!emoji) return;
    if (cell.tag() == 1 && (codeOf(*emoji) & wnUnlockCode_) == 0) {
        goUnlockGirlEmotion();
        return;
    }
    if (auto d = delegateNow()) d->emojiViewEmoji(*emoji);
}

void KXEmojiView::deleteIcons() {
    if (auto d = delegateNow()) d->emojiViewDelete();
}

void KXEmojiView::sendButtonAction() {
    if (auto d = delegateNow()) d->emojiViewSend();
}

void KXEmojiView::goUnlockGirlEmotion() {
    if (auto d = delegateNow()) d->emojiGoType(1);
}

void KXEmojiView::goGirlIntroduce() {
    if (auto d = delegateNow()) d->emojiGoType(0);
}

void KXEmojiView::longTapAction(ui::GestureRecognizer& recognizer, KXEmojiButton& cell) {
    if (recognizer.state() != ui::GestureState::Began || !cell.emoji()) return;
    showEmotionName(cell.emoji()->emojiName);
}

void KXEmojiView::showEmotionName(const std::string& name) {
    // The holder is this keyboard's superview; the label goes on the holder's superview.
    auto holder = superview();
    if (!holder) return;
    auto host = holder->superview();
    if (!host) return;
    const ui::Rect hf = holder->frame();
    auto label = ui::Label::create({(hf.width() - 80) / 2, hf.y(), 80, 40});
    label->setText(name);
    label->setTextAlignment(ui::TextAlignment::Center);
    label->setTextColor(ui::Color::whiteColor());
    label->setFont(ui::Font::system(15));
    label->setBackgroundColor(ui::Color::gray());
    label->layer().cornerRadius = 10;
    label->setClipsToBounds(true);
    label->setAlpha(0.1);
    label->setIdentifier("emojiName");
    host->addSubview(label);
    ui::Animator::animate(
        0.4,
        [label] {
            ui::Rect f = label->frame();
            label->setFrame({f.x(), -40, f.width(), f.height()});
            label->setAlpha(1);
        },
        [label](bool) {
            ui::Animator::animate(
                0.3, 0.5, ui::AnimationOptionCurveEaseOut, [label] { label->setAlpha(0); },
                [label](bool) { label->removeFromSuperview(); });
        });
}
