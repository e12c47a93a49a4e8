#include "ui_fixture.h"

#include <functional>
#include <numbers>

#include "platform/foundation/bundle.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/text.h"
#include "platform/graphics/canvas.h"

#include "platform/ui/animation.h"
#include "platform/ui/frame_animation.h"
#include "platform/ui/gestures.h"
#include "platform/ui/map_view.h"
#include "platform/ui/overlays.h"
#include "platform/ui/render.h"
#include "platform/ui/slider.h"
#include "platform/ui/table_view.h"
#include "platform/ui/zooming_scroll_view.h"

namespace pf::ui::test {
namespace {

// A sign-in form: phone and password fields, a button, a switch, a segmented control.
class Form : public ViewController {
public:
    std::shared_ptr<TextField> phone, password;
    std::shared_ptr<Button> login;
    std::shared_ptr<Switch> remember;
    std::shared_ptr<SegmentedControl> kind;
    std::shared_ptr<View> panel;
    int taps = 0;

    void viewDidLoad() override {
        panel = std::make_shared<View>(Rect{0, 0, 320, 400});
        view()->addSubview(panel);
        phone = std::make_shared<TextField>(Rect{20, 20, 280, 40});
        phone->setPlaceholder("手机号");
        password = std::make_shared<TextField>(Rect{20, 70, 280, 40});
        password->setPlaceholder("密码");
        password->setSecureTextEntry(true);
        login = std::make_shared<Button>(Rect{20, 120, 280, 44});
        login->setTitle("登录");
        login->setTitle("请稍候", ControlState::Disabled);
        login->addAction([this](Control&) { ++taps; });
        remember = std::make_shared<Switch>(Rect{20, 170, 0, 0});
        kind = std::make_shared<SegmentedControl>(std::vector<std::string>{"个人", "企业"}, Rect{20, 210, 200, 30});
        for (ViewPtr v : {ViewPtr(phone), ViewPtr(password), ViewPtr(login), ViewPtr(remember), ViewPtr(kind)})
            panel->addSubview(v);
    }
};

class DriverTest : public UiTest {
protected:
    std::shared_ptr<Form> form = std::make_shared<Form>();
    Driver driver{nullptr};
    void SetUp() override {
        UiTest::SetUp();
        show(form);
        driver = Driver(window);
    }
    std::string refusal(const std::string& query) {
        auto r = driver.tap(query);
        return r ? "tapped" : r.error().message;
    }
};

TEST_F(DriverTest, TapRefusesWhatAUserCouldNotTouch) {
    ASSERT_TRUE(driver.tap("登录"));
    EXPECT_EQ(form->taps, 1);

    struct Case {
        const char* what;
        std::function<void()> change;
        std::function<void()> undo;
        std::string expected;
    };
    std::shared_ptr<View> cover = std::make_shared<View>(Rect{0, 100, 320, 100});
    std::vector<Case> cases = {
        {"absent", [] {}, [] {}, ""},
        {"hidden itself", [&] { form->login->setHidden(true); }, [&] { form->login->setHidden(false); }, "is hidden"},
        {"hidden ancestor", [&] { form->panel->setHidden(true); }, [&] { form->panel->setHidden(false); }, "is hidden"},
        {"transparent", [&] { form->login->setAlpha(0); }, [&] { form->login->setAlpha(1); }, "is hidden"},
        {"interaction off", [&] { form->login->setUserInteractionEnabled(false); },
         [&] { form->login->setUserInteractionEnabled(true); }, "user interaction is off"},
        {"ancestor interaction off", [&] { form->panel->setUserInteractionEnabled(false); },
         [&] { form->panel->setUserInteractionEnabled(true); }, "user interaction is off in View"},
        {"covered by a view", [&] { form->view()->addSubview(cover); }, [&] { cover->removeFromSuperview(); },
         "covered by View"},
    };
    for (const auto& c : cases) {
        c.change();
        const std::string query = std::string(c.what) == "absent" ? "注册" : "登录";
        const std::string got = refusal(query);
        if (c.expected.empty())
            EXPECT_EQ(got, "nothing shows \"注册\"") << c.what;
        else
            EXPECT_NE(got.find(c.expected), std::string::npos) << c.what << ": " << got;
        c.undo();
    }
    // Disabled: the button shows its disabled title, and refuses under it.
    form->login->setEnabled(false);
    EXPECT_EQ(refusal("请稍候"), "disabled: Button \"请稍候\"");
    form->login->setEnabled(true);

    // A cover that takes no touches, or that lies elsewhere, does not block.
    cover->setUserInteractionEnabled(false);
    form->view()->addSubview(cover);
    EXPECT_EQ(refusal("登录"), "tapped");
    cover->setUserInteractionEnabled(true);
    cover->setFrame({0, 300, 320, 10});
    EXPECT_EQ(refusal("登录"), "tapped");
    EXPECT_EQ(form->taps, 3);

    // A cover cut off by an ancestor that clips to its bounds (a table's refresh header above its rows) does not
    // block where the ancestor does not reach.
    cover->removeFromSuperview();
    auto clip = std::make_shared<View>(Rect{0, 500, 320, 60});
    clip->setClipsToBounds(true);
    form->view()->addSubview(clip);
    const Rect login = form->login->frameInWindow(), clipAt = clip->frameInWindow();
    ASSERT_FALSE(clipAt.contains(login.center()));
    cover->setFrame({login.origin.x - clipAt.origin.x, login.origin.y - clipAt.origin.y, login.size.width,
                     login.size.height});
    clip->addSubview(cover);
    EXPECT_EQ(refusal("登录"), "tapped");
    clip->setClipsToBounds(false);
    EXPECT_NE(refusal("登录").find("covered by View"), std::string::npos);
}

// A slider moves by its thumb alone: a finger put down on it drags the value across the track (each step sends
// value-changed; a slider that is not continuous sends once, at the finger's lift), one put down elsewhere on the
// track is refused and moves nothing; the dump reads the value to 0.01.
TEST_F(DriverTest, ASliderFollowsAFingerOnItsThumbOnly) {
    auto slider = std::make_shared<Slider>(Rect{20, 260, 216, 30}, 0, 20);  // a track of 200 points
    slider->setAccessibilityLabel("粗细");
    slider->setValue(5);
    std::vector<double> sent;
    slider->addAction([&](Control&) { sent.push_back(slider->value()); }, ValueChanged);
    form->panel->addSubview(slider);
    EXPECT_NE(driver.describe().find("slider 粗细: 5\n"), std::string::npos);

    ASSERT_TRUE(driver.slide("粗细", 12.5));
    EXPECT_NEAR(slider->value(), 12.5, 1e-9);
    EXPECT_GT(sent.size(), 1u);
    EXPECT_NEAR(sent.back(), 12.5, 1e-9);

    // Off the thumb (at 12.5, x = 20 + 8 + 125): the track's start.
    sent.clear();
    EXPECT_FALSE(driver.drag({30, 275}, {200, 275}));
    EXPECT_NEAR(slider->value(), 12.5, 1e-9);
    EXPECT_TRUE(sent.empty());

    // Past the track's end it stops at the maximum; not continuous, one change for the move.
    slider->setContinuous(false);
    ASSERT_TRUE(driver.drag({153, 275}, {300, 275}));
    EXPECT_EQ(slider->value(), 20);
    EXPECT_EQ(sent, (std::vector<double>{20}));
    EXPECT_NE(driver.describe().find("slider 粗细: 20\n"), std::string::npos);
}

TEST_F(DriverTest, AlertsAndBlockingHudCoverTheScreen) {
    auto alert = std::make_shared<AlertView>("乐途通", "验证码发送成功");
    std::vector<std::string> tapped;
    alert->addButton("确定", [&] { tapped.push_back("ok"); });
    ASSERT_TRUE(alert->show());
    EXPECT_NE(refusal("登录").find("covered by AlertView"), std::string::npos);
    EXPECT_NE(driver.describe().find("alert: 乐途通 / 验证码发送成功 [确定]"), std::string::npos) << driver.describe();
    EXPECT_FALSE(driver.tapAlertButton("取消"));
    ASSERT_TRUE(driver.tapAlertButton("确定"));
    EXPECT_EQ(tapped, (std::vector<std::string>{"ok"}));
    EXPECT_FALSE(alert->isVisible());
    EXPECT_EQ(refusal("登录"), "tapped");

    auto hud = ProgressHUD::shared();
    hud->show("正在发送短信验证码...", false);
    EXPECT_NE(refusal("登录").find("covered by ProgressHUD"), std::string::npos);
    EXPECT_NE(driver.describe().find("hud: 正在发送短信验证码... (blocking)"), std::string::npos);
    hud->show("加载中", true);  // touches go through now
    EXPECT_EQ(refusal("登录"), "tapped");
    hud->dismiss();
    EXPECT_FALSE(hud->isVisible());
    EXPECT_EQ(driver.describe().find("hud:"), std::string::npos);
}

// The dump names what the picture shows as a person reads it, and the commands take those names: a field by its
// placeholder, else its caption (before it on its row, or just above it), else its identifier (fields used to print
// as "field: ()"); a picture-only button by what it means (not "<orderInfoIcon>"), with its badge; a check box with
// its tick; the text a table shows over its rows when it has none.
TEST_F(DriverTest, TheDumpNamesEveryFieldAndButtonAsAPersonReadsThemAndTheCommandsTakeTheNames) {
    auto add = [&](ViewPtr v) {
        form->panel->addSubview(v);
        return v;
    };
    auto label = [&](const char* text, Rect frame) {
        auto l = std::make_shared<Label>(frame);
        l->setText(text);
        add(l);
        return l;
    };
    label("姓名", {20, 250, 60, 30});
    auto name = std::make_shared<TextField>(Rect{90, 250, 200, 30});
    add(name);
    label("详细地址", {20, 290, 100, 20});
    auto address = std::make_shared<TextField>(Rect{20, 315, 280, 30});
    add(address);
    auto code = std::make_shared<TextField>(Rect{20, 360, 280, 30});
    code->setAccessibilityIdentifier("codeTF");
    add(code);
    auto mail = std::make_shared<Button>(Rect{250, 0, 44, 44});
    mail->setImage(makeImage("mail"));
    mail->setAccessibilityLabel("消息");
    auto badge = std::make_shared<Label>(Rect{30, 0, 14, 14});
    badge->setText("2");
    mail->addSubview(badge);
    int mailTaps = 0;
    mail->addAction([&](Control&) { ++mailTaps; });
    add(mail);
    auto info = std::make_shared<Button>(Rect{200, 0, 24, 24});
    info->setImage(makeImage("orderInfoIcon"));
    add(info);
    auto agree = std::make_shared<CheckBox>(Rect{20, 0, 160, 24});
    agree->setTitle("我已阅读并同意");
    agree->setSelected(true);
    add(agree);
    auto addPhoto = std::make_shared<ImageView>(Rect{240, 250, 60, 60});
    addPhoto->setImage(makeImage("feedbackAddPhoto"));
    addPhoto->setAccessibilityLabel("添加图片");
    addPhoto->setUserInteractionEnabled(true);
    int photoTaps = 0;
    addPhoto->addGestureRecognizer(std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { ++photoTaps; }));
    add(addPhoto);
    auto table = std::make_shared<TableView>(Rect{0, 400, 320, 60});
    form->view()->addSubview(table);
    auto empty = std::make_shared<Label>(Rect{0, 10, 320, 20});
    empty->setText("暂无记录");
    table->addSubview(empty);

