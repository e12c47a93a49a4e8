#include "app/diy_card/DesignFiles.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <set>

#include <nlohmann/json.hpp>

#include "app/Classes/Common/JSONWriter.h"
#include "app/Classes/Common/TypedText.h"
#include "app/diy_card/DraftDocument.h"
#include "platform/foundation/dates.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/stored_files.h"
#include "platform/foundation/run_loop.h"
#include "platform/graphics/codec.h"

namespace Townpass::diy_card {
namespace {

std::string extensionOf(std::string_view name) {
    const auto dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot + 1));
}
std::string stemOf(std::string_view name) {
    const auto dot = name.rfind('.');
    return std::string(dot == std::string_view::npos ? name : name.substr(0, dot));
}

struct DesignFilesQueue {
    pf::SerialQueue queue{"design files"};
};

// Dates a draft's files just written by the handset's clock (the main loop's), as the handset dates what it writes
// (the simulator's files would bear the machine's date): the works list shows a draft's day by its files.
void datedByTheHandset(std::initializer_list<std::string> written) {
    const auto now = std::filesystem::file_time_type::clock::from_sys(std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::duration<double>(pf::RunLoop::main().now()))));
    for (const std::string& file : written) {
        std::error_code error;
        std::filesystem::last_write_time(file, now, error);
        if (error) pf::log("draft not dated: " + error.message());
    }
}

std::string autoSavePath(std::string_view extension) {
    return pf::fs::join(draftFolder(), std::string(kAutoSaveName) + "." + std::string(extension));
}

// A draft file read in part under the draft's bound, its pictures decoded. A picture that does not decode is a fault
// as a part past the end is, and is left out: the rest of what was read stays.
struct DecodedDraft {
    DraftReading reading;
    pf::gfx::Image background;
};
DecodedDraft readDraftFile(const std::string& path) {
    DecodedDraft out;
    auto bytes = pf::fs::readFileWithin(path, kMaxDraftBytes);
    if (!bytes) {
        out.reading.fault = bytes.error();
        return out;
    }
    out.reading = readDraftInPart(*bytes);
    DraftDocument& draft = out.reading.draft;
    const auto fault = [&out](const char* what) {
        if (!out.reading.fault) out.reading.fault = pf::makeError(what);
    };
    if (!draft.background.empty()) {
        if (auto picture = pf::gfx::decodeImage(draft.background)) out.background = *picture;
        else {
            draft.background.clear();
            fault("the background does not decode");
        }
    }
    std::erase_if(draft.stickers, [&](const DraftSticker& s) {
        if (s.record.kind != StickerRecord::Kind::Image || pf::gfx::decodeImage(s.content)) return false;
        fault("a sticker's picture does not decode");
        return true;
    });
    return out;
}

}  // namespace

void onDesignFilesQueue(std::function<void()> work) { pf::env().get<DesignFilesQueue>().queue.async(std::move(work)); }

void awaitDesignFiles() {
    auto& queue = pf::env().get<DesignFilesQueue>().queue;
    if (!queue.isCurrent()) queue.sync([] {});
}

std::string documentPath(std::string_view name) { return pf::AppPaths::current().inDocuments(name); }
std::string draftFolder() { return documentPath(kDraftFolder); }

pf::Result<std::string> checkedComponent(std::string_view name) {
    if (name.empty() || name.size() > 200 || name.front() == '.' ||
        name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos)
        return pf::makeError(kNameRefusedText);
    return std::string(name);
}

std::string dateName(double secondsSince1970) {
    return pf::formatDate(secondsSince1970, "yyyy'年'MM'月'dd'日' HH:mm:ss");
}

pf::Result<void> replaceWithCopy(const std::string& from, const std::string& to) {
    auto bytes = pf::fs::readFile(from);
    if (!bytes) return bytes.error();
    return pf::fs::writeFileAtomic(to, *bytes);
}

