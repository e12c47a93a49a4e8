// Each test gets its own environment (a main run loop on a virtual clock, a fresh
// view layer) and a key window.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/run_loop.h"
#include "platform/ui/driver.h"
#include "platform/ui/view_controller.h"
#include "support/test_environment.h"

namespace pf::ui::test {

class UiTest : public ::testing::Test {
protected:
    void show(const ViewControllerPtr& root) {
        window->setRootViewController(root);
        window->makeKeyAndVisible();
    }

    testing_support::TestEnvironment environment;  // first made, last to go
    std::shared_ptr<VirtualClock> clock = environment.clockShared();
    std::shared_ptr<RunLoop> loop = environment.loopShared();
    std::shared_ptr<Window> window = std::make_shared<Window>();
};

// A controller that writes its lifecycle calls to a shared log as "name.call".
class Probe : public ViewController {
public:
    Probe(std::string name, std::shared_ptr<std::vector<std::string>> log) : name(std::move(name)), log(std::move(log)) {}
    void viewDidLoad() override { log->push_back(name + ".load"); }
    void viewWillAppear(bool a) override { log->push_back(name + ".willAppear" + (a ? "*" : "")); }
    void viewDidAppear(bool a) override { log->push_back(name + ".didAppear" + (a ? "*" : "")); }
    void viewWillDisappear(bool a) override { log->push_back(name + ".willDisappear" + (a ? "*" : "")); }
    void viewDidDisappear(bool a) override { log->push_back(name + ".didDisappear" + (a ? "*" : "")); }

    std::string name;
    std::shared_ptr<std::vector<std::string>> log;
};

}  // namespace pf::ui::test
