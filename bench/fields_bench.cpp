// The longest paste the simulator's monkey makes (1,699 pieces, about 5,000 bytes: Chinese characters, emoji of one
// to five code points, digits, Latin letters and signs) typed key by key into each kind of field the application has,
// then the field drawn once: a phone number (11 characters at most), a password (shown as dots), a code (its pattern
// of four groups of four digits), a name (no limit) and a text of many lines (a text view, no limit). Against the bare
// work: the same keys appended to a std::string (cut to the same limit), then that text laid out and drawn by bare
// Pango and Cairo in a surface of the field's size. Each case's median is printed, then the ratios, then, last, each
// field's time against a frame of 16 ms.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/compare.h"
#include "platform/foundation/environment.h"
#include "platform/ui/controls.h"
#include "platform/ui/driver.h"
#include "platform/ui/render.h"
#include "platform/ui/view_controller.h"

namespace {

constexpr double kFrameSeconds = 0.016;
constexpr double kScale = 2;
const char* const kKinds[] = {"phone", "password", "code", "name", "text of many lines"};
constexpr std::size_t kPhoneLength = 11;

// The monkey's longest text, made the way it makes one, from a fixed seed.
const std::string& longestPaste() {
    static const std::string text = [] {
        static const char* const chinese[] = {"城", "市", "卡", "余", "额", "充", "值", "你", "好", "青", "屿", "乐",
                                              "途", "通", "地", "址", "手", "机", "号", "码", "张", "三", "路", "号"};
        static const char* const emoji[] = {"😀", "🎉", "🚌", "💳", "👍🏽", "👨‍👩‍👧", "🇨🇳", "❤️"};
        static const char* const other[] = {"a", "Z", " ", "\"", "\\", "'", "<", ">", "&", "%", "#", "-", "_", ".",
                                            "@", "，", "。", "\t", "0", "é"};
        std::uint32_t state = 98;
        const auto below = [&state](std::uint32_t n) {
            state = state * 1664525u + 1013904223u;
            return (state >> 8) % n;
        };
        std::string out;
        for (int i = 0; i < 1699; ++i) {
            switch (below(4)) {
                case 0: out += chinese[below(std::size(chinese))]; break;
                case 1: out += emoji[below(std::size(emoji))]; break;
                case 2: out += static_cast<char>('0' + below(10)); break;
                default: out += other[below(std::size(other))]; break;
            }
        }
        return out;
    }();
    return text;
}

// The five fields on a screen, as the application makes each kind.
struct Screen {
    std::shared_ptr<pf::ui::Window> window = std::make_shared<pf::ui::Window>(pf::ui::Rect{0, 0, 320, 568});
    std::shared_ptr<pf::ui::View> fields[5];

