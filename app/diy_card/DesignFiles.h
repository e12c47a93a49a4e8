// The designer's files in the Documents folder: the working draft and its picture, the template reference, the
// preview's upload files, the named drafts (each a pair name.card and name.png in "CardDraftFolder"), and the
// names they take. A name that comes from outside (typed by the user, a pack's title, a server's file name) is
// one path component inside its folder or it is refused.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/diy_card/DraftDocument.h"
#include "platform/foundation/result.h"
#include "platform/foundation/value.h"
#include "platform/graphics/image.h"

namespace Townpass::diy_card {

inline constexpr const char* kDraftFile = "draft.card";
inline constexpr const char* kDraftPicture = "temp2.png";
inline constexpr const char* kReferenceFile = "ref";
inline constexpr const char* kPreviewDraft = "temp.card";
inline constexpr const char* kPreviewPicture = "temp.png";
inline constexpr const char* kPreviewSmallPicture = "tempSmall.png";
inline constexpr const char* kDraftFolder = "CardDraftFolder";
inline constexpr const char* kAutoSaveName = "自动保存";
inline constexpr const char* kNewCardMarker = "++++++++++";
inline constexpr const char* kNameRefusedText = "名称不能为空，也不能含有“/”“\\”或以“.”开头";
inline constexpr const char* kFileMissingText = "文件不存在或已损坏，无法读取";
inline constexpr const char* kStorageFullText = "存储空间不足，无法保存";
inline constexpr const char* kFileRefusedText = "没有读写此文件的权限";
inline constexpr const char* kFileFailedText = "文件读写失败，请稍后重试";
inline constexpr const char* kReservedNameText = "“自动保存”为系统保留名称，请换一个名称";

// The working draft (as the designer is left) and the preview's files are encoded and written, the works' pictures
// read and decoded, and an order's card picture made ready to show full screen, on one serial queue ("design
// files"), away from the main loop and in the order given. Any thread. What reads, replaces or removes the working
// draft or the named drafts on the main loop waits for the queue first (the functions below do).
void onDesignFilesQueue(std::function<void()> work);
// Waits for what the queue was given before; at once on the queue itself.
void awaitDesignFiles();

// Documents/<name>.
std::string documentPath(std::string_view name);
std::string draftFolder();

// The name as one path component: not empty, at most 200 bytes, no "/", "\" or NUL, not starting with ".".
pf::Result<std::string> checkedComponent(std::string_view name);

// The name a draft or a doodle takes from the time it was made: "yyyy年MM月dd日 HH:mm:ss" in the device's zone
// (the same in every locale, and free of "/").
std::string dateName(double secondsSince1970);

// Makes `to` a copy of `from` in one step: the copy is written beside `to` and renamed over it, so `to` is either
// what it was or the whole copy.
pf::Result<void> replaceWithCopy(const std::string& from, const std::string& to);

// The works list: the pictures of the named drafts (entries of the draft folder whose extension is not "card"),
// sorted by name, then the new-card marker. A picture whose design file (name.card) is not in the folder, missing or
// set aside, is no design and is left out; both stay on disk as they are, so a design file put back shows again.
// A design file whose picture is not there (set aside, removed) is listed all the same, as name.png: the design
// stays within reach, its picture blank.
std::vector<std::string> draftEntries();

// What an alert tells the person of a failed file operation: a file system error in words of its own, never the
// system's text nor a path; the application's own texts as they are.
std::string fileErrorText(const pf::Error& error);

// A name a person may give a draft: one path component, not white space only, and not the automatic copy's name
// (every save of the working draft replaces that one).
pf::Result<std::string> checkedDraftName(std::string_view name);

// A named draft: the working draft copied to name.card and the picture written to name.png. Refuses a name that
// checkedDraftName refuses, and a name whose ".card" exists (Clash). Either both files are written or neither; both
// are dated by the handset's clock (the main loop's), by which the works list dates the draft.
enum class NamedSave { Saved, Clash };
pf::Result<NamedSave> saveNamedDraft(std::string_view name, const pf::Bytes& png);
// Keeps the working draft (draft.card and its picture temp2.png, when both are there) as a named draft under the
// time's name; a name already taken gets " 2", " 3", ... so no draft is ever replaced, however quickly they come.
// Nothing to keep is no error.
pf::Result<void> keepWorkingDraftAsNamed(double secondsSince1970);
// Removes both files of a named draft, whichever of the two exists (by its picture's entry name).
pf::Result<void> deleteNamedDraft(std::string_view entry);
// Makes the named draft (by its picture's entry name) the working draft; the working draft is replaced only once
// the copy is whole. A design file that is no draft (it does not read as one, or is no file of the application's)
// is set aside, logged, and refused with kFileMissingText.
pf::Result<void> reopenNamedDraft(std::string_view entry);
// The automatic copy of the working draft and its picture ("自动保存"); errors are ignored. A working draft that holds
// no design (an empty card, or no draft) leaves a copy that holds one as it is.
void saveCardToDraft();

// The working draft as the designer opens it, its background decoded. A working draft that does not read whole (cut
// short, a part past its end or past what a draft holds, a picture that does not decode, no file of the
// application's, past the draft's bound) is set aside and logged, so that its bytes are kept and a damaged draft costs
// only itself: the automatic copy, when it reads whole and holds a design, takes its place; else the design is what
// the damaged draft held in part (every part before the fault, every picture that decodes).
struct WorkingDraft {
    enum class Read {
        Missing,   // no working draft: an empty card
        Whole,
        Restored,  // damaged, and the automatic copy took its place
        InPart,    // damaged, and no automatic copy to take its place
    };
    Read read = Read::Missing;
    DraftDocument draft;
    pf::gfx::Image background;
};
WorkingDraft openWorkingDraft();

// The template reference file ("ref") as a dictionary; none when it is missing or not a JSON object.
std::optional<pf::Dict> readReference();
// The template reference file's contents, written as the designer reads it.
std::string referenceText(const std::string& id, const std::string& productCost);

}  // namespace Townpass::diy_card