    const std::string dump = driver.describe();
    for (const char* line : {"field 手机号:", "field 密码:", "field 姓名:", "field 详细地址:", "field codeTF:",
                             "button: 消息 (2)", "button: <orderInfoIcon>", "checkbox: [x] 我已阅读并同意",
                             "button: 添加图片",
                             "segments: 个人 企业", "table:\n  label: 暂无记录"}) {
        EXPECT_NE(dump.find(line), std::string::npos) << line << "\n" << dump;
    }
    EXPECT_EQ(dump.find("field: ()"), std::string::npos) << dump;

    const std::pair<const char*, std::shared_ptr<TextField>> typed[] = {
        {"手机号", form->phone}, {"姓名", name}, {"详细地址", address}, {"codeTF", code}};
    for (const auto& [field, target] : typed) {
        ASSERT_TRUE(driver.type(field, "旧的")) << field;
        ASSERT_TRUE(driver.type(field, "新的", /*replace=*/true)) << field;
        EXPECT_EQ(target->text(), "新的") << field;
    }
    EXPECT_NE(driver.describe().find("field 姓名: 新的"), std::string::npos) << driver.describe();
    ASSERT_TRUE(driver.tap("消息"));
    EXPECT_EQ(mailTaps, 1);
    ASSERT_TRUE(driver.tap("添加图片"));
    EXPECT_EQ(photoTaps, 1);
    agree->setSelected(false);
    EXPECT_NE(driver.describe().find("checkbox: [ ] 我已阅读并同意"), std::string::npos);
}

// The screen text is the picture's: a text reads as drawn, not as its view holds it. A label cut at its width ends
// in …; a label with lines its height leaves out prints the lines drawn; a text a person cannot see (another view
// over it, white on white) is marked (unseen). The dump used to print every label's whole text, whatever the picture
// showed.
TEST_F(DriverTest, TheScreenTextReadsEachTextAsThePictureShowsIt) {
    auto panel = form->panel;
    panel->setBackgroundColor(Color::white());
    const auto addLabel = [&](const std::string& text, Rect frame, int lines, LineBreakMode mode, Color color) {
        auto l = std::make_shared<Label>(frame);
        l->setText(text);
        l->setFont(Font::system(15));
        l->setNumberOfLines(lines);
        l->setLineBreakMode(mode);
        l->setTextColor(color);
        panel->addSubview(l);
        return l;
    };
    addLabel("连接手表失败，请确保手表在手机附近", {20, 250, 100, 20}, 1, LineBreakMode::TruncatingTail, Color::black());
    addLabel("第一行\n第二行\n第三行\n第四行", {20, 272, 200, 46}, 0, LineBreakMode::WordWrapping, Color::black());
    addLabel("白底白字", {20, 322, 200, 20}, 1, LineBreakMode::TruncatingTail, Color::white());
    addLabel("压在下面", {20, 345, 200, 20}, 1, LineBreakMode::TruncatingTail, Color::black());
    auto cover = std::make_shared<View>(Rect{10, 340, 240, 30});
    cover->setBackgroundColor(Color::rgb(0.2, 0.4, 0.8));
    panel->addSubview(cover);
    window->layoutIfNeeded();

    const std::string dump = driver.describe();
    const auto at = dump.find("label: 连接手表");
    ASSERT_NE(at, std::string::npos) << dump;
    const std::string cut = dump.substr(at, dump.find('\n', at) - at);
    EXPECT_TRUE(cut.ends_with("\u2026")) << cut;
    EXPECT_EQ(cut.find("手机附近"), std::string::npos) << cut;
    EXPECT_NE(dump.find("label: 第一行\n第二行\u2026\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("label: 白底白字 (unseen)\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("label: 压在下面 (unseen)\n"), std::string::npos) << dump;

    // An alert's title and message read likewise: a title no one can see is marked.
    auto alert = std::make_shared<AlertView>("乐途通", "已保存");
    alert->addButton("确定");
    ASSERT_TRUE(alert->show());
    window->layoutIfNeeded();
    EXPECT_NE(driver.describe().find("alert: 乐途通 / 已保存 [确定]"), std::string::npos) << driver.describe();
    auto veil = std::make_shared<View>(window->bounds());
    veil->setBackgroundColor(Color::white());
    window->addOverlay(veil, OverlayLevel::Alert);
    EXPECT_NE(driver.describe().find("alert: 乐途通 (unseen) / 已保存 (unseen) [确定]"), std::string::npos)
        << driver.describe();
    veil->removeFromSuperview();
    alert->dismissWithClickedButtonIndex(0, false);
}

// Describing the screen draws it (every text as the picture shows it), which is what a description costs: after no
// change to what the screen shows the last description stands, drawn once; after any change, of a text or of what
// only the picture tells (a colour, the layer's clip, a scroll, something laid over), it is drawn again and reads
// the change.
TEST_F(DriverTest, TheScreenIsDrawnAgainOnlyAfterAChangeAndReadsIt) {
    form->panel->setBackgroundColor(Color::white());
    auto note = std::make_shared<Label>(Rect{20, 260, 280, 30});
    note->setText("已保存");
    const auto veil = std::make_shared<View>(window->bounds());
    veil->setBackgroundColor(Color::white());
    const struct {
        const char* what;
        std::function<void()> change;
        const char* reads;
    } changes[] = {
        {"a view added", [&] { form->panel->addSubview(note); }, "label: 已保存\n"},
        {"a title", [&] { form->login->setTitle("注册"); }, "button: 注册\n"},
        {"hidden", [&] { form->remember->setHidden(true); }, "label: 已保存\n"},
        {"a text colour", [&] { note->setTextColor(Color::white()); }, "label: 已保存 (unseen)\n"},
        {"the colour back", [&] { note->setTextColor(Color::black()); }, "label: 已保存\n"},
        {"the layer's clip", [&] {
             form->panel->setFrame({0, 0, 320, 250});
             form->panel->layer().masksToBounds = true;
         }, "label: 已保存 (unseen)\n"},
        {"a scroll", [&] { form->panel->setBounds({0, 40, 320, 250}); }, "label: 已保存\n"},
        {"an overlay", [&] { window->addOverlay(veil, OverlayLevel::Alert); }, "label: 已保存 (unseen)\n"},
    };
    std::string before = driver.describe();
    for (const auto& c : changes) {
        SCOPED_TRACE(c.what);
        const auto drawings = screenDrawings();
        EXPECT_EQ(driver.describe(), before);
        EXPECT_EQ(screenDrawings(), drawings) << "nothing changed: nothing is drawn";
        c.change();
        const std::string after = driver.describe();
        EXPECT_EQ(screenDrawings(), drawings + 1);
        EXPECT_NE(after, before);
        EXPECT_NE(after.find(c.reads), std::string::npos) << after;
        before = after;
    }
    EXPECT_EQ(before.find("switch"), std::string::npos) << before;
}

// Whether the screen shows a text (what `expect` asks) is answered as the whole description would answer it, but
// by drawing only where the lines that could hold it show their texts: nothing for a text no line could hold or one
// a line of the screen's own words holds, and no picture decoded nor text laid out far from them.
TEST_F(DriverTest, WhetherTheScreenShowsATextIsToldAsTheWholeDescriptionTellsItDrawingOnlyWhereItCouldBe) {
    form->panel->setBackgroundColor(Color::white());
    const auto label = [&](const std::string& text, Rect frame) {
        auto l = std::make_shared<Label>(frame);
        l->setText(text);
        form->panel->addSubview(l);
        return l;
    };
    const auto saved = label("已保存", {20, 260, 280, 20});
    label("一段很长很长很长很长很长的说明文字", {20, 285, 100, 20});  // cut
    label("白字", {20, 310, 100, 20})->setTextColor(Color::white());   // unseen
    label("盖住", {150, 310, 100, 20});
    auto cover = std::make_shared<View>(Rect{150, 305, 100, 30});
    cover->setBackgroundColor(Color::rgb(0.2, 0.2, 0.2));
    form->panel->addSubview(cover);
    // A label repeating its name, which the line shows while the name does not read.
    auto inbox = std::make_shared<Button>(Rect{20, 340, 120, 30});
    inbox->setTitle("消息");
    inbox->setTitleColor(Color::white());
    for (const char* text : {"消息", "3"}) {
        auto l = std::make_shared<Label>(Rect{100, 0, 20, 10});
        l->setText(text);
        inbox->addSubview(l);
    }
    form->panel->addSubview(inbox);
    int decoded = 0;
    provideNamedImage("far", Size{40, 40}, 1, [&] {
        ++decoded;
        return gfx::Image();
    });
    form->view()->addSubview(std::make_shared<ImageView>(imageNamed("far")));
    form->view()->subviews().back()->setFrame({260, 500, 40, 40});
    window->layoutIfNeeded();

    const struct {
        const char* needle;
        int drawings;  // the pictures drawn to tell: none, or one of a part of the screen
    } cases[] = {
        {"label: 已保存", 1},      {"已保存", 1},           {"已保", 1},
        {"一段很长很长很长很长很长的说明文字", 1}, {"一段很长…", 1}, {"白字 (unseen)", 1},
        {"label: 白字 (", 1},      {"盖住 (unseen)", 1},    {"(unseen)", 1},
        {"消息 (unseen) (消息) (3)", 1}, {"button: 消息 (3)", 1}, {"button: 登录", 1},
        {"switch: off", 0},        {"field 手机号:", 0},      {"segments: 个人 企业", 0},
        {"没有这些字", 1},  // the button whose label repeats its name is read whatever is asked
    };
    std::vector<bool> told;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.needle);
        const auto drawings = screenDrawings();
        told.push_back(driver.describes(c.needle));
        EXPECT_EQ(screenDrawings() - drawings, static_cast<std::uint64_t>(c.drawings));
    }
    EXPECT_EQ(decoded, 0) << "a picture far from the texts asked after is not decoded";
    const std::string whole = driver.describe();
    EXPECT_EQ(decoded, 1);
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(told[i], whole.find(cases[i].needle) != std::string::npos) << cases[i].needle << "\n" << whole;
    // Once the whole description is made, it answers until the screen changes.
    auto drawings = screenDrawings();
    EXPECT_TRUE(driver.describes("已保存"));
    EXPECT_EQ(screenDrawings(), drawings);
    inbox->removeFromSuperview();
    EXPECT_FALSE(driver.describes("没有这些字"));
    EXPECT_EQ(screenDrawings(), drawings) << "no line could hold it: nothing is drawn";

