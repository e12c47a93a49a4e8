#include "platform/foundation/log.h"

#include <gtest/gtest.h>

#include "platform/foundation/environment.h"

#include <string>
#include <vector>

using namespace pf;

TEST(Log, SinkReceivesLinesAndCanBeRemoved) {
    auto env = Environment::make({.clock = std::make_shared<VirtualClock>()});  // the sink is the environment's
    std::vector<std::string> lines;
    setLogSink([&](std::string_view l) { lines.emplace_back(l); });
    log("one");
    logRedacted(R"({"password":"hunter2"})");
    setLogSink(nullptr);
    log("to the console");
    EXPECT_EQ(lines, (std::vector<std::string>{"one", R"({"password":"***"})"}));
}

TEST(Log, SecretFieldNames) {
    for (const char* yes : {"password", "newPwd", "TOKEN", "uasToken", "Cookie", "Set-Cookie", "appSecret",
                            "idNo", "securityCode", "APPKEY", "kUserSessionID", "key", "bodyKey",
                            "privateKey", "sign", "Sign"})
        EXPECT_TRUE(isSecretFieldName(yes)) << yes;
    for (const char* no : {"clazz", "userid", "method", "phone", "name", "ke", "", "signType", "design"})
        EXPECT_FALSE(isSecretFieldName(no)) << no;
}

TEST(Log, RedactsSecretValuesInEveryForm) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        // JSON strings and numbers; other fields untouched.
        {R"({"clazz":"UserLogin","password":"a\"b","userid":"7"})",
         R"({"clazz":"UserLogin","password":"***","userid":"7"})"},
        {R"({"token" : 12345, "n": 1})", R"({"token" : ***, "n": 1})"},
        {R"({"idNo":"110101199003074567","securityCode":-1.5e3})", R"({"idNo":"***","securityCode":***})"},
        // Structured values are not secrets themselves; their own secret fields are.
        {R"({"key":{"pwd":"x","a":"b"}})", R"({"key":{"pwd":"***","a":"b"}})"},
        // JSON carried as text inside JSON.
        {R"({"body":"{\"pwd\":\"x\",\"a\":\"城\"}"})", R"({"body":"{\"pwd\":\"***\",\"a\":\"城\"}"})"},
        // A query inside a string value.
        {R"({"url":"https://h/p?token=abc&x=1"})", R"({"url":"https://h/p?token=***&x=1"})"},
        // Headers and query forms.
        {"appkey=ABCDEF&method=user.login&sessionId=99", "appkey=***&method=user.login&sessionId=***"},
        {"Cookie: JSESSIONID=abc; Path=/\nAccept: */*", "Cookie: ***\nAccept: */*"},
        {"Set-Cookie: a=b; HttpOnly", "Set-Cookie: ***"},
        {"X-Token:  abc def\r\nHost: 127.0.0.1", "X-Token:  ***\r\nHost: 127.0.0.1"},
        {"password = \"a b\";", "password = \"***\";"},
        // A payment order's signature and a reply's private key (the signature's name alone, not its type's).
        {R"(total_fee="1.00"&sign="ab%2Bc%3D"&sign_type="RSA")", R"(total_fee="1.00"&sign="***"&sign_type="RSA")"},
        {R"({"privateKey":"MIIEv","sign":"C380","signType":"MD5"})", R"({"privateKey":"***","sign":"***","signType":"MD5"})"},
        // Nothing secret.
        {"GET /api/card.bal.query 200", "GET /api/card.bal.query 200"},
        {R"({"clazz":"UDevInfo","osName":"x"})", R"({"clazz":"UDevInfo","osName":"x"})"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(redactSecrets(c.in), c.out) << c.in;
}

TEST(Log, MalformedTextIsHandledWithoutLeaks) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {R"({"password":"unterminated)", R"({"password":"***)"},
        {R"({"token":)", R"({"token":)"},
        {R"("""":::)", R"("""":::)"},
        {"token=", "token="},
        {"\"\\", "\"\\"},
        {"\xFF\xFEtoken=\xFF", "\xFF\xFEtoken=***"},
    };
    for (const auto& c : cases) EXPECT_EQ(redactSecrets(c.in), c.out) << c.in;

    // Deep nesting of escaped JSON terminates and stays linear enough.
    std::string deep = R"({"pwd":"x"})";
    for (int i = 0; i < 10; ++i) {  // each level doubles the backslashes
        std::string escaped;
        for (char ch : deep) {
            if (ch == '"' || ch == '\\') escaped += '\\';
            escaped += ch;
        }
        deep = "{\"a\":\"" + escaped + "\"}";
    }
    (void)redactSecrets(deep);
    (void)redactSecrets(std::string(100000, '"'));
    std::string escapes = "\"";
    for (int i = 0; i < 100000; ++i) escapes += "\\\"";  // \" after \" with no closing quote
    EXPECT_EQ(redactSecrets(escapes), escapes);
}
