// The card-face designer and its screens: the designer (the action code DIYCARD), the preview with the named
// drafts, the works (the drafts on the handset and the designs users share), a shared design's detail, the doodle
// pad, the guide shown once per version, and the colour picker. The design in progress is the working draft file
// (DesignFiles.h); the designer writes it when it leaves the screen and reads it when it comes back.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/Classes/Common/Routes.h"
#include "app/Classes/Common/Settings.h"
#include "app/Classes/Common/TNViewController.h"
#include "app/Classes/Tools/ListScreen.h"
#include "app/diy_card/DesignMethods.h"
#include "app/diy_card/DraftDocument.h"
#include "app/diy_card/Sticker.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/subscription.h"
#include "platform/graphics/image.h"
#include "platform/services/camera_capture.h"
#include "platform/services/media_capture.h"
#include "platform/ui/controls.h"
#include "platform/ui/slider.h"
#include "platform/ui/view_controller.h"

namespace Townpass::diy_card {

inline const SettingKey<pf::Value> kCardMaterialKey{"kCardMaterialKey"};      // the sticker packs, as received
inline const SettingKey<pf::Value> kCardBackgroundKey{"kCardBackgroundKey"};  // the background packs
inline constexpr const char* kDIYGuideCheckKey = "kDIYGuideCheckKey";          // after the bundle version
inline constexpr long kMarkTag = 100000;
inline constexpr long kUserGroupTag = 9223372036854775807;

// A colour picker: swatches by name, and a cancel item. Presented in a navigation controller titled "颜色选择".
// Its delegate is the pair of callbacks it is made with.
class ColorPickerViewController : public pf::ui::ViewController {
public:
    struct Input {
        // A swatch chosen; then the picker closes itself, without animation.
        std::function<void(const pf::ui::Color& didSelectColor)> colorPickerViewController;
        // 取消; then the picker closes itself, animated.
        std::function<void()> colorPickerViewControllerDidCancel;
    };
    ColorPickerViewController() = default;
    explicit ColorPickerViewController(Input given) : input_(std::move(given)) {}
    void loadView() override;

private:
    const Input input_{};
};

// The designer.
class CustomCardViewController : public TNViewController {
public:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // The working draft: written from what the card shows, and the card rebuilt from it.
    void save();
    void read();
    // The card as a picture at `scale` pixels a point: square edges, no selection frame.
    pf::Result<pf::gfx::Image> composeCard(double scale);

