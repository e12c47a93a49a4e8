#include "platform/foundation/collation.h"

#include <gtest/gtest.h>

#include <thread>

namespace pf::text {
namespace {

// Chinese names go by their pinyin, not by their code points (by which 周 would come first and 王 last).
TEST(Collation, OrdersChineseByPinyinAndLatinByTheAlphabet) {
    std::vector<std::string> names = {"周丽", "张明华", "王芳", "李秀兰", "赵刚", "王建国"};
    localizedSort(names);
    EXPECT_EQ(names, (std::vector<std::string>{"李秀兰", "王芳", "王建国", "张明华", "赵刚", "周丽"}));

    std::vector<std::string> departments = {"骨科", "外科", "内科", "儿科"};
    localizedSort(departments);
    EXPECT_EQ(departments, (std::vector<std::string>{"儿科", "骨科", "内科", "外科"}));

    std::vector<std::string> latin = {"beta", "Alpha", "alpha", "Ärzte", "zeta"};
    localizedSort(latin);
    EXPECT_EQ(latin.front().substr(0, 1), "a");
    EXPECT_EQ(latin.back(), "zeta");
}

// A total order: texts the collation holds equal still differ, and a text equals only itself; invalid UTF-8 is
// compared without harm.
TEST(Collation, IsTotalAndTakesAnyBytes) {
    EXPECT_EQ(localizedCompare("张", "张"), 0);
    EXPECT_LT(localizedCompare("李", "张"), 0);
    EXPECT_GT(localizedCompare("张", "李"), 0);
    EXPECT_NE(localizedCompare("\xff", "\xfe"), 0);
    EXPECT_EQ(localizedCompare("", ""), 0);
    EXPECT_LT(localizedCompare("", "a"), 0);
}

TEST(Collation, ComparesOnSeveralThreads) {
    std::vector<std::thread> threads;
    std::vector<int> results(4);
    for (std::size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&results, i] { results[i] = localizedCompare("李", "张"); });
    for (auto& t : threads) t.join();
    for (int r : results) EXPECT_LT(r, 0);
}

}  // namespace
}  // namespace pf::text