    // A part of the screen drawn tells its texts as the whole picture does, at the same places on the screen.
    const auto find = [](const ScreenPicture& p, const std::string& text) -> const ScreenText* {
        for (const ScreenText& t : p.texts)
            if (t.text == text) return &t;
        return nullptr;
    };
    auto full = renderScreen({.texts = true});
    const Rect region = textRegion(*saved);
    auto part = renderScreen({.texts = true, .only = region.inset(-1, -1)});
    auto half = renderScreen({.texts = true, .only = Rect{region.x(), region.y(), region.width(), region.height() / 2}});
    ASSERT_TRUE(full && part && half);
    const ScreenText *a = find(*full, "已保存"), *b = find(*part, "已保存");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(b->drawn.shown, a->drawn.shown);
    EXPECT_EQ(b->drawn.rect, a->drawn.rect);
    EXPECT_EQ(b->showing, a->showing);
    EXPECT_EQ(b->contrast, a->contrast);
    EXPECT_TRUE(b->seen() && !b->partial);
    EXPECT_EQ(find(*part, "登录"), nullptr) << "a text outside the part is not drawn";
    ASSERT_TRUE(find(*half, "已保存"));
    EXPECT_TRUE(find(*half, "已保存")->partial);
}

// A message longer than the room the screen leaves scrolls in its own area under the title, the buttons always in
// sight: a finger's stroke brings each of its lines, upright and turned, and the screen text reads the lines the
// picture shows. (The alert used to cut such a message at the last line that fitted: its end could not be read.)
TEST_F(DriverTest, AMessageLongerThanTheScreenScrollsInItsAlertByAStroke) {
    std::string message;
    for (int i = 1; i <= 60; ++i) message += (i > 1 ? "\n" : "") + std::to_string(i) + ". 修复已知问题";
    auto alert = std::make_shared<AlertView>("有新版本啦", message);
    alert->addButton("取消");
    alert->addButton("更新");
    ASSERT_TRUE(alert->show());
    window->layoutIfNeeded();
    // The area the message scrolls in, within the alert's box.
    const auto messageArea = [&]() -> std::shared_ptr<ScrollView> {
        for (const auto& v : alert->subviews().front()->subviews())
            if (auto area = std::dynamic_pointer_cast<ScrollView>(v)) return area;
        return nullptr;
    };
    ASSERT_TRUE(messageArea());

    // What the picture shows: the texts drawn, and whether each is whole and seen.
    const auto shown = [&](const std::string& text) -> std::optional<ScreenText> {
        auto picture = renderScreen({.texts = true});
        if (!picture) return std::nullopt;
        for (const ScreenText& t : picture->texts)
            if (t.text == text && t.view && t.view->isDescendantOf(alert.get())) return t;
        return std::nullopt;
    };
    const auto buttonsInSight = [&] {
        for (const auto& b : alert->buttons()) {
            const Rect r = b->frameInWindow();
            EXPECT_GE(r.y(), 0);
            EXPECT_LE(r.maxY(), window->bounds().height());
            auto title = shown(b->currentTitle());
            ASSERT_TRUE(title) << b->currentTitle();
            EXPECT_TRUE(title->seen()) << b->currentTitle();
        }
    };
    const auto stroke = [&] {
        const Rect r = messageArea()->frameInWindow();
        return driver.drag({r.midX(), r.maxY() - 10}, {r.midX(), r.y() + 10});
    };
    for (const auto orientation : {DeviceOrientation::Portrait, DeviceOrientation::LandscapeLeft}) {
        SCOPED_TRACE(orientation == DeviceOrientation::Portrait ? "upright" : "turned");
        Application::shared().setDeviceOrientation(orientation);
        window->layoutIfNeeded();
        messageArea()->setContentOffset({0, 0});  // laid out anew for the turned height
        buttonsInSight();
        auto first = shown(message);
        ASSERT_TRUE(first);
        EXPECT_FALSE(first->drawn.cut()) << "a message that scrolls is not cut";
        EXPECT_TRUE(first->seen());
        EXPECT_EQ(first->drawn.shown.rfind("1. 修复已知问题", 0), 0U) << first->drawn.shown;
        EXPECT_EQ(first->drawn.shown.find("60. 修复已知问题"), std::string::npos) << first->drawn.shown;
        EXPECT_EQ(driver.describe().find("60. 修复已知问题"), std::string::npos);

        int strokes = 0;
        while (driver.describe().find("60. 修复已知问题") == std::string::npos && strokes < 20) {
            ASSERT_TRUE(stroke()) << "the stroke " << strokes + 1;
            window->layoutIfNeeded();
            ++strokes;
        }
        EXPECT_GE(strokes, 1);
        const std::string dump = driver.describe();
        EXPECT_NE(dump.find("60. 修复已知问题 [取消] [更新]"), std::string::npos) << dump;
        EXPECT_EQ(dump.find("alert: 有新版本啦 / 1. 修复已知问题"), std::string::npos) << "scrolled out of sight";
        auto last = shown(message);
        ASSERT_TRUE(last);
        EXPECT_FALSE(last->drawn.cut());
        buttonsInSight();
    }
    Application::shared().setDeviceOrientation(DeviceOrientation::Portrait);
    ASSERT_TRUE(driver.tapAlertButton("取消"));
    EXPECT_FALSE(alert->isVisible());
}

