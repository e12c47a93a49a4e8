// The designer: the card, its palettes (photo, filters, packs, text colour), the stickers and sliders, the working
// draft's write and read, the new-card actions and the preview.
#include <cmath>
#include <numbers>

#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/ImageHelpers.h"
#include "app/Classes/Common/Materials.h"
#include "app/Classes/Common/ReplyCheck.h"
#include "app/Classes/Common/SharedState.h"
#include "app/Classes/Common/Validation.h"
#include "app/Classes/Tools/Animations.h"
#include "app/Classes/Tools/LayoutView.h"
#include "app/Classes/Tools/Theme.h"
#include "app/diy_card/CardGeometry.h"
#include "app/diy_card/DesignFiles.h"
#include "app/diy_card/DesignerScreens.h"
#include "app/diy_card/ImageFilters.h"
#include "app/diy_card/MaterialPacks.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/weak.h"
#include "platform/graphics/codec.h"
#include "platform/ui/overlays.h"
#include "platform/ui/render.h"

namespace Townpass::diy_card {
namespace {

using pf::ui::Button;
using pf::ui::Color;
using pf::ui::Rect;

constexpr double kCardY = 10;  // under the navigation bar
constexpr double kPaletteY = 342, kPaletteHeight = 90;
// What of a palette's title and back button shows above the palette (their lower half lies behind it).
constexpr double kPaletteTabRise = 15;
constexpr double kTabBarHeight = 49;
constexpr double kButtonWidth = 130, kButtonHeight = 30;
// The sticker panel's design: its sliders and button are drawn for it, and it stands centred on wider screens. Beside
// the turned card it takes the room it is given.
constexpr double kStickerPanelWidth = 320, kStickerPanelHeight = 78;
constexpr const char* kTabs[] = {"照片", "素材", "背景", "涂鸦", "文字"};
constexpr const char* kNewCardText = "请选择您想要的操作";
constexpr const char* kCorruptDraftText = "草稿已损坏，无法读取";
constexpr const char* kDraftInPartText = "草稿已损坏，卡面上只有能读出的部分";
constexpr const char* kDraftRestoredText = "草稿已损坏，已换成自动保存的卡面";
constexpr const char* kStickersFullText = "卡面上的贴纸已经够多了，请先删除一些";
constexpr const char* kTextTooLongText = "卡面上的文字太多了，请先删除一些";
constexpr const char* kNoCameraText = "这台设备没有可用的相机";

std::shared_ptr<Button> themeButton(Rect frame, const std::string& title) {
    auto b = std::make_shared<Button>(frame);
    b->setTitle(title);
    b->setBackgroundColor(themeColor(), pf::ui::ControlState::Normal);
    b->setTitleColor(Color::white());
    b->layer().cornerRadius = 5;
    b->layer().masksToBounds = true;
    return b;
}

pf::ui::Image uiImage(const pf::gfx::Image& image) { return RetinaImage::uiImage(image); }

// The selection frame, on a sticker or a filter's thumbnail: 2 points wide, a sticker's narrower as it is enlarged
// (2 ÷ its size value, at least 0.5), so that it shows about as wide.
void addBorderToView(pf::ui::View& view) {
    const auto* sticker = dynamic_cast<const StickerButton*>(&view);
    view.layer().borderColor = themeColor();
    view.layer().borderWidth = sticker ? 2 / std::max(sticker->lastScale(), 0.5) : 2;
    view.layer().cornerRadius = 5;
}
void removeBorderForView(pf::ui::View& view) { view.layer().borderWidth = 0; }

std::vector<PackRecord> storedPacks(PackKind kind) {
    std::vector<PackRecord> out;
    const pf::Value list = TownpassPlartform::setting(kind == PackKind::Material ? kCardMaterialKey : kCardBackgroundKey);
    if (!list.isArray()) return out;
    for (const pf::Value& item : list.asArray())
        out.push_back({memberText(item, "title"), memberText(item, "picUrl"), memberText(item, "zipUrl"),
                       memberText(item, "materialVersion")});
    return out;
}

void storePacks(PackKind kind, const std::vector<PackRecord>& packs) {
    pf::Array list;
    for (const PackRecord& p : packs)
        list.push_back(pf::Value(pf::Dict{{"title", pf::Value(p.title)}, {"picUrl", pf::Value(p.picUrl)},
                                          {"zipUrl", pf::Value(p.zipUrl)},
                                          {"materialVersion", pf::Value(p.materialVersion)}}));
    TownpassPlartform::saveSetting(kind == PackKind::Material ? kCardMaterialKey : kCardBackgroundKey,
                                   pf::Value(std::move(list)));
}

// A picture of the palettes (a downloaded material or background, a doodle), fitted into the largest sticker or
// background a draft holds, so that what the designer makes always reads back.
pf::gfx::Image pictureFile(const std::string& path, PackKind kind) {
    auto bytes = pf::fs::readFile(path);
    if (!bytes) return {};
    auto image = pf::gfx::decodeImage(*bytes);
    if (!image) return {};
    const double largest = kind == PackKind::Background ? DraftLimits::kPictureSide : DraftLimits::kStickerSide;
    const double side = std::max(image->pixelWidth(), image->pixelHeight());
    if (side <= largest) return *image;
    const double fit = largest / side;
    auto fitted = pf::gfx::resize(*image, std::max(1, static_cast<int>(image->pixelWidth() * fit)),
                                  std::max(1, static_cast<int>(image->pixelHeight() * fit)));
    return fitted ? *fitted : pf::gfx::Image();
}

// Whether one more sticker (with this picture, or this text) stays within what a draft holds; a message when not.
bool roomForSticker(const std::vector<std::shared_ptr<StickerButton>>& onCard, const pf::gfx::Image* picture,
                    const std::string& text = {}) {
    std::uint64_t pixels = 0;
    std::size_t textBytes = text.size();
    for (const auto& s : onCard) {
        if (s->isText()) textBytes += s->text().size();
        else pixels += std::uint64_t(s->image().pixelWidth()) * std::uint64_t(s->image().pixelHeight());
    }
    if (picture) pixels += std::uint64_t(picture->pixelWidth()) * std::uint64_t(picture->pixelHeight());
    if (textBytes > DraftLimits::kTextBytes) {
        loadMessage(kTextTooLongText);
        return false;
    }
    if (onCard.size() < DraftLimits::kStickers && pixels <= DraftLimits::kStickerPixels) return true;
    loadMessage(kStickersFullText);
    return false;
}

}  // namespace

// ---- the designer

void CustomCardViewController::loadView() {
    const pf::ui::Size screen = pf::ui::Application::shared().screenSize();
    auto root = std::make_shared<LayoutView>(Rect{0, 0, screen.width, screen.height - 64});
    root->setBackgroundColor(Color::white(0.95));
    setView(root);
    // layoutDesigner places every part for the room the view gets. Carried along by a turn as well, the card was
    // widened and put back by the layout while what lies in it (its picture, the stickers, the crop editor) stayed
    // widened and moved: the design changed on screen and in what an order sends.
    root->setResizesSubviews(false);
    setTitle("卡片DIY");
    navigationItem().setRightBarButtonItem(pf::ui::BarButtonItem::withTitle(
        "我的作品", pf::weakly(this, [](CustomCardViewController& self, auto&&...) {
            push<ProductionViewController>(pf::retained(&self), {.isDraft = true, .fromDesigner = true});
        })));

    // Every part is placed across the view by layoutDesigner, below.
    cardCustomView_ = std::make_shared<pf::ui::View>();
    cardCustomView_->setAccessibilityIdentifier("cardCustomView");
    cardCustomView_->setBackgroundColor(Color::clear());
    root->addSubview(cardCustomView_);
    cardView_ = std::make_shared<pf::ui::View>(Rect{0, kCardY, kCardWidth, kCardHeight});
    cardView_->setBackgroundColor(Color::white());
    cardView_->setClipsToBounds(true);
    cardView_->setAccessibilityLabel("卡面");
    // A tap on the card where no sticker is puts the selected one down.
    cardView_->addGestureRecognizer(std::make_shared<pf::ui::TapGestureRecognizer>(
        pf::weakly(this, [](CustomCardViewController& self, auto&&...) { self.bgTapped(); })));
    // The live camera's picture, under the background: it shows in the card's place while the background is hidden.
    cameraView_ = std::make_shared<pf::ui::View>(Rect{0, 0, kCardWidth, kCardHeight});
    cameraView_->setBackgroundColor(Color::black());
    cameraView_->setHidden(true);
    auto switchCamera = std::make_shared<Button>(Rect{kCardWidth - 58, 8, 50, 26});
    switchCamera->setTitle("切换");
    switchCamera->setFont(pf::ui::Font::system(13));
    switchCamera->setTitleColor(Color::white());
    switchCamera->setBackgroundColor(Color::rgb(0, 0, 0, 0.45), pf::ui::ControlState::Normal);
    switchCamera->layer().cornerRadius = 4;
    switchCamera->layer().borderWidth = 1;
    switchCamera->layer().borderColor = Color::white(1, 0.8);
    switchCamera->addAction(pf::weakBind(this, &CustomCardViewController::switchCameraPressed));
    cameraView_->addSubview(switchCamera);
    cardView_->addSubview(cameraView_);
    cardBGImgView_ = std::make_shared<pf::ui::ImageView>(Rect{0, 0, kCardWidth, kCardHeight});
    cardBGImgView_->setContentMode(0);
    cardView_->addSubview(cardBGImgView_);
    root->addSubview(cardView_);
    // The crop editor shows over the card, not in it: the card's picture never holds the editor.
    photoView_ = std::make_shared<pf::ui::View>(Rect{0, kCardY, kCardWidth, kCardHeight});
    photoView_->setBackgroundColor(Color::black());
    photoView_->setClipsToBounds(true);
    photoView_->setAccessibilityLabel("照片裁剪");
    photoView_->setHidden(true);
    root->addSubview(photoView_);

    createButton_ = themeButton({}, "新建");
    createButton_->addAction(pf::weakBind(this, &CustomCardViewController::createPressed));
    previewButton_ = themeButton({}, "预览");
    previewButton_->addAction(pf::weakBind(this, &CustomCardViewController::previewPressed));
    // The shutter, in their place while the camera runs.
    cameraButton_ = themeButton({}, "拍摄");
    cameraButton_->addAction(pf::weakBind(this, &CustomCardViewController::snapPressed));
    cameraButton_->setHidden(true);
    root->addSubview(createButton_);
    root->addSubview(previewButton_);
    root->addSubview(cameraButton_);

    // The panel of the selected sticker: size, turn and delete.
    auto panel = std::make_shared<LayoutView>(Rect{0, 0, kStickerPanelWidth, kStickerPanelHeight});
    sliderView_ = panel;
    auto sizeLabel = std::make_shared<pf::ui::Label>(Rect{10, 4, 40, 30});
    sizeLabel->setText("大小");
    sizeLabel->setFont(pf::ui::Font::system(14));
    auto turnLabel = std::make_shared<pf::ui::Label>(Rect{10, 42, 40, 30});
    turnLabel->setText("旋转");
    turnLabel->setFont(pf::ui::Font::system(14));
    scaleSlider_ = std::make_shared<pf::ui::Slider>(Rect{50, 4, 190, 30}, 0.2, 3);
    scaleSlider_->setMinimumTrackTintColor(themeColor());
    // The size changes relative to the last value given (scaleWithValue): one change a finger's move, so that a move
    // from 1 to 1.5 makes the sticker half as large again; changes sent at each step of the move would compound.
    scaleSlider_->setContinuous(false);
    scaleSlider_->setAccessibilityLabel("大小");
    scaleSlider_->addTarget(this, [this](pf::ui::Control&) { scaleSliderValueChanged(); }, pf::ui::ValueChanged);
    rotateSlider_ = std::make_shared<pf::ui::Slider>(Rect{50, 42, 190, 30}, -std::numbers::pi, std::numbers::pi);
    rotateSlider_->setMinimumTrackTintColor(themeColor());
    rotateSlider_->setAccessibilityLabel("旋转");
    rotateSlider_->addTarget(this, [this](pf::ui::Control&) { transformSliderValueChanged(); }, pf::ui::ValueChanged);
    auto remove = themeButton({}, "删除");
    remove->addAction(pf::weakBind(this, &CustomCardViewController::deletePressed));
    for (const pf::ui::ViewPtr& v : std::initializer_list<pf::ui::ViewPtr>{sizeLabel, turnLabel, scaleSlider_, rotateSlider_, remove})
        sliderView_->addSubview(v);
    // Two rows, the sliders taking the width the labels and the button leave: the design's rows of 30 at 4 and 42,
    // or, in a lower panel, halves of its height.
    panel->setLayout([sizeLabel, turnLabel, scale = scaleSlider_, rotate = rotateSlider_, remove](pf::ui::View& v) {
        const double w = v.bounds().width(), h = v.bounds().height();
        const bool design = h >= kStickerPanelHeight;
        const double row = design ? 30 : h / 2, first = design ? 4 : 0, second = design ? 42 : h / 2;
        sizeLabel->setFrame({10, first, 40, row});
        turnLabel->setFrame({10, second, 40, row});
        scale->setFrame({50, first, w - 130, row});
        rotate->setFrame({50, second, w - 130, row});
        remove->setFrame({w - 70, design ? 22 : (h - 30) / 2, 60, 30});
    });
    panel->layoutSubviews();
    sliderView_->setHidden(true);
    root->addSubview(sliderView_);

    scrollView_ = std::make_shared<pf::ui::ScrollView>(Rect{0, kPaletteY, 0, kPaletteHeight});
    scrollView_->setAccessibilityIdentifier("palette");
    scrollView_->setBackgroundColor(Color::white());
    scrollView_->setOnScroll([](pf::ui::ScrollView& s) {
        if (s.contentOffset().y != 0) s.setContentOffset({s.contentOffset().x, 0});
    });
    root->addSubview(scrollView_);

    tabView_ = std::make_shared<pf::ui::View>();
    tabView_->setAccessibilityIdentifier("tabBar");
    tabView_->setBackgroundColor(Color::white(0.98));
    for (int i = 0; i < 5; ++i) {
        auto tab = std::make_shared<Button>();
        tab->setTitle(kTabs[i]);
        tab->setTitleColor(Color::darkGray());
        tab->setTitleColor(themeColor(), pf::ui::ControlState::Selected);
        tab->setFont(pf::ui::Font::system(15));
        tab->addAction([this, title = std::string(kTabs[i])](pf::ui::Control&) { selectTab(title); });
        tabView_->addSubview(tab);
    }
    root->addSubview(tabView_);
    root->setLayout(pf::weakly(this, [](CustomCardViewController& self, pf::ui::View& v) { self.layoutDesigner(v); }));
    layoutDesigner(*root);
}

// Laid out from the view's bounds each time they change. Where the view is tall enough (the design): the card, its
// buttons and the sticker panel centred one under another, the palette across the whole width. On a low view (the
// handset turned): the card at the left, its buttons and the sticker panel beside it, and the palette under them,
// from the card's side to the view's, just above the tabs. The designer's tab bar at the bottom, the tabs sharing
// its width.
void CustomCardViewController::layoutDesigner(pf::ui::View& root) {
    const double W = root.bounds().width(), H = root.bounds().height(), tabsY = H - kTabBarHeight;
    Rect column, palette;  // where the buttons and the panel stand; the palette
    double panelY = 0, panelHeight = kStickerPanelHeight;
    if (tabsY >= kPaletteY + kPaletteHeight) {
        cardView_->setFrame({W / 2 - kCardWidth / 2, kCardY, kCardWidth, kCardHeight});
        column = {W / 2 - kStickerPanelWidth / 2, kCardY + kCardHeight + 10, kStickerPanelWidth, kButtonHeight};
        palette = {0, kPaletteY, W, kPaletteHeight};
        panelY = column.maxY() + 8;
    } else {
        cardView_->setFrame({10, kCardY, kCardWidth, kCardHeight});
        const double x = kCardWidth + 20;
        column = {x, kCardY, W - x - 10, kButtonHeight};
        palette = {x, tabsY - kPaletteHeight, W - x, kPaletteHeight};
        panelY = column.maxY() + 4;
        panelHeight = std::min(kStickerPanelHeight, palette.y() - kPaletteTabRise - 4 - panelY);
    }
    photoView_->setFrame(cardView_->frame());
    // Behind the card: across the view above the buttons, or, turned, from the left edge to the buttons' column.
    const Rect card = cardView_->frame();
    cardCustomView_->setFrame(tabsY >= kPaletteY + kPaletteHeight ? Rect{0, 0, W, card.maxY() + 5}
                                                                  : Rect{0, 0, card.maxX() + 5, tabsY});
    // The two buttons share the column's spare width in thirds, at least 10 points each: at its ends and between them.
    const double buttonWidth = std::min(kButtonWidth, (column.width() - 30) / 2);
    const double spare = (column.width() - 2 * buttonWidth) / 3;
    createButton_->setFrame({column.x() + spare, column.y(), buttonWidth, kButtonHeight});
    previewButton_->setFrame({column.maxX() - spare - buttonWidth, column.y(), buttonWidth, kButtonHeight});
    cameraButton_->setFrame({column.midX() - kButtonWidth / 2, column.y(), kButtonWidth, kButtonHeight});
    sliderView_->setFrame({column.x(), panelY, column.width(), panelHeight});
    scrollView_->setFrame(palette);
    placePalettePair();
    if (paletteTitle_) paletteTitle_->setFrame({palette.x() + 5, palette.y() - kPaletteTabRise, 70, 30});
    if (backButton_) backButton_->setFrame({palette.maxX() - 30, palette.y() - kPaletteTabRise, 30, 30});
    tabView_->setFrame({0, tabsY, W, kTabBarHeight});
    const auto& tabs = tabView_->subviews();
    const double tabWidth = W / static_cast<double>(std::max<std::size_t>(tabs.size(), 1));
    for (std::size_t i = 0; i < tabs.size(); ++i)
        tabs[i]->setFrame({tabWidth * static_cast<double>(i), 0, tabWidth, kTabBarHeight});
}

double CustomCardViewController::paletteWidth() const { return scrollView_->bounds().width(); }

void CustomCardViewController::scaleSliderValueChanged() {
    if (!currentButton_) return;
    currentButton_->scaleWithValue(scaleSlider_->value());
    addBorderToView(*currentButton_);
}

void CustomCardViewController::transformSliderValueChanged() {
    if (currentButton_) currentButton_->rotateWithValue(rotateSlider_->value());
}

void CustomCardViewController::viewDidLoad() {
    TNViewController::viewDidLoad();
    const SettingKey<std::string> guideKey{pf::Bundle::main().version + kDIYGuideCheckKey};
    if (TownpassPlartform::setting(guideKey).empty()) {
        auto guide = routes().make<DIYGuideViewController>();
        if (guide) (void)presentViewController(guide, false);
    }
    TownpassPlartform::saveSetting(guideKey, std::string("1"));
}

void CustomCardViewController::viewWillAppear(bool animated) {
    TNViewController::viewWillAppear(animated);
    // The designer shows the bar as it comes in: the screens that hide it (the preview, the doodle pad) may have
    // been popped in the same step.
    if (auto nav = navigationController()) nav->setNavigationBarHidden(false);
    // The template reference is read again with the draft; when the read is skipped (back from the album or the
    // colour picker) the design keeps it.
    if (!skipRead_) refDict_.reset();
    addGrayBorderToView(*cardView_);
    cardView_->layer().cornerRadius = 7;
    picked_ = pf::NotificationCenter::defaultCenter().subscribe(
        kImagePickedNotification, pf::weakly(this, [](CustomCardViewController& self, const pf::Notification& n) {
            if (!self.pickWaiting_) return;  // a picture another screen asked for
            self.pickWaiting_ = false;
            self.imagePicked(ImagePicker::imageFromNotification(n.userInfo));
        }));
}

void CustomCardViewController::viewDidAppear(bool animated) {
    TNViewController::viewDidAppear(animated);
    if (!cameraHelper_) {
        cameraHelper_ = std::make_shared<pf::services::CameraCapture>();
        cameraHelper_->embedPreview(*cameraView_);
    }
    if (auto nav = navigationController()) nav->setNavigationBarHidden(false);
    requestCardMaterialIsBackground(PackKind::Material);
    if (skipRead_) {
        skipRead_ = false;
        return;
    }
    showLoadingView(std::string("正在读取卡片信息，请稍候..."), false);
    readTask_ = pf::RunLoop::main().after(pf::Seconds(0.05), pf::weakBind(this, &CustomCardViewController::read));
    if (selectedTab_.empty())
        paletteTask_ = pf::RunLoop::main().after(pf::Seconds(0.5), [this] { selectTab("背景"); });
}

void CustomCardViewController::viewWillDisappear(bool animated) {
    TNViewController::viewWillDisappear(animated);
    // The delayed write that folds a template reference in does not run once the screen has left: it would
    // write the draft a second time.
    referenceSave_.cancel();
    readTask_.cancel();
    // A preview asked for and not yet shown is dropped: it would be pushed over the screen opened meanwhile.
    if (previewTask_.isPending() || previewWriting_) {
        previewTask_.cancel();
        previewWriting_ = false;
        hideLoadingView();
    }
    save();
}

void CustomCardViewController::requestCardMaterialIsBackground(PackKind kind) {
    // A refused list shows the server's message, a failed one the network toast; the stored packs stay.
    call<CardMaterialList>(*this, {kind}, {},
                           [kind](CustomCardViewController& self, const CallResult<CardMaterialList>& r) {
                               if (r) {
                                   storePacks(kind, *r);
                                   const std::string tab = kind == PackKind::Material ? "素材" : "背景";
                                   if (self.selectedTab_ == tab && !self.backButton_) self.groupPalette(kind);
                               }
                               // The two lists share a method name: the second goes once the first is back.
                               if (kind == PackKind::Material) self.requestCardMaterialIsBackground(PackKind::Background);
                           });
}

std::vector<std::shared_ptr<StickerButton>> CustomCardViewController::stickers() const {
    std::vector<std::shared_ptr<StickerButton>> out;
    for (const pf::ui::ViewPtr& v : cardView_->subviews())
        if (auto s = std::dynamic_pointer_cast<StickerButton>(v)) out.push_back(s);
    return out;
}

void CustomCardViewController::setBackground(const pf::gfx::Image& picture) {
    background_ = picture;
    cardBGImgView_->setImage(picture ? uiImage(picture) : pf::ui::Image());
}

pf::Result<pf::gfx::Image> CustomCardViewController::composeCard(double scale) {
    const pf::ui::Layer kept = cardView_->layer();
    if (currentButton_) removeBorderForView(*currentButton_);
    cardView_->layer().borderWidth = 0;
    cardView_->layer().cornerRadius = 0;
    auto picture = pf::ui::renderView(*cardView_, scale);
    cardView_->layer().borderWidth = kept.borderWidth;
    cardView_->layer().cornerRadius = kept.cornerRadius;
    if (currentButton_ && !sliderView_->isHidden()) addBorderToView(*currentButton_);
    return picture;
}

void CustomCardViewController::save() {
    if (skipSave_) {
        skipSave_ = false;
        return;
    }
    awaitDesignFiles();  // what the preview's writing still has to write comes first
    auto picture = composeCard(kRenderScale);
    const std::string refPath = documentPath(kReferenceFile);
    const bool hasRef = pf::fs::exists(refPath);
    if (hasRef)
        if (auto reference = readReference()) refDict_ = std::move(reference);
    // Encoded and written on the design files' queue: encoding the card held the main loop for tens of milliseconds
    // each time the designer was left (for the doodle pad, a sticker pack, the works).
    onDesignFilesQueue([files = draftFiles(picture ? *picture : pf::gfx::Image())]() mutable {
        writeDraftFiles(std::move(files));
    });
    if (refDict_ && hasRef) {
        (void)pf::fs::removeItem(refPath);
        read();
    }
}

CustomCardViewController::DraftFiles CustomCardViewController::draftFiles(pf::gfx::Image picture) const {
    DraftFiles files{std::move(picture), background_, {}, documentPath(kDraftPicture), documentPath(kDraftFile)};
    files.draft.reference = refDict_;
    for (const auto& s : stickers()) files.draft.stickers.push_back(s->draftSticker(kCardWidth, kCardHeight));
    return files;
}

void CustomCardViewController::writeDraftFiles(DraftFiles files) {
    if (files.picture)
        if (auto png = pf::gfx::encodePng(files.picture)) (void)pf::fs::writeFileAtomic(files.picturePath, *png);
    if (files.background)
        if (auto png = pf::gfx::encodePng(files.background)) files.draft.background = std::move(*png);
    (void)pf::fs::writeFileAtomic(files.draftPath, writeDraft(files.draft));
    saveCardToDraft();
}

void CustomCardViewController::read() {
    awaitDesignFiles();
    setBackground({});
    for (const auto& s : stickers()) s->removeFromSuperview();
    currentButton_.reset();
    sliderView_->setHidden(true);
    const WorkingDraft working = openWorkingDraft();
    const DraftDocument& draft = working.draft;
    if (working.read == WorkingDraft::Read::Restored) loadMessage(kDraftRestoredText);
    if (working.read == WorkingDraft::Read::InPart)
        loadMessage(working.background || !draft.stickers.empty() ? kDraftInPartText : kCorruptDraftText);
    if (draft.reference) refDict_ = draft.reference;
    if (working.background) setBackground(working.background);
    for (const DraftSticker& d : draft.stickers)
        if (auto s = StickerButton::fromDraft(d, kCardWidth, kCardHeight)) {
            putOnCard(s);
            selectButton(s);
        }
    if (pf::fs::exists(documentPath(kReferenceFile))) {
        referenceSave_ = pf::RunLoop::main().after(pf::Seconds(1.0), pf::weakBind(this, &CustomCardViewController::save));
    } else {
        dismissTask_ =
            pf::RunLoop::main().after(pf::Seconds(0.54), pf::weakBind(this, &CustomCardViewController::dismissLoadingView));
    }
}

void CustomCardViewController::putOnCard(const std::shared_ptr<StickerButton>& sticker) {
    cardView_->addSubview(sticker);
    sticker->setDraggable(true);
    sticker->removeActions(this);
    sticker->addTarget(this, [this, weak = std::weak_ptr<StickerButton>(sticker)](pf::ui::Control&) {
        if (auto s = weak.lock()) tapped(s);
    }, pf::ui::TouchUpInside);
}

void CustomCardViewController::tapped(const std::shared_ptr<StickerButton>& sticker) {
    if (!sticker->isDescendantOf(cardView_.get())) {
        // A material picked from the palette: a copy goes on the card, the palette keeps its item.
        if (!roomForSticker(stickers(), &sticker->image())) return;
        auto copy = StickerButton::picture(sticker->image(), {120, 50, kCardWidth / 4, kCardWidth / 4});
        putOnCard(copy);
        Animations::zoomIn(copy, 0.5f, false);
        selectButton(copy);
        return;
    }
    selectButton(sticker);
}

void CustomCardViewController::selectButton(const std::shared_ptr<StickerButton>& sticker) {
    if (currentButton_) removeBorderForView(*currentButton_);
    addBorderToView(*sticker);
    currentButton_ = sticker;
    scaleSlider_->setValue(sticker->lastScale());
    rotateSlider_->setValue(sticker->angle());
    sliderView_->setHidden(false);
    if (sticker->isText()) showTextColorPicker();
}

void CustomCardViewController::dismissLoadingView() {
    hideLoadingView();
    bgTapped();
}

void CustomCardViewController::bgTapped() {
    if (!currentButton_) return;
    sliderView_->setHidden(true);
    removeBorderForView(*currentButton_);
}

void CustomCardViewController::deletePressed() {
    if (!currentButton_) return;
    currentButton_->removeFromSuperview();
    save();
    read();
}

void CustomCardViewController::addTextSticker(const std::string& text) {
    if (!roomForSticker(stickers(), nullptr, text)) return;
    auto sticker = StickerButton::text(text, "", {});
    putOnCard(sticker);
    selectButton(sticker);
}

// ---- palettes

void CustomCardViewController::clearScrollViewSubView() {
    if (paletteTitle_) paletteTitle_->removeFromSuperview();
    paletteTitle_.reset();
    if (backButton_) backButton_->removeFromSuperview();
    backButton_.reset();
    scrollView_->setContentOffset({0, 0});
    scrollView_->setContentSize(scrollView_->bounds().size);
    for (const pf::ui::ViewPtr& v : std::vector<pf::ui::ViewPtr>(scrollView_->subviews())) v->removeFromSuperview();
    filterItems_.clear();
    pair_ = {};
}

void CustomCardViewController::palettePair(const std::shared_ptr<Button>& left, const std::shared_ptr<Button>& right) {
    pair_ = {left, right};
    scrollView_->addSubview(left);
    scrollView_->addSubview(right);
    placePalettePair();
}

// The pair at the palette's ends, 125 points wide where the palette has room for both (the design), narrower in the
// palette beside the turned card.
void CustomCardViewController::placePalettePair() {
    const auto& [left, right] = pair_;
    if (!left || !right) return;
    const double width = paletteWidth(), each = std::min(125.0, (width - 40) / 2);
    left->setFrame({15, 20, each, kButtonHeight});
    right->setFrame({width - 15 - each, 20, each, kButtonHeight});
}

std::shared_ptr<Button> CustomCardViewController::addButtonAndLabelToScrollViewWithAction(
    pf::ui::Control::Action action, const pf::gfx::Image& andBackgroundImage, const std::string& andLabelText,
    Rect andFrame, bool isDraggable) {
    std::shared_ptr<Button> item;
    if (isDraggable) {
        // A material: a sticker that stays in the palette (its tap puts a copy on the card).
        item = StickerButton::picture(andBackgroundImage, andFrame);
    } else {
        item = std::make_shared<Button>(andFrame);
        if (andBackgroundImage) item->setBackgroundImage(uiImage(andBackgroundImage));
        else item->setBackgroundColor(Color::white(0.85), pf::ui::ControlState::Normal);
    }
    item->layer().cornerRadius = 5;
    item->layer().masksToBounds = true;
    item->setAccessibilityLabel(andLabelText);
    if (action) item->addAction(std::move(action));
    scrollView_->addSubview(item);
    // The caption under the item, in a line of the item's width; one longer than that (a doodle's name, the date and
    // time it was saved) takes the room between the items and a second line, in a smaller font, within the palette.
    auto label = std::make_shared<pf::ui::Label>(Rect{andFrame.x(), andFrame.maxY(), andFrame.width(), 18});
    label->setText(andLabelText);
    label->setTextAlignment(pf::ui::TextAlignment::Center);
    label->setFont(pf::ui::Font::system(12));
    label->setAdjustsFontSizeToFitWidth(true);
    if (label->sizeThatFits({0, 0}).width > andFrame.width()) {
        constexpr double kItemPitch = 72;  // from one palette item to the next
        const double gap = kItemPitch - andFrame.width();
        label->setFont(pf::ui::Font::system(10));
        label->setNumberOfLines(2);
        label->setLineBreakMode(pf::ui::LineBreakMode::CharWrapping);
        const double width = andFrame.width() + gap - 2;
        label->setFrame({andFrame.midX() - width / 2, andFrame.maxY(), width,
                         std::min(label->sizeThatFits({width, 0}).height, kPaletteHeight - andFrame.maxY())});
    }
    label->setTextColor(Color::white(0.315));
    scrollView_->addSubview(label);
    return item;
}

void CustomCardViewController::paletteTitle(const std::string& text) {
    const Rect palette = scrollView_->frame();
    paletteTitle_ = std::make_shared<pf::ui::View>(Rect{palette.x() + 5, palette.y() - kPaletteTabRise, 70, 30});
    paletteTitle_->setBackgroundColor(themeColor());
    paletteTitle_->layer().cornerRadius = 5;
    // Over the half that shows above the palette, a point higher than centred, so that the letters (which sit low in
    // their line) stand clear of the palette's edge with the tab's orange around them.
    auto label = std::make_shared<pf::ui::Label>(Rect{0, -1, 70, 15});
    label->setText(text);
    label->setFont(pf::ui::Font::system(13));
    label->setTextColor(Color::white());
    label->setTextAlignment(pf::ui::TextAlignment::Center);
    paletteTitle_->addSubview(label);
    view()->insertSubviewBelow(paletteTitle_, scrollView_);
}

void CustomCardViewController::selectTab(const std::string& title) {
    selectedTab_ = title;
    // Another tab leaves the camera and the photo as they were, with the card's background and buttons back.
    stopCamera();
    cameraButton_->setHidden(true);
    showEditButtons();
    cardBGImgView_->setHidden(false);
    closeCropEditor();
    for (const pf::ui::ViewPtr& v : tabView_->subviews())
        if (auto b = std::dynamic_pointer_cast<Button>(v)) b->setSelected(b->currentTitle() == title);
    if (title == "照片") photoTabItemPressed();
    else if (title == "素材") materialTabItemPressed();
    else if (title == "背景") backgroundTabItemPressed();
    else if (title == "涂鸦") drawingTabItemPressed();
    else if (title == "文字") textTabItemPressed();
}

// The text palette, and the text asked for.
void CustomCardViewController::textTabItemPressed() {
    showTextColorPicker();
    auto field = loadTextAlert("请输入要添加的文字", "取消", {}, "确定",
                               pf::weakly(this, [](CustomCardViewController& self, const std::string& text) {
                                   if (!text.empty()) self.addTextSticker(text);
                               }));
    if (field) field->setPlaceholder("要添加的文字");
}

void CustomCardViewController::materialTabItemPressed() { groupPalette(PackKind::Material); }
void CustomCardViewController::backgroundTabItemPressed() { groupPalette(PackKind::Background); }
void CustomCardViewController::drawingTabItemPressed() { push<DrawViewController>(pf::retained(this)); }

void CustomCardViewController::photoTabItemPressed() {
    clearScrollViewSubView();
    cardBGImgView_->setHidden(false);
    closeCropEditor();
    auto camera = themeButton({}, "拍照");
    camera->addAction(pf::weakBind(this, &CustomCardViewController::takePhotoPressed));
    auto album = themeButton({}, "选择照片");
    album->addAction(pf::weakBind(this, &CustomCardViewController::selectPhotoPressed));
    palettePair(camera, album);
}

void CustomCardViewController::showEditButtons() {
    createButton_->setHidden(false);
    previewButton_->setHidden(false);
}

// ---- the live camera

void CustomCardViewController::takePhotoPressed() {
    if (!cameraHelper_) return;
    // A camera that can never run would keep the "..." up, touches blocked, for good: the user is told instead.
    if (!pf::services::Camera::isAvailable()) return loadMessage(kNoCameraText);
    if (!ImagePicker::mayUseCamera()) return;
    checkCameraStatus();
    cameraButton_->setHidden(false);
    previewButton_->setHidden(true);
    createButton_->setHidden(true);
    cardBGImgView_->setHidden(true);
    cameraView_->setHidden(false);
    cameraHelper_->start();
    clearScrollViewSubView();
    auto snap = themeButton({(paletteWidth() - 125) / 2, 20, 125, 30}, "拍照");
    snap->addAction(pf::weakBind(this, &CustomCardViewController::snapPressed));
    scrollView_->addSubview(snap);
}

void CustomCardViewController::checkCameraStatus() {
    hideLoadingView();
    if (cameraHelper_ && cameraHelper_->isRunning()) return;
    showLoadingView(std::string("..."), false);
    cameraCheck_ = pf::RunLoop::main().after(pf::Seconds(0.01),
                                             pf::weakBind(this, &CustomCardViewController::checkCameraStatus));
}

void CustomCardViewController::switchCameraPressed() {
    if (cameraHelper_) cameraHelper_->switchCamera();
}

void CustomCardViewController::snapPressed() {
    // A stopped camera takes no picture: waiting for one would never end.
    if (!cameraHelper_ || !cameraHelper_->isRunning()) return;
    cameraHelper_->captureStill();
    isFromCamera_ = true;
    previewImage();
}

void CustomCardViewController::previewImage() {
    if (!cameraHelper_) return;
    const pf::gfx::Image still = cameraHelper_->stillImage();
    if (!still) {
        stillRetry_ = pf::RunLoop::main().after(pf::Seconds(0.5), pf::weakBind(this, &CustomCardViewController::previewImage));
        return;
    }
    oldBGImg_ = background_;
    // The middle band of the card's shape; the front camera's mirrored, as its live picture showed it.
    const bool front = cameraHelper_->position() == pf::services::CameraCapture::Position::Front;
    auto band = cameraBand(still, kCardWidth, kCardHeight, front);
    if (band) setBackground(*band);
    else pf::log("card designer: the camera picture was not cut: " + band.error().message);
    cardBGImgView_->setHidden(false);
    stopCamera();
    showUseOrDropMenu();
}

void CustomCardViewController::stopCamera() {
    stillRetry_.cancel();
    if (cameraCheck_.isPending()) {
        cameraCheck_.cancel();
        hideLoadingView();
    }
    if (cameraHelper_) cameraHelper_->stop();
    cameraView_->setHidden(true);
}

// ---- the album

void CustomCardViewController::selectPhotoPressed() {
    // The album covers the designer, which is neither written nor read again meanwhile.
    skipSave_ = skipRead_ = true;
    pickWaiting_ = true;
    sharedState().allowImageEditing = false;
    ImagePicker::displayImagePickerWithSourceType(pf::retained(this), 0);
}

void CustomCardViewController::imagePicked(const pf::gfx::Image& picture) {
    if (!picture) return;
    isFromCamera_ = false;
    oldBGImg_ = background_;
    // An album photo is cut in the crop editor: "使用" takes the crop, "放弃" leaves the card as it was.
    showCropEditor(picture);
    showUseOrDropMenu();
}

void CustomCardViewController::showCropEditor(const pf::gfx::Image& picture) {
    sourceImage_ = picture;
    if (!cropEditor_) {
        cropEditor_ = std::make_shared<pf::services::CropEditorController>();
        // Its crop frame is its whole view, the card's: the photo moves and scales under the fingers (a drag, a
        // pinch, a turn of two fingers) and what the frame shows is what the card takes. "放弃" and "使用" stand in
        // for its own bar.
        cropEditor_->cropSize = {kCardWidth, kCardHeight};
        cropEditor_->frameMargin = 0;
        cropEditor_->setShowsToolbar(false);
        cropEditor_->view()->setFrame({0, 0, kCardWidth, kCardHeight});
        cropEditor_->minimumScale = 0.2;
        cropEditor_->maximumScale = 10;
        cropEditor_->checkBounds = true;
        cropEditor_->rotationEnabled = true;
        cropEditor_->didFinish = pf::weakly(this, [](CustomCardViewController& self, pf::services::CropEditorController&,
                                                     const pf::gfx::Image& edited, bool cancelled) {
            if (cancelled || !edited) return;
            auto photo = cardPhoto(edited);
            if (!photo) return pf::log("card designer: the cropped photo was not scaled: " + photo.error().message);
            self.setBackground(*photo);
            self.oldBGImg_ = *photo;
            self.closeCropEditor();
            self.createrImageFilters();
        });
    }
    cropEditor_->sourceImage = picture;
    cropEditor_->previewImage = picture;
    cropEditor_->reset(false);
    photoView_->addSubview(cropEditor_->view());
    photoView_->setHidden(false);
}

void CustomCardViewController::closeCropEditor() {
    if (cropEditor_) cropEditor_->view()->removeFromSuperview();
    photoView_->setHidden(true);
}

void CustomCardViewController::showUseOrDropMenu() {
    clearScrollViewSubView();
    previewButton_->setHidden(true);
    auto drop = themeButton({}, "放弃");
    drop->addAction(pf::weakBind(this, &CustomCardViewController::dropPhotoPressed));
    auto use = themeButton({}, "使用");
    use->addAction(pf::weakBind(this, &CustomCardViewController::usePhotoPressed));
    palettePair(drop, use);
}

void CustomCardViewController::usePhotoPressed() {
    cameraButton_->setHidden(true);
    showEditButtons();
    if (!isFromCamera_) {
        if (photoView_->isHidden() || !cropEditor_) return;
        // The editor's done action: what its frame covers, as the fingers placed the photo under it.
        if (auto done = cropEditor_->userDone(); !done)
            pf::log("card designer: the photo was not cropped: " + done.error().message);
        return;
    }
    // A camera photo is taken as it shows.
    if (auto photo = cardPhoto(background_)) {
        setBackground(*photo);
        oldBGImg_ = *photo;
    }
    createrImageFilters();
}

void CustomCardViewController::dropPhotoPressed() {
    closeCropEditor();
    setBackground(oldBGImg_);
    cameraButton_->setHidden(true);
    showEditButtons();
    stopCamera();
    photoTabItemPressed();
}

void CustomCardViewController::createrImageFilters() {
    clearScrollViewSubView();
    sourceImage_ = background_;
    // Each button shows its filter on a copy of the photo at the button's size; the whole photo is filtered when a
    // filter is chosen (the twelve filters of the whole photo held the main loop a quarter of a second).
    constexpr double kItemWidth = 103, kItemHeight = 65;
    auto small = pf::gfx::resize(sourceImage_, static_cast<int>(kItemWidth * pf::Device::scale()),
                                 static_cast<int>(kItemHeight * pf::Device::scale()));
    const pf::gfx::Image& shown = small ? *small : sourceImage_;
    for (std::size_t i = 0; i < kFilterNames.size(); ++i) {
        auto filtered = applyFilter(kFilterNames[i], shown);
        if (!filtered) continue;
        auto item = std::make_shared<Button>(Rect{5 + 113.0 * static_cast<double>(i), 5, kItemWidth, kItemHeight});
        item->setBackgroundImage(uiImage(*filtered));
        item->setAccessibilityLabel(std::string(kFilterNames[i]));
        item->layer().cornerRadius = 5;
        item->layer().masksToBounds = true;
        item->addAction([this, name = kFilterNames[i], source = sourceImage_](pf::ui::Control& pressed) {
            if (auto picture = applyFilter(name, source)) filterPressed(static_cast<Button&>(pressed), *picture);
        });
        scrollView_->addSubview(item);
        filterItems_.push_back(item);
    }
    scrollView_->setContentSize({12 * 118, kPaletteHeight});
}

void CustomCardViewController::resetFilterButtonLayers() {
    for (const auto& item : filterItems_) removeBorderForView(*item);
}

void CustomCardViewController::filterPressed(Button& item, const pf::gfx::Image& picture) {
    resetFilterButtonLayers();
    addBorderToView(item);
    setBackground(picture);
    oldBGImg_ = picture;
}

void CustomCardViewController::groupPalette(PackKind kind) {
    clearScrollViewSubView();
    if (kind == PackKind::Background) {
        bgTapped();
        currentButton_.reset();
    }
    std::size_t slot = 0;
    if (kind == PackKind::Background) {
        auto color = addButtonAndLabelToScrollViewWithAction(
            pf::weakBind(this, &CustomCardViewController::colorButtonPressed), {}, "颜色选择", {5, 13, 62, 40}, false);
        color->setImage(pf::ui::imageNamed("choose-color"));
        slot = 1;
    }
    const auto packs = storedPacks(kind);
    for (std::size_t i = 0; i < packs.size(); ++i, ++slot) {
        const double x = 5 + 72.0 * static_cast<double>(slot);
        auto item = addButtonAndLabelToScrollViewWithAction(
            [this, kind, i](pf::ui::Control& sender) {
                if (auto b = std::dynamic_pointer_cast<Button>(pf::retained(&sender))) openGroup(kind, i, b);
            },
            {}, packs[i].title, {x, 13, 62, 40}, false);
        item->setTag(static_cast<long>(i));
        RetinaImage::setRetinaImageWithUrlString(item, checkURLStringForString(packs[i].picUrl));
        const PackMark mark = markFor(kind, packs[i]);
        if (mark != PackMark::None) {
            auto overlay = std::make_shared<pf::ui::ImageView>(Rect{0, 0, 62, 40});
            overlay->setTag(kMarkTag);
            overlay->setBackgroundColor(Color::rgb(0, 0, 0, 0.5));
            overlay->setImage(pf::ui::imageNamed(mark == PackMark::New ? "diy_new" : "diy_download"));
            overlay->setContentMode(mark == PackMark::New ? 3 : 1);
            overlay->setUserInteractionEnabled(false);
            item->addSubview(overlay);
        }
    }
    if (kind == PackKind::Material && !packEntries(userMaterialFolder()).empty()) {
        const double x = 5 + 72.0 * static_cast<double>(slot);
        const auto entries = packEntries(userMaterialFolder());
        auto item = addButtonAndLabelToScrollViewWithAction(
            [this](pf::ui::Control&) { showPack(PackKind::Material, userMaterialFolder()); },
            pictureFile(pf::fs::join(userMaterialFolder(), entries.front()), PackKind::Material), kUserGroupTitle,
            {x, 13, 62, 40}, false);
        item->setTag(kUserGroupTag);
        ++slot;
    }
    paletteTitle(kind == PackKind::Material ? "素材分类" : "背景分类");
    scrollView_->setContentSize({77.0 * static_cast<double>(slot), kPaletteHeight});
}

void CustomCardViewController::openGroup(PackKind kind, std::size_t index, const std::shared_ptr<Button>& button) {
    const auto packs = storedPacks(kind);
    if (index >= packs.size()) return;
    const PackRecord pack = packs[index];
    auto folder = packFolder(kind, pack);
    if (!folder) return loadMessage(fileErrorText(folder.error()));
    if (!needsDownload(kind, pack)) return showPack(kind, *folder);
    notifyWifiWithConfirmBlock(pf::weakly(this, [kind, pack, button](CustomCardViewController& self) {
        std::weak_ptr<Button> ring = button;
        downloadPack(
            kind, pack,
            pf::weakly(&self, [kind, ring](CustomCardViewController& s, const pf::Result<std::string>& folder) {
                if (!folder) return loadMessage(fileErrorText(folder.error()));
                if (auto b = ring.lock())
                    for (const pf::ui::ViewPtr& v : std::vector<pf::ui::ViewPtr>(b->subviews()))
                        if (v->tag() == kMarkTag) v->removeFromSuperview();
                s.showPack(kind, *folder);
            }),
            // Progress comes on the network's queue; the ring is the main loop's.
            [ring, loop = pf::RunLoop::mainShared()](std::int64_t, std::int64_t soFar, std::int64_t expected) {
                loop->post([ring, soFar, expected] {
                    if (auto b = ring.lock())
                        addDownloadIndicatorToView(b)->updateWithTotalBytes(static_cast<double>(expected),
                                                                            static_cast<double>(soFar));
                });
            },
            ring);
    }));
}

void CustomCardViewController::showPack(PackKind kind, const std::string& folder) {
    clearScrollViewSubView();
    const auto entries = packEntries(folder);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string& name = entries[i];
        const auto dot = name.rfind('.');
        const std::string caption = dot == std::string::npos ? name : name.substr(0, dot);
        const pf::gfx::Image picture = pictureFile(pf::fs::join(folder, name), kind);
        const double x = 5 + 72.0 * static_cast<double>(i);
        std::shared_ptr<Button> item;
        if (kind == PackKind::Material) {
            item = addButtonAndLabelToScrollViewWithAction(
                [this](pf::ui::Control& sender) {
                    if (auto s = std::dynamic_pointer_cast<StickerButton>(pf::retained(&sender))) tapped(s);
                },
                picture, caption, {x, 13, 62, 40}, true);
        } else {
            item = addButtonAndLabelToScrollViewWithAction([this, picture](pf::ui::Control&) { setBackground(picture); },
                                                           picture, caption, {x, 13, 62, 40}, false);
        }
        Animations::zoomIn(item, i < 6 ? static_cast<float>((static_cast<double>(i) + 1) * 0.1 + 0.1) : 0.5f, false);
    }
    scrollView_->setContentSize({77.0 * static_cast<double>(entries.size()), kPaletteHeight});
    const Rect palette = scrollView_->frame();
    backButton_ = std::make_shared<Button>(Rect{palette.maxX() - 30, palette.y() - kPaletteTabRise, 30, 30});
    backButton_->setImage(pf::ui::imageNamed("back_card"));
    backButton_->setTitle("‹");
    backButton_->setTitleColor(Color::white());
    backButton_->setBackgroundColor(themeColor(), pf::ui::ControlState::Normal);
    backButton_->layer().cornerRadius = 5;
    backButton_->setAccessibilityLabel("返回分类");
    backButton_->addAction([this, kind](pf::ui::Control&) { groupPalette(kind); });
    view()->addSubview(backButton_);
}

