// What the card screens share: the account's prompt, the card choice, the account password's alert, the return a
// moment later, and the labels and buttons the card faces and rows are made of.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/Classes/Common/Alerts.h"
#include "app/account_cards/AccountReplies.h"
#include "app/account_cards/CardCache.h"
#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/value.h"
#include "platform/foundation/weak.h"
#include "platform/ui/controls.h"
#include "platform/ui/overlays.h"
#include "platform/ui/view_controller.h"

namespace Townpass::account_cards {

inline constexpr const char* kAccountPrompt = "点击查询 >";
// The side margin of the card faces' rows and of the card list.
inline constexpr double kMargin = 15;

// The card choice of the balance and record screens: the cached cards' numbers in a string picker.
inline void chooseCard(long initial, std::function<void(long index, const UserCardRecord& card)> chosen) {
    const pf::Value cached = cachedCardValue();
    if (!cached.isArray()) return;
    const auto cards = cardRecords(cached);
    std::vector<std::string> numbers;
    for (const auto& card : cards) numbers.push_back(card.cardNo);
    pf::ui::StringPickerSheet::show(
        "请选择一个卡号", numbers, initial,
        [cards, chosen = std::move(chosen)](long index, const std::string&) {
            if (index >= 0 && static_cast<std::size_t>(index) < cards.size()) chosen(index, cards[static_cast<std::size_t>(index)]);
        },
        [] { pf::log("Block Picker Canceled"); });
}

// Asks for the card account's password in an alert; an empty one is refused there and nothing is sent.
template <class Screen>
void askAccountPassword(Screen& screen, void (Screen::*query)(const std::string& password)) {
    auto field = loadTextAlert("请输入鸿储密码", "取消", {}, "确定",
                               pf::weakly(&screen, [query](Screen& self, const std::string& password) {
                                   if (password.empty()) return loadMessage("密码不可以为空！");
                                   (self.*query)(password);
                               }));
    if (field) field->setSecureTextEntry(true);
}

// The screen's return, `delay` seconds from now; the screen keeps the task.
[[nodiscard]] inline pf::ScheduledTask popLater(const pf::ui::ViewControllerPtr& screen, double delay) {
    return pf::RunLoop::main().after(pf::Seconds(delay), pf::weakly(screen, [](pf::ui::ViewController& self) {
                                         if (auto nav = self.navigationController()) nav->popViewController(true);
                                     }),
                                     "pop");
}

// A label of one line in `font`, `frame` wide.
inline std::shared_ptr<pf::ui::Label> makeLabel(pf::ui::Rect frame, const std::string& outlet, pf::ui::Font font,
                                         pf::ui::Color color = pf::ui::Color::black(), const std::string& text = {}) {
    auto label = std::make_shared<pf::ui::Label>(frame);
    label->setAccessibilityIdentifier(outlet);
    label->setFont(std::move(font));
    label->setTextColor(color);
    label->setText(text);
    return label;
}

inline std::shared_ptr<pf::ui::Button> makeButton(const std::string& outlet, const std::string& title, pf::ui::Color color) {
    auto button = std::make_shared<pf::ui::Button>();
    button->setAccessibilityIdentifier(outlet);
    button->setTitle(title);
    button->setTitleColor(color);
    button->setFont(pf::ui::Font::system(15));
    return button;
}

}  // namespace Townpass::account_cards
