// Controls and simple views: buttons, labels, text input, images, switches,
// segmented controls, page controls, activity indicators and scroll views.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/input_pattern.h"
#include "platform/ui/hook.h"
#include "platform/ui/view.h"

namespace pf::ui {

// Control events, as bit masks (touch-up-inside is 64).
enum ControlEvent : std::uint32_t {
    TouchDown = 1u << 0,
    TouchUpInside = 1u << 6,
    TouchUpOutside = 1u << 7,
    TouchCancel = 1u << 8,
    ValueChanged = 1u << 12,
    EditingDidBegin = 1u << 16,
    EditingChanged = 1u << 17,
    EditingDidEnd = 1u << 18,
    EditingDidEndOnExit = 1u << 19,
};

enum class ControlState { Normal, Highlighted, Disabled, Selected };

class Label;

class Control : public View {
public:
    using Action = std::function<void(Control& sender)>;
    using ActionId = std::uint64_t;

    using View::View;

    bool isEnabled() const { return enabled_; }
    virtual void setEnabled(bool e) { screenChanged(); enabled_ = e; }
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool s) { screenChanged(); selected_ = s; }
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool h) { screenChanged(); highlighted_ = h; }
    // The state whose attributes show now: disabled, then selected, then highlighted, else normal.
    ControlState state() const;

    // `owner` groups actions for removeActions(owner); null adds an anonymous action.
    // The control keeps its actions: an action that captures the screen owning this
    // control should capture it weakly, or the two keep each other alive.
    ActionId addTarget(const void* owner, Action action, std::uint32_t events);
    ActionId addAction(Action action, std::uint32_t events = TouchUpInside) {
        return addTarget(nullptr, std::move(action), events);
    }
    void removeAction(ActionId id);
    // Removes the owner's actions for the events (every owner when owner is null).
    void removeActions(const void* owner, std::uint32_t events = ~0u);
    std::size_t actionCount(std::uint32_t events) const;
    // Runs the actions registered for any of `events`, in registration order.
    void sendActionsForControlEvents(std::uint32_t events);

    // What a finger's tap does: touch-up-inside by default; switches toggle, segmented controls select.
    virtual void simulateTap() { sendActionsForControlEvents(TouchUpInside); }

private:
    struct Entry {
        ActionId id;
        const void* owner;
        std::uint32_t events;
        std::shared_ptr<Action> action;
    };
    bool enabled_ = true;
    bool selected_ = false;
    bool highlighted_ = false;
    std::vector<Entry> actions_;
    ActionId nextId_ = 1;
};

class Button : public Control {
public:
    enum class Type { Custom, System };
    explicit Button(Rect frame = {}, Type type = Type::Custom);
    Type buttonType() const { return type_; }

    // Attributes per state; a state without its own value falls back to normal.
    void setTitle(std::optional<std::string> title, ControlState state = ControlState::Normal);
    std::optional<std::string> titleForState(ControlState state) const;  // exact state, no fallback
    void setTitleColor(std::optional<Color> c, ControlState state = ControlState::Normal);
    std::optional<Color> titleColorForState(ControlState state) const;
    void setImage(Image image, ControlState state = ControlState::Normal);
    Image imageForState(ControlState state) const;
    void setBackgroundImage(Image image, ControlState state = ControlState::Normal);
    Image backgroundImageForState(ControlState state) const;
    // A background colour per state; the normal state also sets the view's background colour.
    void setBackgroundColor(std::optional<Color> c, ControlState state);
    std::optional<Color> backgroundColorForState(ControlState state) const;
    using View::setBackgroundColor;

    // What shows now, with the normal state as fallback.
    std::string currentTitle() const;
    std::optional<Color> currentTitleColor() const;
    Image currentImage() const;

    // The label the title is drawn as: its number of lines (one unless set; 0 any number), its line break mode (cut
    // in the middle unless set) and its alignment (natural unless set: it shows in lines of unequal width) say how the title shows in its rect.
    // It holds the current title and the button's font; it is not a subview: the button draws it.
    std::shared_ptr<Label> titleLabel() const;
    Font font() const;
    void setFont(Font f);
    EdgeInsets titleEdgeInsets() const { return titleInsets_; }
    void setTitleEdgeInsets(EdgeInsets e) { screenChanged(); titleInsets_ = e; }
    EdgeInsets imageEdgeInsets() const { return imageInsets_; }
    void setImageEdgeInsets(EdgeInsets e) { screenChanged(); imageInsets_ = e; }
    EdgeInsets contentEdgeInsets() const { return contentInsets_; }
    void setContentEdgeInsets(EdgeInsets e) { screenChanged(); contentInsets_ = e; }

