#include "app/shell/Feedback.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/AppSettings.h"
#include "app/Classes/Common/ImageHelpers.h"
#include "app/Classes/Common/Materials.h"
#include "app/Classes/Common/ReplyCheck.h"
#include "app/Classes/Common/Settings.h"
#include "app/Classes/Common/Validation.h"
#include "app/Classes/Tools/Animations.h"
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

pf::Result<std::vector<FeedbackRecord>> FeedbackList::parse(const Townpass::Reply& reply) {
    const JSON* msg = reply.msg();
    if (!msg) return Townpass::replyError(name, "no \"msg\" object");
    const JSON* list = Townpass::listMember(*msg, "feedbackDtlLst");
    if (!list) return Townpass::replyError(name, "no feedback list");
    std::vector<FeedbackRecord> records;
    for (const auto& entry : *list) {
        if (!entry.is_object()) return Townpass::replyError(name, "an entry that is not an object");
        auto text = [&](std::string_view member) { return memberText(entry, member); };
        records.push_back(FeedbackRecord{text("id"), text("content"), text("questionTime"), text("imagePath"),
                                         text("replyFlag"), text("contentReply"), text("replyTime"),
                                         text("imagePathReply"), text("isReadFlag")});
    }
    return records;
}

pf::Result<pf::gfx::Image> feedbackPicture(const pf::gfx::Image& picked) {
    if (!picked) return pf::makeError("no picture");
    auto upright = pf::gfx::normalized(picked);
    if (!upright) return upright.error();
    const double w = upright.value().pixelWidth(), h = upright.value().pixelHeight();
    if (w <= 0 || h <= 0) return pf::makeError("an empty picture");
    const int height = std::max(1, static_cast<int>(std::lround(kFeedbackPictureWidth * h / w)));
    return pf::gfx::resize(upright.value(), static_cast<int>(kFeedbackPictureWidth), height, 1);
}

namespace {

std::string dateText(const std::string& milliseconds) {
    return Townpass::stringFromTimeIntervalStr(milliseconds, kFeedbackDateFormat);
}

bool signedIn() {
    const std::string user = Townpass::currentUserID();
    return !user.empty() && TownpassPlartform::setting(Townpass::perUserKey(Townpass::kISUserBound));
}

std::shared_ptr<ReportTableViewController> makeList() { return Townpass::routes().make<ReportTableViewController>(); }

}  // namespace

// ---- The form

void ReportViewController::viewDidLoad() {
    TNViewController::viewDidLoad();
    setTitle("意见反馈");
    const double w = pf::ui::Application::shared().screenSize().width;
    auto root = view();
    root->setBackgroundColor(pf::ui::Color::white());
    optionView = Townpass::GXOptionMenu::create(Rect{0, 0, w, 40});
    segView = std::make_shared<pf::ui::SegmentedControl>(std::vector<std::string>{"写意见", "看回复"});
    segView->setHidden(true);  // its changes do nothing
    infoTF = std::make_shared<pf::ui::TextField>(Rect{15, 52, w - 30, 36});
    infoTF->setPlaceholder("联系电话");
    infoTF->setReturnKeyType(pf::ui::ReturnKeyType::Next);
    reportTextView = std::make_shared<pf::ui::TextView>(Rect{15, 96, w - 30, 170});
    reportImgView = std::make_shared<pf::ui::ImageView>(Rect{15, 276, 80, 80});
    reportImgView->setImage(pf::ui::makeImage(kFeedbackAddPhotoImage));
    reportImgView->setUserInteractionEnabled(true);
    reportImgView->setAccessibilityLabel("添加图片");
    reportImgView->addGestureRecognizer(std::make_shared<pf::ui::TapGestureRecognizer>(
        pf::weakBind(this, &ReportViewController::imageViewTapped)));
    submitButton = std::make_shared<pf::ui::Button>(Rect{15, 372, w - 30, 44});
    submitButton->setTitle("提交");
    submitButton->addAction(pf::weakBind(this, &ReportViewController::submitPressed));
    for (const auto& v : std::vector<pf::ui::ViewPtr>{optionView, segView, infoTF, reportTextView, reportImgView, submitButton})
        root->addSubview(v);
    root->addGestureRecognizer(std::make_shared<pf::ui::TapGestureRecognizer>(
        pf::weakBind(this, &ReportViewController::bgTapped)));
    for (auto direction : {pf::ui::SwipeRight, pf::ui::SwipeLeft}) {
        auto swipe = std::make_shared<pf::ui::SwipeGestureRecognizer>(
            pf::weakly(this, [direction](ReportViewController& self, pf::ui::GestureRecognizer&) {
                self.swipeGestureHandler(direction);
            }));
        swipe->direction = direction;
        root->addGestureRecognizer(swipe);
    }
    if (auto self = std::dynamic_pointer_cast<ReportViewController>(weak_from_this().lock()))
        reportTextView->setDelegate(self);

    updateOptionView();
    submitButton->setBackgroundColor(Townpass::colorWithHexString(kFeedbackAccentColour));
    submitButton->layer().cornerRadius = 4;
    infoTF->layer().cornerRadius = 2;
    reportTextView->layer().cornerRadius = 2;
}