void CustomCardViewController::showTextColorPicker() {
    clearScrollViewSubView();
    auto color = addButtonAndLabelToScrollViewWithAction(
        pf::weakBind(this, &CustomCardViewController::colorButtonPressed), {}, "颜色选择", {5, 13, 62, 40}, false);
    color->setImage(pf::ui::imageNamed("choose-color"));
}

void CustomCardViewController::colorButtonPressed() {
    skipSave_ = true;
    auto picker = routes().make<ColorPickerViewController>(
        {pf::weakBind(this, &CustomCardViewController::colorPickerViewController),
         pf::weakBind(this, &CustomCardViewController::colorPickerViewControllerDidCancel)});
    if (!picker) return;
    picker->setTitle("颜色选择");
    (void)presentViewController(pf::ui::NavigationController::withRoot(picker), true);
}

void CustomCardViewController::colorPickerViewController(const Color& didSelectColor) {
    if (currentButton_ && currentButton_->isText() && currentButton_->isDescendantOf(cardView_.get())) {
        currentButton_->setTextColorHex(colorToHex(didSelectColor));
    } else if (auto plain = imageWithColor(didSelectColor, {kCardWidth, kCardHeight})) {
        setBackground(*plain);
    }
    skipRead_ = true;
    dismissTask_ =
        pf::RunLoop::main().after(pf::Seconds(2.0), pf::weakBind(this, &CustomCardViewController::dismissLoadingView));
}

