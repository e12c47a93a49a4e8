/*
 * Compares header names by their lowercased characters, so "Host" and "HOST" count as one name.
 */
#include "sandbox/host/headers.h"

#include <algorithm>
#include <cctype>

namespace sandbox {

bool CaseInsensitiveLess::operator()(const std::string& a, const std::string& b) const {
    // Taking unsigned char matters: tolower is undefined for negative values.
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
        return std::tolower(x) < std::tolower(y);
    });
}

std::string Headers::get(const std::string& name) const {
    auto it = fields_.find(name);
    return it == fields_.end() ? std::string() : it->second;
}

}  // namespace sandbox