    std::vector<std::shared_ptr<StickerButton>> stickers() const;
    std::shared_ptr<StickerButton> currentSticker() const { return currentButton_; }
    const std::optional<pf::Dict>& reference() const { return refDict_; }
    pf::gfx::Image background() const { return background_; }
    void setBackground(const pf::gfx::Image& picture);
    void selectTab(const std::string& title);
    // The sticker becomes the current one, framed, with the sliders on its size and turn.
    void selectButton(const std::shared_ptr<StickerButton>& sticker);
    // A tap on the card's background: the selected sticker's frame and sliders are put away (it stays current).
    void bgTapped();
    // The loading indicator hidden and the selected sticker's frame and sliders with it.
    void dismissLoadingView();
    void addTextSticker(const std::string& text);
    // The live camera, made when the screen first appears; none before.
    const std::shared_ptr<pf::services::CameraCapture>& camera() const { return cameraHelper_; }

private:
    std::shared_ptr<pf::ui::Slider> scaleSlider_, rotateSlider_;
    std::shared_ptr<pf::ui::View> cardView_;
    // The stage behind the card: clear until "保存到草稿并新建" turns it black.
    std::shared_ptr<pf::ui::View> cardCustomView_;
    std::shared_ptr<pf::ui::ScrollView> scrollView_;  // the palette
    void layoutDesigner(pf::ui::View& root);
    // The sliders move the selected sticker: its size (the frame drawn for it), its turn.
    void scaleSliderValueChanged();
    void transformSliderValueChanged();
    double paletteWidth() const;
    // Two buttons at the palette's ends (拍照 and 选择照片, 放弃 and 使用), placed again when the palette is resized.
    void palettePair(const std::shared_ptr<pf::ui::Button>& left, const std::shared_ptr<pf::ui::Button>& right);
    void placePalettePair();
    void requestCardMaterialIsBackground(PackKind kind);
    void clearScrollViewSubView();
    // A palette item with its caption under it: a sticker (draggable) or a plain button, doing `action`.
    std::shared_ptr<pf::ui::Button> addButtonAndLabelToScrollViewWithAction(pf::ui::Control::Action action,
                                                                             const pf::gfx::Image& andBackgroundImage,
                                                                             const std::string& andLabelText,
                                                                             pf::ui::Rect andFrame, bool isDraggable);
    void photoTabItemPressed();
    void materialTabItemPressed();
    void backgroundTabItemPressed();
    void drawingTabItemPressed();
    void showUseOrDropMenu();
    void createrImageFilters();
    // A filter chosen: its picture becomes the background, framed in the palette.
    void filterPressed(pf::ui::Button& item, const pf::gfx::Image& picture);
    void resetFilterButtonLayers();
    void groupPalette(PackKind kind);
    void openGroup(PackKind kind, std::size_t index, const std::shared_ptr<pf::ui::Button>& button);
    void showPack(PackKind kind, const std::string& folder);
    void textTabItemPressed();
    // The text palette: its one item chooses the text colour.
    void showTextColorPicker();
    void paletteTitle(const std::string& text);
    void selectPhotoPressed();
    void imagePicked(const pf::gfx::Image& picture);
    // The live camera: started over the card, the shutter, the picture taken as the background.
    void takePhotoPressed();
    void checkCameraStatus();
    void switchCameraPressed();
    void snapPressed();
    void previewImage();
    void stopCamera();
    void usePhotoPressed();
    void dropPhotoPressed();
    void showEditButtons();
    void showCropEditor(const pf::gfx::Image& picture);
    void closeCropEditor();
    void tapped(const std::shared_ptr<StickerButton>& sticker);
    void putOnCard(const std::shared_ptr<StickerButton>& sticker);
    void colorButtonPressed();
    // The colour picker's delegate: a text sticker takes the colour, else the card's background becomes it.
    void colorPickerViewController(const pf::ui::Color& didSelectColor);
    void colorPickerViewControllerDidCancel();
    void createPressed();
    void previewPressed();
    void excutePreview();
    void deletePressed();
    void newCard(bool keepCopy);
    // The designer after 新建 once the working draft is gone: read again (empty) a moment later, on the tab to
    // start from; a draft kept among the named ones turns the stage black.
    void startNewCard(bool kept);

    // The working draft's files as the card shows now (its picture given), their encoding and writing anywhere.
    struct DraftFiles {
        pf::gfx::Image picture, background;
        DraftDocument draft;  // its background encoded by the writing
        std::string picturePath, draftPath;
    };
    DraftFiles draftFiles(pf::gfx::Image picture) const;
    static void writeDraftFiles(DraftFiles files);

