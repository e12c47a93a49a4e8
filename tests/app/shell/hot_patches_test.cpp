#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <mutex>

#include <nlohmann/json.hpp>

#include "app/Classes/Common/JSONWriter.h"
#include "app/Classes/Common/Settings.h"
#include "app/shell/HotPatches.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "shell_fixture.h"
#include "support/zip_writer.h"

using namespace Townpass;
using namespace Townpass::shell;

namespace {

using testing_support::ShellFixture;
using testing_support::ZipEntry;
namespace stdfs = std::filesystem;

using testing_support::filesBelow;

class HotPatches : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        operatorServer().on(kPatchMethod, [this](const sandbox::Received& r) {
            std::lock_guard lock(mutex_);
            requests_.push_back(r.envelope);
            return sandbox::Reply::ok(patch_);
        });
    }

    // Serves an archive of `entries` under `path` on `server` and names it in the patch reply.
    void publish(sandbox::SealedServer& server, const std::string& path, const std::vector<ZipEntry>& entries,
                 const std::string& patchVersion, const std::string& zipUrl = "") {
        const std::string zip = root_ + "/made.zip";
        stdfs::remove(zip);
        testing_support::writeZip(zip, entries);
        server.serveFile(path, pf::fs::readText(zip).value());
        std::lock_guard lock(mutex_);
        patch_ = JSON{{"zipUrl", zipUrl.empty() ? server.base() + path.substr(1) : zipUrl},
                      {"appVersion", "120"},
                      {"patchVersion", patchVersion}};
    }

    // Runs the patch check; true when its completion ran.
    bool check() {
        const std::size_t before = patchRequests();
        bool completed = false;
        downloadPatchesComplete([&] { completed = true; });
        waitFor([&] { return patchRequests() > before && Network::tokenDict().empty(); });
        loop_->advance(1);
        settle();
        return completed;
    }

    std::size_t patchRequests() {
        std::lock_guard lock(mutex_);
        return requests_.size();
    }

    std::mutex mutex_;
    JSON patch_ = JSON{{"zipUrl", ""}, {"appVersion", "120"}, {"patchVersion", ""}};
    std::vector<JSON> requests_;
};

TEST_F(HotPatches, NewArchiveIsUnpackedAndItsScriptsRunInTheBoundedEngineOnceUntilANewVersion) {
    publish(operatorServer(), "/patch/p1.zip",
            {{"a.js", "var fixed = 1;"}, {"b.js", "if (fixed !== 1) throw new Error('order');"},
             {"readme.txt", "not a script"}},
            "1");
    EXPECT_TRUE(check());
    EXPECT_EQ(requests_.front()["parameters"][0], (JSON{{"clazz", "PatchObj"}, {"appVersion", "120"}}));
    EXPECT_EQ(filesBelow(patchFolder()), (std::vector<std::string>{"Patch.zip", "a.js", "b.js", "readme.txt"}));
    EXPECT_EQ(jsonFromValue(TownpassPlartform::setting(kPatchInfoKey))["patchVersion"], "1");

    EXPECT_TRUE(loadPatches().empty()) << "nothing runs before the engine has started";
    startPatchEngine();
    auto outcomes = loadPatches();
    ASSERT_EQ(outcomes.size(), 3u);  // the text file is unpacked, not run
    EXPECT_EQ(outcomes[0].name, "a.js");
    EXPECT_EQ(outcomes[1].name, "b.js");
    EXPECT_EQ(outcomes[2].name, kPackagePatchScript);
    for (const auto& o : outcomes) EXPECT_TRUE(o.succeeded) << o.name << ": " << o.message;

    // The same version again: nothing is fetched and the completion does not run.
    EXPECT_FALSE(check());
    EXPECT_EQ(operatorServer().fileRequests().size(), 1u);

    // A new version replaces the folder's content.
    publish(operatorServer(), "/patch/p2.zip", {{"c.js", "2"}}, "2");
    EXPECT_TRUE(check());
    EXPECT_EQ(filesBelow(patchFolder()), (std::vector<std::string>{"Patch.zip", "c.js"}));

    // No patch for this build: the folder is emptied, the stored info stays.
    {
        std::lock_guard lock(mutex_);
        patch_["zipUrl"] = "";
    }
    EXPECT_FALSE(check());
    EXPECT_TRUE(filesBelow(patchFolder()).empty());
    EXPECT_EQ(jsonFromValue(TownpassPlartform::setting(kPatchInfoKey))["patchVersion"], "2");
}