    Size sizeThatFits(Size size) const override;

    // Where the picture and the title go, asked by the renderer and by whatever finds a title on the screen; a kind
    // of button lays out its picture and title by overriding these. The content: the bounds less the content
    // insets. The platform's picture and title: side by side, the pair centred in the content, each centred
    // vertically and moved by half the difference of its edge insets' opposite sides; the title as wide as its
    // widest line (at most the room beside the picture) and as high as its lines (at most the content's height).
    virtual Rect contentRectForBounds(Rect bounds) const;
    virtual Rect imageRectForContentRect(Rect contentRect) const;
    virtual Rect titleRectForContentRect(Rect contentRect) const;

protected:
    // The platform's picture and title rects in the content for a picture of `imageSize` and `gap` points between
    // it and the title.
    struct Parts {
        Rect image, title;
    };
    Parts partsInContentRect(Rect contentRect, Size imageSize, double gap) const;

private:
    template <class T>
    using PerState = std::map<ControlState, T>;
    Type type_;
    PerState<std::string> titles_;
    PerState<Color> titleColors_;
    PerState<Image> images_;
    PerState<Image> backgroundImages_;
    PerState<Color> backgroundColors_;
    std::shared_ptr<Label> titleLabel_;
    EdgeInsets titleInsets_, imageInsets_, contentInsets_;
};

// A check box: a button that shows a box before its title, ticked while the button is selected. Its actions
// decide what a tap does (a screen's action usually toggles the selection).
class CheckBox : public Button {
public:
    // The box's side and the room between it and the title.
    static constexpr double kBoxSide = 18;
    static constexpr double kBoxGap = 6;
    using Button::Button;
    Size sizeThatFits(Size size) const override;
    // The box stands where a button's picture does, its title after it.
    Rect imageRectForContentRect(Rect contentRect) const override;
    Rect titleRectForContentRect(Rect contentRect) const override;
};

// Measures text: the size of `text` in `font`, wrapped at `maxWidth` (<= 0: no wrapping),
// within `maxLines` lines (0: any number).
using TextMeasurer = std::function<Size(const std::string& text, const Font& font, double maxWidth, int maxLines)>;

// A colour laid over part of a label's text: `length` UTF-16 units from `location`, as the application counts.
struct TextColorRange {
    std::size_t location = 0, length = 0;
    Color color;
    bool operator==(const TextColorRange&) const = default;
};

class Label : public View {
public:
    explicit Label(Rect frame = {});

    const std::string& text() const { return text_; }
    // A new text drops the colour ranges of the old one.
    void setText(std::string t) {
        screenChanged();
        text_ = std::move(t);
        colorRanges_.clear();
    }
    // Colours laid over parts of the text, later ranges over earlier ones.
    const std::vector<TextColorRange>& colorRanges() const { return colorRanges_; }
    void setColorRanges(std::vector<TextColorRange> ranges) { screenChanged(); colorRanges_ = std::move(ranges); }
    Font font() const { return font_; }
    void setFont(Font f) { screenChanged(); font_ = std::move(f); }
    Color textColor() const { return textColor_; }
    void setTextColor(Color c) { screenChanged(); textColor_ = c; }
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment a) { screenChanged(); alignment_ = a; }
    int numberOfLines() const { return lines_; }
    void setNumberOfLines(int n) { screenChanged(); lines_ = n; }
    // Truncating at the tail by default.
    LineBreakMode lineBreakMode() const { return lineBreak_; }
    void setLineBreakMode(LineBreakMode m) { screenChanged(); lineBreak_ = m; }
    bool adjustsFontSizeToFitWidth() const { return adjusts_; }
    void setAdjustsFontSizeToFitWidth(bool a) { screenChanged(); adjusts_ = a; }

    // Fits the text within size.width (unbounded when <= 0) and the number of lines.
    Size sizeThatFits(Size size) const override;

    // The measurer used by every label and button: the font's own measure (fontMeasure) unless another is
    // installed (null: back to the font's).
    static void setTextMeasurer(TextMeasurer m);
    static const TextMeasurer& textMeasurer();
    // The size the text takes when drawn: the graphics layer's measure in the font that the renderer draws with,
    // rounded up to whole points, so that a label sized to fit shows its whole text.
    static Size fontMeasure(const std::string& text, const Font& font, double maxWidth, int maxLines);
    // An estimate without a font: 0.6 × font size per UTF-16 unit, lines of 1.2 × font size (rounded up).
    static Size estimateMeasure(const std::string& text, const Font& font, double maxWidth, int maxLines);

