// Console logging, with secrets taken out of what is written.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace pf {

// Writes one line to the console (stderr) or to the installed sink. Thread safe.
void log(std::string_view line);
// Replaces where the current environment's lines go; an empty function restores the console.
void setLogSink(std::function<void(std::string_view)> sink);

// Replaces the values of secret fields with "***": in JSON ("key":"value",
// "key":number, also inside JSON text carried in a string), in key=value and
// key: value forms, and so in "Cookie:" and "Set-Cookie:" lines. A field is
// secret when its whole name, ignoring case, contains password, pwd, token,
// cookie, secret, idno, securitycode, appkey, sessionid or key, or when it is "sign" (a payment signature).
std::string redactSecrets(std::string_view text);
bool isSecretFieldName(std::string_view name);
// log(redactSecrets(line))
void logRedacted(std::string_view line);

}  // namespace pf