void CustomCardViewController::colorPickerViewControllerDidCancel() { skipRead_ = true; }

// ---- new card and preview

void CustomCardViewController::createPressed() {
    auto alert = std::make_shared<pf::ui::AlertView>(alertDefaultTitle(), kNewCardText);
    alert->addButton("删除并新建", pf::weakly(this, [](CustomCardViewController& self) { self.newCard(false); }));
    alert->addButton("取消");
    alert->addButton("保存到草稿并新建", pf::weakly(this, [](CustomCardViewController& self) { self.newCard(true); }));
    alert->show();
}

void CustomCardViewController::newCard(bool keepCopy) {
    if (keepCopy) {
        save();
        refDict_.reset();
        // Kept and removed on the design files' queue, after the draft save() gave it is written: waiting for its
        // encoding held the main loop for tens of milliseconds. Two of these within one second take the same time's
        // name: the second is numbered, never written over the first.
        auto done = pf::weakly(this, [](CustomCardViewController& self) { self.startNewCard(true); });
        onDesignFilesQueue([now = pf::RunLoop::main().now(), done = std::move(done)]() mutable {
            auto kept = keepWorkingDraftAsNamed(now);
            if (kept) (void)pf::fs::removeItem(documentPath(kDraftFile));
            pf::dispatchMain([kept = std::move(kept), done = std::move(done)] {
                if (!kept) return loadMessage(fileErrorText(kept.error()));
                done();
            });
        });
        return;
    }
    refDict_.reset();
    awaitDesignFiles();  // a draft still being written would come back
    (void)pf::fs::removeItem(documentPath(kDraftFile));
    startNewCard(false);
}

