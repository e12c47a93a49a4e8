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

// Safe form: the log keeps no card number, mobile number or identity number whole, wherever it stands; other
// numbers (times, amounts, identifiers) stay as they are.
TEST(Log, MasksCardPhoneAndIdentityNumbers) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        // By field name: JSON texts and numbers, key=value, key: value.
        {R"({"cardNo":"3104000000000001","alias":"通勤卡"})", R"({"cardNo":"************0001","alias":"通勤卡"})"},
        {R"({"userCardNo":"A10000019","cardNo":3104000000000001})", R"({"userCardNo":"*****0019","cardNo":************0001})"},
        {R"({"phoneNo":"13800000001","mobileNo":"0617-5551234"})", R"({"phoneNo":"138****0001","mobileNo":"0617****1234"})"},
        {"cardNo=3104000000000001&phone=13800000001", "cardNo=************0001&phone=138****0001"},
        {"Mobile: +86 13800000001", "Mobile: +86 138****0001"},
        {R"({"cardNo":"","phoneNo":"","idNo":""})", R"({"cardNo":"","phoneNo":"","idNo":"***"})"},
        {R"({"cardNo":"123","phoneNo":"城市1"})", R"({"cardNo":"***","phoneNo":"***"})"},
        // Standing alone anywhere: in other fields, in texts, in JSON carried as text.
        {R"({"str":"13800000001","userName":"13900000002"})", R"({"str":"138****0001","userName":"139****0002"})"},
        {"卡号3104000000000001已绑定，手机13800000001。", "卡号************0001已绑定，手机138****0001。"},
        {R"({"body":"{"n":"6222020200112233445"}"})", R"({"body":"{"n":"***************3445"}"})"},
        {"id 11010119900307456X, old 110101900307456, card 110101199013074567",
         "id ***, old ***, card **************4567"},
        {"SAVED_USER_DATA-13800000001", "SAVED_USER_DATA-138****0001"},
        // Not such numbers: times, amounts, short identifiers, digits touching letters, other lengths.
        {R"({"serTime":"1781856000000","tradeMoney":"50.02","id":"10002"})",
         R"({"serTime":"1781856000000","tradeMoney":"50.02","id":"10002"})"},
        {"uuid 9744269C-86DF-4270-9426-71A2FB7797FF hash a13800000001 12800000001 138000000012",
         "uuid 9744269C-86DF-4270-9426-71A2FB7797FF hash a13800000001 12800000001 138000000012"},
        {"2026-11-28 08:00:00 #3104000000000001x", "2026-11-28 08:00:00 #3104000000000001x"},
    };
    for (const auto& c : cases) EXPECT_EQ(redactSecrets(c.in), c.out) << c.in;
}

// Safe form: a person's name never reaches the log: by its field's own name (a friend's, the account holder's), or
// under a field the server method declares as personal ("name" of a patient). The names of places and things (a
// branch's "name", a hospital's) stay readable.
TEST(Log, MasksPersonsNamesAndTheFieldsDeclaredPersonal) {
    const std::vector<std::string> patient{"name", "ADDR"};
    EXPECT_EQ(redactSecrets(R"({"friendName":"张三","name":"李四","trueName":"王五","hospitalName":"第一医院","addr":"白湾路1号"})",
                            patient),
              R"({"friendName":"***","name":"***","trueName":"***","hospitalName":"第一医院","addr":"***"})");
    EXPECT_EQ(redactSecrets("name=张三&deptName=儿科", patient), "name=***&deptName=儿科");
    EXPECT_EQ(redactSecrets(R"({"data":"{\"name\":\"李四\"}"})", patient), R"({"data":"{\"name\":\"***\"}"})");
    EXPECT_EQ(redactSecrets(R"({"name":"白湾客服中心","trueName":"王五"})"), R"({"name":"白湾客服中心","trueName":"***"})");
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
