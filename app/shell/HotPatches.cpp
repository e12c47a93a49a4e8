/*
 * Fetches the operator's script archive for this build, unpacks it into the patch folder and
 * evaluates the scripts found there. downloadPatchesComplete asks the server and compares the
 * answer with the stored info; only a different version goes on to
 * shouldDownloadNewPatchesComplete. Evaluation is a separate step: loadPatches reads the folder
 * afresh on each call and does nothing until startPatchEngine has run. The folder, the stored
 * patch info and the engine's started flag are the state that these steps share.
 */
#include "app/shell/HotPatches.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "app/Classes/Common/AppSettings.h"
#include "app/Classes/Common/JSONWriter.h"
#include "app/Classes/Common/Materials.h"
#include "app/Classes/Common/Network.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/net/url.h"

namespace Townpass::shell {

Parameters PatchQuery::parameters(const Request&) {
    return JSON{{"clazz", "PatchObj"}, {"appVersion", pf::Bundle::main().version}};
}

// The whole "msg" is kept besides the three texts, because it is what gets stored and later
// compared by storedInfoMatches.
pf::Result<PatchInfo> PatchQuery::parse(const Townpass::Reply& reply) {
    const JSON* msg = reply.msg();
    if (!msg) return Townpass::replyError(name, "no \"msg\" object");
    return PatchInfo{memberText(*msg, "zipUrl"), memberText(*msg, "appVersion"), memberText(*msg, "patchVersion"),
                     Townpass::valueFromJSON(*msg)};
}

std::string patchFolder() { return pf::AppPaths::current().inDocuments(kPatchFolderName); }

// An address with an authority is taken as given, anything else is made absolute first. Both then
// pass the same checks, so a full address to another host is refused just like a path that
// resolves badly.
pf::Result<std::string> patchArchiveURL(const std::string& zipUrl) {
    auto given = pf::net::URL::parse(zipUrl);
    const std::string absolute = given && given->hasAuthority ? zipUrl : Townpass::checkURLStringForString(zipUrl);
    auto url = pf::net::URL::parse(absolute);
    if (!url) return pf::makeError("the patch address is not an address: " + url.error().message);
    auto base = pf::net::URL::parse(pf::env().get<AppSettings>().operatorBase);
    if (!base) return pf::makeError("no operator base");
    // The scheme is tested on its own because the origin test alone would let plain http through
    // if the operator base used it.
    if (url->scheme != "https" || !url->sameOrigin(*base))
        return pf::makeError("a patch is only fetched from the operator's own https server");
    return absolute;
}

namespace {
// The engine's state in the current environment.
struct PatchEngine {
    // Held per environment, so a new environment begins with an engine that has not started.
    bool started = false;
};
}  // namespace

void startPatchEngine() {
    auto& engine = pf::env().get<PatchEngine>();
    if (engine.started) return;
    engine.started = true;
    pf::log("the patch script engine has started");
}

bool patchEngineStarted() { return pf::env().get<PatchEngine>().started; }

// Gathers the folder's scripts in name order, adds the package script last and hands them over in
// one run. An empty result can mean that the engine has not started or that the run as a whole
// failed; the log tells which.
std::vector<pf::services::ScriptOutcome> loadPatches() {
    if (!patchEngineStarted()) {
        pf::log("patches wait for the script engine to start");
        return {};
    }
    std::vector<pf::services::BoundedScript> scripts;
    auto add = [&](const std::string& path, const std::string& name) {
        // A file that cannot be read is left out without an error, so one bad file does not stop
        // the others.
        if (auto text = pf::fs::readText(path)) scripts.push_back({name, std::move(text).value()});
    };
    if (auto names = pf::fs::listDirectory(patchFolder())) {
        auto sorted = std::move(names).value();
        // Plain string order, not numeric: "10.js" runs before "2.js".
        std::sort(sorted.begin(), sorted.end());
        for (const auto& name : sorted) {
            const std::string path = pf::fs::join(patchFolder(), name);
            // The downloaded archive lies in the same folder and is kept out by its suffix; the
            // length test drops a file named just ".js".
            if (name.size() > 3 && name.ends_with(".js") && !pf::fs::isDirectory(path)) add(path, name);
        }
    }
    add(pf::AppPaths::current().inBundle(kPackagePatchScript), kPackagePatchScript);
    auto outcomes = pf::services::evaluateBounded(scripts);
    if (!outcomes) {
        pf::log("patches not evaluated: " + outcomes.error().message);
        return {};
    }
    for (const auto& o : outcomes.value())
        if (!o.succeeded) pf::log("patch " + o.name + " failed: " + o.message);
    return std::move(outcomes).value();
}

namespace {

// Works from a list of names taken before the first deletion. With a.js and b.js and reloading on,
// the script still left is evaluated after the first deletion, and only the package script after
// the second. An empty folder causes no reload.
void emptyPatchFolder(bool reloadAfterEach) {
    auto names = pf::fs::listDirectory(patchFolder());
    if (!names) return;
    for (const auto& name : names.value()) {
        (void)pf::fs::removeItem(pf::fs::join(patchFolder(), name));
        if (reloadAfterEach) loadPatches();
    }
}

// Both versions must match. A changed "zipUrl" alone does not count as a new patch.
bool storedInfoMatches(const PatchInfo& info) {
    if (!TownpassPlartform::isUserDefaultHasValueForKey(kPatchInfoKey)) return false;
    const JSON stored = Townpass::jsonFromValue(TownpassPlartform::setting(kPatchInfoKey));
    if (!stored.is_object()) return false;
    return Townpass::textMember(stored, "appVersion") == info.appVersion &&
           Townpass::textMember(stored, "patchVersion") == info.patchVersion;
}

}  // namespace

pf::Result<void> shouldDownloadNewPatchesComplete(const PatchInfo& info, const std::function<void()>& completion) {
    PF_TRY(pf::fs::createDirectories(patchFolder()));
    // Old files go before the new ones arrive; otherwise a script that the new archive no longer
    // has would stay and still be evaluated.
    emptyPatchFolder(false);
    auto url = patchArchiveURL(info.zipUrl);
    if (!url) return url.error();
    auto request = pf::net::RequestBuilder::requestWithMethod("GET", url.value());
    // The general limits come first, so that the archive's own cap of 4u << 20 = 4194304 bytes is
    // the one that holds.
    Network::applyRequestLimits(request);
    // A larger archive is refused while it arrives, never held whole.
    request.maxReplyBytes = kMaxPatchArchiveBytes;
    auto fetched = pf::net::syncRequest(std::move(request));
    if (!fetched) return fetched.error();
    const auto& [response, bytes] = fetched.value();
    if (response.statusCode < 200 || response.statusCode > 299)
        return pf::makeError("the patch archive was not served: " + std::to_string(response.statusCode));
    const std::string archive = pf::fs::join(patchFolder(), kPatchArchiveName);
    PF_TRY(pf::fs::writeFileAtomic(archive, bytes));
    // Unpacking can fail by a returned error or by a false given to the callback, so both are
    // checked. The flag is read right after the call, which relies on the callback having run by
    // then.
    bool unpacked = false;
    PF_TRY(Townpass::unzipFromZipPath(archive, patchFolder(), nullptr, [&](bool ok) { unpacked = ok; }));
    if (!unpacked) return pf::makeError("the patch archive was refused");
    // Stored only now: a patch that never arrived is asked for again at the next check.
    TownpassPlartform::saveSetting(kPatchInfoKey, info.msg);
    if (completion) completion();
    return {};
}

// The completion runs only after a new patch is installed: a failed call, an empty "zipUrl", a
// matching stored version or a failed install all end without it.
void downloadPatchesComplete(std::function<void()> completion) {
    (void)call<PatchQuery>({}, {}, [completion](const CallResult<PatchQuery>& info) {
        if (!info) return;
        if (info->zipUrl.empty()) {
            emptyPatchFolder(true);
            return;
        }
        if (storedInfoMatches(*info)) return;
        if (auto done = shouldDownloadNewPatchesComplete(*info, completion); !done)
            pf::log("patch not installed: " + done.error().message);
    });
}

}  // namespace Townpass::shell