void ReportViewController::viewWillAppear(bool animated) {
    TNViewController::viewWillAppear(animated);
    auto& center = pf::NotificationCenter::defaultCenter();
    imageObserver_ = center.subscribe(
        Townpass::kImagePickedNotification,
        pf::weakly(this, [](ReportViewController& self, const pf::Notification& n) { self.imagePicked(n); }));
    textObserver_ = center.subscribe(
        pf::ui::kTextViewTextDidChangeNotification,
        pf::weakBind(this, &ReportViewController::textViewEditChanged),
        reportTextView.get());
    resetValues();
}

void ReportViewController::viewWillDisappear(bool animated) {
    TNViewController::viewWillDisappear(animated);
    imageObserver_.reset();
    textObserver_.reset();
}

void ReportViewController::updateOptionView() {
    const double w = pf::ui::Application::shared().screenSize().width;
    optionView->setTopArray({"写意见", "看回复"});
    optionView->setHideTopRightButton(true);
    optionView->setOptionWidth(w / 2);
    optionView->setOptionHeight(40);
    optionView->setOptionSpecing(0);
    optionView->highlightColor = Townpass::colorWithHexString(kFeedbackAccentColour);
    optionView->typeColor = Townpass::colorWithHexString(kFeedbackAccentColour);
    optionView->setClickEnabled(true);
    optionView->setTriggerTopBlock(
        pf::weakly(this, [](ReportViewController& self, const std::string&, long index) { self.tabSelected(index); }),
        [](const pf::Array&, const std::vector<long>&, const std::vector<std::string>&) {});
    optionView->reloadData();
    optionView->selectTopOptionWithIndex(optionViewSelectedIndex);
}

void ReportViewController::tabSelected(long index) {
    if (index == 1) {
        optionViewSelectedIndex = 1;
        reportListVC = makeList();
        if (!reportListVC) return;
        auto listView = reportListVC->view();
        auto frame = view()->frame();
        frame.origin.y = 52;
        frame.size.height -= 52 + 68;
        listView->setFrame(frame);
        reportListVC->refresh();
        view()->addSubview(listView);
        Animations::flipFromRightForView(view(), 0.6, false);
    } else if (index == 0) {
        optionViewSelectedIndex = 0;
        Animations::flipFromLeftForView(view(), 0.6, false);
        if (reportListVC && reportListVC->isViewLoaded()) reportListVC->view()->removeFromSuperview();
        setupReportTextView();
    }
}

void ReportViewController::resetValues() {
    const auto pixels = pf::ui::Application::shared().screenSize();
    const double scale = pf::Device::scale();
    const long pw = std::lround(pixels.width * scale), ph = std::lround(pixels.height * scale);
    double height = 170;
    if (pw == 1242 && ph == 2208) height = 347;
    else if (pw == 750 && ph == 1334) height = 267;
    else if (pw == 640 && ph == 960) height = 100;
    textViewHeightCont->constant = height;
    auto frame = reportTextView->frame();
    frame.size.height = height;
    reportTextView->setFrame(frame);

    infoTF->setText(signedIn() ? TownpassPlartform::setting(Townpass::perUserKey(Townpass::kPhoneNumKey)) : "");
    setupReportTextView();
}

void ReportViewController::setupReportTextView() {
    if (reportTextView->text().empty()) reportTextView->setText(kFeedbackPlaceholder);
    if (reportTextView->text() == kFeedbackPlaceholder) reportTextView->setTextColor(pf::ui::Color::lightGray());
}

void ReportViewController::textViewDidBeginEditing(pf::ui::TextView& textView) {
    if (textView.text() != kFeedbackPlaceholder) return;
    textView.setText("");
    textView.setTextColor(pf::ui::Color::black());
}

void ReportViewController::textViewEditChanged() {
    Townpass::checkTextLengthForTextField(*reportTextView, kFeedbackMaxLength);
}

void ReportViewController::infoNextPressed() { reportTextView->becomeFirstResponder(); }

void ReportViewController::bgTapped() { dismissKeyBoard(); }

void ReportViewController::dismissKeyBoard() {
    infoTF->resignFirstResponder();
    reportTextView->resignFirstResponder();
}