TEST_F(HotPatches, HostileArchiveWritesNothingOutsideItsFolderAndIsAskedForAgain) {
    const std::string outside = pf::AppPaths::current().documents();
    publish(operatorServer(), "/patch/bad.zip", {{"good.js", "1"}, {"../escape.js", "1"}, {"/tmp/abs.js", "1"}}, "1");
    EXPECT_FALSE(check());
    EXPECT_FALSE(stdfs::exists(outside + "/escape.js"));
    EXPECT_FALSE(stdfs::exists(patchFolder() + "/good.js"));  // refused whole
    // Stored only after a successful unpack (a mended fault: a failed patch was otherwise never fetched again).
    EXPECT_FALSE(TownpassPlartform::isUserDefaultHasValueForKey(kPatchInfoKey));
    EXPECT_FALSE(check());
    EXPECT_EQ(operatorServer().fileRequests().size(), 2u);
}

// The archive's cap is kept while it arrives: a larger archive is stopped by the transfer as soon as it passes
// the cap (it was read whole into memory first, and only then measured), nothing is written, and the patch is
// asked for again at the next check.
TEST_F(HotPatches, ArchiveOverItsCapIsStoppedWhileItArrives) {
    std::mutex logMutex;
    std::vector<std::string> log;
    pf::setLogSink([&](std::string_view line) {
        std::lock_guard lock(logMutex);
        log.emplace_back(line);
    });
    operatorServer().serveFile("/patch/big.zip", std::string(kMaxPatchArchiveBytes + 1, 'Z'));
    {
        std::lock_guard lock(mutex_);
        patch_ = JSON{{"zipUrl", operatorServer().base() + "patch/big.zip"}, {"appVersion", "120"}, {"patchVersion", "1"}};
    }
    EXPECT_FALSE(check());
    pf::setLogSink(nullptr);
    EXPECT_FALSE(stdfs::exists(pf::fs::join(patchFolder(), kPatchArchiveName)));
    EXPECT_FALSE(TownpassPlartform::isUserDefaultHasValueForKey(kPatchInfoKey));
    const std::string stopped = "more than " + std::to_string(kMaxPatchArchiveBytes) + " bytes";
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.find(stopped) != std::string::npos; }));
}

// Safe form: whatever the server named was downloaded and run; now only the operator's own https origin is asked.
TEST_F(HotPatches, ArchiveFromAnotherHostIsNeverFetched) {
    sandbox::OperatorServer other(keys_);
    ASSERT_TRUE(other.start().ok());
    publish(other, "/patch/p1.zip", {{"a.js", "1"}}, "1");
    EXPECT_FALSE(check());
    EXPECT_TRUE(other.fileRequests().empty());
    EXPECT_FALSE(TownpassPlartform::isUserDefaultHasValueForKey(kPatchInfoKey));
    other.stop();

    const std::string base = operatorServer().base();  // https://127.0.0.1:PORT/
    const std::string plain = "http" + base.substr(5);
    const struct {
        std::string zipUrl;
        bool allowed;
    } cases[] = {
        {base + "patch/p.zip", true},
        {"patch/p.zip", true},  // a server path on the operator's server
        {plain + "patch/p.zip", false},
        {"https://127.0.0.1:1/patch/p.zip", false},
        {"https://localhost" + base.substr(base.rfind(':')) + "patch/p.zip", false},
        {"file:///etc/passwd", false},
    };
    for (const auto& c : cases) EXPECT_EQ(patchArchiveURL(c.zipUrl).ok(), c.allowed) << c.zipUrl;
}

}  // namespace
