// The parts of the layout check that turn a screen in the middle of something, each finding its fault on a small
// screen that has it and nothing on one built soundly: a choice made and then turned and back, an overlay open while
// the handset turns or opened turned, a screen opened turned, and the longest texts a person types or the servers
// serve.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/Classes/Tools/Form.h"
#include "platform/foundation/text.h"
#include "platform/ui/controls.h"
#include "platform/ui/overlays.h"
#include "platform/ui/view_controller.h"
#include "layout_check.h"
#include "support/feature_fixture.h"

namespace {

using pf::ui::Rect;

std::shared_ptr<pf::ui::Button> button(const std::string& title, Rect frame, pf::ui::Control::Action action = {}) {
    auto b = std::make_shared<pf::ui::Button>(frame);
    b->setTitle(title);
    b->setTitleColor(pf::ui::Color::black());
    b->addAction(action ? std::move(action) : [](pf::ui::Control&) {});
    return b;
}

std::shared_ptr<pf::ui::Label> label(const std::string& text, Rect frame) {
    auto l = std::make_shared<pf::ui::Label>(frame);
    l->setText(text);
    l->setFont(pf::ui::Font::system(15));
    return l;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const auto& line : lines) all += line + "\n";
    return all;
}

// An order's panel: a quantity with its ＋, a choice of two faces, and 立即购买, which sends the quantity and the face
// it holds. `keeps` says where the choice lives: in the order (sound), or in the views, which the panel makes anew at
// each new width (`forgets`), or in the views with an order the panel sets back at each new width while its views
// keep what shows (`forgetsOrder`).
struct Order {
    int quantity = 1;
    long face = 0;
    std::string sent;
};
enum class Keeps { Choice, NotInViews, NotInOrder };
class OrderPanel : public pf::ui::View {
public:
    OrderPanel(Rect frame, std::shared_ptr<Order> order, Keeps keeps) : View(frame), order_(std::move(order)), keeps_(keeps) {}
    void layoutSubviews() override {
        if (bounds().width() == builtFor_) {
            place();
            return;
        }
        const bool first = builtFor_ == 0;
        builtFor_ = bounds().width();
        if (!first && keeps_ == Keeps::NotInOrder) *order_ = Order{};
        if (first || keeps_ == Keeps::NotInViews) build(keeps_ == Keeps::NotInViews && !first);
        place();
    }

private:
    void build(bool afresh) {
        for (const auto& s : std::vector<pf::ui::ViewPtr>(subviews())) s->removeFromSuperview();
        if (afresh) *order_ = Order{};
        count_ = label(std::to_string(order_->quantity), {});
        addSubview(count_);
        addSubview(button("＋", {}, [order = order_, count = count_](pf::ui::Control&) {
            count->setText(std::to_string(++order->quantity));
        }));
        faces_ = std::make_shared<pf::ui::SegmentedControl>(std::vector<std::string>{"经典", "古城"});
        faces_->setSelectedSegmentIndex(order_->face);
        faces_->addAction([order = order_](pf::ui::Control& c) {
            order->face = static_cast<pf::ui::SegmentedControl&>(c).selectedSegmentIndex();
        }, pf::ui::ValueChanged);
        addSubview(faces_);
        addSubview(button("立即购买", {}, [order = order_](pf::ui::Control&) {
            order->sent = "quantity " + std::to_string(order->quantity) + " face " + std::to_string(order->face);
        }));
    }
    void place() {
        const auto& parts = subviews();
        if (parts.size() < 4) return;
        parts[0]->setFrame({15, 20, 40, 30});
        parts[1]->setFrame({60, 20, 40, 30});
        parts[2]->setFrame({15, 60, 160, 30});
        parts[3]->setFrame({15, bounds().height() - 50, bounds().width() - 30, 40});
    }
    std::shared_ptr<Order> order_;
    Keeps keeps_;
    double builtFor_ = 0;
    std::shared_ptr<pf::ui::Label> count_;
    std::shared_ptr<pf::ui::SegmentedControl> faces_;
};

class TurnedStateFindings : public testing_support::FeatureScreenFixture {
protected:
    // A screen on a stack, its view filled by `build` as it shows with the handset as it is turned now.
    std::shared_ptr<pf::ui::ViewController> showScreen(const std::function<void(pf::ui::ViewController&)>& build) {
        auto screen = std::make_shared<pf::ui::ViewController>();
        screen->navigationItem().setTitle("个人中心");
        show(pf::ui::NavigationController::withRoot(screen));
        settle();
        build(*screen);
        settle();
        return screen;
    }
    std::function<void()> letRun() {
        return [this] { settle(); };
    }
};