// An alert without a title prints without a stray " / "; an alert made of its own content (a caption, a field and
// buttons, as a password prompt is) is typed into and answered by the buttons the dump lists.
TEST_F(DriverTest, UntitledAlertsAndAlertsWithTheirOwnFieldAndButtons) {
    auto plain = std::make_shared<AlertView>("", "已保存");
    plain->addButton("确定");
    ASSERT_TRUE(plain->show());
    EXPECT_NE(driver.describe().find("alert: 已保存 [确定]"), std::string::npos) << driver.describe();
    ASSERT_TRUE(driver.tapAlertButton("确定"));

    auto content = std::make_shared<View>(Rect{0, 0, 270, 150});
    auto caption = std::make_shared<Label>(Rect{15, 15, 240, 22});
    caption->setText("请输入鸿储密码");
    auto field = std::make_shared<TextField>(Rect{15, 50, 240, 36});
    field->setSecureTextEntry(true);
    std::vector<std::string> answered;
    auto prompt = std::make_shared<AlertView>();
    auto button = [&](const char* title, double x) {
        auto b = std::make_shared<Button>(Rect{x, 100, 115, 36});
        b->setTitle(title);
        b->setBackgroundColor(Color::black());
        b->addAction([&, title](Control&) {
            answered.push_back(title + (":" + field->text()));
            prompt->dismissWithClickedButtonIndex(-1, false);
        });
        return b;
    };
    for (ViewPtr v : {ViewPtr(caption), ViewPtr(field), ViewPtr(button("取消", 15)), ViewPtr(button("确定", 140))})
        content->addSubview(v);
    prompt->setContentView(content);
    ASSERT_TRUE(prompt->show());
    const std::string dump = driver.describe();
    EXPECT_NE(dump.find("alert:\n"), std::string::npos) << dump;
    EXPECT_EQ(dump.find(" / "), std::string::npos) << dump;
    EXPECT_NE(dump.find("field 请输入鸿储密码:"), std::string::npos) << dump;
    EXPECT_NE(dump.find("button: 取消"), std::string::npos) << dump;
    ASSERT_TRUE(driver.type("请输入鸿储密码", "123456", true));
    EXPECT_NE(driver.describe().find("field 请输入鸿储密码: \u2022\u2022\u2022\u2022\u2022\u2022"), std::string::npos)
        << driver.describe();
    ASSERT_TRUE(driver.tapAlertButton("取消"));
    EXPECT_EQ(answered, std::vector<std::string>{"取消:123456"});
    EXPECT_FALSE(prompt->isVisible());
}

TEST_F(DriverTest, AlertHooksCanVetoAShowAndSeeDismissals) {
    // One alert at a time, as an application might install it.
    std::vector<std::string> seen;
    AlertView::hooks().show.install([&](AlertView& a, const auto& next) {
        if (!AlertView::visibleAlerts().empty()) return false;
        return next(a);
    });
    AlertView::hooks().dismiss.install([&](AlertView& a, long index, bool animated, const auto& next) {
        seen.push_back(a.title() + " " + std::to_string(index));
        next(a, index, animated);
    });
    auto first = std::make_shared<AlertView>("first");
    first->addButton("确定");
    auto second = std::make_shared<AlertView>("second");
    second->addButton("好");
    EXPECT_TRUE(first->show());
    EXPECT_FALSE(second->show());
    EXPECT_FALSE(second->isVisible());
    ASSERT_TRUE(driver.tapAlertButton("确定"));
    EXPECT_TRUE(second->show());
    EXPECT_EQ(seen, (std::vector<std::string>{"first 0"}));
}

TEST_F(DriverTest, AlertDelegateHearsAClosingBeforeAndAfterIt) {
    struct Listener : AlertViewDelegate {
        std::vector<std::string> heard;
        void clickedButtonAtIndex(AlertView& a, long i) override { note("clicked", a, i); }
        void willDismissWithButtonIndex(AlertView& a, long i) override { note("will", a, i); }
        void didDismissWithButtonIndex(AlertView& a, long i) override { note("did", a, i); }
        void note(const char* what, AlertView& a, long i) {
            heard.push_back(std::string(what) + " " + std::to_string(i) + (a.isVisible() ? " showing" : " gone"));
        }
    };
    auto listener = std::make_shared<Listener>();
    auto alert = std::make_shared<AlertView>("title", "message");
    alert->addButton("取消");
    alert->addButton("确定");
    alert->setDelegate(listener);
    ASSERT_TRUE(alert->show());
    ASSERT_TRUE(driver.tapAlertButton("确定"));
    alert->dismissWithClickedButtonIndex(0);  // no longer showing: nothing to hear
    EXPECT_EQ(listener->heard, (std::vector<std::string>{"clicked 1 showing", "will 1 showing", "did 1 gone"}));
}

TEST_F(DriverTest, TextViewCompositionIsToldLikeTypingAndCommitsAtTheEnd) {
    struct Watcher : TextViewDelegate {
        std::vector<std::string> changes;
        bool shouldChangeText(TextView&, TextRange, const std::string& s) override { return s != "refused"; }
        void textViewDidChange(TextView& v) override { changes.push_back(v.text() + "|" + v.markedText()); }
    };
    auto watcher = std::make_shared<Watcher>();
    auto view = std::make_shared<TextView>(Rect{0, 0, 200, 100});
    view->setDelegate(watcher);
    int notices = 0;
    auto observation = NotificationCenter::defaultCenter().subscribe(
        kTextViewTextDidChangeNotification, [&](const Notification&) { ++notices; }, view.get());
    view->setInputLanguage("zh-Hans");
    EXPECT_EQ(view->inputLanguage(), "zh-Hans");
    view->userReplace({0, 0}, "你好");
    view->userSetMarkedText("shi");
    view->userSetMarkedText("shi");  // unchanged: nothing to tell
    view->userSetMarkedText("shij");
    EXPECT_EQ(view->text(), "你好");
    EXPECT_TRUE(view->userCommitMarkedText("世界"));
    EXPECT_EQ(view->markedText(), "");
    view->userSetMarkedText("a");
    EXPECT_FALSE(view->userCommitMarkedText("refused"));  // the delegate refuses: the composition is gone all the same
    EXPECT_EQ(watcher->changes, (std::vector<std::string>{"你好|", "你好|shi", "你好|shij", "你好世界|", "你好世界|a"}));
    EXPECT_EQ(notices, 5);
    EXPECT_EQ(view->markedText(), "");
    view->setEditable(false);
    view->userSetMarkedText("b");
    EXPECT_EQ(view->markedText(), "");
}

TEST_F(DriverTest, AHookMayRunTheOperationLater) {
    AlertView::hooks().show.install([&](AlertView& a, const auto& next) {
        auto alert = std::static_pointer_cast<AlertView>(a.shared_from_this());
        loop->post([alert, next] { next(*alert); });
        return false;
    });
    auto alert = std::make_shared<AlertView>("later");
    alert->addButton("确定");
    EXPECT_FALSE(alert->show());
    EXPECT_FALSE(alert->isVisible());
    loop->runUntilIdle();
    EXPECT_TRUE(alert->isVisible());
    EXPECT_TRUE(driver.tapAlertButton("确定"));
}

TEST_F(DriverTest, ActionSheetIndexesAndStringPicker) {
    std::vector<long> picked;
    auto sheet = std::make_shared<ActionSheet>(std::nullopt, "取消", std::nullopt,
                                               std::vector<std::string>{"拍摄", "从相册选择"},
                                               [&](ActionSheet&, long i) { picked.push_back(i); });
    ASSERT_TRUE(sheet->showInView(form->view()));
    ASSERT_TRUE(driver.tapAlertButton("从相册选择"));
    ASSERT_TRUE(sheet->showInView());
    ASSERT_TRUE(driver.tap("取消"));
    EXPECT_EQ(picked, (std::vector<long>{1, 2}));  // the cancel button comes last

    std::vector<std::string> chosen;
    auto picker = StringPickerSheet::show("选择卡片", {"A", "B", "C"}, 7,
                                          [&](long i, const std::string& v) { chosen.push_back(std::to_string(i) + v); });
    EXPECT_NE(driver.describe().find("picker sheet: 选择卡片 = C"), std::string::npos) << driver.describe();
    ASSERT_TRUE(picker->picker()->userSelectRow(1, 0));
    EXPECT_FALSE(picker->picker()->userSelectRow(3, 0));
    ASSERT_TRUE(driver.tap("完成"));
    EXPECT_EQ(chosen, (std::vector<std::string>{"1B"}));
    EXPECT_FALSE(picker->isVisible());
    // The buttons the dump lists for a picker sheet answer `alert` too.
    picker = StringPickerSheet::show("选择卡片", {"A", "B", "C"}, 0,
                                     [&](long i, const std::string& v) { chosen.push_back(std::to_string(i) + v); });
    ASSERT_TRUE(driver.tapAlertButton("完成"));
    EXPECT_EQ(chosen, (std::vector<std::string>{"1B", "0A"}));
}