std::vector<std::string> draftEntries() {
    awaitDesignFiles();
    (void)pf::fs::createDirectories(draftFolder());
    std::vector<std::string> out;
    if (auto names = pf::fs::listDirectory(draftFolder())) {
        const std::set<std::string> present(names->begin(), names->end());
        std::set<std::string> pictured;
        for (const std::string& name : *names)
            // What was set aside (a damaged file, a link moved away) is no design, nor is a picture without its
            // design file.
            if (extensionOf(name) != "card" && !pf::fs::isSetAside(name) && present.contains(stemOf(name) + ".card")) {
                out.push_back(name);
                pictured.insert(stemOf(name));
            }
        // A design whose picture is gone (set aside, removed) is still the person's design: listed under the
        // picture's name, which shows blank.
        for (const std::string& name : *names)
            if (extensionOf(name) == "card" && !pictured.contains(stemOf(name))) out.push_back(stemOf(name) + ".png");
        std::sort(out.begin(), out.end());
    }
    out.push_back(kNewCardMarker);
    return out;
}

std::string fileErrorText(const pf::Error& error) {
    if (error.domain != pf::ErrorDomain::System) return error.message;
    if (error.code == ENOENT || pf::fs::isNoFile(error)) return kFileMissingText;
    if (error.code == ENOSPC || error.code == EDQUOT) return kStorageFullText;
    if (error.code == EACCES || error.code == EPERM || error.code == EROFS) return kFileRefusedText;
    return kFileFailedText;
}

pf::Result<std::string> checkedDraftName(std::string_view name) {
    // A name of spaces only is no name: listed, it would show no title.
    if (isBlank(name)) return pf::makeError(kNameRefusedText);
    std::string checked = PF_TRY(checkedComponent(name));
    if (checked == kAutoSaveName) return pf::makeError(kReservedNameText);
    return checked;
}

pf::Result<NamedSave> saveNamedDraft(std::string_view name, const pf::Bytes& png) {
    awaitDesignFiles();
    const std::string checked = PF_TRY(checkedDraftName(name));
    PF_TRY(pf::fs::createDirectories(draftFolder()));
    const std::string card = pf::fs::join(draftFolder(), checked + ".card");
    const std::string picture = pf::fs::join(draftFolder(), checked + ".png");
    if (pf::fs::exists(card)) return NamedSave::Clash;
    if (auto copied = replaceWithCopy(documentPath(kDraftFile), card); !copied) return copied.error();
    if (auto written = pf::fs::writeFileAtomic(picture, png); !written) {
        (void)pf::fs::removeItem(card);
        return written.error();
    }
    datedByTheHandset({card, picture});
    return NamedSave::Saved;
}

pf::Result<void> keepWorkingDraftAsNamed(double secondsSince1970) {
    awaitDesignFiles();
    if (!pf::fs::exists(documentPath(kDraftFile)) || !pf::fs::exists(documentPath(kDraftPicture))) return {};
    const pf::Bytes picture = PF_TRY(pf::fs::readFile(documentPath(kDraftPicture)));
    const std::string name = dateName(secondsSince1970);
    // Every clash is a draft in the folder, so the numbers run out only past the folder's entries.
    const std::size_t entries = pf::fs::listDirectory(draftFolder()).valueOr(std::vector<std::string>{}).size();
    for (std::size_t n = 1; n <= entries + 1; ++n) {
        const std::string candidate = n == 1 ? name : name + " " + std::to_string(n);
        if (PF_TRY(saveNamedDraft(candidate, picture)) == NamedSave::Saved) return {};
    }
    return pf::makeError("草稿已存在");
}

pf::Result<void> deleteNamedDraft(std::string_view entry) {
    awaitDesignFiles();
    const std::string stem = stemOf(PF_TRY(checkedComponent(entry)));
    bool removed = false;
    for (const std::string& file : {stem + ".card", std::string(entry)}) {
        const std::string path = pf::fs::join(draftFolder(), file);
        if (!pf::fs::exists(path)) continue;
        PF_TRY(pf::fs::removeItem(path));
        removed = true;
    }
    if (!removed) return pf::makeError("草稿不存在");
    return {};
}

