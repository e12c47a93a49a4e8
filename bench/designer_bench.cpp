// The card designer's hot paths against the bare work they stand for:
// - composing a card face (a filtered photo background, three picture stickers turned and sized, one text) through
//   the one view renderer, against bare Cairo drawing the same layers from surfaces made once;
// - each picture filter on a 1-megapixel photo, against a plain loop over the same pixels doing the same
//   arithmetic (the matrix in floating point, the curves by table, the vignette's distance per pixel).
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/Classes/Common/ImageHelpers.h"
#include "app/diy_card/CardGeometry.h"
#include "app/diy_card/ImageFilters.h"
#include "app/diy_card/Sticker.h"
#include "bench/compare.h"
#include "platform/foundation/environment.h"
#include "platform/graphics/canvas.h"
#include "platform/ui/render.h"

using namespace Townpass::diy_card;

namespace {

// Pixels per card point, the same for both card benchmarks, so that they fill pictures of the same
// scale.
constexpr double kScale = kRenderScale;

// A photo of about one megapixel with some structure in it.
pf::gfx::Image photo(int w, int h) {
    pf::gfx::Bitmap b = pf::gfx::Bitmap::make(w, h).value();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Four bytes a pixel: red, green, blue, alpha. At x = 100, y = 50 they are 238, 150,
            // 86 and 255, the sums having wrapped at 256.
            std::uint8_t* p = b.row(y) + x * 4;
            p[0] = static_cast<std::uint8_t>((x * 7 + y) & 0xFF);
            p[1] = static_cast<std::uint8_t>((y * 3) & 0xFF);
            p[2] = static_cast<std::uint8_t>((x ^ y) & 0xFF);
            p[3] = 255;
        }
    return pf::gfx::Image(std::move(b));
}

// A disc of radius 50 in the middle of a 120 by 120 canvas. The argument raises red and lowers
// blue: 0.1 gives red 0.1, green 0.4, blue 0.9.
pf::gfx::Image sticker(double hue) {
    auto canvas = pf::gfx::Canvas::create({120, 120}).value();
    canvas.fillCircle({60, 60}, 50, {hue, 0.4, 1 - hue, 1});
    return canvas.makeImage();
}

// One picture on the card, read by both card benchmarks. The frame is in card points before
// turning; the bare side applies angle (radians) and scale about the frame's centre.
struct Layer {
    pf::gfx::Image image;
    pf::ui::Rect frame;
    double angle, scale;
};

// The layers are stored in drawing order: a later one covers an earlier one.
struct Card {
    pf::gfx::Image background;
    std::vector<Layer> layers;
};

// Built on the first call and kept, so both benchmarks draw the same pictures, and the filter, the
// stickers and the text are made outside their timed loops.
const Card& card() {
    static const Card c = [] {
        Card out;
        out.background = applyFilter("CIPhotoEffectChrome", photo(kPhotoPixelWidth, kPhotoPixelHeight)).value();
        const double q = kCardWidth / 4;
        out.layers = {{sticker(0.1), {20, 30, q, q}, 0.3, 1.2},
                      {sticker(0.5), {120, 50, q, q}, -0.6, 0.8},
                      {sticker(0.9), {200, 90, q, q}, 1.2, 1.0},
                      {imageWithText("城市之光", pf::ui::Color::white()), {30, 120, 160, 40}, 0, 1.0}};
        return out;
    }();
    return c;
}

// The view tree is built once, before the loop; an iteration costs one rendering of the whole tree
// into a new picture.
void BM_ComposeCard(benchmark::State& state) {
    const Card& c = card();
    auto view = std::make_shared<pf::ui::View>(pf::ui::Rect{0, 0, kCardWidth, kCardHeight});
    view->setClipsToBounds(true);
    auto bg = std::make_shared<pf::ui::ImageView>(pf::ui::Rect{0, 0, kCardWidth, kCardHeight});
    bg->setImage(Townpass::RetinaImage::uiImage(c.background));
    view->addSubview(bg);
    for (const Layer& l : c.layers) {
        auto s = StickerButton::picture(l.image, l.frame);
        s->scaleWithValue(l.scale);
        s->rotateWithValue(l.angle);
        view->addSubview(s);
    }
    for (auto _ : state) {
        auto picture = pf::ui::renderView(*view, kScale);
        if (!picture) state.SkipWithError("render failed");
        benchmark::DoNotOptimize(picture);
    }
}