// The system's own items are titled in the handset's language, on a bar and on a picker sheet alike (the
// application's pickers and a row's delete action showed English on a Chinese handset).
TEST_F(DriverTest, SystemItemsAreTitledInTheHandsetsLanguage) {
    const auto saved = pf::Device::info();
    const struct {
        const char *language, *done, *cancel, *del;
    } cases[] = {{"zh-Hans", "完成", "取消", "删除"}, {"en", "Done", "Cancel", "Delete"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        auto info = saved;
        info.language = c.language;
        pf::Device::setInfo(info);
        EXPECT_EQ(BarButtonItem::withSystemItem(SystemItem::Done)->displayTitle(), c.done);
        EXPECT_EQ(BarButtonItem::makeButton(BarButtonItem::withSystemItem(SystemItem::Cancel))->currentTitle(), c.cancel);
        EXPECT_EQ(BarButtonItem::withTitle("关闭")->displayTitle(), "关闭");  // a title of its own stays
        StringPickerSheet sheet("选择", {"A"}, 0, [](long, const std::string&) {});
        EXPECT_EQ(sheet.doneTitle, c.done);
        EXPECT_EQ(sheet.cancelTitle, c.cancel);
        EXPECT_EQ(deleteActionTitle(), c.del);  // a row's own delete action (it was English on every handset)
    }
    pf::Device::setInfo(saved);
}

TEST_F(DriverTest, ToastsVanishOnTheClock) {
    Toast::show("网络不给力", 1000);
    EXPECT_NE(driver.describe().find("toast: 网络不给力"), std::string::npos);
    EXPECT_EQ(refusal("登录"), "tapped");  // a toast takes no touches
    loop->advance(0.999);
    EXPECT_EQ(Toast::visibleToasts().size(), 1u);
    loop->advance(0.001);
    EXPECT_TRUE(Toast::visibleToasts().empty());
    EXPECT_EQ(driver.describe().find("toast:"), std::string::npos);
}

TEST_F(DriverTest, TypingAsksTheDelegatePostsNotificationsAndHidesSecrets) {
    struct DigitsOnly : TextFieldDelegate {
        std::vector<TextRange> ranges;
        bool shouldChangeCharacters(TextField&, TextRange r, const std::string& s) override {
            ranges.push_back(r);
            return s.empty() || (s[0] >= '0' && s[0] <= '9');
        }
    };
    auto digits = std::make_shared<DigitsOnly>();
    form->phone->setDelegate(digits);
    int notices = 0, changes = 0;
    NotificationCenter::defaultCenter().addObserver(this, kTextFieldTextDidChangeNotification,
                                                    [&](const Notification& n) {
                                                        if (n.object == form->phone.get()) ++notices;
                                                    });
    form->phone->addAction([&](Control&) { ++changes; }, EditingChanged);

    ASSERT_TRUE(driver.type("手机号", "138x00"));
    EXPECT_EQ(form->phone->text(), "13800");
    EXPECT_EQ(notices, 5);
    EXPECT_EQ(changes, 5);
    EXPECT_TRUE(form->phone->isFirstResponder());
    EXPECT_EQ(digits->ranges[3], (TextRange{3, 0}));
    // The field is still found by its text.
    ASSERT_TRUE(driver.type("13800", "1", true));
    EXPECT_EQ(form->phone->text(), "1");

    ASSERT_TRUE(driver.type("密码", "密码a1"));
    EXPECT_FALSE(form->phone->isFirstResponder());
    EXPECT_EQ(form->password->text(), "密码a1");
    const std::string screen = driver.describe();
    EXPECT_NE(screen.find("field 密码: \u2022\u2022\u2022\u2022 (editing)"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("密码a1"), std::string::npos);
    EXPECT_FALSE(driver.type("登录", "x"));  // not a field
    form->password->setEnabled(false);
    EXPECT_FALSE(driver.type("密码", "x"));
}

TEST_F(DriverTest, SwitchesSegmentsAndGestures) {
    int changed = 0;
    form->remember->addAction([&](Control&) { ++changed; }, ValueChanged);
    form->remember->setAccessibilityIdentifier("remember");
    ASSERT_TRUE(driver.tap("remember"));
    EXPECT_TRUE(form->remember->isOn());
    ASSERT_TRUE(driver.tap("企业"));
    EXPECT_EQ(form->kind->selectedSegmentIndex(), 1);
    EXPECT_NE(driver.describe().find("segments: 个人 [企业]"), std::string::npos);

    // A tap on a label goes to the tap recogniser of the view that holds it.
    auto label = std::make_shared<Label>(Rect{20, 260, 100, 20});
    label->setText("忘记密码");
    auto holder = std::make_shared<View>(Rect{0, 250, 320, 40});
    holder->addSubview(label);
    label->setFrame({20, 10, 100, 20});
    form->view()->addSubview(holder);
    struct Gate : GestureRecognizerDelegate {
        bool allow = false;
        bool gestureRecognizerShouldBegin(GestureRecognizer&) override { return allow; }
    };
    auto gate = std::make_shared<Gate>();
    int recognised = 0;
    auto tap = std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { ++recognised; });
    tap->setDelegate(gate);
    holder->addGestureRecognizer(tap);
    EXPECT_FALSE(driver.tap("忘记密码"));  // the recogniser refuses and nothing else takes the tap
    gate->allow = true;
    ASSERT_TRUE(driver.tap("忘记密码"));
    EXPECT_EQ(recognised, 1);

    // A recogniser further out joins only when a delegate allows recognising together.
    struct Together : GestureRecognizerDelegate {
        bool allow = false;
        bool shouldRecognizeSimultaneously(GestureRecognizer&, GestureRecognizer&) override { return allow; }
    };
    auto together = std::make_shared<Together>();
    int outer = 0;
    auto outerTap = std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { ++outer; });
    outerTap->setDelegate(together);
    form->view()->addGestureRecognizer(outerTap);
    ASSERT_TRUE(driver.tap("忘记密码"));
    EXPECT_EQ(recognised, 2);
    EXPECT_EQ(outer, 0);
    together->allow = true;
    ASSERT_TRUE(driver.tap("忘记密码"));
    EXPECT_EQ(recognised, 3);
    EXPECT_EQ(outer, 1);

    int swiped = 0;
    auto swipe = std::make_shared<SwipeGestureRecognizer>([&](GestureRecognizer&) { ++swiped; });
    swipe->direction = SwipeLeft;
    holder->addGestureRecognizer(swipe);
    EXPECT_FALSE(driver.swipe("忘记密码", SwipeRight));
    ASSERT_TRUE(driver.swipe("忘记密码", SwipeLeft));
    EXPECT_EQ(swiped, 1);
}

TEST_F(DriverTest, ADragFollowsTheFingerInTheViewsOwnPointsAndADoubleTapRunsOnlyDoubleTapGestures) {
    // A pad below the form's fields, inside a holder moved off the window's corner.
    auto holder = std::make_shared<View>(Rect{10, 300, 300, 150});
    auto pad = std::make_shared<View>(Rect{20, 10, 200, 100});
    holder->addSubview(pad);
    form->view()->addSubview(holder);
    std::vector<std::pair<GestureState, Point>> seen;
    Point lastTranslation;
    auto pan = std::make_shared<PanGestureRecognizer>([&](GestureRecognizer& g) {
        seen.emplace_back(g.state(), g.locationInView());
        lastTranslation = static_cast<PanGestureRecognizer&>(g).translation();
    });
    pad->addGestureRecognizer(pan);

    // Window (40, 320) is the pad's (10, 10); 25 points to the right come in steps of at most 10.
    ASSERT_TRUE(driver.drag({40, 320}, {65, 320}));
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen.front().first, GestureState::Began);
    EXPECT_EQ(seen.front().second, (Point{10, 10}));
    EXPECT_EQ(seen[1].first, GestureState::Changed);
    EXPECT_EQ(seen[3].second, (Point{35, 10}));
    EXPECT_EQ(seen.back().first, GestureState::Ended);
    EXPECT_EQ(lastTranslation, (Point{25, 0}));

    // A label over the pad passes the drag on to the pad's recogniser (its nearest ancestor with one).
    auto caption = std::make_shared<Label>(Rect{0, 0, 50, 20});
    caption->setText("画板");
    pad->addSubview(caption);
    seen.clear();
    ASSERT_TRUE(driver.drag({35, 315}, {35, 340}));
    EXPECT_EQ(seen.front().second, (Point{5, 5}));

    // Nothing to drag: outside the pad, under a view in front of it, or with the recogniser off.
    EXPECT_FALSE(driver.drag({15, 305}, {100, 305}));
    auto cover = std::make_shared<View>(Rect{0, 290, 320, 60});
    form->view()->addSubview(cover);
    seen.clear();
    EXPECT_FALSE(driver.drag({40, 320}, {60, 320}));
    EXPECT_TRUE(seen.empty());
    cover->removeFromSuperview();
    pan->setEnabled(false);
    EXPECT_FALSE(driver.drag({40, 320}, {60, 320}));

    // A double-tap gesture never runs for one tap; a double tap taps once, then runs it.
    int doubled = 0;
    auto twice = std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { ++doubled; });
    twice->numberOfTapsRequired = 2;
    form->login->addGestureRecognizer(twice);
    ASSERT_TRUE(driver.tap("登录"));
    EXPECT_EQ(form->taps, 1);
    EXPECT_EQ(doubled, 0);
    ASSERT_TRUE(driver.doubleTap("登录"));
    EXPECT_EQ(form->taps, 2);
    EXPECT_EQ(doubled, 1);
    EXPECT_FALSE(driver.doubleTap("手机号"));  // nothing there takes a double tap
}

