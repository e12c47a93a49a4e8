/*
 * Carries out the behaviour behind the controls: which actions fire, where a button's image and
 * title sit, how text is measured and edited, and how far a view may scroll. Edits typed into text
 * fields and text views go through EditedText, which works out a trimmed edit without applying it;
 * the delegate is asked, the edit is worked out again on the text as it then stands, and only
 * after that is it stored and announced. Focus passes between views through a shared helper that
 * lets a focused text field refuse to give it up. Text sizes come from one replaceable measurer
 * kept in the current Environment, so button, label and text view sizes all follow it.
 */
#include "platform/ui/controls.h"

#include "platform/foundation/environment.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/notification_center.h"
#include "platform/foundation/text.h"
#include "platform/graphics/canvas.h"
#include "platform/ui/render.h"
#include "platform/ui/screen_changes.h"

namespace pf::ui {

// ---- Control

ControlState Control::state() const {
    // The order is the precedence: a disabled control that is also selected and highlighted
    // reports Disabled, and a selected one hides its highlight.
    if (!enabled_) return ControlState::Disabled;
    if (selected_) return ControlState::Selected;
    if (highlighted_) return ControlState::Highlighted;
    return ControlState::Normal;
}

Control::ActionId Control::addTarget(const void* owner, Action action, std::uint32_t events) {
    // 0 is the answer when nothing was registered: an empty action could not be called, and an
    // entry without events would never fire.
    if (!action || events == 0) return 0;
    const ActionId id = nextId_++;
    // The action is held by a shared pointer so that a send in progress can keep it alive after
    // its entry is removed.
    actions_.push_back({id, owner, events, std::make_shared<Action>(std::move(action))});
    return id;
}

void Control::removeAction(ActionId id) {
    std::erase_if(actions_, [&](const Entry& e) { return e.id == id; });
}

// Clears the given event bits from the owner's entries, or from all entries when the owner is
// null. An entry registered for bits 0b11 and removed for 0b01 stays with 0b10.
void Control::removeActions(const void* owner, std::uint32_t events) {
    for (auto& e : actions_)
        if (!owner || e.owner == owner) e.events &= ~events;
    // Only entries with no event left are dropped; the others keep their id and their place in the
    // firing order.
    std::erase_if(actions_, [](const Entry& e) { return e.events == 0; });
}

// Counts entries that share at least one bit with the mask; an entry matching several bits counts
// once.
std::size_t Control::actionCount(std::uint32_t events) const {
    return static_cast<std::size_t>(
        std::count_if(actions_.begin(), actions_.end(), [&](const Entry& e) { return (e.events & events) != 0; }));
}

void Control::sendActionsForControlEvents(std::uint32_t events) {
    // Copy first: an action may add or remove actions, or drop the last owner of this control.
    auto self = weak_from_this().lock();
    // Holds the actions themselves, not entries, so one removed by an earlier action in this round
    // still runs, and one added during the round waits for the next send.
    std::vector<std::shared_ptr<Action>> due;
    for (const auto& e : actions_)
        if (e.events & events) due.push_back(e.action);
    for (const auto& a : due) (*a)(*this);
}

// ---- Button

Button::Button(Rect frame, Type type) : Control(frame), type_(type), titleLabel_(std::make_shared<Label>()) {
    titleLabel_->setFont(Font::system(15));
    titleLabel_->setLineBreakMode(LineBreakMode::TruncatingMiddle);
}

std::shared_ptr<Label> Button::titleLabel() const {
    // The label follows the title and the state, whose changes were counted when they were made.
    if (titleLabel_->text() != currentTitle()) {
        // Reading the label must not look like a change on screen, so whatever setText adds to the
        // count is subtracted again.
        const std::uint64_t counted = screenChanges();
        titleLabel_->setText(currentTitle());
        screenChangesTakenBack(screenChanges() - counted);
    }
    return titleLabel_;
}

// The label holds the button's only copy of the font; measuring and drawing read it from there.
Font Button::font() const { return titleLabel_->font(); }
void Button::setFont(Font f) { screenChanged(); titleLabel_->setFont(std::move(f)); }

// nullopt removes the state's own title, after which that state falls back to the Normal one. An
// empty string is different: it is stored and hides the fallback.
void Button::setTitle(std::optional<std::string> title, ControlState state) {
    screenChanged();
    if (title)
        titles_[state] = std::move(*title);
    else
        titles_.erase(state);
}

// Gives only what was set for exactly this state, with no fallback to Normal; the current...
// methods do the falling back.
std::optional<std::string> Button::titleForState(ControlState state) const {
    auto it = titles_.find(state);
    return it == titles_.end() ? std::nullopt : std::optional<std::string>(it->second);
}

void Button::setTitleColor(std::optional<Color> c, ControlState state) {
    screenChanged();
    if (c)
        titleColors_[state] = *c;
    else
        titleColors_.erase(state);
}

std::optional<Color> Button::titleColorForState(ControlState state) const {
    auto it = titleColors_.find(state);
    return it == titleColors_.end() ? std::nullopt : std::optional<Color>(it->second);
}

void Button::setImage(Image image, ControlState state) { screenChanged(); images_[state] = std::move(image); }

Image Button::imageForState(ControlState state) const {
    auto it = images_.find(state);
    return it == images_.end() ? nullptr : it->second;
}

void Button::setBackgroundImage(Image image, ControlState state) { screenChanged(); backgroundImages_[state] = std::move(image); }

Image Button::backgroundImageForState(ControlState state) const {
    auto it = backgroundImages_.find(state);
    return it == backgroundImages_.end() ? nullptr : it->second;
}

void Button::setBackgroundColor(std::optional<Color> c, ControlState state) {
    screenChanged();
    if (c)
        backgroundColors_[state] = *c;
    else
        backgroundColors_.erase(state);
    // The Normal colour is also the view's own background, so both are kept equal, including when
    // nullopt clears it.
    if (state == ControlState::Normal) View::setBackgroundColor(c);
}

std::optional<Color> Button::backgroundColorForState(ControlState state) const {
    auto it = backgroundColors_.find(state);
    return it == backgroundColors_.end() ? std::nullopt : std::optional<Color>(it->second);
}

namespace {
// Looks up the state's own value, then the Normal one, then gives a default-made value: an empty
// title or a null image.
template <class Map>
auto currentOf(const Map& m, ControlState s) -> typename Map::mapped_type {
    if (auto it = m.find(s); it != m.end()) return it->second;
    if (auto it = m.find(ControlState::Normal); it != m.end()) return it->second;
    return {};
}
}  // namespace

std::string Button::currentTitle() const { return currentOf(titles_, state()); }

std::optional<Color> Button::currentTitleColor() const {
    // Does not use currentOf, which would return a default Color where none was set; here the
    // caller can tell "no colour" by nullopt.
    if (auto it = titleColors_.find(state()); it != titleColors_.end()) return it->second;
    return titleColorForState(ControlState::Normal);
}

Image Button::currentImage() const { return currentOf(images_, state()); }

// The offered size is ignored: the title is measured as one line without a width limit, the image
// stands beside it, and the content insets are added around both. Width is a sum, height the
// larger of the two.
Size Button::sizeThatFits(Size) const {
    Size text = Label::textMeasurer()(currentTitle(), font(), 0, 1);
    Image img = currentImage();
    const double w = text.width + (img ? img->size.width : 0) + contentInsets_.left + contentInsets_.right;
    const double h = std::max(text.height, img ? img->size.height : 0) + contentInsets_.top + contentInsets_.bottom;
    return {std::ceil(w), std::ceil(h)};
}

Rect Button::contentRectForBounds(Rect bounds) const { return bounds.inset(contentInsets_); }

// Centres image, gap and title as one group in the content rectangle. With content from x 0 to
// 100, an image 20 wide, no gap and a title 40 wide, the group is 60 wide and starts at 20, so the
// title starts at 40.
Button::Parts Button::partsInContentRect(Rect content, Size imageSize, double gap) const {
    const std::string title = currentTitle();
    // What the title may take beside the image and gap; never below zero, so a narrow button gives
    // an empty title width and not a negative one.
    const double room = std::max(0.0, content.width() - imageSize.width - gap);
    Size titleSize;
    if (!title.empty()) {
        const int lines = std::max(titleLabel_->numberOfLines(), 0);
        // A single-line title is measured unlimited and then cut to the room; one with several
        // lines must know the room while measuring, because its wrapping decides its height.
        titleSize = Label::textMeasurer()(title, font(), lines == 1 ? 0 : room, lines);
        titleSize = {std::min(std::ceil(titleSize.width), room), std::min(titleSize.height, content.height())};
    }
    // An edge inset moves its part by half the difference of its opposite sides.
    auto shift = [](const EdgeInsets& e) { return Point{(e.left - e.right) / 2, (e.top - e.bottom) / 2}; };
    // Worked out before the insets' shifts, so moving the image does not drag the title along, nor
    // the other way round. A left inset of 10 with a right one of 0 moves its part 5 to the right.
    const double x = content.midX() - (imageSize.width + gap + titleSize.width) / 2;
    const Point di = shift(imageInsets_), dt = shift(titleInsets_);
    return {{x + di.x, content.midY() - imageSize.height / 2 + di.y, imageSize.width, imageSize.height},
            {x + imageSize.width + gap + dt.x, content.midY() - titleSize.height / 2 + dt.y, titleSize.width,
             titleSize.height}};
}

Rect Button::imageRectForContentRect(Rect contentRect) const {
    return partsInContentRect(contentRect, shownImageSize(currentImage()), 0).image;
}

Rect Button::titleRectForContentRect(Rect contentRect) const {
    return partsInContentRect(contentRect, shownImageSize(currentImage()), 0).title;
}

Size CheckBox::sizeThatFits(Size size) const {
    const Size button = Button::sizeThatFits(size);
    // The gap counts only when there is a title to separate from the box, and the same test is
    // made when the parts are placed, so size and placement agree.
    return {button.width + kBoxSide + (currentTitle().empty() ? 0 : kBoxGap), std::max(button.height, kBoxSide)};
}

Rect CheckBox::imageRectForContentRect(Rect contentRect) const {
    // The box takes the place of the image in the shared layout, whatever image is set on the
    // button.
    return partsInContentRect(contentRect, {kBoxSide, kBoxSide}, currentTitle().empty() ? 0 : kBoxGap).image;
}

Rect CheckBox::titleRectForContentRect(Rect contentRect) const {
    return partsInContentRect(contentRect, {kBoxSide, kBoxSide}, currentTitle().empty() ? 0 : kBoxGap).title;
}

// ---- Label

namespace {
struct MeasurerSlot {
    TextMeasurer measurer = &Label::fontMeasure;
};
// The slot belongs to the current Environment, so a measurer set under one is not seen under
// another.
TextMeasurer& measurerSlot() { return Environment::current().get<MeasurerSlot>().measurer; }
}  // namespace

Label::Label(Rect frame) : View(frame) { setUserInteractionEnabled(false); }

// An empty function restores the font-based measurer, so the slot can be called without a check.
void Label::setTextMeasurer(TextMeasurer m) { screenChanged(); measurerSlot() = m ? std::move(m) : TextMeasurer(&Label::fontMeasure); }

const TextMeasurer& Label::textMeasurer() { return measurerSlot(); }

Size Label::fontMeasure(const std::string& text, const Font& font, double maxWidth, int maxLines) {
    const gfx::Size size = gfx::measureText(text, font.size, font.bold, maxWidth, maxLines);
    return {std::ceil(size.width), std::ceil(size.height)};
}

Size Label::estimateMeasure(const std::string& text, const Font& font, double maxWidth, int maxLines) {
    if (text.empty()) return {0, 0};
    const double unit = font.size * 0.6;
    const double lineHeight = std::ceil(font.size * 1.2);
    // Explicit line breaks start new lines; each line wraps at maxWidth.
    double widest = 0;
    long lines = 0;
    for (const auto& line : pf::text::split(text, "\n")) {
        const double w = static_cast<double>(pf::text::utf16Length(line)) * unit;
        if (maxWidth > 0 && w > maxWidth) {
            // At least one unit goes on a line, so a width smaller than one unit does not lead to
            // a division by zero.
            const double perLine = std::max(1.0, std::floor(maxWidth / unit));
            lines += static_cast<long>(std::ceil(static_cast<double>(pf::text::utf16Length(line)) / perLine));
            widest = std::max(widest, perLine * unit);
        } else {
            lines += 1;
            widest = std::max(widest, w);
        }
    }
    // 0 means no limit on lines. The cut lowers the height only; the width still comes from all
    // the lines.
    if (maxLines > 0) lines = std::min<long>(lines, maxLines);
    return {std::ceil(widest), lineHeight * static_cast<double>(lines)};
}

Size Label::sizeThatFits(Size size) const {
    // A one-line label never wraps, so the offered width is dropped and the full width of the text
    // comes back.
    const double maxWidth = lines_ == 1 ? 0 : size.width;
    return textMeasurer()(text_, font_, maxWidth, lines_);
}

// ---- ImageView

ImageView::ImageView(Rect frame) : View(frame) { setUserInteractionEnabled(false); }

// The view takes the image's size at the origin, or an empty size for a null image. The base is
// built before image_, so the image is read before it is moved away.
ImageView::ImageView(Image image) : View(Rect{{0, 0}, image ? image->size : Size{}}), image_(std::move(image)) {
    setUserInteractionEnabled(false);
}

// ---- TextField

TextField::Hooks& TextField::hooks() { return Environment::current().get<Hooks>(); }

namespace {
// The responder chain here is one focused view per window.
template <class T>
bool isFocused(const T& v) {
    auto w = v.window();
    return w && w->firstResponder().get() == &v;
}
}  // namespace

bool TextField::isFirstResponder() const { return isFocused(*this); }

// Frees the window's focus for another view. True when nobody, or the excepted view, holds it;
// text views and fields resign through their own methods so that their delegates are told, and any
// other view simply loses it.
static bool resignOther(const std::shared_ptr<Window>& w, const View* except) {
    auto current = w->firstResponder();
    if (!current || current.get() == except) return true;
    if (auto tf = std::dynamic_pointer_cast<TextField>(current)) return tf->resignFirstResponder();
    if (auto tv = std::dynamic_pointer_cast<TextView>(current)) return tv->resignFirstResponder();
    w->setFirstResponder(nullptr);
    return true;
}

// Takes the focus, or returns false and leaves things as they are when there is no window, the
// field is disabled, or a delegate refuses. Already having the focus is a success without further
// calls.
bool TextField::becomeFirstResponder() {
    screenChanged();
    auto w = window();
    if (!w || !isEnabled()) return false;
    if (isFirstResponder()) return true;
    // This field's delegate is asked before the other view resigns; a refusal here must not cost
    // that view its focus.
    if (auto d = delegate(); d && !d->textFieldShouldBeginEditing(*this)) return false;
    if (!resignOther(w, this)) return false;
    w->setFirstResponder(weak_from_this().lock());
    // The delegate is fetched afresh, since the calls in between may have replaced or released it.
    if (auto d = delegate()) d->textFieldDidBeginEditing(*this);
    sendActionsForControlEvents(EditingDidBegin);
    return true;
}

// A field without the focus has nothing to give up and answers true. Otherwise the delegate may
// refuse, and only after the focus is gone are the delegate and then the actions told.
bool TextField::resignFirstResponder() {
    screenChanged();
    if (!isFirstResponder()) return true;
    if (auto d = delegate(); d && !d->textFieldShouldEndEditing(*this)) return false;
    window()->setFirstResponder(nullptr);
    if (auto d = delegate()) d->textFieldDidEndEditing(*this);
    sendActionsForControlEvents(EditingDidEnd);
    return true;
}

// Text and UTF-16 length are stored together and must change together, because edit trusts the
// stored length for its limits.
void EditedText::set(std::string text) {
    text_ = std::move(text);
    length_ = pf::text::utf16Length(text_);
}

// Works out the text after replacing a range, without changing this object. With 8 units, a
// maximum of 10 and 3 units replaced by 7 typed, 5 are kept and only the first 5 typed go in.
// nullopt means that none of a non-empty replacement fits.
std::optional<EditedText::Edit> EditedText::edit(TextRange range, const std::string& replacement,
                                                 std::optional<std::size_t> maximum) const {
    // The byte offsets of the range, clamped to the text and to whole characters; its end is found without a pass
    // over the text.
    const auto offset = [this](std::size_t units) {
        return units >= length_ ? text_.size() : pf::text::utf16Prefix(text_, units).size();
    };
    const std::size_t from = std::min(range.location, length_);
    const std::size_t begin = offset(from);
    // The length is cut to what remains after the start before being added, so a huge length
    // cannot overflow; the end is never allowed before the beginning.
    const std::size_t end = std::max(begin, offset(from + std::min(range.length, length_ - from)));
    const std::size_t kept = length_ - pf::text::utf16Length(std::string_view(text_).substr(begin, end - begin));
    Edit made;
    made.replacement = replacement;
    std::size_t added = pf::text::utf16Length(replacement);
    if (maximum && kept + added > *maximum) {
        made.replacement = pf::text::utf16Prefix(replacement, *maximum > kept ? *maximum - kept : 0);
        // Deletions have an empty replacement and pass, even when the text is already over the
        // maximum.
        if (made.replacement.empty() && !replacement.empty()) return std::nullopt;
        // Counted again, as the prefix may be shorter than the room when a whole character does
        // not fit.
        added = pf::text::utf16Length(made.replacement);
    }
    made.text.reserve(text_.size() - (end - begin) + made.replacement.size());
    made.text.append(text_, 0, begin).append(made.replacement).append(text_, end);
    made.length = kept + added;
    return made;
}

// Runs a user's edit: trim to the maximum, ask the delegate, let acceptEdit change or refuse the
// result, store, announce. False means the edit was not applied.
bool TextField::userReplace(TextRange range, const std::string& typed) {
    screenChanged();
    // The first pass exists to show the delegate the replacement as it would go in, already
    // trimmed, not the raw typing.
    auto cut = text_.edit(range, typed, maximum_);
    if (!cut) return false;
    if (auto d = delegate(); d && !d->shouldChangeCharacters(*this, range, cut->replacement)) return false;
    // (made again: the delegate may have set the text)
    auto edit = text_.edit(range, cut->replacement, maximum_);
    if (!edit) return false;
    auto taken = acceptEdit(edit->text);
    if (!taken) return false;
    // An unchanged result can be taken with the length already worked out; one altered by
    // acceptEdit has to be counted anew.
    if (*taken == edit->text) {
        edit->text = std::move(*taken);
        text_.take(std::move(*edit));
    } else {
        text_.set(std::move(*taken));
    }
    // Keeps the field alive until the notification is posted, even if an action drops its last
    // owner.
    auto self = weak_from_this().lock();
    sendActionsForControlEvents(EditingChanged);
    pf::NotificationCenter::defaultCenter().post(kTextFieldTextDidChangeNotification, this);
    return true;
}

bool PatternTextField::setPattern(const std::string& pattern) {
    screenChanged();
    auto compiled = pf::text::InputPattern::compile(pattern);
    // A pattern that does not compile leaves the earlier one in force.
    if (!compiled) return false;
    pattern_ = std::move(compiled.value());
    return true;
}

std::optional<std::string> PatternTextField::acceptEdit(const std::string& proposed) {
    // Without a pattern every text is accepted as proposed; with one, an empty answer makes
    // userReplace drop the edit.
    if (!pattern_) return proposed;
    return pattern_->conform(proposed);
}

// A refusal by the delegate also keeps the EditingDidEndOnExit actions from firing. The focus is
// not touched here.
bool TextField::userReturn() {
    screenChanged();
    if (auto d = delegate(); d && !d->textFieldShouldReturn(*this)) return false;
    sendActionsForControlEvents(EditingDidEndOnExit);
    return true;
}

Rect TextField::defaultTextRect(Rect bounds) const {
    switch (border_) {
        case BorderStyle::None:
            return bounds;
        case BorderStyle::Line:
        case BorderStyle::Bezel:
            return bounds.inset(EdgeInsets{0, 2, 0, 2});
        case BorderStyle::RoundedRect:
            return bounds.inset(EdgeInsets{4, 7, 4, 7});
    }
    // Reached only by a border value outside the enumeration; it is then treated like no border.
    return bounds;
}

Rect TextField::textRectForBounds(Rect bounds) {
    // The lambda gives the hook a way to the ordinary rectangle, which is worked out only if it is
    // called.
    return hooks().textRect.call(*this, bounds, [](TextField& f, Rect b) { return f.defaultTextRect(b); });
}

Rect TextField::editingRectForBounds(Rect bounds) {
    return hooks().editingRect.call(*this, bounds, [](TextField& f, Rect b) { return f.defaultTextRect(b); });
}

// ---- ScrollView

void ScrollView::setContentOffset(Point p, bool) {
    screenChanged();
    // The offset is the origin of the bounds. Setting the same one again does nothing, so
    // onScroll_ hears real moves only. The point is not clamped here; callers that need it within
    // range use offsetLimits.
    if (p == bounds().origin) return;
    setBounds({p, bounds().size});
    contentOffsetDidChange();
    if (onScroll_) onScroll_(*this);
}

// The range of resting offsets as a rectangle: its origin is the smallest offset, its far corner
// the largest. Content 1000 high in a view 400 high with insets of 20 above and 50 below gives -20
// to 650.
Rect ScrollView::offsetLimits() const {
    const Size size = bounds().size;
    const double minX = -inset_.left, minY = -inset_.top;
    // Content smaller than the view would put the largest offset below the smallest; the range
    // then shrinks to the single smallest offset.
    const double maxX = std::max(minX, contentSize_.width + inset_.right - size.width);
    const double maxY = std::max(minY, contentSize_.height + inset_.bottom - size.height);
    return {minX, minY, maxX - minX, maxY - minY};
}

void ScrollView::boundsDidChange() {
    // Scrolling changes the origin of the bounds but not their size, so it stops here and an
    // offset past the limits is left alone.
    if (bounds().size == sizeSeen_) return;
    // Stored before the offset is moved, so that a call nested in that move finds the size already
    // seen.
    sizeSeen_ = bounds().size;
    const Rect limits = offsetLimits();
    const Point at = contentOffset();
    // Only the upper limits pull the offset back. Without insets, content 1000 high at offset 600
    // in a view growing from 400 to 600 moves to 400.
    const Point within{std::min(at.x, limits.maxX()), std::min(at.y, limits.maxY())};
    if (within != at) setContentOffset(within);
}

// ---- TextView

Size TextView::usedSize() const {
    // The text wraps inside the container insets, which are not part of the returned size. A view
    // too narrow for its insets passes 0, meaning no width limit.
    const double width = bounds().size.width - containerInset_.left - containerInset_.right;
    return Label::textMeasurer()(text_.text(), font_, width > 0 ? width : 0, 0);
}

bool TextView::isFirstResponder() const { return isFocused(*this); }

bool TextView::becomeFirstResponder() {
    screenChanged();
    auto w = window();
    if (!w || !editable_) return false;
    if (isFirstResponder()) return true;
    if (auto d = delegate(); d && !d->textViewShouldBeginEditing(*this)) return false;
    if (!resignOther(w, this)) return false;
    w->setFirstResponder(weak_from_this().lock());
    if (auto d = delegate()) d->textViewDidBeginEditing(*this);
    return true;
}

// Unlike a text field's, this delegate is not asked first, so the answer is true in every case.
bool TextView::resignFirstResponder() {
    screenChanged();
    if (!isFirstResponder()) return true;
    window()->setFirstResponder(nullptr);
    if (auto d = delegate()) d->textViewDidEndEditing(*this);
    return true;
}

// The same two passes as in a text field, but with no acceptEdit step: the second result is stored
// as it is.
bool TextView::userReplace(TextRange range, const std::string& replacement) {
    screenChanged();
    if (!editable_) return false;
    auto cut = text_.edit(range, replacement, maximum_);
    if (!cut) return false;
    if (auto d = delegate(); d && !d->shouldChangeText(*this, range, cut->replacement)) return false;
    auto edit = text_.edit(range, cut->replacement, maximum_);  // (the delegate may have set the text)
    if (!edit) return false;
    text_.take(std::move(*edit));
    textDidChange();
    return true;
}

void TextView::textDidChange() {
    screenChanged();
    // The delegate may drop the last owner of this view, which must still exist for the
    // notification.
    auto self = weak_from_this().lock();
    if (auto d = delegate()) d->textViewDidChange(*this);
    pf::NotificationCenter::defaultCenter().post(kTextViewTextDidChangeNotification, this);
}

void TextView::userSetMarkedText(std::string marked) {
    screenChanged();
    // Setting the same marked text again is not reported as a change.
    if (!editable_ || marked == marked_) return;
    marked_ = std::move(marked);
    // Marked text is kept apart from the committed text, yet a change to it is announced like any
    // other.
    textDidChange();
}

bool TextView::userCommitMarkedText(const std::string& committed) {
    screenChanged();
    if (!editable_) return false;
    // Cleared before the edit, so observers of the commit do not see the text both marked and
    // committed. It stays cleared even if the maximum or the delegate then refuses the edit.
    marked_.clear();
    // The committed text goes to the end of the text, whatever was selected.
    return userReplace({text_.length(), 0}, committed);
}

// ---- Switch

void Switch::simulateTap() {
    // Flipped before the actions run, so they read the new value.
    on_ = !on_;
    sendActionsForControlEvents(ValueChanged);
}

// ---- SegmentedControl

SegmentedControl::SegmentedControl(std::vector<std::string> items, Rect frame)
    : Control(frame), items_(std::move(items)) {
    // A rounded bar: its background, its selected ends and its border keep inside the layer's corners.
    layer().cornerRadius = 4;
}

void SegmentedControl::setItems(std::vector<std::string> items) {
    screenChanged();
    items_ = std::move(items);
    // The selection is an index: it survives new items while still in range, even if the title
    // there differs, and is dropped otherwise.
    if (selected_ >= static_cast<long>(items_.size())) selected_ = kNoSegment;
}

void SegmentedControl::setTitle(const std::string& title, std::size_t segment) {
    screenChanged();
    if (segment < items_.size()) items_[segment] = title;
}

void SegmentedControl::setSelectedSegmentIndex(long i) {
    screenChanged();
    // An index outside the items clears the selection. No actions are sent, unlike userSelect.
    selected_ = (i >= 0 && i < static_cast<long>(items_.size())) ? i : kNoSegment;
}

void SegmentedControl::userSelect(std::size_t segment) {
    screenChanged();
    if (!isEnabled() || segment >= items_.size()) return;
    selected_ = static_cast<long>(segment);
    // Sent even when the chosen segment was already selected.
    sendActionsForControlEvents(ValueChanged);
}

void SegmentedControl::setEnabled(bool e) { screenChanged(); Control::setEnabled(e); }

// ---- PageControl

void PageControl::setNumberOfPages(long n) {
    screenChanged();
    pages_ = std::max<long>(0, n);
    // Keeps the current page inside the new count: on page 4 of 5, a change to 3 pages gives page
    // 2. The inner max matters for 0 pages, where std::clamp would otherwise get an upper bound
    // below its lower one.
    current_ = std::clamp<long>(current_, 0, std::max<long>(0, pages_ - 1));
}

void PageControl::setCurrentPage(long p) { screenChanged(); current_ = std::clamp<long>(p, 0, std::max<long>(0, pages_ - 1)); }

// ---- ActivityIndicatorView

void ActivityIndicatorView::startAnimating() {
    screenChanged();
    animating_ = true;
    setHidden(false);
}

void ActivityIndicatorView::stopAnimating() {
    screenChanged();
    animating_ = false;
    // Without hidesWhenStopped_ the visibility is left as it was.
    if (hidesWhenStopped_) setHidden(true);
}

void ActivityIndicatorView::setHidesWhenStopped(bool h) {
    screenChanged();
    hidesWhenStopped_ = h;
    // Applied at once to a stopped indicator, so passing false shows it again; a running one is
    // affected only when it stops.
    if (!animating_) setHidden(h);
}

}  // namespace pf::ui
