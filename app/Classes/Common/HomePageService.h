// What the shell's home page does for the features: ask the server for the home definition of the user who has just
// signed in. The shell puts its implementation into the environment when it registers the features
// (`pf::env().get<HomePageService>()`); until then a call does nothing. Below it, the input of the shell's about
// page, which the personal centre opens by its route.
#pragma once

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

}  // namespace Townpass