// Cairo's own surface of a picture: BGRA premultiplied in native order, made once.
struct Surface {
    // Cairo draws from this memory without copying it, so the vector must not be resized once the
    // surface exists and must outlive it.
    std::vector<std::uint32_t> data;
    cairo_surface_t* surface = nullptr;
    int width = 0, height = 0;
    explicit Surface(const pf::gfx::Image& image) : width(image.pixelWidth()), height(image.pixelHeight()) {
        data.resize(static_cast<std::size_t>(width) * height);
        const auto& b = image.bitmap();
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const std::uint8_t* p = b.row(y) + x * 4;
                // Packs the bytes into one 32-bit number with alpha on top: 238, 150, 86, 255
                // become 0xFFEE9656. Colours are not multiplied by alpha here, so the image must
                // hold them premultiplied already, as ARGB32 expects.
                data[static_cast<std::size_t>(y) * width + x] =
                    (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
            }
        surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(data.data()), CAIRO_FORMAT_ARGB32,
                                                      width, height, width * 4);
    }
    // The destructor's body runs before the members are destroyed, so the surface is released
    // while its pixels still exist.
    ~Surface() { cairo_surface_destroy(surface); }
};

void BM_BareCairoCard(benchmark::State& state) {
    const Card& c = card();
    Surface background(c.background);
    // Held by pointer, because a copied Surface would destroy the same cairo surface twice; a
    // growing vector moves just the pointers.
    std::vector<std::unique_ptr<Surface>> layers;
    for (const Layer& l : c.layers) layers.push_back(std::make_unique<Surface>(l.image));
    // Rounded up, so that a fractional size still has pixels for the card's last column and row.
    const int w = static_cast<int>(std::ceil(kCardWidth * kScale)), h = static_cast<int>(std::ceil(kCardHeight * kScale));
    for (auto _ : state) {
        cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        cairo_t* cr = cairo_create(target);
        // From here on coordinates are card points; the scales set below multiply with this one.
        cairo_scale(cr, kScale, kScale);
        cairo_save(cr);
        cairo_scale(cr, kCardWidth / background.width, kCardHeight / background.height);
        cairo_set_source_surface(cr, background.surface, 0, 0);
        cairo_paint(cr);
        cairo_restore(cr);
        for (std::size_t i = 0; i < layers.size(); ++i) {
            const Layer& l = c.layers[i];
            cairo_save(cr);
            // Cairo applies the last transform first: the bitmap is fitted to the frame, centred
            // on the origin, scaled, turned, then moved to the frame's centre. For the text's
            // frame {30, 120, 160, 40} that centre is (110, 140).
            cairo_translate(cr, l.frame.x() + l.frame.width() / 2, l.frame.y() + l.frame.height() / 2);
            cairo_rotate(cr, l.angle);
            cairo_scale(cr, l.scale, l.scale);
            cairo_translate(cr, -l.frame.width() / 2, -l.frame.height() / 2);
            // Converts bitmap pixels to frame points: a bitmap 320 pixels wide in a frame 160 wide
            // is scaled by 0.5.
            cairo_scale(cr, l.frame.width() / layers[i]->width, l.frame.height() / layers[i]->height);
            cairo_set_source_surface(cr, layers[i]->surface, 0, 0);
            cairo_paint(cr);
            // Drops this layer's transforms, which would otherwise pile up on the next one.
            cairo_restore(cr);
        }
        cairo_destroy(cr);
        // Cairo asks for a flush before a surface's memory is read directly, so that pending
        // drawing has reached it.
        cairo_surface_flush(target);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(target));
        cairo_surface_destroy(target);
    }
}

// 1250 by 800 is exactly 1,000,000 pixels. One photo is kept for the whole run, so both filter
// benchmarks read the same pixels.
const pf::gfx::Image& megapixel() {
    static const pf::gfx::Image p = photo(1250, 800);
    return p;
}

// The case's argument is an index into kFilterNames; BM_PlainLoop reads it the same way, so equal
// arguments mean the same filter.
void BM_Filter(benchmark::State& state) {
    const auto name = kFilterNames[static_cast<std::size_t>(state.range(0))];
    for (auto _ : state) {
        auto out = applyFilter(name, megapixel());
        if (!out) state.SkipWithError("filter failed");
        benchmark::DoNotOptimize(out);
    }
}