private:
    std::string text_;
    std::vector<TextColorRange> colorRanges_;
    Font font_ = Font::system(17);
    Color textColor_ = Color::black();
    TextAlignment alignment_ = TextAlignment::Natural;
    int lines_ = 1;
    LineBreakMode lineBreak_ = LineBreakMode::TruncatingTail;
    bool adjusts_ = false;
};

class ImageView : public View {
public:
    explicit ImageView(Rect frame = {});
    explicit ImageView(Image image);
    Image image() const { return image_; }
    void setImage(Image i) { screenChanged(); image_ = std::move(i); }
    Image highlightedImage() const { return highlightedImage_; }
    void setHighlightedImage(Image i) { screenChanged(); highlightedImage_ = std::move(i); }
    Size sizeThatFits(Size size) const override { return image_ ? image_->size : Size{}; }

private:
    Image image_;
    Image highlightedImage_;
};

// A range of UTF-16 units.
struct TextRange {
    std::size_t location = 0;
    std::size_t length = 0;
    bool operator==(const TextRange&) const = default;
};

// The text of a field or text view with its length in UTF-16 units, kept as it changes, and what a user's edit
// makes of it: an edit at its end costs what it adds, not a pass over the whole text (a long paste typed key by key
// cost the square of its length), and an edit is cut to the most the text takes before anything sees it.
class EditedText {
public:
    const std::string& text() const { return text_; }
    std::size_t length() const { return length_; }
    void set(std::string text);
    // The text `replacement` would leave in place of `range` (clamped to the text and to whole characters), with
    // `replacement` first cut at a whole character to what `maximum` leaves room for (none: no limit); none when
    // none of a replacement fits.
    struct Edit {
        std::string text;
        std::size_t length = 0;
        std::string replacement;  // as cut
    };
    std::optional<Edit> edit(TextRange range, const std::string& replacement, std::optional<std::size_t> maximum) const;
    void take(Edit edit) {
        text_ = std::move(edit.text);
        length_ = edit.length;
    }

private:
    std::string text_;
    std::size_t length_ = 0;
};

enum class KeyboardType { Default, ASCIICapable, NumbersAndPunctuation, URL, NumberPad, PhonePad, EmailAddress, DecimalPad };
enum class BorderStyle { None, Line, Bezel, RoundedRect };
enum class ReturnKeyType { Default, Go, Next, Done, Search, Send };

class TextField;

class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;
    virtual bool textFieldShouldBeginEditing(TextField&) { return true; }
    virtual void textFieldDidBeginEditing(TextField&) {}
    virtual bool textFieldShouldEndEditing(TextField&) { return true; }
    virtual void textFieldDidEndEditing(TextField&) {}
    virtual bool shouldChangeCharacters(TextField&, TextRange range, const std::string& replacement) { return true; }
    virtual bool textFieldShouldClear(TextField&) { return true; }
    virtual bool textFieldShouldReturn(TextField&) { return true; }
};

inline constexpr const char* kTextFieldTextDidChangeNotification = "UITextFieldTextDidChangeNotification";
inline constexpr const char* kTextViewTextDidChangeNotification = "UITextViewTextDidChangeNotification";

class TextField : public Control {
public:
    explicit TextField(Rect frame = {}) : Control(frame) {}