// The hands a person has beyond a plain tap: a tap where it lands on a view (a chart's other points; a plain tap
// lands in the middle, where it used to carry no place at all), the keyboard's own return key of a field (the
// search key of a search field), and two fingers turning a view.
TEST_F(DriverTest, ATapAtAPointTheReturnKeyOfAFieldAndTwoFingersTurning) {
    auto chart = std::make_shared<View>(Rect{20, 260, 200, 100});
    chart->setAccessibilityLabel("日曲线");
    form->view()->addSubview(chart);
    std::vector<Point> touched;
    chart->addGestureRecognizer(std::make_shared<TapGestureRecognizer>(
        [&](GestureRecognizer& g) { touched.push_back(g.locationInView()); }));
    ASSERT_TRUE(driver.tap("日曲线"));
    ASSERT_TRUE(driver.tapAt("日曲线", {190, 30}));
    EXPECT_EQ(touched, (std::vector<Point>{{100, 50}, {190, 30}}));
    EXPECT_FALSE(driver.tapAt("日曲线", {210, 30})) << "outside the view";

    std::vector<std::string> returned;
    struct Keys : TextFieldDelegate {
        std::vector<std::string>* log;
        bool textFieldShouldReturn(TextField& f) override {
            log->push_back(f.placeholder());
            return true;
        }
    };
    auto keys = std::make_shared<Keys>();
    keys->log = &returned;
    form->phone->setDelegate(keys);
    form->phone->setReturnKeyType(ReturnKeyType::Search);
    auto key = driver.pressReturn("手机号");
    ASSERT_TRUE(key);
    EXPECT_EQ(key.value(), ReturnKeyType::Search);
    EXPECT_EQ(returned, std::vector<std::string>{"手机号"});
    EXPECT_FALSE(driver.pressReturn("登录")) << "a button has no keyboard";

    double turned = 0;
    EXPECT_FALSE(driver.rotate(90)) << "nothing takes a rotation";
    chart->addGestureRecognizer(std::make_shared<RotationGestureRecognizer>([&](GestureRecognizer& g) {
        if (g.state() == GestureState::Ended) turned = static_cast<RotationGestureRecognizer&>(g).rotation();
    }));
    ASSERT_TRUE(driver.rotate(90));
    EXPECT_NEAR(turned, std::numbers::pi / 2, 1e-9);
}

// A field or text view that takes at most N characters cuts what is typed or pasted to N, at a whole character,
// before its delegate or its actions see it, and refuses a keystroke that adds nothing; the text's kept length
// follows every edit (at the end, in the middle, a deletion, a cut) as a count of the text would.
TEST_F(DriverTest, ATextWithAMaximumCutsWhatIsTypedBeforeAnythingSeesIt) {
    struct Seen : TextFieldDelegate {
        std::vector<std::string> replacements;
        bool shouldChangeCharacters(TextField&, TextRange, const std::string& s) override {
            replacements.push_back(s);
            return true;
        }
    };
    auto seen = std::make_shared<Seen>();
    TextField& field = *form->phone;
    field.setDelegate(seen);
    field.setMaximumLength(4);
    int changes = 0;
    field.addAction([&](Control&) { ++changes; }, EditingChanged);
    ASSERT_TRUE(driver.type("手机号", "12"));
    EXPECT_TRUE(field.userReplace({2, 0}, "3\U0001F600" + std::string(4000, '5')));  // a paste: the emoji's 2 units do not fit
    EXPECT_EQ(field.text(), "123");
    EXPECT_EQ(seen->replacements.back(), "3");
    EXPECT_FALSE(field.userReplace({3, 0}, "\U0001F600")) << "nothing of it fits";
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(seen->replacements.size(), 3u) << "the refused keystroke reached nobody";
    EXPECT_TRUE(field.userReplace({1, 1}, "ab"));
    EXPECT_EQ(field.text(), "1ab3");

    TextView view;
    view.setMaximumLength(3);
    EXPECT_TRUE(view.userReplace({0, 0}, "abcdef"));
    EXPECT_EQ(view.text(), "abc");
    EXPECT_FALSE(view.userReplace({3, 0}, "d"));

    field.setMaximumLength(std::nullopt);
    const struct {
        TextRange range;
        std::string typed;
    } edits[] = {{{4, 0}, "\U0001F600\u57CE"}, {{2, 3}, "x"}, {{0, 0}, "\U0001F44D\U0001F3FD"}, {{99, 5}, "z"},
                 {{3, 1}, ""}, {{1, 1}, "\u00E9"}, {{0, 99}, ""}, {{7, 2}, "\u5E02"}};
    for (const auto& e : edits) {
        (void)field.userReplace(e.range, e.typed);
        EXPECT_EQ(field.textLength(), pf::text::utf16Length(field.text())) << field.text();
    }
    EXPECT_EQ(field.text(), "\u5E02");
}

// A finger lands only on what shows on the screen, and a text shown in several places is not guessed at: the
// faults were a calendar day laid out left of the screen (x = -44) that a tap still reached, and a tap on a text two
// orders showed that silently paid the last one.
TEST_F(DriverTest, ATapLandsOnlyOnTheScreenAndARepeatedTextMustBeNamedByItsPlace) {
    auto offScreen = std::make_shared<Button>(Rect{-44, 300, 40, 30});
    offScreen->setTitle("1");
    form->view()->addSubview(offScreen);
    EXPECT_EQ(refusal("1"), "off the screen: Button \"1\"");

    int paid[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        auto pay = std::make_shared<Button>(Rect{200.0 - 100 * (i == 1), 300.0 + 50 * (i == 0), 90, 30});
        pay->setTitle("去支付");
        pay->addAction([&paid, i](Control&) { ++paid[i]; });
        form->view()->addSubview(pay);
        if (i == 2) pay->setFrame({400, 300, 90, 30});  // off the screen: not a place to tap
    }
    // Places in reading order: the row at y = 300 first (left to right), then the one below.
    const std::string ambiguous = refusal("去支付");
    EXPECT_EQ(ambiguous,
              "\"去支付\" shows in 2 places; say which with \"去支付 #N\":\n"
              "  #1 Button \"去支付\" at 100,300\n"
              "  #2 Button \"去支付\" at 200,350");
    EXPECT_EQ(paid[0] + paid[1] + paid[2], 0);
    ASSERT_TRUE(driver.tap("去支付 #2"));
    ASSERT_TRUE(driver.tap("去支付 #1"));
    EXPECT_EQ((std::vector<int>{paid[0], paid[1], paid[2]}), (std::vector<int>{1, 1, 0}));
    EXPECT_EQ(refusal("去支付 #3"), "\"去支付\" shows in 2 places to tap, not #3");

    // A title drawn with spaces between its letters is tapped by its word, and by what it shows.
    form->login->setTitle("登 录");
    ASSERT_TRUE(driver.tap("登录"));
    ASSERT_TRUE(driver.tap("登 录"));
    EXPECT_EQ(form->taps, 2);
}

