// What the shell's home page does for the features: ask the server for the home definition of the user who has just
// signed in. The shell puts its implementation into the environment when it registers the features
// (`pf::env().get<HomePageService>()`); until then a call does nothing. Below it, the inputs of the shell's about
// page, which the personal centre opens by its route, and of its fixed pages, which the registration opens.
#pragma once

#include <string>

namespace Townpass {

class HomePageService {
public:
    virtual ~HomePageService() = default;
    virtual void requestHomeData() {}
};

// The about page's input, handed by whoever opens it from another feature (the personal centre): whether the version
// check found another version, so that the page offers the update.
struct AboutPageInput {
    bool canUpdate = false;
};

// The fixed page of the licence agreement.
inline constexpr long kLicencePageTag = 3;

// The fixed pages' input: the page of a tag, or a free page by address.
struct FixedPageInput {
    // 1 about, 2 activity rules, 3 licence, 4 business cooperation, 5 download, -1 the free page.
    long vcTag = 0;
    std::string urlStr;    // the free page's address
    std::string titleStr;  // the free page's title
};

}  // namespace Townpass