TEST_F(TurnedStateFindings, AChoiceLostOrNotSentAfterATurnIsFound) {
    for (const auto& [keeps, finding] :
         {std::pair{Keeps::NotInViews, "segments 经典 was \"1\", now \"0\""},
          std::pair{Keeps::NotInViews, "Label \"2\" at 15,84 40x30 shows no more"},
          std::pair{Keeps::NotInOrder, "then \"立即购买\" sends:\nquantity 1 face 0\n"},
          std::pair{Keeps::Choice, ""}}) {
        SCOPED_TRACE(finding);
        auto order = std::make_shared<Order>();
        const auto open = [&, keeps = keeps] {
            *order = Order{};
            showScreen([&](pf::ui::ViewController& s) {
                s.view()->addSubview(std::make_shared<OrderPanel>(s.view()->bounds(), order, keeps));
            });
            return true;
        };
        open();
        std::string marked;
        const layout_check::TurnWalk walk{.letRun = letRun(),
                                          .restore = open,
                                          .mark = [&] { order->sent.clear(); },
                                          .sent = [&] { return order->sent.empty() ? std::string() : order->sent + "\n"; }};
        const std::string found = joined(layout_check::choiceTurnFaults(*window_, walk));
        if (*finding) EXPECT_NE(found.find(finding), std::string::npos) << found;
        else EXPECT_EQ(found, "");
    }
}

// A sheet at the screen's foot with its bar and its wheel, laid out for the window it is shown in: once (`Once`), or
// whenever the window's size changes (sound); or with its wheel below its own bounds, leaving a gap after the bar
// where the screen behind shows (`Gap`).
enum class Sheet { Sound, Once, Gap };
class WheelSheet : public pf::ui::View {
public:
    explicit WheelSheet(Sheet kind) : kind_(kind) {
        bar_ = std::make_shared<pf::ui::Toolbar>(Rect{});
        wheel_ = std::make_shared<pf::ui::PickerView>(Rect{});
        addSubview(bar_);
        addSubview(wheel_);
        setBackgroundColor(pf::ui::Color::white());
    }
    void fit(Rect window) {
        const double height = kind_ == Sheet::Gap ? 44 : 260;
        setFrame({0, window.height() - 260, window.width(), height});
        bar_->setFrame({0, 0, window.width(), 44});
        wheel_->setFrame({0, kind_ == Sheet::Gap ? 100.0 : 44.0, window.width(), 160});
    }
    void layoutSubviews() override {
        if (kind_ != Sheet::Once && superview()) fit(superview()->bounds());
    }

private:
    Sheet kind_;
    std::shared_ptr<pf::ui::Toolbar> bar_;
    std::shared_ptr<pf::ui::PickerView> wheel_;
};

TEST_F(TurnedStateFindings, AnOverlayNotLaidOutForItsWindowOrLettingATapThroughIsFound) {
    for (const auto& [kind, finding] :
         {std::pair{Sheet::Once, "opened upright, turned (against opened turned): Toolbar at 0,60 568x44 shows no more"},
          std::pair{Sheet::Gap, "opened upright: a tap at"},
          std::pair{Sheet::Gap, "reaches the Button \"预约\" behind it"},
          std::pair{Sheet::Sound, ""}}) {
        SCOPED_TRACE(finding);
        showScreen([](pf::ui::ViewController& s) {
            // A doctor's row under where the sheet comes up, upright and turned.
            s.view()->addSubview(button("预约", {0, 0, 600, 600}));
        });
        std::shared_ptr<WheelSheet> sheet;
        const auto open = [&, kind = kind] {
            sheet = std::make_shared<WheelSheet>(kind);
            sheet->fit(window_->bounds());
            window_->addSubview(sheet);
            return true;
        };
        const auto close = [&] { sheet->removeFromSuperview(); };
        const std::string found = joined(layout_check::overlayTurnFaults(*window_, open, close, letRun()));
        if (*finding) EXPECT_NE(found.find(finding), std::string::npos) << found;
        else EXPECT_EQ(found, "");
    }
}

// A page that keeps its button at three fifths of its width, at whatever width (a button laid there once, for the
// width the screen opened at, stays where it was put).
class RightSide : public pf::ui::View {
public:
    using View::View;
    void layoutSubviews() override {
        if (!subviews().empty()) subviews().front()->setFrame({bounds().width() * 0.6, 100, 100, 40});
    }
};

TEST_F(TurnedStateFindings, AScreenOpenedTurnedAndNotLaidOutUprightIsFound) {
    for (const bool laysOut : {false, true}) {
        SCOPED_TRACE(laysOut ? "laid out for each size" : "laid out once, for the size it opened at");
        std::shared_ptr<pf::ui::ViewController> screen;
        const auto open = [&] {
            screen = showScreen([&](pf::ui::ViewController& s) {
                const Rect page = s.view()->bounds();
                auto submit = button("提交", {page.width() * 0.6, 100, 100, 40});
                if (!laysOut) {
                    s.view()->addSubview(submit);
                    return;
                }
                auto side = std::make_shared<RightSide>(page);
                side->addSubview(submit);
                s.view()->addSubview(side);
            });
            return true;
        };
        const std::string found =
            joined(layout_check::openedTurnedFaults(*window_, open, [] {}, letRun()));
        if (laysOut) EXPECT_EQ(found, "");
        else EXPECT_NE(found.find("opened turned, then upright: Button \"提交\" at 192,164 100x40 shows no more"),
                       std::string::npos)
            << found;
    }
}