    const std::string& text() const { return text_.text(); }
    void setText(std::string t) { screenChanged(); text_.set(std::move(t)); }  // programmatic: no notification
    // The text's length in UTF-16 units.
    std::size_t textLength() const { return text_.length(); }
    // The most UTF-16 units the user's typing leaves (none: no limit): what is typed or pasted is cut to it before
    // the delegate, the field's form of text or its actions see it; a keystroke that adds nothing is refused.
    std::optional<std::size_t> maximumLength() const { return maximum_; }
    void setMaximumLength(std::optional<std::size_t> n) { screenChanged(); maximum_ = n; }
    const std::string& placeholder() const { return placeholder_; }
    void setPlaceholder(std::string p) { screenChanged(); placeholder_ = std::move(p); }
    bool isSecureTextEntry() const { return secure_; }
    void setSecureTextEntry(bool s) { screenChanged(); secure_ = s; }
    BorderStyle borderStyle() const { return border_; }
    void setBorderStyle(BorderStyle b) { screenChanged(); border_ = b; }
    KeyboardType keyboardType() const { return keyboard_; }
    void setKeyboardType(KeyboardType k) { screenChanged(); keyboard_ = k; }
    ReturnKeyType returnKeyType() const { return returnKey_; }
    void setReturnKeyType(ReturnKeyType r) { screenChanged(); returnKey_ = r; }
    Font font() const { return font_; }
    void setFont(Font f) { screenChanged(); font_ = std::move(f); }
    Color textColor() const { return textColor_; }
    void setTextColor(Color c) { screenChanged(); textColor_ = c; }
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment a) { screenChanged(); alignment_ = a; }
    // Text being composed by an input method (none by default).
    const std::string& markedText() const { return marked_; }
    void setMarkedText(std::string m) { screenChanged(); marked_ = std::move(m); }
    const std::string& inputLanguage() const { return language_; }
    void setInputLanguage(std::string l) { screenChanged(); language_ = std::move(l); }

    std::shared_ptr<TextFieldDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<TextFieldDelegate>& d) { screenChanged(); delegate_ = d; }

    // Focus. Becoming first responder asks the delegate, resigns the window's previous
    // responder and sends editing-did-begin; both return whether the change happened.
    virtual bool becomeFirstResponder();
    virtual bool resignFirstResponder();
    bool isFirstResponder() const;
    // Whether an edit-menu action ("paste", "select", "selectAll", "copy", "cut") is offered.
    virtual bool canPerformAction(const std::string& action) const { return true; }

    // A keystroke (or paste) from the user: replaces `range` by `replacement` when the delegate
    // agrees, then sends editing-changed and posts the text-did-change notification.
    // Returns whether the text changed hands to the edit.
    bool userReplace(TextRange range, const std::string& replacement);
    // The return key: asks the delegate; sends editing-did-end-on-exit when it agrees.
    bool userReturn();

    // Where the text draws and edits within `bounds`; both go through hook points.
    Rect textRectForBounds(Rect bounds);
    Rect editingRectForBounds(Rect bounds);
    // What the layer itself answers, before hooks.
    virtual Rect defaultTextRect(Rect bounds) const;

    struct Hooks {
        Hook<Rect(TextField&, Rect)> textRect;
        Hook<Rect(TextField&, Rect)> editingRect;
    };
    static Hooks& hooks();

    void simulateTap() override { becomeFirstResponder(); }

protected:
    // The text a user's edit leaves: `proposed` as it stands, or none to refuse the edit (the text stays). A field
    // that enforces a form of text reformats it here.
    virtual std::optional<std::string> acceptEdit(const std::string& proposed) { return proposed; }

private:
    EditedText text_;
    std::optional<std::size_t> maximum_;
    std::string placeholder_, marked_, language_;
    bool secure_ = false;
    BorderStyle border_ = BorderStyle::None;
    KeyboardType keyboard_ = KeyboardType::Default;
    ReturnKeyType returnKey_ = ReturnKeyType::Default;
    Font font_ = Font::system(17);
    Color textColor_ = Color::black();
    TextAlignment alignment_ = TextAlignment::Natural;
    std::weak_ptr<TextFieldDelegate> delegate_;
};

// A text field that enforces an input pattern while the user types (pf::text::InputPattern): each edit leaves the
// text as the beginning of a match, the pattern's fixed characters filled in, or is refused and the last accepted
// text stays. Text the program sets is taken as it is.
class PatternTextField : public TextField {
public:
    using TextField::TextField;
    // False for a pattern that is not a regular expression: the field keeps the one it had.
    bool setPattern(const std::string& pattern);
    // "" while the field has none.
    std::string pattern() const { return pattern_ ? pattern_->pattern() : std::string(); }

protected:
    std::optional<std::string> acceptEdit(const std::string& proposed) override;

private:
    std::optional<pf::text::InputPattern> pattern_;
};

class ScrollView;

// A scroll view shows its content through its bounds: it clips what lies outside them, in the picture and for
// touches, as a handset's does.
class ScrollView : public View {
public:
    explicit ScrollView(Rect frame = {}) : View(frame), sizeSeen_(frame.size) { setClipsToBounds(true); }

