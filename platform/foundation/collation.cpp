/*
 * Compares and sorts texts with an ICU collator for Chinese as used in China. Plain byte order
 * decides when the collator cannot be made, when a comparison fails, or when the collator finds no
 * difference.
 */
#include "platform/foundation/collation.h"

#include <algorithm>
#include <memory>

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/stringpiece.h>

namespace pf::text {
namespace {

// One collator per thread: comparing through one collator from several threads at once is left out on purpose.
const icu::Collator* collator() {
    thread_local const std::unique_ptr<icu::Collator> made = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> c(icu::Collator::createInstance(icu::Locale("zh", "CN"), status));
        // A failed creation leaves null for the life of the thread: it is not tried again, and
        // that thread orders by bytes.
        return U_SUCCESS(status) ? std::move(c) : nullptr;
    }();
    return made.get();
}

}  // namespace

int localizedCompare(std::string_view a, std::string_view b) {
    if (const icu::Collator* c = collator()) {
        UErrorCode status = U_ZERO_ERROR;
        const UCollationResult r =
            c->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                           icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
        if (U_SUCCESS(status) && r != UCOL_EQUAL) return r == UCOL_LESS ? -1 : 1;
    }
    return a.compare(b) < 0 ? -1 : a == b ? 0 : 1;
}

void localizedSort(std::vector<std::string>& texts) {
    // std::sort may reorder equal elements, which cannot show here: a result of 0 means identical
    // bytes.
    std::sort(texts.begin(), texts.end(),
              [](const std::string& a, const std::string& b) { return localizedCompare(a, b) < 0; });
}

}  // namespace pf::text