// A field that takes a true name of at most 20 characters, shown as it is typed in a header with room beside it.
class TwentyCharacters : public pf::ui::TextFieldDelegate {
public:
    bool shouldChangeCharacters(pf::ui::TextField& field, pf::ui::TextRange range, const std::string& replacement) override {
        return pf::text::utf16Length(field.text()) - range.length + pf::text::utf16Length(replacement) <= 20;
    }
};

TEST_F(TurnedStateFindings, TheLongestTextCutWhereItHasRoomOrInsideAFigureIsFound) {
    auto limit = std::make_shared<TwentyCharacters>();
    std::shared_ptr<pf::ui::TextField> name;
    std::shared_ptr<pf::ui::Label> header;
    showScreen([&](pf::ui::ViewController& s) {
        header = label("张三", {15, 20, 160, 20});
        header->setFont(pf::ui::Font::system(13));
        s.view()->addSubview(header);
        name = std::make_shared<pf::ui::TextField>(Rect{15, 60, 290, 30});
        name->setPlaceholder("真实姓名");
        name->setDelegate(limit);
        name->addAction([&](pf::ui::Control&) { header->setText(name->text()); }, pf::ui::EditingChanged);
        s.view()->addSubview(name);
        // The top prize, in a line a figure longer than its width: cut inside its number it reads as another prize.
        s.view()->addSubview(label("乐途通充值卡100元", {15, 120, 125, 20}));
        s.view()->addSubview(button("领取", {145, 115, 160, 30}));
        // An address in a line too short for it, with the room for a second line below it.
        s.view()->addSubview(label("湖心南路一号东澜大厦十八层", {15, 160, 150, 20}));
        s.view()->addSubview(button("修改地址", {170, 155, 135, 30}));
    });
    layout_check::fillLongest(name);
    settle();
    EXPECT_EQ(pf::text::utf16Length(name->text()), 20u) << name->text();
    const std::string found = joined(layout_check::longTextFaults(*window_));
    EXPECT_NE(found.find("\"" + name->text() + "\" is drawn cut short where its line has the room for it"), std::string::npos)
        << found;
    EXPECT_NE(found.find("\"乐途通充值卡100元\" is cut inside its figure: \"乐途通充值卡10\u2026\""), std::string::npos) << found;
    EXPECT_NE(found.find("\"湖心南路一号东澜大厦十八层\" is drawn cut short in one line where a second line has the room"),
              std::string::npos)
        << found;
    // Sound: the header as wide as its line, the prize whole.
    header->setFrame({15, 20, 290, 20});
    header->setText("欧阳诸葛司马端木上官长孙");
    for (const auto& v : header->superview()->subviews())
        if (auto prize = std::dynamic_pointer_cast<pf::ui::Label>(v); prize && prize->text() == "乐途通充值卡100元")
            prize->setFrame({15, 120, 200, 20});
        else if (prize && prize->text() == "湖心南路一号东澜大厦十八层") {
            prize->setNumberOfLines(2);
            prize->setFrame({15, 160, 150, 44});
        }
    EXPECT_EQ(joined(layout_check::longTextFaults(*window_)), "");
}

// A text of many lines filled with the longest text a person types: in a text view one row high (as the address's
// detail was, a one-line field) it is found cut, upright and turned; in a form's text view that takes the lines it
// needs, nothing.
TEST_F(TurnedStateFindings, ATextViewCutWhenFilledWithTheLongestTextIsFound) {
    showScreen([](pf::ui::ViewController& s) {
        auto row = std::make_shared<pf::ui::TextView>(Rect{15, 20, 290, 44});
        row->setAccessibilityLabel("详细地址");
        s.view()->addSubview(row);
    });
    const std::string found = joined(layout_check::filledTextViewFaults(*window_, letRun()));
    for (const char* state : {"filled: \"", "filled, turned: \""})
        EXPECT_NE(found.find(state + std::string("欧欧欧")), std::string::npos) << state << "\n" << found;
    EXPECT_NE(found.find("\" is cut in its text view: "), std::string::npos) << found;
    std::shared_ptr<Townpass::Form> form;
    showScreen([&](pf::ui::ViewController& s) {
        form = Townpass::Form::make(s.view());
        (void)form->textView("addrTextView", "详细地址");
    });
    EXPECT_EQ(joined(layout_check::filledTextViewFaults(*window_, letRun())), "");
}

}  // namespace