pf::Result<void> reopenNamedDraft(std::string_view entry) {
    awaitDesignFiles();
    const std::string stem = stemOf(PF_TRY(checkedComponent(entry)));
    const std::string card = pf::fs::join(draftFolder(), stem + ".card");
    auto bytes = pf::fs::readFile(card);
    // A design file that is no draft, or no file of the application's, is set aside as every damaged stored file
    // is: the draft leaves the works, its picture stays beside it.
    if (bytes ? !readDraft(*bytes) : pf::fs::isNoFile(bytes.error())) {
        auto aside = pf::fs::setAside(card);
        pf::log(card + (bytes ? " is no draft" : " cannot be read (" + bytes.error().message + ")") + "; " +
                (aside ? "set aside as " + *aside : "cannot set it aside: " + aside.error().message));
        return pf::makeError(kFileMissingText);
    }
    if (!bytes) return bytes.error();
    return pf::fs::writeFileAtomic(documentPath(kDraftFile), *bytes);
}

// Whether the draft file reads whole and holds a design (a background or a sticker).
bool holdsADesign(const std::string& path) {
    auto bytes = pf::fs::readFileWithin(path, kMaxDraftBytes);
    if (!bytes) return false;
    auto draft = readDraft(*bytes);
    return draft && (!draft->background.empty() || !draft->stickers.empty());
}

void saveCardToDraft() {
    // An empty card never replaces a copy that holds a design: a working draft set aside (or gone) shows an empty
    // card, and the design stays within reach in the works.
    if (!holdsADesign(documentPath(kDraftFile)) && holdsADesign(autoSavePath("card"))) return;
    (void)pf::fs::createDirectories(draftFolder());
    if (replaceWithCopy(documentPath(kDraftFile), autoSavePath("card"))) datedByTheHandset({autoSavePath("card")});
    if (replaceWithCopy(documentPath(kDraftPicture), autoSavePath("png"))) datedByTheHandset({autoSavePath("png")});
}

WorkingDraft openWorkingDraft() {
    awaitDesignFiles();
    const std::string path = documentPath(kDraftFile);
    DecodedDraft working = readDraftFile(path);
    const std::optional<pf::Error>& fault = working.reading.fault;
    if (!fault) return {WorkingDraft::Read::Whole, std::move(working.reading.draft), working.background};
    if (fault->domain == pf::ErrorDomain::System && fault->code == ENOENT) return {};
    auto aside = pf::fs::setAside(path);
    std::string told = path + " does not read whole (" + fault->message + "); " +
                       (aside ? "set aside as " + *aside : "cannot set it aside: " + aside.error().message);
    DecodedDraft copy = readDraftFile(autoSavePath("card"));
    const bool design = !copy.reading.draft.background.empty() || !copy.reading.draft.stickers.empty();
    if (!copy.reading.fault && design) {
        auto restored = replaceWithCopy(autoSavePath("card"), path);
        if (restored) {
            pf::log(told + "; the automatic copy takes its place");
            return {WorkingDraft::Read::Restored, std::move(copy.reading.draft), copy.background};
        }
        told += "; cannot put the automatic copy in its place: " + restored.error().message;
    }
    // What was read of it takes its place, so that the draft is there as shown until the designer writes it again.
    auto written = pf::fs::writeFileAtomic(path, writeDraft(working.reading.draft));
    pf::log(told + (written ? "; read in part" : "; read in part, and cannot write it: " + written.error().message));
    return {WorkingDraft::Read::InPart, std::move(working.reading.draft), working.background};
}

std::optional<pf::Dict> readReference() {
    auto text = pf::fs::readText(documentPath(kReferenceFile));
    if (!text) return std::nullopt;
    const auto json = jsonFromData(*text);
    if (!json || !json->is_object()) return std::nullopt;
    const pf::Value value = valueFromJSON(*json);
    if (!value.isDict()) return std::nullopt;
    return value.asDict();
}

std::string referenceText(const std::string& id, const std::string& productCost) {
    JSON ref = JSON::object();
    ref["clazz"] = "CardRefDicMo";
    ref["id"] = id;
    ref["productCost"] = productCost;
    return jsonStringWithDictionary(ref);
}

}  // namespace Townpass::diy_card
