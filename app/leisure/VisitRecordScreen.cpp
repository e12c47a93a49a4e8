// The detail of a visit made with the leisure card. The transaction records hand it no record yet, so it shows the
// page's fixed rows.
#include "app/Classes/Tools/ListScreen.h"
#include "app/leisure/LeisureScreens.h"

namespace Townpass::leisure {

void LeisureCardRecordDetailViewController::loadView() {
    auto table = screenTable();
    table->setDataSource(std::dynamic_pointer_cast<pf::ui::TableViewDataSource>(pf::retained(this)));
    table->setDelegate(std::dynamic_pointer_cast<pf::ui::TableViewDelegate>(pf::retained(this)));
    setView(table);
    navigationItem().setTitle("游览记录");
}

pf::ui::TableViewCellPtr LeisureCardRecordDetailViewController::cellForRow(pf::ui::TableView& table,
                                                                          const pf::ui::IndexPath&) {
    auto cell = std::make_shared<pf::ui::TableViewCell>(pf::ui::CellStyle::Default, "LeisureCardTradeDetailCell");
    cell->setSelectionStyle(pf::ui::CellSelectionStyle::None);
    auto date = std::make_shared<pf::ui::Label>(pf::ui::Rect{15, 11, table.bounds().width() - 30, 22});
    date->setTag(1);
    date->setText("2015-09-15");
    cell->contentView()->addSubview(date);
    return cell;
}

}  // namespace Townpass::leisure