    std::shared_ptr<pf::ui::ImageView> cardBGImgView_;
    std::shared_ptr<pf::ui::View> sliderView_, tabView_, paletteTitle_;
    std::shared_ptr<pf::ui::View> photoView_;  // over the card while an album photo is in the crop editor
    std::shared_ptr<pf::services::CropEditorController> cropEditor_;  // made once, kept for the screen's life
    std::shared_ptr<pf::ui::Button> backButton_, previewButton_, createButton_, cameraButton_;
    std::shared_ptr<pf::ui::View> cameraView_;  // in the card, under its background: the live picture
    std::shared_ptr<pf::services::CameraCapture> cameraHelper_;
    std::shared_ptr<StickerButton> currentButton_;
    std::string selectedTab_;
    pf::gfx::Image background_, oldBGImg_, sourceImage_;
    bool skipSave_ = false, skipRead_ = false, isFromCamera_ = false, pickWaiting_ = false;
    bool previewWriting_ = false;  // the preview's files are being written; it opens once they are
    std::optional<pf::Dict> refDict_;
    pf::Subscription picked_;
    pf::ScheduledTask readTask_, referenceSave_, paletteTask_, dismissTask_, previewTask_, cameraCheck_, stillRetry_;
    std::vector<std::shared_ptr<pf::ui::Button>> filterItems_;
    std::pair<std::shared_ptr<pf::ui::Button>, std::shared_ptr<pf::ui::Button>> pair_;  // the palette's pair, if shown
};

// The files an order of the design uploads, written for `image` (the card at the preview's size) before the preview
// opens: the working draft's copy, the card and its small picture. Any thread; an error when the draft's copy failed.
// The card's PNG goes to `png` too when given.
pf::Result<void> writeUploadFiles(const pf::gfx::Image& image, pf::Bytes* png = nullptr);

// The preview: the card full screen, saved as a named draft from here.
class CardPreviewViewController : public pf::ui::ViewController {
public:
    struct Input {
        pf::gfx::Image image;                 // the card, 2048 x 1300
        pf::gfx::Image turned;                // the card turned for a screen on its side; made from `image` if none
        pf::Bytes png;                        // `image` as PNG, as the upload files hold it; encoded if empty
        pf::ui::Color bgColor = pf::ui::Color::black();
        std::optional<pf::Dict> reference;    // the template reference, for the order form
    };
    CardPreviewViewController() = default;
    explicit CardPreviewViewController(Input given) : input_(std::move(given)) {}
    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void closePressed();  // back to the designer
    void savePressed();
    void saveCardWithName(const std::string& name);
    void orderPressed();  // the order form for this design

private:
    const Input input_{};
    void showRenameAlert();
    std::optional<std::string> currentName_;
    pf::ScheduledTask later_;
    std::weak_ptr<pf::ui::NavigationController> barHiddenOn_;  // the stack whose bar the preview hides
};

// One work of the list: a named draft's picture file (or the new-card marker, kNewCardMarker), or a shared design.
using Work = std::variant<std::string, DesignRecord>;
// A row of the works: one work, or two side by side.
struct WorkRow {
    std::vector<Work> works;
};

// The works: the named drafts (segment 0) and the designs users share (segment 1), two a row, on the list kit: the
// pull-down loads the segment's first page again, the pull-up the next page of the shared designs (a page that
// failed stays the next to load).
class ProductionViewController : public TNViewController, public PagedListScreen<WorkRow> {
public:
    struct Input {
        bool isFromSlider = false;
        bool isDraft = false;
        bool isFromHome = false;
        bool fromDesigner = false;  // opened by the designer's "我的作品": a draft reopens there
    };
    ProductionViewController() : PagedListScreen(0) {}
    explicit ProductionViewController(Input given) : PagedListScreen(0), input_(given) {}
    void loadView() override;
    void viewDidAppear(bool animated) override;
    void showSegment(long segment);
    // The draft folder's pictures as last listed, with the new-card marker last.
    const std::vector<std::string>& drafts() const { return drafts_; }
    // What its opener asked for (the segment to show, where a draft reopens).
    const Input& input() const { return input_; }

protected:
    pf::ui::TableViewCellPtr cellFor(pf::ui::TableView& table, const WorkRow& row, const pf::ui::IndexPath& ip) override;

private:
    // Shows the segment the control has chosen: the drafts, or the shared designs from their first page.
    void segViewValueChanged();
    // The drafts from the folder, listed again.
    void loadDraft();
    // The shared designs, page by page from the first.
    void requestPublicProducts();
    void addDraft(pf::ui::View& content, double x, const std::string& entry);
    void addDesign(pf::ui::View& content, double x, const DesignRecord& design);
    void modifyCard(const std::string& entry);
    void deleteDraft(const std::string& entry);
    void createNewCard();
    // A shared design's detail.
    void buyCard(const DesignRecord& design);
    void userCenterPressed();
    // The right item: the personal centre, its picture saying whether the user is signed in.
    void updateUserCenterItem();
    void showDesigner();
    const Input input_{};
    std::shared_ptr<pf::ui::SegmentedControl> segView_;
    std::vector<std::string> drafts_;
    std::shared_ptr<CustomCardViewController> customVC_;  // the designer a draft opens in, made once and kept
};

// A shared design: its picture and details, and "use this design".
class DIYCardDetailViewController : public TNViewController {
public:
    struct Input {
        DesignRecord design;
    };
    DIYCardDetailViewController() = default;
    explicit DIYCardDetailViewController(Input given) : input_(std::move(given)) {}
    void loadView() override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void usePressed();

private:
    const Input input_{};
    std::shared_ptr<pf::ui::Button> useButton_;
};

// The doodle pad's canvas: strokes, lines, rectangles and ellipses (outlined or filled), text and the eraser, with
// undo and redo.
class DoodleCanvas : public pf::ui::View {
public:
    enum class Tool { Pen, Line, Rectangle, FilledRectangle, Ellipse, FilledEllipse, Eraser, Text };
    // A canvas of `drawing` points (its own size: the strokes, their widths and the saved picture are in its points),
    // shown at whatever size its frame gives it. A finger drawn over it makes a stroke of the current tool (its drag
    // gesture).
    explicit DoodleCanvas(pf::ui::Size drawing);
    Tool tool = Tool::Pen;
    pf::ui::Color lineColor = pf::ui::Color::black();
    double lineWidth = 5;
    double lineAlpha = 1;
    std::string text = "文字";
    pf::ui::Size drawingSize() const { return drawing_; }
    // The canvas's own size, set before anything is drawn (the pad's upright room).
    void setDrawingSize(pf::ui::Size drawing);
    // A stroke as a finger draws it, in the view's points; strokeEnded runs after each.
    void beginStroke(pf::ui::Point p);
    void moveStroke(pf::ui::Point p);
    void endStroke();
    bool canUndo() const { return !steps_.empty(); }
    bool canRedo() const { return !undone_.empty(); }
    void undo();
    void redo();
    void clear();
    // The strokes only, transparent elsewhere: the canvas at its own size, each stroke where it was drawn on it.
    pf::gfx::Image image() const;
    void draw(pf::gfx::Canvas& canvas) const override;
    std::function<void()> strokeEnded;

private:
    struct Step {
        Tool tool;
        pf::ui::Color color;
        double width, alpha;
        std::string text;
        std::vector<pf::ui::Point> points;
        bool clearsAll = false;
    };
    void drawStep(pf::gfx::Canvas& canvas, const Step& step) const;
    // The view's points per point of the canvas, and a finger's point on the view in the canvas's points.
    double shownScale() const;
    pf::ui::Point toDrawing(pf::ui::Point p) const;
    pf::ui::Size drawing_;
    std::vector<Step> steps_, undone_;
    std::optional<Step> current_;
};

// The doodle pad: "完成" saves the drawing into the user's material folder.
class DrawViewController : public TNViewController {
public:
    static constexpr double kNarrowCanvasWidth = 232;
    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void cancelButtonPressed();
    void undoPressed();
    void redoPressed();
    void clearPressed();
    void penButtonPressed();
    void eraserButtonPressed();
    void toolsButtonPressed();
    void colorButtonPressed();
    void alphaButtonPressed();
    void widthButtonPressed();
    void sliderValueChanged();
    void bgTogglePressed();
    void donePressed();
    void updateButtonStatus();
    // The eraser, tools, colour, opacity and width buttons shown unchosen.
    void resetButtonStatus();

private:
    // The room the canvas may take on a pad of `size` points: under the bar, above the slider, 232 points wide and
    // centred on a small screen or a tablet.
    pf::ui::Rect canvasArea(pf::ui::Size size) const;
    // The canvas's own size: its room on the pad held upright.
    pf::ui::Size uprightCanvasSize() const;
    void layoutPad(pf::ui::View& root);
    void showStatusBarStyle();
    void showTitleColours();
    std::shared_ptr<DoodleCanvas> drawingView_;
    std::shared_ptr<pf::ui::Slider> slider_;
    std::shared_ptr<pf::ui::View> drawingBgView_;
    std::weak_ptr<pf::ui::NavigationController> barHiddenOn_;  // the stack whose bar the pad hides
    std::shared_ptr<pf::ui::Button> undoButton_, redoButton_, bgToggleButton_;
    std::shared_ptr<pf::ui::Button> earserButton_, toolsButton_, colorButton_, alphaButton_, widthButton_;
    std::vector<std::shared_ptr<pf::ui::Button>> barButtons_;   // cancel, undo, redo, clear, done
    std::vector<std::shared_ptr<pf::ui::Button>> toolButtons_;  // pen, eraser, tools, colour, opacity, width
    bool narrowCanvas_ = false;  // a 640 x 960 pixel screen or a tablet: the canvas 232 points wide
};

// The guide over the designer: start designing, or look at the works others share.
class DIYGuideViewController : public pf::ui::ViewController {
public:
    void loadView() override;
    // Closes the guide over the designer.
    void diyPressed();
    // Closes the guide and shows the works on the shared designs, alone above the root of the tab the window's tab
    // bar has selected (the designer under the guide is left).
    void prodPressed();

private:
    std::shared_ptr<pf::ui::Button> diyButton_, prodButton_;
    std::shared_ptr<ProductionViewController> prodVC_;  // made on first use, kept
};

// The designer's screens and its action code DIYCARD.
void registerDesigner(Routes& routes);

}  // namespace Townpass::diy_card
