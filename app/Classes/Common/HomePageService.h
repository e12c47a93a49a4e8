// What the shell's home page does for the features: ask the server for the home definition of the user who has just
// signed in. The shell puts its implementation into the environment when it registers the features
// (`pf::env().get<HomePageService>()`); until then a call does nothing.
#pragma once

namespace Townpass {

class HomePageService {
public:
    virtual ~HomePageService() = default;
    virtual void requestHomeData() {}
};

}  // namespace Townpass
