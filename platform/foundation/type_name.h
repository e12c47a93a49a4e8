// The name of a C++ type as people write it, without its namespaces or enclosing scopes: what views and screens
// answer as their class name, so that no subclass has a name to write or forget.
#pragma once

#include <string>
#include <typeinfo>

namespace pf {

// "pf::ui::TableView" -> "TableView"; a class local to a function or nested in another -> its own name; a
// template keeps its arguments ("Box<int>").
std::string unqualifiedTypeName(const std::type_info& type);

}  // namespace pf
