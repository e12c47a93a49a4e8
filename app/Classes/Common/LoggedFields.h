// What the log shows of a server method's requests and replies. Each method's declaration names the fields of its
// request and reply that carry secrets or personal data (`personalFields`, ServerCall.h): card numbers, serials,
// MACs, randoms, identity numbers, phones, names of persons, addresses, tokens. The road declares them here before
// it sends, and the transport masks them whole in every line it writes of that method, beside what the log masks
// in every line (secrets by their field's name, and card, identity and phone numbers by their shape).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Townpass {

// Any thread. Declaring a method again adds to what it had (methods of the band cloud share a name).
void declarePersonalFields(std::string_view method, std::span<const std::string_view> fields);
std::vector<std::string> personalFieldsOf(std::string_view method);
// `text`, a request or reply of `method`, as the log shows it.
std::string loggedText(std::string_view method, std::string_view text);

}  // namespace Townpass
