#include "sandbox/design_service.h"

#include <gtest/gtest.h>

#include <cstring>

namespace sandbox {
namespace {

std::uint32_t u32(const pf::Bytes& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

TEST(DesignService, AStoredZipIsTheSameBytesEveryTimeWithItsEntriesAsGiven) {
    const pf::Bytes a = storedZip({{"好.png", {'o', 'k'}}, {"../x", {'x'}}});
    EXPECT_EQ(a, storedZip({{"好.png", {'o', 'k'}}, {"../x", {'x'}}}));
    EXPECT_EQ(u32(a, 0), 0x04034b50u);                       // the first local header
    EXPECT_EQ(u32(a, 14), 0x79dcdd47u);                      // the CRC-32 of "ok"
    const std::size_t end = a.size() - 22;                   // the end record, no comment
    EXPECT_EQ(u32(a, end), 0x06054b50u);
    EXPECT_EQ(a[end + 10], 2);                               // two entries
    const std::string text(a.begin(), a.end());
    EXPECT_NE(text.find("../x"), std::string::npos);         // names written as given
}

}  // namespace
}  // namespace sandbox