void ReportViewController::swipeGestureHandler(pf::ui::SwipeDirection direction) {
    if (direction == pf::ui::SwipeRight && optionViewSelectedIndex == 1) optionView->topSelectedIndexPath({0, 0});
    else if (direction == pf::ui::SwipeLeft && optionViewSelectedIndex == 0) optionView->topSelectedIndexPath({0, 1});
}

void ReportViewController::imageViewTapped() {
    Townpass::ImagePicker::showImagePicker(pf::retained(this), false);
}

void ReportViewController::imagePicked(const pf::Notification& notification) {
    auto image = Townpass::ImagePicker::imageFromNotification(notification.userInfo);
    if (!image) return;
    pickedImage = image;
    reportImgView->setImage(Townpass::RetinaImage::uiImage(image));
    imageSelected = true;
}

void ReportViewController::submitPressed() {
    if (!Townpass::checkPhoneNumber(infoTF->text())) return;
    if (reportTextView->text().empty() || reportTextView->text() == kFeedbackPlaceholder) {
        Townpass::loadMessage(kFeedbackNoTextText);
        return;
    }
    if (!imageSelected) {
        Townpass::loadMessage(kFeedbackNoPictureText);
        return;
    }
    auto picture = feedbackPicture(pickedImage);
    auto jpeg = picture ? pf::gfx::encodeJpeg(picture.value(), kFeedbackJPEGQuality) : pf::Result<pf::Bytes>(picture.error());
    if (!jpeg) {
        pf::log("feedback picture not encoded: " + jpeg.error().message);
        Townpass::loadMessage(kFeedbackFailedText);
        return;
    }
    Townpass::showLoadingView(std::string(kFeedbackSubmittingText), false);
    (void)call<FeedbackSubmit>(
        *this, {reportTextView->text(), infoTF->text(), std::move(jpeg).value()}, {.ownText = kFeedbackFailedText},
        [](ReportViewController& self, const CallResult<FeedbackSubmit>& sent) {
            Townpass::hideLoadingView();
            if (!sent) return;
            Townpass::showToastWithMessage(pf::retained(&self), kFeedbackSubmittedText);
            self.resetValues();
            self.reportTextView->setText("");
            self.reportImgView->setImage(pf::ui::makeImage(kFeedbackAddPhotoImage));
            self.imageSelected = false;
            self.pickedImage = {};
        });
}

// ---- The list

void ReportTableViewController::loadView() { setView(attachTable(Townpass::screenTable(), pf::retained(this))); }

void ReportTableViewController::viewDidLoad() {
    pf::ui::ViewController::viewDidLoad();
    list().show(pf::weakly(this, [](ReportTableViewController& self, long,
                                    Townpass::PagedList<FeedbackRecord>::Completion done) {
        (void)call<FeedbackList>(self, {}, {.ownText = kFeedbackFailedText},
                                 [done](ReportTableViewController&, CallResult<FeedbackList> records) {
                                     done(Townpass::pageFrom(std::move(records)));
                                 });
    }));
}

void ReportTableViewController::viewWillAppear(bool animated) {
    pf::ui::ViewController::viewWillAppear(animated);
    refresh();
}

