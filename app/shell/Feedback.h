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
#include "app/Classes/Tools/Detail.h"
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
inline constexpr double kFeedbackPictureWidth = 320;  // the width a picture is sent at, on any screen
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
    void loadView() override;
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
    void swipeGestureHandler(pf::ui::SwipeDirection direction);
    void updateOptionView();
    void resetValues();
    void setupReportTextView();

private:
    void tabSelected(long index);
    // The replies' list, when it shows, under the tabs for the view's room.
    void placeList();

    std::shared_ptr<Townpass::GXOptionMenu> optionView_;
    std::shared_ptr<pf::ui::SegmentedControl> segView_;
    std::shared_ptr<pf::ui::ScrollView> formPage_;  // the form's fields and button, under the tabs
    std::shared_ptr<pf::ui::TextField> infoTF_;
    std::shared_ptr<pf::ui::TextView> reportTextView_;
    std::shared_ptr<pf::ui::ImageView> reportImgView_;
    std::shared_ptr<pf::ui::Button> submitButton_;
    long optionViewSelectedIndex_ = 0;
    std::shared_ptr<ReportTableViewController> reportListVC_;
    bool imageSelected_ = false;
    pf::gfx::Image pickedImage_;  // the picture chosen, as picked
    pf::Subscription imageObserver_;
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

// One feedback: the question with its time and picture, then the reply with its own; each picture as high as its
// proportions need once it has come.
class ReportDetailViewController : public pf::ui::ViewController, public Townpass::DetailScreen {
public:
    struct Input {
        FeedbackRecord record;
    };
    ReportDetailViewController() = default;
    explicit ReportDetailViewController(Input given) : input_(std::move(given)) {}
    void loadView() override;
    void viewDidLoad() override;

protected:
    void fillDetail(Townpass::DetailView& detail) override;

private:
    // The picture of `path` into `view` (none for ""), the rows made again once it has come.
    void loadPicture(const std::shared_ptr<pf::ui::ImageView>& view, const std::string& path);
    // Adds the picture of `path` in `view` (none for "") to `row` at `y`, as high as its proportions need
    // (`designHeight` until it has come); answers the y below it.
    double placePicture(pf::ui::View& row, const std::shared_ptr<pf::ui::ImageView>& view, const std::string& path,
                        double y, double designHeight);

    const Input input_{};
    std::shared_ptr<pf::ui::ImageView> questionImageView_, replayImgView_;
};

void registerFeedbackScreens(Townpass::Routes& routes);

}  // namespace Townpass::shell