    Point contentOffset() const { return bounds().origin; }
    void setContentOffset(Point p, bool animated = false);
    Size contentSize() const { return contentSize_; }
    void setContentSize(Size s) { screenChanged(); contentSize_ = s; }
    EdgeInsets contentInset() const { return inset_; }
    void setContentInset(EdgeInsets e) { screenChanged(); inset_ = e; }
    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool e) { screenChanged(); scrollEnabled_ = e; }
    bool isPagingEnabled() const { return paging_; }
    void setPagingEnabled(bool p) { screenChanged(); paging_ = p; }
    bool bounces() const { return bounces_; }
    void setBounces(bool b) { screenChanged(); bounces_ = b; }
    bool showsVerticalScrollIndicator() const { return vIndicator_; }
    void setShowsVerticalScrollIndicator(bool s) { screenChanged(); vIndicator_ = s; }
    bool showsHorizontalScrollIndicator() const { return hIndicator_; }
    void setShowsHorizontalScrollIndicator(bool s) { screenChanged(); hIndicator_ = s; }
    // Where the content may rest: the offsets from its top left edge to its bottom right edge, insets included.
    Rect offsetLimits() const;

    // Runs after every change of the content offset.
    void setOnScroll(std::function<void(ScrollView&)> f) { screenChanged(); onScroll_ = std::move(f); }
    // Where a scroll by the user's finger comes to rest: asked with the offset it would stop at and the way it
    // moved. The offset itself, unless the view snaps (a calendar to its month headers).
    virtual Point targetContentOffset(Point proposed, Point velocity) {
        (void)velocity;
        return proposed;
    }

protected:
    virtual void contentOffsetDidChange() {}
    // A scroll view that changes size (turned with its screen) never rests past its content's end: it moves back to
    // the end, as a handset's does, rather than showing an empty page.
    void boundsDidChange() override;

private:
    Size contentSize_;
    Size sizeSeen_;
    EdgeInsets inset_;
    bool scrollEnabled_ = true, paging_ = false, bounces_ = true, vIndicator_ = true, hIndicator_ = true;
    std::function<void(ScrollView&)> onScroll_;
};

class TextView;

class TextViewDelegate {
public:
    virtual ~TextViewDelegate() = default;
    virtual bool textViewShouldBeginEditing(TextView&) { return true; }
    virtual void textViewDidBeginEditing(TextView&) {}
    virtual void textViewDidEndEditing(TextView&) {}
    virtual bool shouldChangeText(TextView&, TextRange range, const std::string& replacement) { return true; }
    virtual void textViewDidChange(TextView&) {}
};

class TextView : public ScrollView {
public:
    using ScrollView::ScrollView;

    const std::string& text() const { return text_.text(); }
    void setText(std::string t) { screenChanged(); text_.set(std::move(t)); }
    // The text's length in UTF-16 units.
    std::size_t textLength() const { return text_.length(); }
    // The most UTF-16 units the user's typing leaves (none: no limit), as for a field.
    std::optional<std::size_t> maximumLength() const { return maximum_; }
    void setMaximumLength(std::optional<std::size_t> n) { screenChanged(); maximum_ = n; }
    Font font() const { return font_; }
    void setFont(Font f) { screenChanged(); font_ = std::move(f); }
    Color textColor() const { return textColor_; }
    void setTextColor(Color c) { screenChanged(); textColor_ = c; }
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment a) { screenChanged(); alignment_ = a; }
    bool isEditable() const { return editable_; }
    void setEditable(bool e) { screenChanged(); editable_ = e; }
    EdgeInsets textContainerInset() const { return containerInset_; }
    void setTextContainerInset(EdgeInsets e) { screenChanged(); containerInset_ = e; }
    // The area the text takes, measured with the label measurer inside the insets.
    Size usedSize() const;

    std::shared_ptr<TextViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<TextViewDelegate>& d) { screenChanged(); delegate_ = d; }

    bool becomeFirstResponder();
    bool resignFirstResponder();
    bool isFirstResponder() const;
    // Typing: asks the delegate, changes the text, tells the delegate and posts the notification.
    bool userReplace(TextRange range, const std::string& replacement);

    // Text being composed by an input method (the pinyin of a Chinese input method before its
    // characters are chosen): shown after the text, not part of it until committed. None by default.
    const std::string& markedText() const { return marked_; }
    void setMarkedText(std::string m) { screenChanged(); marked_ = std::move(m); }  // programmatic: no notification
    // The primary language of the current input mode ("zh-Hans" for simplified Chinese).
    const std::string& inputLanguage() const { return language_; }
    void setInputLanguage(std::string l) { screenChanged(); language_ = std::move(l); }
    // The input method composes: the marked text becomes `marked` ("" drops it). The delegate is told
    // and the notification posted, as for typing; the text itself does not change.
    void userSetMarkedText(std::string marked);
    // The input method commits its composition as `committed` (the characters chosen): the marked text
    // goes and `committed` is typed at the end of the text (see userReplace).
    bool userCommitMarkedText(const std::string& committed);

