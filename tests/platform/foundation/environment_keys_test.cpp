// Services are told apart by their type, and two files' types of one name in their anonymous namespaces are two
// types (with clang and libstdc++ their type_infos compare equal: the environment must not go by those).
#include <gtest/gtest.h>

#include "platform/foundation/environment.h"

namespace {
struct FileState {
    int value = 1;
};
}  // namespace

// environment_keys_other.cpp: the value of that file's own FileState service (2).
int otherFileStateValue(pf::Environment& environment);

TEST(EnvironmentKeys, SameNamedTypesOfTwoFilesAreTwoServices) {
    pf::Environment environment;
    EXPECT_EQ(environment.get<FileState>().value, 1);
    EXPECT_EQ(otherFileStateValue(environment), 2);
    EXPECT_EQ(environment.get<FileState>().value, 1);
}
