// The band screens on a stack in the key window, at GMT+8 with today 2016-05-10 (12:00 local), the band module's
// routes registered and the sandbox's band cloud and operator server on loopback (tests/app/band/link's fixture).
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "app/Classes/Common/Routes.h"
#include "app/band/data/SmartBandDBHander.h"
#include "app/band/data/SportData.h"
#include "platform/foundation/dates.h"
#include "app/band/link/band_cloud_fixture.h"
#include "app/band/screens/BandScreens.h"
#include "platform/foundation/environment.h"
#include "platform/ui/controls.h"
#include "platform/ui/driver.h"
#include "platform/ui/render.h"
#include "platform/ui/table_view.h"

namespace Townpass::band {

// A record of the band cloud, kept as uploaded: its start is a GMT text.
inline SportRecordMap cloudRecord(const std::string& gmtStart, std::int64_t duration, std::int64_t state,
                                  std::int64_t steps, std::int64_t distance = 0) {
    const auto start = pf::parseDate(gmtStart, "yyyy-MM-dd HH:mm:ss", pf::TimeZone::gmt()).value_or(0);
    return pf::Dict{{"duration", duration},         {"start_time", gmtStart},   {"distance", distance},
                    {"state", state},               {"step", steps},            {"start_time_time", static_cast<std::int64_t>(start)},
                    {"user_id", 20168},             {"device_id", "12"},        {"day_index", 0},
                    {"stepsPart", 0},               {"distancePart", 0},        {"is_sleep", 0},
                    {"id", 0},                      {"record_id", "r-" + gmtStart}};
}

// Grey stand-ins for the package's pictures of `names` (a unit test has none): what of them shows in the theme colour
// is the tint of a template.
inline void provideGreyPictures(std::initializer_list<const char*> names) {
    for (const char* name : names)
        pf::ui::provideNamedImage(name, pf::gfx::solidImage({8, 8}, {0.5, 0.5, 0.5, 1}).value());
}

// How many pixels of the view, drawn alone, are in the theme colour ("fe8703"): a tinted picture or frame.
inline int themePixels(pf::ui::View& view) {
    auto image = pf::ui::renderView(view);
    if (!image) return -1;
    int n = 0;
    const auto& bitmap = image->bitmap();
    for (int y = 0; y < bitmap.height; ++y)
        for (int x = 0; x < bitmap.width; ++x)
            if (auto p = bitmap.pixelAt(x, y); p && p->a > 200 && std::abs(p->r - 0xfe) < 12 &&
                                               std::abs(p->g - 0x87) < 12 && std::abs(p->b - 0x03) < 12)
                ++n;
    return n;
}

class BandScreensFixture : public BandCloudFixture {
protected:
    static constexpr double kNow = 1462852800.0;  // 2016-05-10 12:00:00 at GMT+8

    BandScreensFixture() : BandCloudFixture(testing_support::Bundle::Source, kNow) {}

    void SetUp() override {
        BandCloudFixture::SetUp();
        if (HasFatalFailure()) return;
        registerBand(routes());
        showStack();
    }

    SmartBandDBHander& store() { return pf::env().get<SmartBandDBHander>(); }

    // Sends the band user's profile to the band cloud (its nickname, bound device, body data), as the cloud's next
    // sign-in gives it back: the band pages sign in again when they load.
    void uploadProfile() {
        bool sent = false;
        hub().updateUserInfoToServerSuccess([&](const std::optional<BandProfileSaved>&) { sent = true; });
        waitFor([&] { return sent; });
    }
    // Signed in to the band cloud under a nickname of the user's own (the default one sends the band module's
    // main page to the body data page, or out of the module); the band user id.
    long long signInWithNickname(const std::string& nickName = "张三") {
        const long long id = signInToCloud();
        if (id <= 0) return id;
        hub().curUser->nickName = nickName;
        uploadProfile();
        return id;
    }
    std::size_t cloudCount(sandbox::BandAction action) { return sentToCloud(action).size(); }

    // The views of kind T the window shows (neither they nor an ancestor hidden or clear), in the view tree's order
    // (a table's rows after its own views):
    // the rings, the water and the switch a person sees on a band page.
    template <class T>
    std::vector<std::shared_ptr<T>> shownViews() const {
        std::vector<std::shared_ptr<T>> out;
        std::function<void(const pf::ui::ViewPtr&)> walk = [&](const pf::ui::ViewPtr& v) {
            if (!v || v->isHidden() || v->alpha() < 0.01) return;
            if (auto t = std::dynamic_pointer_cast<T>(v)) out.push_back(t);
            for (const auto& sub : v->subviews()) walk(sub);
            if (auto table = std::dynamic_pointer_cast<pf::ui::TableView>(v))  // rows it holds apart from its views
                for (const auto& ip : table->indexPathsForVisibleRows())
                    if (auto cell = table->cellForRow(ip); cell && cell->superview() != v) walk(cell);
        };
        window_->layoutIfNeeded();  // rows are made as the table lays out
        walk(window_);
        return out;
    }
    template <class T>
    std::shared_ptr<T> shownView() const {
        auto all = shownViews<T>();
        return all.empty() ? nullptr : all.front();
    }
    // The label showing `text` among `root` and the views it holds (a view not yet in the window), null when none.
    static std::shared_ptr<pf::ui::Label> labelIn(const pf::ui::ViewPtr& root, const std::string& text) {
        if (auto label = std::dynamic_pointer_cast<pf::ui::Label>(root); label && label->text() == text) return label;
        for (const auto& sub : root ? root->subviews() : std::vector<pf::ui::ViewPtr>{})
            if (auto found = labelIn(sub, text)) return found;
        return nullptr;
    }
    // The nearest view of kind T that shows `query` (a text, a title, an accessibility label) or holds what shows it.
    template <class T>
    static std::shared_ptr<T> viewShowing(const std::string& query) {
        auto found = pf::ui::Driver().find(query);
        if (!found) return nullptr;
        for (pf::ui::ViewPtr v = *found; v; v = v->superview())
            if (auto t = std::dynamic_pointer_cast<T>(v)) return t;
        return nullptr;
    }
};

}  // namespace Townpass::band