pf::ui::TableViewCellPtr ReportTableViewController::cellFor(pf::ui::TableView& table, const FeedbackRecord& record,
                                                           const pf::ui::IndexPath& ip) {
    auto cell = table.dequeueReusableCell("reportListCell");
    if (!cell) {
        cell = std::make_shared<Townpass::ListCell>("reportListCell", 0);
        const double w = table.bounds().size.width;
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
        marker->setHidden(record.isReadFlag == "1");
        marker->setBackgroundColor(Townpass::colorWithHexString(kFeedbackAccentColour));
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
    if (!record) return;
    auto detail = Townpass::routes().make<ReportDetailViewController>({*record});
    if (!detail) return;
    if (record->replied()) {
        (void)call<FeedbackReadFlag>(*this, {record->id}, {},
                                     [](ReportTableViewController& self, const CallResult<FeedbackReadFlag>& read) {
                                         if (!read) return;
                                         Townpass::hideLoadingView();
                                         self.refresh();
                                     });
    }
    auto window = pf::ui::Application::shared().keyWindow();
    auto tabs = window ? std::dynamic_pointer_cast<pf::ui::TabBarController>(window->rootViewController()) : nullptr;
    auto nav = tabs ? std::dynamic_pointer_cast<pf::ui::NavigationController>(tabs->selectedViewController()) : nullptr;
    if (!nav) nav = window ? std::dynamic_pointer_cast<pf::ui::NavigationController>(window->rootViewController()) : nullptr;
    if (nav) nav->pushViewController(detail, true);
}

// ---- One feedback

void ReportDetailViewController::viewDidLoad() {
    pf::ui::TableViewController::viewDidLoad();
    setTitle("回复详情");
    const double w = pf::ui::Application::shared().screenSize().width;
    cell_ = std::make_shared<pf::ui::TableViewCell>();
    questionTimeLabel = std::make_shared<pf::ui::Label>(Rect{15, 10, w - 30, 16});
    questionLabel = std::make_shared<pf::ui::Label>(Rect{15, 30, w - 30, 87});
    questionImageView = std::make_shared<pf::ui::ImageView>(Rect{15, 120, w - 30, 135});
    replyTitleLabel = std::make_shared<pf::ui::Label>(Rect{15, 260, w - 30, 20});
    replyTitleLabel->setText("回复");
    replayTimeLabel = std::make_shared<pf::ui::Label>(Rect{15, 284, w - 30, 16});
    replayLabel = std::make_shared<pf::ui::Label>(Rect{15, 304, w - 30, 87});
    replayImgView = std::make_shared<pf::ui::ImageView>(Rect{15, 396, w - 30, 112});
    for (const auto& v : std::vector<pf::ui::ViewPtr>{questionTimeLabel, questionLabel, questionImageView,
                                                      replyTitleLabel, replayTimeLabel, replayLabel, replayImgView})
        cell_->contentView()->addSubview(v);
    for (const auto& [view, tapped] :
         {std::pair{questionImageView, &ReportDetailViewController::imageViewTapped},
          std::pair{replayImgView, &ReportDetailViewController::replyImageViewTapped}}) {
        view->setUserInteractionEnabled(true);
        view->layer().cornerRadius = 4;
        auto act = pf::weakBind(this, tapped);
        view->addGestureRecognizer(
            std::make_shared<pf::ui::TapGestureRecognizer>([act](pf::ui::GestureRecognizer&) { act(); }));
    }
    cellHeight = 644;
    setupViews();
}

void ReportDetailViewController::loadPicture(const std::shared_ptr<pf::ui::ImageView>& view, const std::string& path,
                                             const Townpass::LayoutConstraintPtr& height, double designHeight) {
    if (path.empty()) {
        height->constant = 0;
        cellHeight -= designHeight;
        return;
    }
    height->constant = designHeight;
    auto spinner = std::make_shared<pf::ui::ActivityIndicatorView>(pf::ui::ActivityIndicatorView::Style::Gray);
    spinner->startAnimating();
    view->addSubview(spinner);
    HomeLinks::setImageWithUrlString(
        view, Townpass::checkURLStringForString(path),
        pf::weakly(this, [height, designHeight, spinner](ReportDetailViewController& self, bool) {
            spinner->removeFromSuperview();
            self.fixImgViewHeight();
            self.cellHeight += height->constant - designHeight;
            self.tableView()->reloadData();
        }));
}

void ReportDetailViewController::setupViews() {
    replayTimeLabel->setText(input.record.replyTime.empty() ? "" : dateText(input.record.replyTime));
    replayLabel->setText(input.record.contentReply.empty() ? "未回复" : input.record.contentReply);
    rLabelHeightCont->constant = Townpass::labelSizeForLabel(*replayLabel).height;
    loadPicture(replayImgView, input.record.imagePathReply, rImgViewHeightCont, 112);
    questionTimeLabel->setText(dateText(input.record.questionTime));
    questionLabel->setText(input.record.content);
    qLabelHeightCont->constant = Townpass::labelSizeForLabel(*questionLabel).height + 10;
    loadPicture(questionImageView, input.record.imagePath, qImgViewHeightCont, 135);
    cellHeight += rLabelHeightCont->constant - 87;
    cellHeight += qLabelHeightCont->constant - 87;
    tableView()->reloadData();
}

void ReportDetailViewController::fixImgViewHeight() {
    for (const auto& [view, height] : {std::pair{questionImageView, qImgViewHeightCont},
                                       std::pair{replayImgView, rImgViewHeightCont}}) {
        auto image = view->image();
        if (!image || image->size.width <= 0) continue;
        height->constant = view->frame().size.width * image->size.height / image->size.width;
    }
}

void ReportDetailViewController::imageViewTapped() {
    if (auto image = questionImageView->image()) Townpass::previewImage(image);
}

void ReportDetailViewController::replyImageViewTapped() {
    if (auto image = replayImgView->image()) Townpass::previewImage(image);
}

void registerFeedbackScreens(Routes& routes) {
    routes.screen<ReportViewController>({"HomePage", "ReportViewController"});
    routes.screen<ReportTableViewController>({"HomePage", "ReportTableViewController"});
    routes.screen<ReportDetailViewController>({"HomePage", "ReportDetailViewController"});
}

}  // namespace Townpass::shell
