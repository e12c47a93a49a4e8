/*
 * Turns failures into text and exceptions: domains become names, errno values become errors with a
 * readable message, and a read of the alternative a result does not hold ends in a throw.
 */
#include "platform/foundation/result.h"

#include <cstring>
#include <variant>

namespace pf {

std::string_view toString(ErrorDomain domain) {
    switch (domain) {
        case ErrorDomain::General: return "general";
        case ErrorDomain::System: return "system";
        case ErrorDomain::Database: return "database";
        case ErrorDomain::Network: return "network";
        case ErrorDomain::Reply: return "reply";
        case ErrorDomain::Parse: return "parse";
    }
    // Reached by a value outside the enumeration, since each listed domain has returned above.
    return "general";
}

void badResultAccess() { throw std::bad_variant_access(); }

Error systemError(int err, const std::string& what) {
    char buffer[256];
    // The GNU strerror_r returns the text, which may or may not be `buffer`.
    const char* text = strerror_r(err, buffer, sizeof buffer);
    return Error{err, what + ": " + text, ErrorDomain::System};
}

}  // namespace pf