void CustomCardViewController::startNewCard(bool kept) {
    if (kept) cardCustomView_->setBackgroundColor(Color::black());
    readTask_ = pf::RunLoop::main().after(pf::Seconds(0.1), pf::weakBind(this, &CustomCardViewController::read));
    selectTab(kept ? "照片" : "背景");
}

void CustomCardViewController::previewPressed() {
    showLoadingView(std::string("准备卡片中..."), false);
    previewTask_ = pf::RunLoop::main().after(pf::Seconds(1.5), pf::weakBind(this, &CustomCardViewController::excutePreview));
}

void CustomCardViewController::excutePreview() {
    // The card is composed once, here (its views are the main thread's); the working draft's files and the preview's
    // upload files are encoded and written on the design files' queue while 准备卡片中... shows, and the preview
    // opens once they are there (a large card's encoding held the main loop for seconds).
    std::optional<DraftFiles> draft;
    std::optional<pf::gfx::Image> composed;
    if (skipSave_ || pf::fs::exists(documentPath(kReferenceFile))) {
        save();  // the card is rebuilt from what it writes, then composed
        if (auto picture = composeCard(kRenderScale)) composed = std::move(*picture);
    } else if (auto picture = composeCard(kRenderScale)) {
        composed = std::move(*picture);
        draft = draftFiles(*composed);
    }
    if (!composed) return hideLoadingView();
    Color backdrop = Color::black();
    if (background_) {
        const Color average = averageColorForImage(background_);
        if (average.a >= 0.0001 && isDarkColor(average)) backdrop = Color::white();
    }
    previewWriting_ = true;
    onDesignFilesQueue(
        [draft = std::move(draft), card = std::move(*composed), backdrop, reference = refDict_,
         done = pf::weakly(this, [](CustomCardViewController& self, std::optional<CardPreviewViewController::Input> in) {
             if (!self.previewWriting_) return;  // the screen has left meanwhile
             self.previewWriting_ = false;
             hideLoadingView();
             if (!in) return;
             // The draft was just written as the card shows (准备卡片中... took every touch meanwhile): the designer
             // leaving for the preview does not compose and write it once more.
             self.skipSave_ = true;
             push<CardPreviewViewController>(pf::retained(&self), std::move(*in));
             self.skipSave_ = false;
         })]() mutable {
            if (draft) writeDraftFiles(std::move(*draft));
            auto image = pf::gfx::resize(card, kPreviewPixelWidth, kPreviewPixelHeight);
            std::optional<CardPreviewViewController::Input> in;
            pf::Result<void> written;
            if (image) {
                pf::Bytes png;
                written = writeUploadFiles(*image, &png);
                auto turned = cardImageWithImage(*image, 3);
                in = CardPreviewViewController::Input{*image, turned ? *turned : pf::gfx::Image(), std::move(png), backdrop,
                                                      reference};
            }
            pf::dispatchMain([done = std::move(done), in = std::move(in), written = std::move(written)]() mutable {
                if (!written) loadMessage(fileErrorText(written.error()));
                done(std::move(in));
            });
        });
}

}  // namespace Townpass::diy_card
