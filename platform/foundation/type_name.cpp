/*
 * Demangles a type's runtime name and returns what follows the last scope separator outside
 * brackets.
 */
#include "platform/foundation/type_name.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace pf {

std::string unqualifiedTypeName(const std::type_info& type) {
    int status = 0;
    // __cxa_demangle returns malloc'd memory, hence free as the deleter.
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                     std::free);
    const std::string full = status == 0 && demangled ? std::string(demangled.get()) : std::string(type.name());
    // The last "::" outside template arguments and parameter lists starts the type's own name.
    int depth = 0;
    std::size_t start = 0;
    // In "pf::Box<pf::Item>" the second "::" lies at depth 1, so start stays 4 and "Box<pf::Item>"
    // is returned.
    for (std::size_t i = 0; i < full.size(); ++i) {
        const char c = full[i];
        if (c == '<' || c == '(') ++depth;
        else if ((c == '>' || c == ')') && depth > 0) --depth;
        else if (depth == 0 && c == ':' && i + 1 < full.size() && full[i + 1] == ':') start = i + 2;
    }
    return full.substr(start);
}

}  // namespace pf