TEST_F(DriverTest, AnimationsApplyAtOnceAndCompleteOnTheClock) {
    auto v = form->login;
    std::vector<std::string> done;
    animate(0.5, 0.25, AnimationNone, [&] { v->setAlpha(0.5); }, [&](bool finished) {
        done.push_back(finished ? "fade" : "cut");
    });
    EXPECT_EQ(v->alpha(), 0.5);
    loop->advance(0.74);
    EXPECT_TRUE(done.empty());
    loop->advance(0.01);
    EXPECT_EQ(done, (std::vector<std::string>{"fade"}));

    beginAnimations("animationIDFlipFromLeft");
    setAnimationDuration(1.0);
    setAnimationCurve(AnimationCurve::EaseOut);
    setAnimationRepeatAutoreverses(true);
    setAnimationTransition(ViewTransition::FlipFromLeft, v, true);
    setAnimationDidStop([&](const std::string& name, bool) { done.push_back(name); });
    commitAnimations();
    const LayerAnimation* a = v->layer().animationForKey("animationIDFlipFromLeft");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->type, "flipFromLeft");
    EXPECT_EQ(a->timing, "easeOut");
    EXPECT_TRUE(a->autoreverses);
    loop->advance(1.0);
    EXPECT_EQ(done.back(), "animationIDFlipFromLeft");

    addLayerTransition(v, "transtionKeyCube", "cube", "fromTop", 0.3, "easeIn");
    transitionWithView(v, 0.4, TransitionCurlUp, [] {}, [&](bool) { done.push_back("curl"); });
    EXPECT_EQ(v->layer().animationForKey("transtionKeyCube")->subtype, "fromTop");
    EXPECT_EQ(v->layer().animationForKey("transition")->type, "curlUp");
    loop->advance(0.4);
    EXPECT_EQ(done.back(), "curl");
}

// A frame animation runs its first frame at once and its frames on the clock; finishing brings every one under way
// to its last frame without moving the clock, and one whose handle went draws nothing more.
TEST_F(DriverTest, FrameAnimationsTickOnTheClockAndFinishAtTheirLastFrame) {
    std::vector<double> counted, dropped;
    auto counting = animateFrames(2, 0.5, [&](double t) { counted.push_back(t); }, "count");
    auto other = animateFrames(2, 0.5, [&](double t) { dropped.push_back(t); }, "other");
    other.reset();
    loop->advance(0.5);
    EXPECT_EQ(counted, (std::vector<double>{0, 0.25}));
    EXPECT_EQ(dropped, std::vector<double>{0});
    const double now = loop->now();
    finishFrameAnimations();
    EXPECT_EQ(counted, (std::vector<double>{0, 0.25, 1}));
    EXPECT_FALSE(counting->isRunning());
    EXPECT_EQ(loop->now(), now);
    loop->advance(2);
    finishFrameAnimations();
    EXPECT_EQ(counted.size(), 3u);
    EXPECT_EQ(dropped.size(), 1u);
}

TEST_F(DriverTest, TextRectHooksAndLabelMeasuring) {
    TextField::hooks().textRect.install([](TextField& f, Rect b, const auto& next) {
        return f.borderStyle() == BorderStyle::None ? b.inset(8, 8) : next(f, b);
    });
    const Rect bounds{0, 0, 200, 40};
    EXPECT_EQ(form->phone->textRectForBounds(bounds), (Rect{8, 8, 184, 24}));
    EXPECT_EQ(form->phone->editingRectForBounds(bounds), bounds);  // no editing hook installed
    form->phone->setBorderStyle(BorderStyle::RoundedRect);
    EXPECT_EQ(form->phone->textRectForBounds(bounds), form->phone->defaultTextRect(bounds));

    Label label;
    label.setFont(Font::system(10));
    label.setText("ab中😀");  // 5 UTF-16 units
    Label::setTextMeasurer(&Label::estimateMeasure);
    EXPECT_EQ(label.sizeThatFits({}), (Size{30, 12}));
    label.setNumberOfLines(0);
    EXPECT_EQ(label.sizeThatFits({12, 0}), (Size{12, 36}));  // two units a line
    Label::setTextMeasurer([](const std::string&, const Font&, double, int) { return Size{1, 2}; });
    EXPECT_EQ(label.sizeThatFits({}), (Size{1, 2}));
}

// Mended fault: labels and buttons were sized by an estimate of 0.6 of the font size a character, while their
// texts are drawn in the CJK font, a full em each: a title sized to fit stood out of its frame to the right
// (navigation titles about 13 points right of the middle), and bar buttons cut their titles. Without a measurer
// of their own they take the size the text is drawn at.
TEST_F(DriverTest, LabelsAndButtonsAreSizedByTheFontTheirTextIsDrawnIn) {
    Label label;
    label.setFont(Font::boldSystem(17));
    label.setText("个人中心");
    const gfx::Size drawn = gfx::measureText("个人中心", 17, true);
    const Size fitted = label.sizeThatFits({});
    EXPECT_EQ(fitted, (Size{std::ceil(drawn.width), std::ceil(drawn.height)}));
    EXPECT_NEAR(fitted.width, 4 * 17, 4) << "an em a character";
    Button button;
    button.setFont(Font::system(15));
    button.setTitle(std::string("新增地址"));
    EXPECT_EQ(button.sizeThatFits({}).width, std::ceil(gfx::measureText("新增地址", 15, false).width));
    // Wrapped at a width, a label takes the lines the font needs there.
    label.setNumberOfLines(0);
    EXPECT_EQ(label.sizeThatFits({40, 0}).height, std::ceil(gfx::measureText("个人中心", 17, true, 40).height));
    EXPECT_GT(label.sizeThatFits({40, 0}).height, 1.5 * fitted.height);
}

}  // namespace
// Touches as on a handset: a scroll view shows, and takes touches for, only what lies within its bounds; the
// navigation bar lies over the screen under it, so a table's refresh header above its rows never covers the back
// button (the fault: every `back` on a list screen was refused as covered by the header).
TEST_F(UiTest, ScrollViewsAndTheNavigationBarCutOffTouchesAsOnAHandset) {
    auto list = std::make_shared<ViewController>();
    list->navigationItem().setTitle("列表");
    auto root = std::make_shared<ViewController>();
    root->navigationItem().setTitle("首页");
    auto nav = NavigationController::withRoot(root);
    show(nav);
    nav->pushViewController(list, false);
    Driver driver(window);

    auto table = std::make_shared<TableView>(Rect{0, 0, 320, 300});
    table->setRefreshHeader(std::make_shared<RefreshHeader>());
    list->view()->addSubview(table);
    auto inside = std::make_shared<Button>(Rect{10, 10, 100, 40});
    inside->setTitle("可见");
    auto below = std::make_shared<Button>(Rect{10, 400, 100, 40});
    below->setTitle("滚出");
    table->addSubview(inside);
    table->addSubview(below);
    window->layoutIfNeeded();
    ASSERT_TRUE(table->clipsToBounds());

    EXPECT_TRUE(driver.tap("可见"));
    auto out = driver.tap("滚出");
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().message, "outside the visible part of TableView: Button \"滚出\"");
    table->setContentOffset({0, 380});  // scrolled to it: it shows, and the first no longer does
    EXPECT_TRUE(driver.tap("滚出"));
    EXPECT_FALSE(driver.tap("可见"));
    table->setContentOffset({0, 0});

    // A button of the screen moved up under the bar takes no touch; the bar's back button takes its own.
    auto under = std::make_shared<Button>(Rect{200, -30, 100, 20});
    under->setTitle("栏下");
    list->view()->addSubview(under);
    auto covered = driver.tap("栏下");
    ASSERT_FALSE(covered);
    EXPECT_NE(covered.error().message.find("covered by NavigationBar"), std::string::npos) << covered.error().message;
    EXPECT_TRUE(driver.back());
    EXPECT_EQ(nav->topViewController(), root);
}

