// HTTP header fields as the loopback servers record them.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sandbox {

struct CaseInsensitiveLess {
    bool operator()(const std::string& a, const std::string& b) const;
};

// Field names compare without regard to case; a name may repeat.
class Headers {
public:
    using Map = std::multimap<std::string, std::string, CaseInsensitiveLess>;

    void add(std::string name, std::string value) { fields_.emplace(std::move(name), std::move(value)); }
    bool has(const std::string& name) const { return fields_.count(name) > 0; }
    // The first value of the field, "" when absent.
    std::string get(const std::string& name) const;
    const Map& all() const { return fields_; }

private:
    Map fields_;
};

// Extra fields that a handler adds to its reply, in order.
using HeaderList = std::vector<std::pair<std::string, std::string>>;

}  // namespace sandbox
