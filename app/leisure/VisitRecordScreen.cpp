// The detail of a visit made with the leisure card. The transaction records hand it no record yet, so it shows the
// page's fixed rows.
#include "app/Classes/Tools/Theme.h"
#include "app/leisure/LeisureScreens.h"

namespace Townpass::leisure {

void LeisureCardRecordDetailViewController::loadView() {
    setView(attachDetail(screenDetail(), pf::retained(this)));
    navigationItem().setTitle("游览记录");
}

void LeisureCardRecordDetailViewController::fillDetail(DetailView& detail) {
    for (int i = 0; i < 2; ++i) {
        auto row = detail.row("LeisureCardTradeDetailCell", 0);
        row->addSubview(themeLabel("dateLabel", {15, 11, detail.width() - 30, 22}, "2015-09-15", 17));
        row->addSubview(separatorLine("", {15, 43.5, detail.width() - 15, 0.5}, pf::ui::Color::white(0.85)));
    }
}

}  // namespace Townpass::leisure