// The same arithmetic as a plain loop over a copy of the pixels (the photo is opaque, as a camera's is).
void BM_PlainLoop(benchmark::State& state) {
    const auto name = kFilterNames[static_cast<std::size_t>(state.range(0))];
    // Looked up once, before the loop, so that the timed part holds nothing but the copy and the
    // arithmetic.
    const FilterSpec spec = filterSpec(name, megapixel().pixelHeight()).value();
    const auto& source = megapixel().bitmap();
    for (auto _ : state) {
        // The photo is shared, so each iteration changes its own copy and starts from unfiltered
        // pixels. The copy is part of the measured time.
        std::vector<std::uint8_t> px = source.pixels;
        const int w = source.width, h = source.height;
        if (spec.kind == FilterSpec::Kind::Matrix) {
            const auto& m = spec.matrix;
            for (std::size_t i = 0; i < px.size(); i += 4) {
                // All three channels are read before any is written, since each output channel
                // mixes the original values.
                const float r = px[i] / 255.0f, g = px[i + 1] / 255.0f, b = px[i + 2] / 255.0f;
                for (int o = 0; o < 3; ++o) {
                    // Each output channel has four numbers: three weights and an offset on the 0
                    // to 1 scale. Weights 0.5, 0.5, 0 and offset 0.1 turn red 255, green 0 into
                    // 0.6, stored as 153.
                    const float v = m[o * 4] * r + m[o * 4 + 1] * g + m[o * 4 + 2] * b + m[o * 4 + 3];
                    // Without the clamp a value of 1.2 would become 306 and wrap to 50 in a byte,
                    // a dark spot where white belongs.
                    px[i + o] = static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255));
                }
            }
        } else if (spec.kind == FilterSpec::Kind::Curves) {
            for (std::size_t i = 0; i < px.size(); i += 4) {
                // The byte itself is the index, so each table needs an entry for all 256 values.
                px[i] = spec.curves.red[px[i]];
                px[i + 1] = spec.curves.green[px[i + 1]];
                px[i + 2] = spec.curves.blue[px[i + 2]];
            }
        } else if (spec.kind == FilterSpec::Kind::Vignette) {
            const auto& v = spec.vignette;
            // Darkening starts at this distance and is full at the radius: radius 500 with falloff
            // 0.4 starts at 300.
            const double inner = v.radius * (1 - v.falloff);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    // The half pixel measures from the pixel's centre, not its corner.
                    const double d = std::hypot(x + 0.5 - v.centerX, y + 0.5 - v.centerY);
                    const double t = std::clamp((d - inner) / (v.radius - inner), 0.0, 1.0);
                    // A smooth step, flat at both ends, so no ring shows. With inner 300 and
                    // radius 500, distance 400 gives t = 0.5 and a step of 0.5; at intensity 0.8
                    // the factor is 0.6, and a byte of 200 becomes 120.
                    const double f = 1 - v.intensity * t * t * (3 - 2 * t);
                    std::uint8_t* p = px.data() + (static_cast<std::size_t>(y) * w + x) * 4;
                    for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>(std::lround(p[c] * f));
                }
        }
        benchmark::DoNotOptimize(px.data());
    }
}

}  // namespace

// The card cases take no arguments, so their ratio is printed with the label alone.
BENCHMARK(BM_ComposeCard)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareCairoCard)->Unit(benchmark::kMillisecond);
// Indexes 1 to 11, both included; index 0 is not run. The plain loop needs the same range, since a
// case without a partner gets no ratio.
BENCHMARK(BM_Filter)->DenseRange(1, 11)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainLoop)->DenseRange(1, 11)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    std::string pattern = (std::filesystem::temp_directory_path() / "designer-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return 1;
    auto env = pf::Environment::make({.paths = pf::AppPaths(pattern + "/app", pattern + "/bundle", pattern + "/keychain")});
    // Ratio::Throughput divides the bare time by ours: a plain loop of 6 ms against a filter of 3
    // ms prints 2.00.
    const int status = bench::runCompared(argc, argv,
                                          {{"BM_ComposeCard", "BM_BareCairoCard", "card face: bare Cairo time / ours"},
                                           {"BM_Filter", "BM_PlainLoop", "filter on 1 MP: plain loop time / ours"}},
                                          bench::Ratio::Throughput);
    // The environment's paths lie inside the temporary folder, so it is released before the folder
    // is deleted.
    env.reset();
    std::error_code ec;
    std::filesystem::remove_all(pattern, ec);
    return status;
}
