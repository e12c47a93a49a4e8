// The designer's screens on a virtual clock against the loopback operator server with the design content (packs
// and shared designs), Wi-Fi on, the designer's routes registered in a navigation stack of the key window.
#pragma once

#include <memory>
#include <string>

#include "app/Classes/Common/AppSettings.h"
#include "app/Classes/Common/SharedState.h"
#include "app/diy_card/CardMallScreens.h"
#include "app/diy_card/DesignFiles.h"
#include "app/diy_card/DraftDocument.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/paths.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/codec.h"
#include "platform/net/http.h"
#include "platform/services/media_capture.h"
#include "sandbox/design_service.h"
#include "support/feature_fixture.h"

namespace Townpass::diy_card {

class DesignerFixture : public testing_support::FeatureScreenFixture {
protected:
    void SetUp() override {
        testing_support::FeatureScreenFixture::SetUp();
        design_.install(operatorServer());
        settings_.imageServerBase = operatorServer().base();  // the pictures are on the same server
        AppSettings::install(settings_);
        sharedState().isWifi = true;
        pf::services::Camera::configure(true, pf::services::AuthorizationStatus::Authorized);
        pf::services::PhotoLibrary::configure(true, pf::services::AuthorizationStatus::Authorized);
        // The guide has been seen under this version.
        TownpassPlartform::saveSetting(SettingKey<std::string>{pf::Bundle::main().version + kDIYGuideCheckKey},
                                       std::string("1"));
        registerDiyCard(routes());
        showStack();
    }

    // The designer, shown and its working draft read.
    std::shared_ptr<CustomCardViewController> openDesigner() {
        auto designer = open<CustomCardViewController>();
        loop_->advance(1.0);
        settle();
        return designer;
    }

    // settle() and every download to its end (downloads are not among the requests settle() waits for).
    void settleDownloads() {
        settle();
        waitFor([] { return pf::net::runningTaskCount() == 0; });
        settle();
    }

    // "确定" on the alert that asks to keep the working draft, the design's download to its end and the designer's
    // read of the draft: the designer then on top, or null.
    std::shared_ptr<CustomCardViewController> confirmAndOpenDesigner() {
        tapAlert("确定");
        settleDownloads();
        loop_->advance(2);
        settle();
        return std::dynamic_pointer_cast<CustomCardViewController>(nav_->topViewController());
    }

    void leave() {
        nav_->popToRootViewController(false);
        settle();
    }

    static pf::gfx::Image photo(int width, int height, pf::gfx::Rgba colour) {
        auto canvas = pf::gfx::Canvas::create({static_cast<double>(width), static_cast<double>(height)}).value();
        canvas.fillRect({0, 0, static_cast<double>(width), static_cast<double>(height)}, colour);
        return canvas.makeImage();
    }
    static pf::Bytes fileBytes(const std::string& path) { return pf::fs::readFile(path).valueOr(pf::Bytes{}); }
    // A draft of one red text sticker.
    static DraftDocument textDraft(const std::string& text) {
        DraftDocument d;
        d.stickers.push_back({{StickerRecord::Kind::Text, 0.1f, 0.1f, 0.5f, 0.4f, 1.5f, 20, "#FF0000"},
                              pf::Bytes(text.begin(), text.end())});
        return d;
    }

    sandbox::DesignService design_;
};

}  // namespace Townpass::diy_card