    Screen() {
        auto root = std::make_shared<pf::ui::ViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        auto phone = std::make_shared<pf::ui::TextField>(pf::ui::Rect{15, 40, 290, 44});
        phone->setPlaceholder("请输入手机号");
        phone->setKeyboardType(pf::ui::KeyboardType::PhonePad);
        phone->setMaximumLength(kPhoneLength);
        auto password = std::make_shared<pf::ui::TextField>(pf::ui::Rect{15, 90, 290, 44});
        password->setPlaceholder("请输入密码");
        password->setSecureTextEntry(true);
        auto code = std::make_shared<pf::ui::PatternTextField>(pf::ui::Rect{15, 140, 290, 44});
        code->setPlaceholder("请输入兑换码");
        (void)code->setPattern(R"(^(\d{4}(?: )){3}\d{4}$)");
        auto name = std::make_shared<pf::ui::TextField>(pf::ui::Rect{15, 190, 290, 44});
        name->setPlaceholder("持卡人真实姓名");
        auto text = std::make_shared<pf::ui::TextView>(pf::ui::Rect{15, 240, 290, 160});
        text->setAccessibilityLabel("意见反馈");
        text->setFont(pf::ui::Font::system(15));
        fields[0] = phone;
        fields[1] = password;
        fields[2] = code;
        fields[3] = name;
        fields[4] = text;
        for (const auto& f : fields) root->view()->addSubview(f);
    }
};

const char* const kFieldNames[] = {"请输入手机号", "请输入密码", "请输入兑换码", "持卡人真实姓名", "意见反馈"};

// Ours: the paste typed through the touch driver, key by key, then the field drawn.
void BM_TypeIntoField(benchmark::State& state) {
    const auto kind = static_cast<std::size_t>(state.range(0));
    Screen screen;
    auto& field = *screen.fields[kind];
    for (auto _ : state) {
        if (auto f = dynamic_cast<pf::ui::TextField*>(&field)) f->setText("");
        if (auto t = dynamic_cast<pf::ui::TextView*>(&field)) t->setText("");
        if (auto typed = pf::ui::Driver(screen.window).type(kFieldNames[kind], longestPaste()); !typed) {
            state.SkipWithError(typed.error().message.c_str());
            return;
        }
        auto drawn = pf::ui::renderView(field, kScale);
        if (!drawn) {
            state.SkipWithError("the field was not drawn");
            return;
        }
        benchmark::DoNotOptimize(drawn);
    }
    state.SetLabel(kKinds[kind]);
}

// UTF-16 units of one UTF-8 character.
std::size_t units(const std::string& key) { return key.size() == 4 ? 2 : 1; }

// Bare: the same keys appended to a string (cut to the phone's 11 characters, only digits and the code's blanks for
// the code, dots for the password), then laid out and drawn by Pango and Cairo in the field's box.
void BM_BarePangoField(benchmark::State& state) {
    const auto kind = static_cast<std::size_t>(state.range(0));
    const std::vector<std::string> typed = pf::ui::characters(longestPaste());
    const bool many = kind == 4;
    const double width = 290, height = many ? 160 : 44;
    for (auto _ : state) {
        std::string text;
        std::size_t length = 0;
        for (const auto& key : typed) {
            if (kind == 0 && length + units(key) > kPhoneLength) continue;
            if (kind == 2) {
                if (length >= 19 || key.size() != 1 || key[0] < '0' || key[0] > '9') continue;
                if (length % 5 == 4) {
                    text += ' ';
                    ++length;
                }
            }
            text += kind == 1 ? "\u2022" : key;
            length += kind == 1 ? 1 : units(key);
        }
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width * kScale),
                                                              static_cast<int>(height * kScale));
        cairo_t* cr = cairo_create(surface);
        cairo_scale(cr, kScale, kScale);
        PangoLayout* layout = pango_cairo_create_layout(cr);
        PangoFontDescription* font = pango_font_description_from_string("Noto Sans CJK SC,Sans");
        pango_font_description_set_absolute_size(font, (many ? 15 : 17) * PANGO_SCALE);
        pango_layout_set_font_description(layout, font);
        pango_font_description_free(font);
        pango_layout_set_width(layout, static_cast<int>(width * PANGO_SCALE));
        if (many) {
            pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
            pango_layout_set_height(layout, static_cast<int>(height * PANGO_SCALE));
        } else {
            pango_layout_set_single_paragraph_mode(layout, TRUE);
        }
        pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
        pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
        cairo_set_source_rgb(cr, 0, 0, 0);
        pango_cairo_show_layout(cr, layout);
        g_object_unref(layout);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
        cairo_surface_destroy(surface);
    }
    state.SetLabel(kKinds[kind]);
}

}  // namespace

BENCHMARK(BM_TypeIntoField)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BarePangoField)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    std::string pattern = (std::filesystem::temp_directory_path() / "fields-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return 1;
    auto env = pf::Environment::make({.paths = pf::AppPaths(pattern + "/app", pattern + "/bundle", pattern + "/keychain")});
    const int status = bench::runCompared(argc, argv,
                                          {{"BM_TypeIntoField", "BM_BarePangoField", "a field: bare time / ours"}},
                                          bench::Ratio::Throughput,
                                          {{"BM_TypeIntoField", kFrameSeconds, "the paste typed and drawn, of a frame"}});
    env.reset();
    std::error_code ec;
    std::filesystem::remove_all(pattern, ec);
    return status;
}
