// The works (the named drafts on the handset and the designs users share) and a shared design's detail.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/ImageHelpers.h"
#include "app/Classes/Common/Materials.h"
#include "app/Classes/Common/Network.h"
#include "app/Classes/Common/ReplyCheck.h"
#include "app/Classes/Common/Validation.h"
#include "app/Classes/Tools/LayoutView.h"
#include "app/Classes/Tools/Theme.h"
#include "app/diy_card/DesignDownload.h"
#include "app/diy_card/DesignFiles.h"
#include "app/diy_card/DesignerScreens.h"
#include "platform/foundation/dates.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/weak.h"
#include "platform/ui/render.h"
#include "platform/graphics/codec.h"

namespace Townpass::diy_card {
namespace {

using pf::ui::Button;
using pf::ui::Color;
using pf::ui::Rect;

constexpr double kRowHeight = 186;

std::shared_ptr<pf::ui::Label> label(Rect frame, const std::string& text, double size, Color color) {
    auto l = std::make_shared<pf::ui::Label>(frame);
    l->setText(text);
    l->setFont(pf::ui::Font::system(size));
    l->setTextColor(color);
    return l;
}

std::shared_ptr<Button> smallButton(Rect frame, const std::string& title) {
    auto b = std::make_shared<Button>(frame);
    b->setTitle(title);
    b->setFont(pf::ui::Font::system(14));
    b->setTitleColor(Color::white());
    b->setBackgroundColor(themeColor(), pf::ui::ControlState::Normal);
    b->layer().cornerRadius = 5;
    return b;
}

std::string stemOf(const std::string& name) {
    const auto dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// Works two a row, the last row of an odd count with one.
std::vector<WorkRow> rowsOf(const std::vector<Work>& works) {
    std::vector<WorkRow> rows;
    for (std::size_t i = 0; i < works.size(); i += 2) {
        WorkRow row{{works[i]}};
        if (i + 1 < works.size()) row.works.push_back(works[i + 1]);
        rows.push_back(std::move(row));
    }
    return rows;
}

// A later page of works goes on filling the last row: the grid pairs the works of the whole list, not of each page.
void joinPage(std::vector<WorkRow>& rows, std::vector<WorkRow> page) {
    std::vector<Work> works;
    if (!rows.empty() && rows.back().works.size() == 1) {
        works = std::move(rows.back().works);
        rows.pop_back();
    }
    for (WorkRow& row : page)
        for (Work& work : row.works) works.push_back(std::move(work));
    for (WorkRow& row : rowsOf(works)) rows.push_back(std::move(row));
}

bool isPaid(const DesignRecord& d) { return std::strtod(d.productCost.c_str(), nullptr) > 0; }
std::string useTitle(const DesignRecord& d) { return isPaid(d) ? "我要购买" : "我要使用"; }
std::string dateText(const std::string& millis, const char* pattern) {
    return pf::formatDate(std::strtod(millis.c_str(), nullptr) / 1000, pattern);
}

}  // namespace

// ---- the works

void ProductionViewController::loadView() {
    // Laid out for the screen; turned, the root view carries the list across and keeps the switch centred.
    const pf::ui::Size screen = pf::ui::Application::shared().screenSize();
    auto root = std::make_shared<pf::ui::View>(Rect{{0, 0}, screen});
    root->setBackgroundColor(Color::white(0.95));
    setView(root);
    setTitle("我的作品");
    segView_ = std::make_shared<pf::ui::SegmentedControl>(std::vector<std::string>{"我的草稿", "作品广场"},
                                                          Rect{(screen.width - 240) / 2, 8, 240, 30});
    segView_->addTarget(this, [this](pf::ui::Control&) { segViewValueChanged(); }, pf::ui::ValueChanged);
    root->addSubview(segView_);
    auto table = screenTable();
    table->setFrame({0, 46, screen.width, screen.height - 64 - 46});  // down to the bottom below the bar
    table->setBackgroundColor(Color::white(0.95));
    table->setSeparatorStyle(pf::ui::SeparatorStyle::None);
    root->addSubview(attachTable(table, pf::retained(this)));
    list().setJoin(joinPage);
    updateUserCenterItem();
}

void ProductionViewController::viewDidAppear(bool animated) {
    TNViewController::viewDidAppear(animated);
    if (input_.isFromHome || input_.isFromSlider) showSegment(1);
    else showSegment(segView_->selectedSegmentIndex() == 1 ? 1 : 0);
    updateUserCenterItem();
}

void ProductionViewController::updateUserCenterItem() {
    auto centre = std::make_shared<Button>(Rect{0, 0, 30, 30});
    centre->setAccessibilityLabel("个人中心");
    centre->setImage(pf::ui::imageNamed(isLoginAlready() ? "main_userCenter" : "main_userCenter_unlogin"));
    centre->addAction(pf::weakBind(this, &ProductionViewController::userCenterPressed));
    navigationItem().setRightBarButtonItem(pf::ui::BarButtonItem::withCustomView(centre));
}

void ProductionViewController::userCenterPressed() {
    push(pf::retained(this), Route{"HomePage", "UserInfoViewController"});
}

void ProductionViewController::showSegment(long segment) {
    segView_->setSelectedSegmentIndex(segment);
    segViewValueChanged();
}

void ProductionViewController::segViewValueChanged() {
    if (segView_->selectedSegmentIndex() == 1) requestPublicProducts();
    else loadDraft();
}

void ProductionViewController::loadDraft() {
    // The drafts are one page, listed from the folder each time.
    list().show(pf::weakly(this, [](ProductionViewController& self, long page, PagedList<WorkRow>::Completion done) {
        if (page != self.list().firstPage()) return done(Rows{});
        self.drafts_ = draftEntries();
        done(rowsOf(std::vector<Work>(self.drafts_.begin(), self.drafts_.end())));
    }));
}

void ProductionViewController::requestPublicProducts() {
    using Done = PagedList<WorkRow>::Completion;
    list().show(pf::weakly(this, [](ProductionViewController& self, long page, Done done) {
        call<PublicDesigns>(self, {page}, {}, [done](ProductionViewController&, CallResult<PublicDesigns> r) {
            auto designs = pageFrom(std::move(r));
            if (!designs) return done(designs.error());
            done(rowsOf(std::vector<Work>(designs->begin(), designs->end())));
        });
    }));
}

pf::ui::TableViewCellPtr ProductionViewController::cellFor(pf::ui::TableView& table, const WorkRow& row,
                                                          const pf::ui::IndexPath&) {
    // Each half as high as a row of the works, 186 points with its margin.
    auto cell = std::make_shared<ListCell>(std::string(), kRowHeight - 174);
    cell->setBackgroundColor(Color::white(0.95));
    // A row holds two works, each with its own controls; the row itself is chosen by no tap.
    cell->setSelectionStyle(pf::ui::CellSelectionStyle::None);
    // The pair of tiles keeps its design for a row 320 points wide, centred across a wider one (and kept centred when
    // the row's width changes).
    const double w =
        table.bounds().width() > 0 ? table.bounds().width() : pf::ui::Application::shared().screenSize().width;
    constexpr double kPairWidth = 320;
    auto pair = std::make_shared<LayoutView>(Rect{0, 0, w, 174});
    for (std::size_t i = 0; i < row.works.size() && i < 2; ++i) {
        const double x = i == 0 ? 10 : 165;
        if (const auto* entry = std::get_if<std::string>(&row.works[i])) addDraft(*pair, x, *entry);
        else addDesign(*pair, x, std::get<DesignRecord>(row.works[i]));
    }
    std::vector<std::pair<pf::ui::ViewPtr, Rect>> designed;
    for (const auto& part : pair->subviews()) designed.emplace_back(part, part->frame());
    pair->setLayout([designed](pf::ui::View& across) {
        const double dx = (across.bounds().width() - kPairWidth) / 2;
        for (const auto& [part, frame] : designed)
            part->setFrame({frame.x() + dx, frame.y(), frame.width(), frame.height()});
    });
    pair->layoutSubviews();
    cell->contentView()->setResizesSubviews(true);
    cell->contentView()->addSubview(pair);
    return cell;
}

void ProductionViewController::addDraft(pf::ui::View& content, double x, const std::string& entry) {
    if (entry == kNewCardMarker) {
        auto tile = std::make_shared<Button>(Rect{x, 10, 145, 164});
        tile->setBackgroundColor(Color::white(), pf::ui::ControlState::Normal);
        tile->layer().borderWidth = 0.5;
        tile->layer().borderColor = Color::white(0.85);
        tile->setTitle("制作我的卡");
        tile->setTitleColor(Color::white(0.682));
        tile->setFont(pf::ui::Font::system(14));
        tile->addAction(pf::weakBind(this, &ProductionViewController::createNewCard));
        content.addSubview(tile);
        return;
    }
    auto picture = std::make_shared<pf::ui::ImageView>(Rect{x, 10, 145, 92});
    picture->setContentMode(1);
    picture->setBackgroundColor(Color::white());
    addGrayBorderToView(*picture);
    const std::string path = pf::fs::join(draftFolder(), entry);
    // Read and decoded on the design files' queue (a preview's picture is 2048 x 1300): the tile shows it once
    // there.
    onDesignFilesQueue([path, shownIn = std::weak_ptr<pf::ui::ImageView>(picture)] {
        auto bytes = pf::fs::readFile(path);
        if (!bytes) return;
        auto image = pf::gfx::decodeImage(*bytes);
        if (!image) return;
        pf::dispatchMain([shownIn, image = std::move(*image)] {
            if (auto view = shownIn.lock()) view->setImage(RetinaImage::uiImage(image));
        });
    });
    content.addSubview(picture);
    // The whole name, the font made smaller as far as it takes: two drafts of one minute differ by their seconds.
    auto title = label({x, 106, 144, 20}, stemOf(entry), 14, Color::black());
    for (double size = 14; size > 9 && title->sizeThatFits({0, 0}).width > 144; --size)
        title->setFont(pf::ui::Font::system(size - 1));
    content.addSubview(title);
    std::string date;
    std::error_code ec;
    // A design whose picture is gone is dated by its design file.
    auto written = std::filesystem::last_write_time(path, ec);
    if (ec) written = std::filesystem::last_write_time(pf::fs::join(draftFolder(), stemOf(entry) + ".card"), ec);
    if (!ec) {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
            std::filesystem::file_time_type::clock::to_sys(written).time_since_epoch());
        date = pf::formatDate(static_cast<double>(seconds.count()), "yyyy.MM.dd");
    }
    content.addSubview(label({x, 126, 144, 16}, date, 12, Color::gray()));
    auto edit = smallButton({x, 146, 68, 28}, "编辑");
    edit->setAccessibilityIdentifier("编辑 " + stemOf(entry));
    edit->addAction(pf::weakly(this, [entry](ProductionViewController& self, auto&&...) { self.modifyCard(entry); }));
    auto remove = smallButton({x + 77, 146, 68, 28}, "删除");
    remove->setAccessibilityIdentifier("删除 " + stemOf(entry));
    remove->addAction(pf::weakly(this, [entry](ProductionViewController& self, auto&&...) { self.deleteDraft(entry); }));
    content.addSubview(edit);
    content.addSubview(remove);
}

void ProductionViewController::addDesign(pf::ui::View& content, double x, const DesignRecord& design) {
    // The picture and the button below it both open the design.
    auto open = pf::weakly(this, [design](ProductionViewController& self, auto&&...) { self.buyCard(design); });
    auto picture = std::make_shared<pf::ui::ImageView>(Rect{x, 10, 145, 92});
    picture->setContentMode(1);
    addGrayBorderToView(*picture);
    RetinaImage::setRetinaImageWithUrlString(picture, checkURLStringForString(design.picUrl));
    content.addSubview(picture);
    auto pictureButton = std::make_shared<Button>(picture->frame());
    pictureButton->setAccessibilityIdentifier("图片 " + design.title);
    pictureButton->addAction(open);
    content.addSubview(pictureButton);
    content.addSubview(label({x, 106, 100, 20}, design.title, 14, Color::black()));
    content.addSubview(label({x + 100, 106, 45, 20}, design.productCost, 13, themeColor()));
    content.addSubview(label({x, 126, 70, 16}, dateText(design.createdDate, "yyyy.MM.dd"), 11, Color::gray()));
    content.addSubview(label({x + 72, 126, 73, 16}, "by " + design.userName, 11, Color::gray()));
    auto buy = smallButton({x, 146, 145, 28}, useTitle(design));
    buy->addAction(open);
    content.addSubview(buy);
}

void ProductionViewController::modifyCard(const std::string& entry) {
    // The working draft is replaced only by a whole copy; a missing working draft is no obstacle.
    if (auto reopened = reopenNamedDraft(entry); !reopened) {
        loadMessage(fileErrorText(reopened.error()));
        return showSegment(0);  // a draft set aside as damaged leaves the list
    }
    showDesigner();
}

void ProductionViewController::deleteDraft(const std::string& entry) {
    loadMessage("您确定要删除此草稿？", "取消", {}, "删除", pf::weakly(this, [entry](ProductionViewController& self) {
                    if (auto removed = deleteNamedDraft(entry); !removed)
                        return loadMessage(fileErrorText(removed.error()));
                    self.showSegment(0);
                    showToastWithMessage(pf::retained(&self), "删除成功！");
                }));
}

void ProductionViewController::createNewCard() {
    awaitDesignFiles();
    (void)pf::fs::removeItem(documentPath(kDraftFile));
    (void)pf::fs::removeItem(documentPath(kReferenceFile));
    showDesigner();
}

void ProductionViewController::buyCard(const DesignRecord& design) {
    push<DIYCardDetailViewController>(pf::retained(this), {design});
}

void ProductionViewController::showDesigner() {
    // Opened from the designer, the works go back to it, which reads the new working draft as it shows.
    auto nav = navigationController();
    if (!nav) return;
    if (input_.fromDesigner) {
        nav->popViewController(true);
        return;
    }
    // Else the one designer of these works, which reads the working draft each time it shows.
    if (!customVC_) customVC_ = routes().make<CustomCardViewController>();
    if (!customVC_) return;
    const auto stack = nav->viewControllers();
    if (std::find(stack.begin(), stack.end(), customVC_) != stack.end()) nav->popToViewController(customVC_, true);
    else nav->pushViewController(customVC_, true);
}

// ---- a shared design

void DIYCardDetailViewController::loadView() {
    // Laid out for the screen's width: the picture across it in the card's proportions (300 x 190), the values to
    // the right margin.
    const pf::ui::Size screen = pf::ui::Application::shared().screenSize();
    const double w = screen.width, pictureHeight = (w - 20) * 190 / 300;
    auto root = std::make_shared<pf::ui::ScrollView>(Rect{{0, 0}, screen});
    root->setBackgroundColor(Color::white());
    setView(root);
    setTitle(input_.design.title);
    auto picture = std::make_shared<pf::ui::ImageView>(Rect{10, 10, w - 20, pictureHeight});
    picture->setContentMode(1);
    picture->layer().cornerRadius = 5;
    picture->layer().masksToBounds = true;
    RetinaImage::setRetinaImageWithUrlString(picture, checkURLStringForString(input_.design.picUrl));
    root->addSubview(picture);
    const std::pair<const char*, std::string> rows[] = {
        {"名称", input_.design.title},
        {"作者", input_.design.userName},
        {"价格", input_.design.productCost},
        {"日期", dateText(input_.design.createdDate, "yyyy-MM-dd")}};
    double y = 10 + pictureHeight + 12;
    for (const auto& [caption, value] : rows) {
        root->addSubview(label({15, y, 60, 24}, caption, 15, Color::gray()));
        root->addSubview(label({80, y, w - 95, 24}, value, 15, Color::black()));
        y += 32;
    }
    // It scrolls where the screen is not as high as the page: the last row above the window's use button.
    root->setContentSize({w, y + 50});
}

void DIYCardDetailViewController::viewDidAppear(bool animated) {
    TNViewController::viewDidAppear(animated);
    if (useButton_) useButton_->removeFromSuperview();
    auto window = view()->window();
    if (!window) return;
    const Rect bounds = window->bounds();
    useButton_ = smallButton({0, bounds.height() - 50, bounds.width(), 50}, useTitle(input_.design));
    useButton_->layer().cornerRadius = 0;
    useButton_->setTag(kWindowOverlayTag);
    useButton_->addAction(pf::weakBind(this, &DIYCardDetailViewController::usePressed));
    window->addSubview(useButton_);
}

void DIYCardDetailViewController::viewWillDisappear(bool animated) {
    TNViewController::viewWillDisappear(animated);
    if (useButton_) useButton_->removeFromSuperview();
}

void DIYCardDetailViewController::usePressed() {
    loadMessage(kKeepDraftQuestion, "取消", {}, "确定", pf::weakly(this, [](DIYCardDetailViewController& self) {
                    // The working draft is kept first under a name of its own; one that cannot be kept is not
                    // replaced by the download.
                    if (auto kept = keepWorkingDraftAsNamed(pf::RunLoop::main().now()); !kept)
                        return loadMessage(fileErrorText(kept.error()));
                    const DesignRecord design = self.input_.design;
                    downloadDesignAsWorkingDraft(
                        checkURLStringForString(design.vectorUrl), self.useButton_, pf::retained(&self),
                        pf::weakly(&self, [design](DIYCardDetailViewController& s, bool opened) {
                            if (!opened) return;
                            (void)pf::fs::writeFileAtomic(documentPath(kReferenceFile),
                                                          std::string_view(referenceText(design.id, design.productCost)));
                            push<CustomCardViewController>(pf::retained(&s));
                        }));
                }));
}

}  // namespace Townpass::diy_card
