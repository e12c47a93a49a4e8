/*
 * Lets the user send feedback (a text, a phone number and a picture) and read the answers to it.
 * The form checks the input, scales the picture, encodes it as JPEG and submits it; its second tab
 * lays a newly made list screen over the form. The list loads its records from the server, and a
 * tapped row opens a detail screen built from that record, with a read flag sent first when the
 * record has a reply. The detail screen lays itself out again as its pictures arrive, because
 * their shapes decide its heights.
 */
#include "app/shell/Feedback.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/AppSettings.h"
#include "app/Classes/Common/TypedText.h"
#include "app/Classes/Common/ImageHelpers.h"
#include "app/Classes/Common/Materials.h"
#include "app/Classes/Common/ReplyCheck.h"
#include "app/Classes/Common/Settings.h"
#include "app/Classes/Common/Validation.h"
#include "app/Classes/Tools/Animations.h"
#include "app/Classes/Tools/LayoutView.h"
#include "app/Classes/Tools/Theme.h"
#include "app/shell/HomePageLinks.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/log.h"
#include "platform/foundation/weak.h"
#include "platform/graphics/codec.h"
#include "platform/ui/gestures.h"
#include "platform/ui/view_controller.h"

namespace Townpass::shell {

using pf::ui::Rect;

// ---- Replies and the picture

Parameters FeedbackSubmit::parameters(const Request& r) {
    // The device identifier travels as "udid" here but as "uuid" in the two requests below, so the
    // member names can't be shared between them. "picType" matches the JPEG encoding done in
    // submitPressed.
    return JSON{{"clazz", "FeedbackObj"},
                {"udid", Townpass::UUIDFromVendor()},
                {"content", r.content},
                {"picType", "JPG"},
                {"phoneNo", r.phone},
                {"userId", Townpass::currentUserID()}};
}

Parameters FeedbackList::parameters(const Request&) {
    return JSON{{"clazz", "FeedbackReply"},
                {"uuid", Townpass::UUIDFromVendor()},
                {"userId", Townpass::currentUserID()},
                {"serTime", ""}};
}

Parameters FeedbackReadFlag::parameters(const Request& r) {
    return JSON{{"clazz", "CommonIdObj"}, {"uuid", Townpass::UUIDFromVendor()}, {"id", r.id}};
}

// The list is taken whole or not at all: a single entry that is not an object fails the entire
// reply. An empty list is a good reply and gives no records.
pf::Result<std::vector<FeedbackRecord>> FeedbackList::parse(const Townpass::Reply& reply) {
    const JSON* msg = reply.msg();
    if (!msg) return Townpass::replyError(name, "no \"msg\" object");
    const JSON* list = Townpass::listMember(*msg, "feedbackDtlLst");
    if (!list) return Townpass::replyError(name, "no feedback list");
    std::vector<FeedbackRecord> records;
    for (const auto& entry : *list) {
        if (!entry.is_object()) return Townpass::replyError(name, "an entry that is not an object");
        auto text = [&](std::string_view member) { return memberText(entry, member); };
        // The values are matched to the record's fields by position. They all come from the same
        // text helper, so two swapped entries would still compile and show up only as wrong text
        // on screen.
        records.push_back(FeedbackRecord{text("id"), text("content"), text("questionTime"), text("imagePath"),
                                         text("replyFlag"), text("contentReply"), text("replyTime"),
                                         text("imagePathReply"), text("isReadFlag")});
    }
    return records;
}

// Scales a picked picture to the fixed upload width and keeps its proportions. It is turned
// upright first, because turning can exchange width and height. With a target width of 600, for
// example, a picture of 1200 by 900 pixels becomes 600 by 450.
pf::Result<pf::gfx::Image> feedbackPicture(const pf::gfx::Image& picked) {
    if (!picked) return pf::makeError("no picture");
    auto upright = pf::gfx::normalized(picked);
    if (!upright) return upright.error();
    const double w = upright.value().pixelWidth(), h = upright.value().pixelHeight();
    // Also keeps the division by the width below from dividing by zero.
    if (w <= 0 || h <= 0) return pf::makeError("an empty picture");
    // A very wide, flat picture could round to a height of 0: at a target width of 600, one of
    // 5000 by 1 gives 0.12. The lower bound keeps one row of pixels.
    const int height = std::max(1, static_cast<int>(std::lround(kFeedbackPictureWidth * h / w)));
    return pf::gfx::resize(upright.value(), static_cast<int>(kFeedbackPictureWidth), height, 1);
}

namespace {

std::string dateText(const std::string& milliseconds) {
    return Townpass::stringFromTimeIntervalStr(milliseconds, kFeedbackDateFormat);
}

// Takes both a user id and that user's own bound flag; an id alone does not count as signed in
// here.
bool signedIn() {
    const std::string user = Townpass::currentUserID();
    return !user.empty() && TownpassPlartform::setting(Townpass::perUserKey(Townpass::kISUserBound));
}

// The route table may give no screen, so the caller checks for null.
std::shared_ptr<ReportTableViewController> makeList() { return Townpass::routes().make<ReportTableViewController>(); }

}  // namespace

// ---- The form

void ReportViewController::loadView() {
    auto root = std::make_shared<Townpass::LayoutView>(Rect{{0, 0}, pf::ui::Application::shared().screenSize()});
    root->setBackgroundColor(pf::ui::Color::white());
    // The replies' list follows the room (turned, it ends above the screen's foot).
    root->setLayout(pf::weakly(this, [](ReportViewController& self, pf::ui::View&) { self.placeList(); }));
    setView(root);
}

// Makes the views once. The frames of the text, the picture and the button are starting values for
// a text height of 170 (56 + 170 + 10 = 236, then 236 + 80 + 16 = 332); resetValues moves them at
// each appearance, so a change of spacing belongs in both places.
void ReportViewController::viewDidLoad() {
    TNViewController::viewDidLoad();
    setTitle("意见反馈");
    const double w = pf::ui::Application::shared().screenSize().width;
    auto root = view();
    optionView_ = Townpass::GXOptionMenu::create(Rect{0, 0, w, 40});
    segView_ = std::make_shared<pf::ui::SegmentedControl>(std::vector<std::string>{"写意见", "看回复"});
    segView_->setHidden(true);  // its changes do nothing
    // The form under the tabs scrolls down to its submit button where the room is lower than it (turned).
    auto page = std::make_shared<Townpass::ScrollingPage>(Rect{0, 40, w, root->bounds().height() - 40});
    formPage_ = page;
    infoTF_ = std::make_shared<pf::ui::TextField>(Rect{15, 12, w - 30, 36});
    infoTF_->setPlaceholder("联系电话");
    infoTF_->setReturnKeyType(pf::ui::ReturnKeyType::Next);
    reportTextView_ = std::make_shared<pf::ui::TextView>(Rect{15, 56, w - 30, 170});
    reportTextView_->setAccessibilityLabel("反馈意见");
    // The view itself holds the length limit; submitPressed does not check it again.
    reportTextView_->setMaximumLength(kFeedbackMaxLength);
    reportImgView_ = std::make_shared<pf::ui::ImageView>(Rect{15, 236, 80, 80});
    // A picked photo fills the square in its own shape, cut at the square's edges.
    reportImgView_->setContentMode(2);
    reportImgView_->setClipsToBounds(true);
    reportImgView_->setImage(pf::ui::makeImage(kFeedbackAddPhotoImage));
    reportImgView_->setUserInteractionEnabled(true);
    reportImgView_->setAccessibilityLabel("添加图片");
    // The recognizer hangs on a view that this controller owns, so it is bound weakly; a strong
    // reference back would keep the two alive together.
    reportImgView_->addGestureRecognizer(std::make_shared<pf::ui::TapGestureRecognizer>(
        pf::weakBind(this, &ReportViewController::imageViewTapped)));
    submitButton_ = std::make_shared<pf::ui::Button>(Rect{15, 332, w - 30, 44});
    submitButton_->setTitle("提交");
    submitButton_->addAction(pf::weakBind(this, &ReportViewController::submitPressed));
    for (const auto& v : std::vector<pf::ui::ViewPtr>{infoTF_, reportTextView_, reportImgView_, submitButton_})
        page->addSubview(v);
    for (const auto& v : std::vector<pf::ui::ViewPtr>{optionView_, segView_, page}) root->addSubview(v);
    root->addGestureRecognizer(std::make_shared<pf::ui::TapGestureRecognizer>(
        pf::weakBind(this, &ReportViewController::bgTapped)));
    // A recognizer carries one direction, so each direction gets its own, with the direction
    // captured by value for the handler.
    for (auto direction : {pf::ui::SwipeRight, pf::ui::SwipeLeft}) {
        auto swipe = std::make_shared<pf::ui::SwipeGestureRecognizer>(
            pf::weakly(this, [direction](ReportViewController& self, pf::ui::GestureRecognizer&) {
                self.swipeGestureHandler(direction);
            }));
        swipe->direction = direction;
        root->addGestureRecognizer(swipe);
    }
    // As the text view's delegate, this controller learns when editing begins and can take the
    // placeholder away.
    reportTextView_->setDelegate(pf::retained(this));

    // Stays after the views are made: it installs tabSelected as the menu's callback and selects a
    // tab, and tabSelected uses formPage_ and the text view.
    updateOptionView();
    submitButton_->setBackgroundColor(Townpass::colorWithHexString(kFeedbackAccentColour));
    submitButton_->layer().cornerRadius = 4;
    infoTF_->layer().cornerRadius = 2;
    reportTextView_->layer().cornerRadius = 2;
}

void ReportViewController::viewWillAppear(bool animated) {
    TNViewController::viewWillAppear(animated);
    auto& center = pf::NotificationCenter::defaultCenter();
    // The subscription is held from appearing to disappearing, where the reset in
    // viewWillDisappear ends it, so a picture picked for another screen does not land in a hidden
    // form.
    imageObserver_ = center.subscribe(
        Townpass::kImagePickedNotification,
        pf::weakly(this, [](ReportViewController& self, const pf::Notification& n) { self.imagePicked(n); }));
    // Runs at each appearance: the phone field takes the stored number again, replacing what was
    // typed there, while feedback text already written stays.
    resetValues();
}

void ReportViewController::viewWillDisappear(bool animated) {
    TNViewController::viewWillDisappear(animated);
    imageObserver_.reset();
}

void ReportViewController::updateOptionView() {
    const double w = pf::ui::Application::shared().screenSize().width;
    optionView_->setTopArray({"写意见", "看回复"});
    optionView_->setHideTopRightButton(true);
    // Two options of half the width with no space between them fill the row: 187.5 each on a
    // screen 375 wide.
    optionView_->setOptionWidth(w / 2);
    optionView_->setOptionHeight(40);
    optionView_->setOptionSpecing(0);
    optionView_->highlightColor = Townpass::colorWithHexString(kFeedbackAccentColour);
    optionView_->typeColor = Townpass::colorWithHexString(kFeedbackAccentColour);
    optionView_->setClickEnabled(true);
    // Only the index of the chosen tab matters; the title passed with it is ignored, and the
    // second callback is deliberately empty.
    optionView_->setTriggerTopBlock(
        pf::weakly(this, [](ReportViewController& self, const std::string&, long index) { self.tabSelected(index); }),
        [](const pf::Array&, const std::vector<long>&, const std::vector<std::string>&) {});
    optionView_->reloadData();
    // Selects the remembered tab, so setting the menu up again does not throw the user back to the
    // first one.
    optionView_->selectTopOptionWithIndex(optionViewSelectedIndex_);
}

// Index 1 shows the replies and index 0 the form; any other index is ignored. The list screen is
// made anew for each selection of the replies, so it carries no rows or scroll position over from
// the last one.
void ReportViewController::tabSelected(long index) {
    if (index == 1) {
        optionViewSelectedIndex_ = 1;
        reportListVC_ = makeList();
        if (!reportListVC_) return;
        // Asking for the view loads it, and this must come before placeList, which returns without
        // doing anything while the list's view is not loaded.
        auto listView = reportListVC_->view();
        placeList();
        reportListVC_->refresh();
        view()->addSubview(listView);
        formPage_->setHidden(true);  // nothing of the form shows below a list shorter than it (turned)
        Animations::flipFromRightForView(view(), 0.6, false);
    } else if (index == 0) {
        optionViewSelectedIndex_ = 0;
        Animations::flipFromLeftForView(view(), 0.6, false);
        // The check keeps a list that was never shown from loading its view merely to have it
        // removed.
        if (reportListVC_ && reportListVC_->isViewLoaded()) reportListVC_->view()->removeFromSuperview();
        formPage_->setHidden(false);
        // Puts the placeholder back if the text was left empty.
        setupReportTextView();
    }
}

// Called when the replies are opened and again at each layout of the root view, so it must cope
// with there being no list yet.
void ReportViewController::placeList() {
    if (!reportListVC_ || !reportListVC_->isViewLoaded()) return;
    const Rect room = view()->bounds();
    // Leaves 52 free above and 68 below: in a room 667 high the list is 547 high and ends at 599.
    reportListVC_->view()->setFrame({0, 52, room.width(), room.height() - 52 - 68});
}

// Sets the text's height for the screen, moves what stands below it, and fills in the phone number
// and placeholder. The choice goes by rounded pixels, points times scale: 375 by 667 at scale 2 is
// 750 by 1334 and gives 267. Sizes not named keep 170.
void ReportViewController::resetValues() {
    const auto pixels = pf::ui::Application::shared().screenSize();
    const double scale = pf::Device::scale();
    const long pw = std::lround(pixels.width * scale), ph = std::lround(pixels.height * scale);
    double height = 170;
    if (pw == 1242 && ph == 2208) height = 347;
    else if (pw == 750 && ph == 1334) height = 267;
    else if (pw == 640 && ph == 960) height = 100;
    auto frame = reportTextView_->frame();
    frame.size.height = height;
    reportTextView_->setFrame(frame);
    // The picture and the button follow the text's height.
    auto picture = reportImgView_->frame();
    // Each frame is worked out from the one above it, so the order matters. With a height of 267
    // the text ends at 323, the picture runs from 333 to 413 and the button starts at 429.
    picture.origin.y = frame.maxY() + 10;
    reportImgView_->setFrame(picture);
    auto submit = submitButton_->frame();
    submit.origin.y = picture.maxY() + 16;
    submitButton_->setFrame(submit);

    // A signed-in user's stored number is filled in; for anyone else the field is emptied, so that
    // no earlier user's number stays in it.
    infoTF_->setText(signedIn() ? TownpassPlartform::setting(Townpass::perUserKey(Townpass::kPhoneNumKey)) : "");
    setupReportTextView();
}

// The placeholder is ordinary text in the view, told apart only by its value. Code that reads the
// text must therefore compare it with kFeedbackPlaceholder, as submitPressed and
// textViewDidBeginEditing do.
void ReportViewController::setupReportTextView() {
    if (reportTextView_->text().empty()) reportTextView_->setText(kFeedbackPlaceholder);
    if (reportTextView_->text() == kFeedbackPlaceholder) reportTextView_->setTextColor(pf::ui::Color::lightGray());
}

void ReportViewController::textViewDidBeginEditing(pf::ui::TextView& textView) {
    // Text the user wrote is left alone when editing starts again; only the placeholder is
    // cleared, and the grey colour goes with it.
    if (textView.text() != kFeedbackPlaceholder) return;
    textView.setText("");
    textView.setTextColor(pf::ui::Color::black());
}

void ReportViewController::infoNextPressed() { reportTextView_->becomeFirstResponder(); }

void ReportViewController::bgTapped() { dismissKeyBoard(); }

void ReportViewController::dismissKeyBoard() {
    infoTF_->resignFirstResponder();
    reportTextView_->resignFirstResponder();
}

// A right swipe leads from the replies to the form and a left swipe from the form to the replies;
// a swipe past either end does nothing. It goes through the menu instead of calling tabSelected,
// so the menu takes part in the change.
void ReportViewController::swipeGestureHandler(pf::ui::SwipeDirection direction) {
    if (direction == pf::ui::SwipeRight && optionViewSelectedIndex_ == 1) optionView_->topSelectedIndexPath({0, 0});
    else if (direction == pf::ui::SwipeLeft && optionViewSelectedIndex_ == 0) optionView_->topSelectedIndexPath({0, 1});
}

void ReportViewController::imageViewTapped() {
    Townpass::ImagePicker::showImagePicker(pf::retained(this), false);
}

void ReportViewController::imagePicked(const pf::Notification& notification) {
    auto image = Townpass::ImagePicker::imageFromNotification(notification.userInfo);
    // A notification without a picture leaves the earlier choice in place.
    if (!image) return;
    pickedImage_ = image;
    reportImgView_->setImage(Townpass::RetinaImage::uiImage(image));
    // The image view shows an add-photo picture from the start, so its image can't tell whether
    // the user chose one; this flag does.
    imageSelected_ = true;
}

// Checks the phone number, then the text, then the picture, and stops at the first that fails.
// Nothing is sent until the picture has been scaled and encoded.
void ReportViewController::submitPressed() {
    if (!Townpass::checkPhoneNumber(infoTF_->text())) return;
    // The placeholder is real text in the view, so it has to be refused here or it would be sent
    // as the user's feedback.
    if (Townpass::isBlank(reportTextView_->text()) || reportTextView_->text() == kFeedbackPlaceholder) {
        Townpass::loadMessage(kFeedbackNoTextText);
        return;
    }
    if (!imageSelected_) {
        Townpass::loadMessage(kFeedbackNoPictureText);
        return;
    }
    auto picture = feedbackPicture(pickedImage_);
    // An error from scaling is carried into the JPEG result, so the one check below covers both
    // steps.
    auto jpeg = picture ? pf::gfx::encodeJpeg(picture.value(), kFeedbackJPEGQuality) : pf::Result<pf::Bytes>(picture.error());
    if (!jpeg) {
        pf::log("feedback picture not encoded: " + jpeg.error().message);
        Townpass::loadMessage(kFeedbackFailedText);
        return;
    }
    // Shown only after the last early return, because from here on the call's callback is what
    // takes it down again.
    Townpass::showLoadingView(std::string(kFeedbackSubmittingText), false);
    (void)call<FeedbackSubmit>(
        *this, {reportTextView_->text(), infoTF_->text(), std::move(jpeg).value()}, {.ownText = kFeedbackFailedText},
        [](ReportViewController& self, const CallResult<FeedbackSubmit>& sent) {
            Townpass::hideLoadingView();
            // After a failed call the text, the number and the picture stay in the form, so the
            // user can submit again without entering them anew.
            if (!sent) return;
            Townpass::showToastWithMessage(pf::retained(&self), kFeedbackSubmittedText);
            self.resetValues();
            self.reportTextView_->setText("");
            // The shown image, the flag and the held picture are put back together. If the flag
            // stayed set, the next submit would pass the picture check with no picture and fail in
            // feedbackPicture.
            self.reportImgView_->setImage(pf::ui::makeImage(kFeedbackAddPhotoImage));
            self.imageSelected_ = false;
            self.pickedImage_ = {};
        });
}

// ---- The list

void ReportTableViewController::loadView() { setView(attachTable(Townpass::screenTable(), pf::retained(this))); }

void ReportTableViewController::viewDidLoad() {
    pf::ui::ViewController::viewDidLoad();
    // Gives the paged list its loader. The page number is ignored because the request has no
    // member for it; each load asks for the feedback list as a whole.
    list().show(pf::weakly(this, [](ReportTableViewController& self, long,
                                    Townpass::PagedList<FeedbackRecord>::Completion done) {
        (void)call<FeedbackList>(self, {}, {.ownText = kFeedbackFailedText},
                                 [done](ReportTableViewController&, CallResult<FeedbackList> records) {
                                     // The result is taken by value in this callback so that the
                                     // records can be moved into the page, not copied.
                                     done(Townpass::pageFrom(std::move(records)));
                                 });
    }));
}

void ReportTableViewController::viewWillAppear(bool animated) {
    pf::ui::ViewController::viewWillAppear(animated);
    // Also reloads on return to this screen, so replies that came in meanwhile appear.
    refresh();
}

// Builds the views of a cell once and finds them again by tag: 1 to 4 are the labels, 5 the unread
// marker and 6, at first, the cover button. A reused cell still shows its former record, so both
// branches below must set whatever depends on a reply.
pf::ui::TableViewCellPtr ReportTableViewController::cellFor(pf::ui::TableView& table, const FeedbackRecord& record,
                                                           const pf::ui::IndexPath& ip) {
    auto cell = table.dequeueReusableCell("reportListCell");
    if (!cell) {
        cell = std::make_shared<Townpass::ListCell>("reportListCell", 0);
        const double w = table.bounds().size.width;
        // In a table 375 wide the three text lines run from 15 to 300 and the state label from 305
        // to 360, so they do not overlap.
        const Rect frames[] = {{15, 6, w - 90, 20}, {15, 28, w - 90, 14}, {15, 46, w - 90, 16}, {w - 70, 6, 55, 20}};
        for (long tag = 1; tag <= 4; ++tag) {
            auto label = std::make_shared<pf::ui::Label>(frames[tag - 1]);
            label->setTag(tag);
            cell->contentView()->addSubview(label);
        }
        auto marker = std::make_shared<pf::ui::View>(Rect{w - 12, 8, 8, 8});
        marker->setTag(5);
        cell->contentView()->addSubview(marker);
        auto cover = std::make_shared<pf::ui::Button>(Rect{0, 0, w, 70});
        cover->setTag(6);
        // The row is read from the button's tag at the moment of the press, not captured here,
        // because a reused cell serves different rows over time. Taking off 100 undoes the offset
        // added below.
        cover->addAction(pf::weakly(this, [](ReportTableViewController& self, pf::ui::Control& button) {
            self.cellPressed(button.tag() - 100);
        }));
        cell->contentView()->addSubview(cover);
    }
    auto label = [&](long tag) { return std::dynamic_pointer_cast<pf::ui::Label>(cell->viewWithTag(tag)); };
    label(1)->setText(record.content);
    label(2)->setText(dateText(record.questionTime));
    auto marker = cell->viewWithTag(5);
    if (record.replied()) {
        label(3)->setText(record.contentReply);
        label(4)->setText("已回复");
        label(4)->setTextColor(Townpass::colorWithHexString("5F605D"));
        // Marks a reply that has not been read: any flag other than "1" shows the marker.
        marker->setHidden(record.isReadFlag == "1");
        marker->setBackgroundColor(Townpass::colorWithHexString(kFeedbackAccentColour));
        // Half the width as radius makes the 8 by 8 square a dot.
        marker->layer().cornerRadius = marker->frame().size.width / 2;
    } else {
        marker->setHidden(true);
        label(3)->setText("");
        label(4)->setText("未回复");
        label(4)->setTextColor(pf::ui::Color::lightGray());
    }
    // The cover button carries its row (offset so that it never meets the labels' tags).
    for (const auto& sub : cell->contentView()->subviews())
        if (auto cover = std::dynamic_pointer_cast<pf::ui::Button>(sub)) cover->setTag(100 + ip.row);
    return cell;
}

void ReportTableViewController::cellPressed(long row) {
    const FeedbackRecord* record = list().row(row);
    // The list may have changed since the cell was filled, so the row can be gone; the press then
    // does nothing.
    if (!record) return;
    auto detail = Townpass::routes().make<ReportDetailViewController>({*record});
    if (!detail) return;
    // Only a record with a reply has something to mark as read. The detail screen opens without
    // waiting for this call; when it succeeds, the list is loaded again so that the marker goes,
    // and when it fails, the row stays as it was.
    if (record->replied()) {
        (void)call<FeedbackReadFlag>(*this, {record->id}, {},
                                     [](ReportTableViewController& self, const CallResult<FeedbackReadFlag>& read) {
                                         if (!read) return;
                                         Townpass::hideLoadingView();
                                         self.refresh();
                                     });
    }
    // The form adds only this list's view to its own, so the navigation controller is looked up
    // from the key window: first that of the selected tab, then the root itself. If neither is
    // one, no detail is opened.
    auto window = pf::ui::Application::shared().keyWindow();
    auto tabs = window ? std::dynamic_pointer_cast<pf::ui::TabBarController>(window->rootViewController()) : nullptr;
    auto nav = tabs ? std::dynamic_pointer_cast<pf::ui::NavigationController>(tabs->selectedViewController()) : nullptr;
    if (!nav) nav = window ? std::dynamic_pointer_cast<pf::ui::NavigationController>(window->rootViewController()) : nullptr;
    if (nav) nav->pushViewController(detail, true);
}

// ---- One feedback

void ReportDetailViewController::loadView() { setView(attachDetail(screenDetail(), pf::retained(this))); }

// The image views are made once and kept, while the rows around them are filled anew by each
// reloadDetail. Both loads are started before the first fill, which uses the fallback heights for
// pictures that have not arrived.
void ReportDetailViewController::viewDidLoad() {
    pf::ui::ViewController::viewDidLoad();
    setTitle("回复详情");
    questionImageView_ = std::make_shared<pf::ui::ImageView>();
    replayImgView_ = std::make_shared<pf::ui::ImageView>();
    for (const auto& view : {questionImageView_, replayImgView_}) {
        view->setUserInteractionEnabled(true);
        view->layer().cornerRadius = 4;
        // A tap shows the picture whole.
        view->addGestureRecognizer(std::make_shared<pf::ui::TapGestureRecognizer>(
            [weak = std::weak_ptr<pf::ui::ImageView>(view)](pf::ui::GestureRecognizer&) {
                // The view is held weakly because it owns the recognizer that owns this callback.
                // Until a picture has arrived, a tap does nothing.
                if (auto shown = weak.lock(); shown && shown->image()) Townpass::previewImage(shown->image());
            }));
    }
    loadPicture(questionImageView_, input_.record.imagePath);
    loadPicture(replayImgView_, input_.record.imagePathReply);
    reloadDetail();
}

// Covers the view with a spinner while the picture loads. An empty path means there is no picture,
// and nothing is requested.
void ReportDetailViewController::loadPicture(const std::shared_ptr<pf::ui::ImageView>& view, const std::string& path) {
    if (path.empty()) return;
    auto spinner = std::make_shared<pf::ui::ActivityIndicatorView>(pf::ui::ActivityIndicatorView::Style::Gray);
    spinner->startAnimating();
    view->addSubview(spinner);
    HomeLinks::setImageWithUrlString(view, Townpass::checkURLStringForString(path),
                                     pf::weakly(this, [spinner](ReportDetailViewController& self, bool) {
                                         // The outcome is ignored: the spinner goes after a
                                         // failure too, and the detail is filled again because a
                                         // loaded picture can change the height it needs.
                                         spinner->removeFromSuperview();
                                         self.reloadDetail();
                                     }));
}

// Puts a picture into a row at y and returns where the next content may start: below the picture
// plus 5, or y unchanged when the record has no picture.
double ReportDetailViewController::placePicture(pf::ui::View& row, const std::shared_ptr<pf::ui::ImageView>& view,
                                                const std::string& path, double y, double designHeight) {
    if (path.empty()) return y;
    const double w = row.bounds().width() - 30;
    double height = designHeight;
    // A loaded picture takes its own proportions, an unloaded one the design height. In a row 375
    // wide the width is 345, so a 600 by 400 picture is 230 high; placed at 60, it returns 295.
    // The width check prevents a division by zero.
    if (auto image = view->image(); image && image->size.width > 0) height = w * image->size.height / image->size.width;
    // The same image view serves every fill, so it is taken out of its former row before it joins
    // the new one.
    view->removeFromSuperview();
    view->setFrame({15, y, w, height});
    row.addSubview(view);
    return y + height + 5;
}

void ReportDetailViewController::fillDetail(DetailView& detail) {
    // A fill can be asked for before viewDidLoad has made the image views; viewDidLoad ends with a
    // reload that does the work then.
    if (!questionImageView_) return;  // not made yet
    const double w = detail.width();
    const FeedbackRecord& record = input_.record;
    // Makes a label of any number of lines: it starts with height 0 and its full width, and its
    // height is then measured from the text, so what follows can be placed by its lower edge.
    auto text = [w](const std::string& outlet, double y, const std::string& shown, double size) {
        auto label = themeLabel(outlet, {15, y, w - 30, 0}, shown, size, pf::ui::Color::black());
        label->setNumberOfLines(0);
        auto frame = label->frame();
        frame.size.height = Townpass::labelSizeForLabel(*label).height;
        label->setFrame(frame);
        return label;
    };
    auto question = detail.row("questionView");
    question->addSubview(themeLabel("questionTimeLabel", {15, 10, w - 30, 16}, dateText(record.questionTime), 13));
    auto asked = text("questionLabel", 30, record.content, 15);
    question->addSubview(asked);
    // The picture follows the measured text: a question 40 high ends at 70, so its picture starts
    // at 75.
    placePicture(*question, questionImageView_, record.imagePath, asked->frame().maxY() + 5, 135);

    auto reply = detail.row("replyView");
    reply->addSubview(themeLabel("replyTitleLabel", {15, 0, w - 30, 20}, "回复", 15, Townpass::themeColor()));
    // A record without a reply has no reply time; the label is then left empty and no date is
    // formatted.
    reply->addSubview(themeLabel("replayTimeLabel", {15, 24, w - 30, 16},
                                 record.replyTime.empty() ? "" : dateText(record.replyTime), 13));
    // An unanswered record shows "未回复" in the answer's place, so the row keeps its layout.
    auto answered = text("replayLabel", 44, record.contentReply.empty() ? "未回复" : record.contentReply, 15);
    reply->addSubview(answered);
    placePicture(*reply, replayImgView_, record.imagePathReply, answered->frame().maxY() + 5, 112);
}

// Enters the three screens in the route table, from which makeList and cellPressed get theirs by
// type. This has to run before either of them is used.
void registerFeedbackScreens(Routes& routes) {
    routes.screen<ReportViewController>({"HomePage", "ReportViewController"});
    routes.screen<ReportTableViewController>({"HomePage", "ReportTableViewController"});
    routes.screen<ReportDetailViewController>({"HomePage", "ReportDetailViewController"});
}

}  // namespace Townpass::shell
