// Drawing views: a view tree becomes pixels on the graphics layer's canvas, as a person
// would see it. Backgrounds (colours and patterns), rounded corners, borders, shadows,
// alpha, clipping and transforms of every view; what each kind of view shows: the text
// of labels, buttons, text fields (placeholder, password dots, an input method's marked
// text) and text views in the CJK sans font (the default sans font when that is not
// installed), the pixels of images by the content mode, switches, segmented controls,
// page dots, the spinner, check boxes, wheel pickers and toolbars; the navigation bar (its
// picture or colour, the back button's indicator), the tab bar (item images, titles in
// the selected tint, badges), and the plates of toasts and the loading indicator. Texts
// wrap and truncate as their line settings say. Alerts, sheets and other overlays are views above the content and
// so come out on top. Images are drawn only when they carry pixels or name a provided picture (imagePixels).
//
// Shadows are drawn without blur: the shadow shape, moved by the offset, in the
// shadow colour at the shadow opacity, under the view. Animations are not drawn.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/result.h"
#include "platform/graphics/canvas.h"
#include "platform/ui/controls.h"
#include "platform/ui/view.h"

namespace pf::ui {

// The view and its subviews in an image of the view's bounds size, at `scale` pixels a
// point; the view's own frame, transform and alpha are left out (it is drawn as the
// root of the picture) over a clear background. An error when the size is empty or too large.
Result<gfx::Image> renderView(View& view, double scale = 1);

// Draws the view, placed by its frame, transform (about its centre) and alpha, into the
// canvas, whose current space is the view's superview's.
void drawView(gfx::Canvas& canvas, View& view);

// A text as the screen shows it, told by the drawing that put it there.
struct ScreenText {
    // Under this contrast ratio with what is drawn behind it a text does not read.
    static constexpr double kLeastContrast = 1.5;

    const View* view = nullptr;  // the view that drew it (a label, a button, a field...); null for the status bar
    std::string text;            // what the view gave to be shown
    gfx::DrawnText drawn;        // what shows of it and how it was cut; its rect in screen points
    Color color;                 // its colour, with the alpha it was drawn at
    double contrast = 21;        // its colour's contrast ratio with what is drawn behind it
    bool inked = false;          // some pixel of it shows (it is not all cut away by a clip or the screen's edge)
    bool covered = false;        // a later drawing over it hides it
    bool partial = false;        // drawn for a part of the screen (ScreenOptions::only) that does not hold all of it
    std::vector<Point> showing;  // where its glyphs show in the finished picture, in screen points (a sample)
    bool seen() const { return inked && contrast >= kLeastContrast && !covered; }
};

// The screen as a person sees it: every window by its level, then the status bar (or, without `statusBar`, the
// windows with the strip under it left clear), at `scale` pixels a point; with `texts`, every text drawn, in the
// order of drawing. With `only` (and `texts`), just that part of the screen (in screen points) is drawn, as the
// whole picture has it there: the picture is of that part (from the whole point at or before its top left), the
// texts and pictures that lie wholly outside it are neither laid out nor decoded, and of the texts only those that
// reach into it are told (each `partial` when some of it lies outside).
struct ScreenOptions {
    double scale = 1;
    bool statusBar = true;
    bool texts = false;
    std::optional<Rect> only;
};
struct ScreenPicture {
    gfx::Image picture;
    std::vector<ScreenText> texts;
};
Result<ScreenPicture> renderScreen(const ScreenOptions& options = {});
// How many times the screen was drawn whole (renderScreen) in this environment.
std::uint64_t screenDrawings();
// The time the status bar shows: the main run loop's clock, "HH:mm" in the device's zone.
std::string statusBarTime();

// The contrast ratio of two colours (1 to 21), by their relative luminance; each is taken over white first.
double contrastRatio(const Color& a, const Color& b);

// The rectangle, in the label's own coordinates, that its text takes when drawn: as wide as the lines it shows
// (at most the label's width), placed by its alignment, and as high as those lines, centred vertically. Empty
// for a label without text.
Rect drawnTextRect(const Label& label);

// Where on the screen (in points) the pixels lie that tell a label's text or a button's title once drawn (see
// ScreenText): its lines' box, at least a line high; for any other view, its frame on the screen.
Rect textRegion(const View& view);

// The status bar across the top of the screen, `width` points wide and 20 high, as the application asks for it
// (nothing while it is hidden): the signal, the network activity spinner while it shows, the time of the main
// run loop's clock in the device's zone in the middle, and the battery; in black, or white for light content.
// It is drawn over the screen's windows.
void drawStatusBar(gfx::Canvas& canvas, double width);

// Maps the view's own coordinates (its bounds) into its superview's: the frame's
// centre, the transform about it, the bounds' origin (scroll offset).
gfx::AffineTransform placementTransform(const View& view);

// The pixels the graphics layer attached to the image or, for an image of a name only
// (`makeImage(name)`), the package's picture provided under that name; null for no image
// or a name nobody provided. The renderer draws what this gives. The pointer is into the
// image or the environment's pictures: keep the image meanwhile, and provide no picture
// of the same name.
const gfx::Image* imagePixels(const Image& image);
// The size in points that a button shows the image at: its pixels' size; nothing for an image without pixels (it
// draws nothing and takes no room).
Size shownImageSize(const Image& image);
// An image of the pixels: its size in points from their scale.
Image imageWithPixels(const gfx::Image& pixels, std::string name = {});
// The same image drawn as a template: an image view or a button showing it draws its tint colour (or its nearest
// ancestor's) wherever the picture is not clear, with the picture's alpha; with no tint on the way up it draws as
// it is. Null for null.
Image templateImage(const Image& image);

// Images of the application package by name. The package's pictures are provided by
// whoever hosts the application (the simulator, a test); a name nobody provided gives an
// image of that name without pixels, as before. A name with the extension ".png" finds
// the picture provided without it ("card1.png" finds "card1").
Image imageNamed(const std::string& name);
void provideNamedImage(const std::string& name, const gfx::Image& pixels);
// The same, its pixels made by `load` when the name is first asked for, and kept (a package's pictures are not all
// decoded at start). A null image from `load` provides nothing.
void provideNamedImage(const std::string& name, std::function<gfx::Image()> load);
// The same, with the picture's size in points and its scale known beforehand (from its file's header): imageNamed
// answers at once with an image of that size, and the pixels are made when the picture is first drawn or read
// (imagePixels).
void provideNamedImage(const std::string& name, Size size, double scale, std::function<gfx::Image()> load);

}  // namespace pf::ui