private:
    void textDidChange();
    EditedText text_;
    std::optional<std::size_t> maximum_;
    std::string marked_, language_;
    Font font_ = Font::system(12);
    Color textColor_ = Color::black();
    TextAlignment alignment_ = TextAlignment::Natural;
    bool editable_ = true;
    EdgeInsets containerInset_{8, 0, 8, 0};
    std::weak_ptr<TextViewDelegate> delegate_;
};

class Switch : public Control {
public:
    explicit Switch(Rect frame = {}) : Control(Rect{frame.origin, {51, 31}}) {}
    bool isOn() const { return on_; }
    void setOn(bool on, bool animated = false) { screenChanged(); on_ = on; }
    std::optional<Color> onTintColor() const { return onTint_; }
    void setOnTintColor(std::optional<Color> c) { screenChanged(); onTint_ = c; }
    // A tap toggles and sends value-changed.
    void simulateTap() override;

private:
    bool on_ = false;
    std::optional<Color> onTint_;
};

class SegmentedControl : public Control {
public:
    static constexpr long kNoSegment = -1;
    explicit SegmentedControl(std::vector<std::string> items = {}, Rect frame = {});

    std::size_t numberOfSegments() const { return items_.size(); }
    const std::vector<std::string>& items() const { return items_; }
    void setItems(std::vector<std::string> items);
    std::string titleForSegment(std::size_t i) const { return i < items_.size() ? items_[i] : std::string(); }
    void setTitle(const std::string& title, std::size_t segment);
    long selectedSegmentIndex() const { return selected_; }
    void setSelectedSegmentIndex(long i);  // programmatic: no value-changed
    // A user tap on a segment: selects it and sends value-changed.
    void userSelect(std::size_t segment);
    void setEnabled(bool e) override;
    // The titles' colour on the chosen segment (Selected) and beside it (Normal); none: white on the tint, and the
    // tint.
    std::optional<Color> titleColor(ControlState state) const {
        return state == ControlState::Selected ? selectedTitleColor_ : titleColor_;
    }
    void setTitleColor(std::optional<Color> c, ControlState state) {
        screenChanged();
        (state == ControlState::Selected ? selectedTitleColor_ : titleColor_) = c;
    }

private:
    std::vector<std::string> items_;
    long selected_ = kNoSegment;
    std::optional<Color> titleColor_, selectedTitleColor_;
};

class PageControl : public Control {
public:
    using Control::Control;
    long numberOfPages() const { return pages_; }
    void setNumberOfPages(long n);
    long currentPage() const { return current_; }
    void setCurrentPage(long p);
    bool hidesForSinglePage() const { return hidesSingle_; }
    void setHidesForSinglePage(bool h) { screenChanged(); hidesSingle_ = h; }
    std::optional<Color> pageIndicatorTintColor() const { return pageTint_; }
    void setPageIndicatorTintColor(std::optional<Color> c) { screenChanged(); pageTint_ = c; }
    std::optional<Color> currentPageIndicatorTintColor() const { return currentTint_; }
    void setCurrentPageIndicatorTintColor(std::optional<Color> c) { screenChanged(); currentTint_ = c; }

private:
    long pages_ = 0, current_ = 0;
    bool hidesSingle_ = false;
    std::optional<Color> pageTint_, currentTint_;
};

class ActivityIndicatorView : public View {
public:
    enum class Style { WhiteLarge = 0, White = 1, Gray = 2 };
    explicit ActivityIndicatorView(Style style = Style::White) : style_(style) { setHidden(true); }
    Style style() const { return style_; }
    void setStyle(Style s) { screenChanged(); style_ = s; }
    std::optional<Color> color() const { return color_; }
    void setColor(std::optional<Color> c) { screenChanged(); color_ = c; }
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return animating_; }
    bool hidesWhenStopped() const { return hidesWhenStopped_; }
    void setHidesWhenStopped(bool h);

private:
    Style style_;
    std::optional<Color> color_;
    bool animating_ = false;
    bool hidesWhenStopped_ = true;
};

}  // namespace pf::ui
