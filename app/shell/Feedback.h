// User feedback: the form that sends a question with a contact phone number and one picture, the list of the
// user's earlier feedback with the operator's replies, and one feedback in detail.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/Classes/Common/Reply.h"
#include "app/Classes/Common/Routes.h"
#include "app/Classes/Common/ServerCall.h"
#include "app/Classes/Common/TNViewController.h"
#include "app/Classes/Tools/GXOptionMenu.h"
#include "app/Classes/Tools/ListScreen.h"
#include "platform/foundation/notification_center.h"
#include "platform/graphics/image.h"
#include "platform/ui/gestures.h"
#include "platform/ui/controls.h"
#include "platform/ui/table_view_controller.h"

namespace Townpass::shell {

inline constexpr const char* kFeedbackMethod = "user.feedback";
inline constexpr const char* kFeedbackReplyMethod = "user.feedback.reply";
inline constexpr const char* kFeedbackReadFlagMethod = "user.feedback.read.flag";

inline constexpr const char* kFeedbackPlaceholder = "请输入反馈意见，我们将非常重视您对我们的反馈";
inline constexpr const char* kFeedbackNoTextText = "请输入问题";
inline constexpr const char* kFeedbackNoPictureText = "请添加图片";
inline constexpr const char* kFeedbackSubmittingText = "正在提交...";
inline constexpr const char* kFeedbackSubmittedText = "提交成功！";
inline constexpr const char* kFeedbackFailedText = "啊欧，执行错误了，我们非常期望能得到您真诚的建议和反馈。";
inline constexpr const char* kFeedbackDateFormat = "yyyy年MM月dd日  HH:mm";
inline constexpr const char* kFeedbackAccentColour = "fe8703";
inline constexpr const char* kFeedbackAddPhotoImage = "add-photo";
inline constexpr std::size_t kFeedbackMaxLength = 400;
inline constexpr double kFeedbackPictureWidth = 320;
inline constexpr double kFeedbackJPEGQuality = 0.5;

// One earlier feedback ("msg" -> "feedbackDtlLst"); every member a text, "" when missing.
struct FeedbackRecord {
    std::string id, content, questionTime, imagePath, replyFlag, contentReply, replyTime, imagePathReply, isReadFlag;
    bool replied() const { return replyFlag == "1"; }
};
// A feedback with its picture (an upload).
struct FeedbackSubmit {
    static constexpr std::string_view name = "user.feedback";
    static constexpr Endpoint endpoint = Endpoint::OperatorUpload;
    struct Request {
        std::string content, phone;
        pf::Bytes jpeg;
    };
    using Reply = Accepted;
    static Parameters parameters(const Request& request);
    static std::optional<pf::Bytes> part(const Request& request) { return request.jpeg; }
};
// The signed-in user's earlier feedback.
struct FeedbackList {
    static constexpr std::string_view name = "user.feedback.reply";
    struct Request {};
    using Reply = std::vector<FeedbackRecord>;
    static Parameters parameters(const Request& request);
    // Refused when "msg" is not an object, the list is missing or not a list, or an entry is not an object.
    static pf::Result<Reply> parse(const Townpass::Reply& reply);
};
// Marks a feedback's reply read.
struct FeedbackReadFlag {
    static constexpr std::string_view name = "user.feedback.read.flag";
    struct Request {
        std::string id;
    };
    using Reply = Accepted;
    static Parameters parameters(const Request& request);
};

// The picture as sent: scaled to 320 points wide with its proportions kept (smaller ones enlarged), at scale 1.
pf::Result<pf::gfx::Image> feedbackPicture(const pf::gfx::Image& picked);

class ReportTableViewController;

class ReportViewController : public Townpass::TNViewController, public pf::ui::TextViewDelegate {
public:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    void submitPressed();
    void imageViewTapped();
    void imagePicked(const pf::Notification& notification);
    void infoNextPressed();
    void bgTapped();
    void dismissKeyBoard();
    void textViewDidBeginEditing(pf::ui::TextView& textView) override;
    void textViewEditChanged();
    void swipeGestureHandler(pf::ui::SwipeDirection direction);
    void updateOptionView();
    void resetValues();
    void setupReportTextView();

    std::shared_ptr<Townpass::GXOptionMenu> optionView;
    std::shared_ptr<pf::ui::SegmentedControl> segView;
    std::shared_ptr<pf::ui::TextField> infoTF;
    std::shared_ptr<pf::ui::TextView> reportTextView;
    std::shared_ptr<pf::ui::ImageView> reportImgView;
    std::shared_ptr<pf::ui::Button> submitButton;
    Townpass::LayoutConstraintPtr textViewHeightCont = std::make_shared<Townpass::LayoutConstraint>();
    long optionViewSelectedIndex = 0;
    std::shared_ptr<ReportTableViewController> reportListVC;
    bool imageSelected = false;
    pf::gfx::Image pickedImage;  // the picture chosen, as picked

private:
    void tabSelected(long index);
    pf::Subscription imageObserver_;
    pf::Subscription textObserver_;
};

// The user's feedback with its replies: one page ("user.feedback.reply"), pulled down to load again.
class ReportTableViewController : public pf::ui::ViewController, public Townpass::PagedListScreen<FeedbackRecord> {
public:
    ReportTableViewController() : PagedListScreen(1, Townpass::Paging::OnePage) {}

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    void cellPressed(long row);

protected:
    pf::ui::TableViewCellPtr cellFor(pf::ui::TableView&, const FeedbackRecord& record, const pf::ui::IndexPath&) override;
};

class ReportDetailViewController : public pf::ui::TableViewController {
public:
    struct Input {
        FeedbackRecord record;
    };
    ReportDetailViewController() = default;
    explicit ReportDetailViewController(Input given) : input(std::move(given)) {}
    void viewDidLoad() override;

    void setupViews();
    void fixImgViewHeight();
    void imageViewTapped();
    void replyImageViewTapped();

    long numberOfRows(pf::ui::TableView&, long section) override { return 1; }
    pf::ui::TableViewCellPtr cellForRow(pf::ui::TableView&, const pf::ui::IndexPath&) override { return cell_; }
    std::optional<double> heightForRow(pf::ui::TableView&, const pf::ui::IndexPath&) override { return cellHeight; }

    const Input input{};
    std::shared_ptr<pf::ui::Label> questionLabel, questionTimeLabel, replayLabel, replyTitleLabel, replayTimeLabel;
    std::shared_ptr<pf::ui::ImageView> questionImageView, replayImgView;
    Townpass::LayoutConstraintPtr qLabelHeightCont = std::make_shared<Townpass::LayoutConstraint>();
    Townpass::LayoutConstraintPtr rLabelHeightCont = std::make_shared<Townpass::LayoutConstraint>();
    Townpass::LayoutConstraintPtr qImgViewHeightCont = std::make_shared<Townpass::LayoutConstraint>();
    Townpass::LayoutConstraintPtr rImgViewHeightCont = std::make_shared<Townpass::LayoutConstraint>();
    double cellHeight = 0;

private:
    void loadPicture(const std::shared_ptr<pf::ui::ImageView>& view, const std::string& path,
                     const Townpass::LayoutConstraintPtr& height, double designHeight);
    pf::ui::TableViewCellPtr cell_;
};

void registerFeedbackScreens(Townpass::Routes& routes);

}  // namespace Townpass::shell
