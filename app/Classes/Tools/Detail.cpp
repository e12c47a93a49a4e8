#include "app/Classes/Tools/Detail.h"

#include <algorithm>
#include <cmath>

#include "app/Classes/Common/Validation.h"
#include "app/Classes/Tools/LayoutView.h"
#include "app/Classes/Tools/Theme.h"

namespace Townpass {

void DetailView::reload() {
    for (const auto& row : rows_) row.view->removeFromSuperview();
    rows_.clear();
    if (fill_) fill_(*this);
    layoutSubviews();
}

pf::ui::ViewPtr DetailView::row(const std::string& outlet, double bottomMargin) {
    auto view = std::make_shared<pf::ui::View>(pf::ui::Rect{0, 0, width(), 0});
    view->setAccessibilityIdentifier(outlet);
    addSubview(view);
    rows_.push_back({view, bottomMargin, false});
    return view;
}

std::shared_ptr<pf::ui::Label> DetailView::section(const std::string& outlet, const std::string& title) {
    auto band = std::make_shared<pf::ui::View>(pf::ui::Rect{0, 0, width(), kSectionHeight});
    band->setBackgroundColor(colorWithHexString("#F2F2F2"));
    auto label = std::make_shared<pf::ui::Label>(pf::ui::Rect{15, 0, width() - 30, kSectionHeight});
    label->setAccessibilityIdentifier(outlet);
    label->setFont(pf::ui::Font::system(15));
    label->setText(title);
    band->addSubview(label);
    addSubview(band);
    rows_.push_back({band, 0, true});
    return label;
}

MenuRow DetailView::menuRow(const std::string& outlet, MenuItem item) {
    constexpr double kMargin = 15, kArrowRoom = 33, kGap = 10, kValueLinesMargin = 12;
    const double w = width();
    const double textWidth = std::max(0.0, w - (item.opens ? kArrowRoom : 0) - 2 * kMargin);
    MenuRow made{.row = row(outlet, 0)};
    // The title as wide as its text (at most half the row), the value in the rest; a value its line does not hold (a
    // name of 20 characters) goes on in a second line, the row as high as the two need.
    made.title = std::make_shared<pf::ui::Label>();
    made.title->setText(item.title);
    const double titleWidth = std::min(textWidth / 2, std::ceil(made.title->sizeThatFits({0, 0}).width));
    const double valueX = kMargin + titleWidth + kGap, valueWidth = std::max(0.0, kMargin + textWidth - valueX);
    made.value = std::make_shared<pf::ui::Label>();
    made.value->setTextAlignment(pf::ui::TextAlignment::Right);
    made.value->setText(item.value);
    double h = item.height;
    if (made.value->sizeThatFits({0, 0}).width > valueWidth) {
        made.value->setNumberOfLines(2);
        h = std::max(h, std::ceil(made.value->sizeThatFits({valueWidth, 0}).height) + 2 * kValueLinesMargin);
    }
    made.title->setFrame({kMargin, 0, titleWidth, h});
    made.value->setFrame({valueX, 0, valueWidth, h});
    // What the row shows lies on its cover, which takes the tap; a row that takes none shows it on a plain view.
    pf::ui::ViewPtr face;
    if (item.tapped) {
        made.cover = std::make_shared<pf::ui::Button>(pf::ui::Rect{0, 0, w, h});
        made.cover->setAccessibilityLabel(item.title);
        made.cover->setBackgroundColor(pf::ui::Color::white(0.85), pf::ui::ControlState::Highlighted);
        made.cover->addAction([tapped = std::move(item.tapped)](pf::ui::Control&) { tapped(); });
        face = made.cover;
    } else {
        face = std::make_shared<pf::ui::View>(pf::ui::Rect{0, 0, w, h});
    }
    made.row->addSubview(face);
    // The title's text names the cover already: it sits on a holder of its own, so that it is read once.
    auto holder = std::make_shared<pf::ui::View>(pf::ui::Rect{0, 0, w, h});
    face->addSubview(holder);
    holder->addSubview(made.title);
    face->addSubview(made.value);
    if (item.opens) face->addSubview(disclosureArrow({w - kMargin - 7.5, (h - 13) / 2}));
    face->addSubview(separatorLine({}, {kMargin, h - 0.5, std::max(0.0, w - kMargin), 0.5}, separatorColor()));
    return made;
}

void DetailView::layoutSubviews() {
    double y = 0;
    for (const auto& row : rows_) {
        double height = row.view->frame().height();
        if (!row.band) {
            const auto bottom = contentBottom(*row.view);
            height = row.view->isHidden() || !bottom ? 0 : *bottom + row.bottomMargin;
        }
        row.view->setFrame({0, y, width(), height});
        y += height;
    }
    setContentSize({width(), y});
}

void DetailView::setFrame(pf::ui::Rect frame) {
    const double before = bounds().width();
    pf::ui::ScrollView::setFrame(frame);
    if (bounds().width() != before) return reload();  // the rows' content is placed by the width
    layoutSubviews();
}

std::shared_ptr<DetailView> screenDetail() {
    auto detail = std::make_shared<DetailView>(pf::ui::Rect{{0, 0}, pf::ui::Application::shared().screenSize()});
    detail->setBackgroundColor(pf::ui::Color::white());
    return detail;
}

std::shared_ptr<DetailView> DetailScreen::attachDetail(std::shared_ptr<DetailView> detail,
                                                        const std::shared_ptr<DetailScreen>& self) {
    detail_ = std::move(detail);
    detail_->setFill([weak = std::weak_ptr<DetailScreen>(self)](DetailView& view) {
        if (auto screen = weak.lock()) screen->fillDetail(view);
    });
    detail_->reload();
    return detail_;
}

}  // namespace Townpass
