// Class names as views and screens answer them: the type's own name, whatever scope it is declared in.
#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <vector>

#include "platform/foundation/type_name.h"

namespace outer::inner {
struct Screen {};
template <class T>
struct Box {};
}  // namespace outer::inner

namespace {
struct AnonymousScreen {};
struct Holder {
    struct Nested {};
};
}  // namespace

struct GlobalScreen {};

TEST(TypeName, IsTheTypesOwnNameWithoutItsScopes) {
    struct LocalScreen {};
    struct Case {
        const std::type_info& type;
        std::string name;
    };
    const std::vector<Case> cases = {
        {typeid(GlobalScreen), "GlobalScreen"},
        {typeid(outer::inner::Screen), "Screen"},
        {typeid(AnonymousScreen), "AnonymousScreen"},
        {typeid(Holder::Nested), "Nested"},
        {typeid(LocalScreen), "LocalScreen"},
        {typeid(outer::inner::Box<outer::inner::Screen>), "Box<outer::inner::Screen>"},
        {typeid(int), "int"},
    };
    for (const auto& c : cases) EXPECT_EQ(pf::unqualifiedTypeName(c.type), c.name) << c.type.name();
}
