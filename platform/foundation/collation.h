// The handset's order of texts for lists the user reads (names of departments, doctors and the like): the
// collation of its language, simplified Chinese, in which Chinese characters go by their pinyin (李 before 王 before
// 张) and Latin letters by the alphabet. Texts the collation holds equal are ordered by their bytes, so the order
// is total. Invalid UTF-8 is compared as the collation reads it (each bad byte a replacement character).
//
// Thread safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pf::text {

// Negative, zero or positive as `a` comes before, with or after `b`.
int localizedCompare(std::string_view a, std::string_view b);

// Sorts `texts` by localizedCompare.
void localizedSort(std::vector<std::string>& texts);

}  // namespace pf::text
