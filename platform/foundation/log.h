// Console logging, with secrets and the user's numbers taken out of what is written.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace pf {

// Writes one line to the console (stderr) or to the installed sink. Thread safe.
void log(std::string_view line);
// Replaces where the current environment's lines go; an empty function restores the console.
void setLogSink(std::function<void(std::string_view)> sink);
// The current environment's sink (empty: the console), for a sink that passes the lines on to it.
std::function<void(std::string_view)> logSink();

// Replaces the values of secret fields with "***": in JSON ("key":"value",
// "key":number, also inside JSON text carried in a string), in key=value and
// key: value forms, and so in "Cookie:" and "Set-Cookie:" lines. A field is
// secret when its whole name, ignoring case, contains password, pwd, token,
// cookie, secret, idno, securitycode, appkey, sessionid or key, or when it is "sign" (a payment signature), or
// a person's name by its very name: "friendName", "trueName", "patientName" or "realName". What else is a secret
// or personal data depends on whose field it is ("name" is a branch's or a patient's): the fields named in
// `declared` (whole names, ignoring case; a server method's declaration) are masked whole as well.
// Card numbers and phone numbers are masked in part: a field whose name contains cardno shows only the last four
// characters of its value, one whose name contains phone or mobile hides the four before the last four; and
// anywhere in the text, a number standing alone (no letter or digit touching it) of 11 digits from "13" to "19"
// (a mobile number) hides its middle four, an identity number (18 characters with a birth date, or 15 digits) is
// "***", and one of 16 to 19 digits (a card number) shows only its last four.
std::string redactSecrets(std::string_view text, std::span<const std::string> declared = {});
bool isSecretFieldName(std::string_view name);
// log(redactSecrets(line))
void logRedacted(std::string_view line);

}  // namespace pf
