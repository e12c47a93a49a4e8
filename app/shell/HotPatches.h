// Hot patches: the operator publishes, per application build, a zip archive of scripts. The application asks for
// the current one with every server configuration request, downloads it from the operator's own server (https,
// same origin as the operator base), unpacks it with the checked unzip into Documents/tnkpatch and evaluates the
// scripts (the folder's "*.js" files, then the package's "test.js") in the bounded script engine: a child
// process with nothing of the application defined in it, limited in memory and processor time. Scripts cannot
// replace anything of the application; what they report is logged.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "app/Classes/Common/Reply.h"
#include "app/Classes/Common/ServerCall.h"
#include "app/Classes/Common/Settings.h"
#include "platform/foundation/result.h"
#include "platform/foundation/value.h"
#include "platform/services/script_engine.h"

namespace Townpass::shell {

inline constexpr const char* kPatchMethod = "sys.ios.patch";
inline constexpr const char* kPatchFolderName = "tnkpatch";
inline constexpr const char* kPatchArchiveName = "Patch.zip";
inline constexpr const char* kPackagePatchScript = "test.js";
inline constexpr std::size_t kMaxPatchArchiveBytes = 4u << 20;

// The "msg" of the last patch reply whose archive was unpacked: {"zipUrl", "appVersion", "patchVersion", ...}.
inline const SettingKey<pf::Value> kPatchInfoKey{"kPatchInfoKey"};

struct PatchInfo {
    std::string zipUrl;  // "" when the server has no patch for this build
    std::string appVersion;
    std::string patchVersion;
    pf::Value msg;  // the whole "msg", as stored
};
// "sys.ios.patch": the patch named for this build.
struct PatchQuery {
    static constexpr std::string_view name = "sys.ios.patch";
    struct Request {};
    using Reply = PatchInfo;
    static Parameters parameters(const Request& request);
    // Refused when "msg" is not an object.
    static pf::Result<Reply> parse(const Townpass::Reply& reply);
};

// Documents/tnkpatch.
std::string patchFolder();

// The archive's address (absolute, made so from a server path): refused unless it is https on the operator's
// own origin.
pf::Result<std::string> patchArchiveURL(const std::string& zipUrl);

// Starts the patches' script engine, once, at launch (before the first server configuration request).
void startPatchEngine();
bool patchEngineStarted();

// Evaluates the folder's "*.js" files by name, then the package script, in one bounded run; nothing before the
// engine has started.
std::vector<pf::services::ScriptOutcome> loadPatches();

// Asks the server for the current patch. A new one (another "appVersion" or "patchVersion" than the stored info)
// is downloaded and unpacked; then the completion runs. No patch for this build empties the folder, loading the
// rest after each deletion.
void downloadPatchesComplete(std::function<void()> completion);

// Replaces the folder's content with the archive `info` names and stores `info` once it is unpacked; the
// completion runs only then. A download from anywhere but the operator's https origin is not made.
pf::Result<void> shouldDownloadNewPatchesComplete(const PatchInfo& info, const std::function<void()>& completion);

}  // namespace Townpass::shell