// Content beyond a scrolling view's bounds comes into reach by strokes that stop at its edges, each told to the
// screen as a handset's scrolling is; a pager turns page by page; a map follows a drag and a pinch and says so.
TEST_F(UiTest, StrokesScrollWithinTheContentsEdgesPagersTurnAndMapsPanAndZoom) {
    auto screen = std::make_shared<ViewController>();
    show(screen);
    Driver driver(window);
    auto scroll = std::make_shared<ScrollView>(Rect{0, 0, 320, 400});
    scroll->setContentSize({320, 1000});
    int told = 0;
    scroll->setOnScroll([&](ScrollView&) { ++told; });
    auto below = std::make_shared<Button>(Rect{20, 900, 120, 40});
    below->setTitle("删除此卡");
    int deleted = 0;
    below->addAction([&](Control&) { ++deleted; });
    scroll->addSubview(below);
    screen->view()->addSubview(scroll);
    window->layoutIfNeeded();

    EXPECT_FALSE(driver.tap("删除此卡"));
    EXPECT_EQ(driver.scroll("", Driver::Scroll::Up).error().message, "at the edge of its content: ScrollView");
    ASSERT_TRUE(driver.scroll("", Driver::Scroll::Down));
    EXPECT_EQ(scroll->contentOffset(), (Point{0, 320}));  // four fifths of its height
    ASSERT_TRUE(driver.scroll("", Driver::Scroll::Down));
    EXPECT_EQ(scroll->contentOffset(), (Point{0, 600}));  // the bottom edge, where a bounce springs back to
    EXPECT_FALSE(driver.scroll("", Driver::Scroll::Down));
    EXPECT_EQ(told, 2);
    ASSERT_TRUE(driver.tap("删除此卡"));
    EXPECT_EQ(deleted, 1);

    // Back to the top by a drag, then straight to the button.
    ASSERT_TRUE(driver.drag({160, 100}, {160, 390}));
    EXPECT_EQ(scroll->contentOffset(), (Point{0, 310}));
    ASSERT_TRUE(driver.scroll("删除此卡", Driver::Scroll::Up));
    EXPECT_EQ(scroll->contentOffset(), (Point{0, 0}));
    ASSERT_TRUE(driver.scrollTo("删除此卡"));
    EXPECT_EQ(scroll->contentOffset(), (Point{0, 540}));  // just enough: the button's bottom at the bottom edge
    ASSERT_TRUE(driver.tap("删除此卡"));
    EXPECT_EQ(driver.scrollTo("不存在").error().message, "nothing shows \"不存在\", to the end of ScrollView");

    // A pager across the bottom turns one page per swipe, and no further than its last.
    auto pager = std::make_shared<ScrollView>(Rect{0, 420, 320, 100});
    pager->setPagingEnabled(true);
    pager->setContentSize({640, 100});
    screen->view()->addSubview(pager);
    ASSERT_TRUE(driver.swipeFront(SwipeLeft));
    EXPECT_EQ(pager->contentOffset(), (Point{320, 0}));
    EXPECT_FALSE(driver.swipeFront(SwipeLeft));
    ASSERT_TRUE(driver.swipeFront(SwipeRight));
    EXPECT_EQ(pager->contentOffset(), (Point{0, 0}));
    pager->removeFromSuperview();

    // A map in front: a drag moves the ground with the finger, a pinch zooms; each change is told.
    struct Regions : MapViewDelegate {
        int changes = 0;
        void regionDidChange(MapView&, bool) override { ++changes; }
    };
    auto regions = std::make_shared<Regions>();
    auto map = std::make_shared<MapView>(Rect{0, 0, 320, 400});
    map->setDelegate(regions);
    map->setRegion({{24.48, 118.09}, {0.05, 0.05}});
    screen->view()->addSubview(map);
    window->layoutIfNeeded();
    regions->changes = 0;
    const Coordinate west = map->convertPointToCoordinate({60, 200});
    ASSERT_TRUE(driver.drag({60, 200}, {160, 200}));  // the ground under the finger comes to the middle
    EXPECT_NEAR(map->centerCoordinate().longitude, west.longitude, 1e-9);
    const double zoom = map->zoomLevel();
    ASSERT_TRUE(driver.pinch(true));
    EXPECT_NEAR(map->zoomLevel(), zoom + 1, 1e-9);
    ASSERT_TRUE(driver.scroll("map", Driver::Scroll::Down));
    EXPECT_EQ(regions->changes, 3);
}

// A zooming scroll view follows a pinch as a handset's does: its view for zooming and the content grow about the
// point under the fingers, within the zoom limits; without such a view nothing zooms.
TEST_F(UiTest, APinchZoomsAScrollViewsViewForZoomingWithinItsLimits) {
    auto screen = std::make_shared<ViewController>();
    show(screen);
    Driver driver(window);
    auto scroll = std::make_shared<ZoomingScrollView>(Rect{0, 0, 320, 400});
    auto picture = std::make_shared<ImageView>(Rect{10, 20, 300, 360});
    scroll->addSubview(picture);
    screen->view()->addSubview(scroll);
    window->layoutIfNeeded();
    ASSERT_TRUE(driver.pinch(true));
    EXPECT_EQ(scroll->zoomScale(), 1) << "nothing to zoom yet";
    EXPECT_EQ(picture->frame(), (Rect{10, 20, 300, 360}));

    scroll->setViewForZooming([&] { return picture; });
    scroll->setMaximumZoomScale(3);
    ASSERT_TRUE(driver.pinch(true));
    const double k = scroll->zoomScale();
    ASSERT_GT(k, 1);
    EXPECT_EQ(picture->frame(), (Rect{10 * k, 20 * k, 300 * k, 360 * k}));
    EXPECT_EQ(scroll->contentSize(), (pf::ui::Size{320 * k, 400 * k}));
    // The middle of what showed is still in the middle.
    EXPECT_NEAR(scroll->contentOffset().x, 160 * k - 160, 1e-9);
    EXPECT_NEAR(scroll->contentOffset().y, 200 * k - 200, 1e-9);
    for (int i = 0; i < 5; ++i) (void)driver.pinch(true);
    EXPECT_EQ(scroll->zoomScale(), 3) << "no further than the maximum";
    for (int i = 0; i < 8; ++i) (void)driver.pinch(false);
    EXPECT_EQ(scroll->zoomScale(), 1) << "no smaller than the minimum";
    EXPECT_EQ(picture->frame(), (Rect{10, 20, 300, 360}));
    EXPECT_EQ(scroll->contentOffset(), (Point{0, 0}));
    scroll->setZoomScale(std::nan(""));
    EXPECT_EQ(scroll->zoomScale(), 1);
}

// The left item of a stack's first screen is a way back only when it says so: the fault was `back` on the home
// page tapping its person icon, which opened a second personal centre.
TEST_F(UiTest, BackOnAStacksFirstScreenTakesOnlyAnItemThatLeaves) {
    auto root = std::make_shared<ViewController>();
    auto nav = NavigationController::withRoot(root);
    show(nav);
    int opened = 0;
    auto person = std::make_shared<Button>(Rect{0, 0, 44, 44});
    person->setAccessibilityLabel("个人中心");
    person->addAction([&](Control&) { ++opened; });
    root->navigationItem().setLeftBarButtonItem(BarButtonItem::withCustomView(person));
    window->layoutIfNeeded();
    Driver driver(window);
    auto refused = driver.back();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "no back item on this screen (its left item \"个人中心\" is not one)");
    EXPECT_EQ(opened, 0);

    int left = 0;
    root->navigationItem().setLeftBarButtonItem(BarButtonItem::withTitle("返 回", [&](BarButtonItem&) { ++left; }));
    window->layoutIfNeeded();
    ASSERT_TRUE(driver.back());
    EXPECT_EQ(left, 1);
}

// A navigation stack shown inside another stack's screen (a side menu's content pushed on a tab's stack) has no
// back button of its own at its root: `back` takes the outer bar's, as a person would.
TEST_F(UiTest, BackTakesTheBackButtonOfTheStackThatShowsOne) {
    auto root = std::make_shared<ViewController>();
    root->navigationItem().setTitle("首页");
    auto nav = NavigationController::withRoot(root);
    show(nav);
    auto inner = NavigationController::withRoot(std::make_shared<ViewController>());
    auto module = SideMenuController::make(inner, std::make_shared<ViewController>());
    nav->pushViewController(module, false);
    window->layoutIfNeeded();
    Driver driver(window);
    EXPECT_TRUE(driver.back());
    EXPECT_EQ(nav->topViewController(), root);
    EXPECT_EQ(driver.back().error().message, "no back button");
}

// Each tab keeps its own stack: switching shows the selected tab's top screen, only that, and highlights its item.
TEST_F(UiTest, SwitchingTabsShowsEachTabsOwnTopScreenAndHighlightsIt) {
    std::vector<ViewControllerPtr> tops;
    std::vector<ViewControllerPtr> stacks;
    for (const char* title : {"首页", "我的卡片", "个人中心"}) {
        auto screen = std::make_shared<ViewController>();
        screen->navigationItem().setTitle(title);
        auto stack = NavigationController::withRoot(screen);
        stack->tabBarItem().title = title;
        tops.push_back(screen);
        stacks.push_back(stack);
    }
    auto tabs = std::make_shared<TabBarController>();
    tabs->setViewControllers(stacks);
    show(tabs);
    auto pushed = std::make_shared<ViewController>();
    pushed->navigationItem().setTitle("详情");
    std::static_pointer_cast<NavigationController>(stacks[2])->pushViewController(pushed, false);
    tops[2] = pushed;
    Driver driver(window);
    for (long i : {2L, 0L, 1L, 2L, 0L}) {
        ASSERT_TRUE(driver.selectTab(i)) << i;
        window->layoutIfNeeded();
        for (std::size_t k = 0; k < stacks.size(); ++k)
            EXPECT_EQ(stacks[k]->isViewLoaded() && stacks[k]->view()->window() == window, static_cast<long>(k) == i)
                << "tab " << k << " after selecting " << i;
        EXPECT_EQ(tops[static_cast<std::size_t>(i)]->view()->window(), window) << i;
        const auto& items = tabs->tabBar()->itemButtons();
        for (std::size_t k = 0; k < items.size(); ++k) EXPECT_EQ(items[k]->isSelected(), static_cast<long>(k) == i) << i;
        const std::string dump = driver.describe();
        EXPECT_NE(dump.find("nav: " + tops[static_cast<std::size_t>(i)]->navigationItem().title()), std::string::npos) << dump;
        EXPECT_EQ(dump.find("nav: ", dump.find("nav: ") + 1), std::string::npos) << "one bar on screen\n" << dump;
    }
}

}  // namespace pf::ui::test
