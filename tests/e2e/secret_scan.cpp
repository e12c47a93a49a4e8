// Scans what the scenario runs left for secrets in clear: townpass-secret-scan RUNS
//
// RUNS holds one folder per run: "data" (the --data folder: the handset's app/ and keychain/, and the sandbox's
// state, which is the server's and not scanned) and "townpass.log" (what the run logged). Every file of the
// handset and every log is read as bytes and searched for
//   - the run's session secrets (the session cookie, the tokens), read from its own keychain with its device key;
//   - numbers shaped as a mobile number (11 digits from "13" to "19"), an identity number (15 digits, or 17 and a
//     digit or X) or a card number (16 to 19 digits), standing alone (no letter or digit touching them);
//   - the band cloud's sign-in id (32 lower-case hexadecimal digits, all the cloud asks of a user) as the value of
//     a "user_id" field, quoted or not, inside escaped JSON too.
// Each finding is printed masked, with its file; the last line gives the counts. Exit status 1 when anything was
// found (or nothing could be scanned), else 0.
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/data_protection.h"
#include "platform/foundation/keychain.h"
#include "platform/foundation/paths.h"

namespace {

namespace stdfs = std::filesystem;

// The keychain items that hold session secrets.
constexpr const char* kSecretItems[] = {"kUserSessionID", "kTokenKey", "kUASTokenKey", "kBandCloudTokenKey"};

std::string masked(std::string_view text) {
    if (text.size() <= 4) return std::string(text.size(), '*');
    return std::string(text.substr(0, 2)) + std::string(text.size() - 4, '*') +
           std::string(text.substr(text.size() - 2));
}

bool isAlnum(unsigned char c) { return std::isalnum(c) != 0; }

// Where the 32 hexadecimal digits of a sign-in id start when a "user_id" field's value at `at` (after its name) is
// one, else npos: between the name and the value only quotes, backslashes, blanks and one ':' or '='.
std::size_t signInIdAt(std::string_view text, std::size_t at) {
    std::size_t i = at;
    int separators = 0;
    while (i < text.size() && i - at < 8 && (text[i] == '"' || text[i] == '\\' || text[i] == ' ' || text[i] == ':' ||
                                             text[i] == '=')) {
        separators += text[i] == ':' || text[i] == '=';
        ++i;
    }
    if (separators != 1 || i + 32 > text.size()) return std::string_view::npos;
    for (std::size_t k = i; k < i + 32; ++k)
        if (!std::isdigit(static_cast<unsigned char>(text[k])) && (text[k] < 'a' || text[k] > 'f'))
            return std::string_view::npos;
    if (i + 32 < text.size() && isAlnum(static_cast<unsigned char>(text[i + 32]))) return std::string_view::npos;
    return i;
}

// The kind of a number standing alone, or null.
const char* shapeOf(std::string_view run) {
    const std::size_t n = run.size();
    const bool lastIsX = run.back() == 'X' || run.back() == 'x';
    if (lastIsX) return n == 18 ? "identity number" : nullptr;
    if (n == 11 && run[0] == '1' && run[1] >= '3' && run[1] <= '9') return "phone number";
    if (n == 15 || n == 18) return "identity number";
    if (n >= 16 && n <= 19) return "card number";
    return nullptr;
}

struct Scan {
    std::map<std::string, int> counts;
    int files = 0;
    std::uintmax_t bytes = 0;

    void found(const std::string& file, const char* kind, std::string_view what) {
        ++counts[kind];
        std::printf("%s: %s %s\n", file.c_str(), kind, masked(what).c_str());
    }

    void scanFile(const stdfs::path& path, const std::vector<std::string>& secrets) {
        auto content = pf::fs::readFile(path.string());
        if (!content) {
            std::printf("%s: cannot read: %s\n", path.c_str(), content.error().message.c_str());
            ++counts["unreadable file"];
            return;
        }
        ++files;
        bytes += content->size();
        const std::string_view text(reinterpret_cast<const char*>(content->data()), content->size());
        for (const auto& secret : secrets)
            if (text.find(secret) != std::string_view::npos) found(path.string(), "session secret", secret);
        for (std::size_t at = text.find("user_id"); at != std::string_view::npos; at = text.find("user_id", at + 1))
            if (const std::size_t id = signInIdAt(text, at + 7); id != std::string_view::npos)
                found(path.string(), "band sign-in id", text.substr(id, 32));
        for (std::size_t i = 0; i < text.size();) {
            if (!std::isdigit(static_cast<unsigned char>(text[i]))) {
                ++i;
                continue;
            }
            std::size_t end = i;
            while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
            if (end < text.size() && (text[end] == 'X' || text[end] == 'x')) ++end;
            const bool alone = (i == 0 || !isAlnum(static_cast<unsigned char>(text[i - 1]))) &&
                               (end == text.size() || !isAlnum(static_cast<unsigned char>(text[end])));
            const std::string_view number = text.substr(i, end - i);
            if (alone)
                if (const char* kind = shapeOf(number)) found(path.string(), kind, number);
            i = end;
        }
    }

    void scanTree(const stdfs::path& folder, const std::vector<std::string>& secrets) {
        std::error_code ec;
        if (!stdfs::is_directory(folder, ec)) return;
        const stdfs::recursive_directory_iterator end;
        for (auto it = stdfs::recursive_directory_iterator(folder, ec); !ec && it != end; it.increment(ec))
            if (it->is_regular_file(ec)) scanFile(it->path(), secrets);
    }
};

// The session secrets the run's keychain holds, opened with its device key; the cookie's value also alone.
std::vector<std::string> secretsOf(const stdfs::path& data) {
    const stdfs::path keychain = data / "keychain";
    auto key = pf::fs::readFile((keychain / pf::DataProtection::kDeviceKeyFileName).string());
    auto protection = std::make_shared<const pf::DataProtection>(key ? *key : pf::Bytes{});
    pf::Keychain items((keychain / "items.archive").string(), protection);
    std::vector<std::string> out;
    for (const char* name : kSecretItems) {
        auto value = items.get(name);
        if (!value || value->size() < 8) continue;
        out.push_back(*value);
        if (auto eq = value->find('='); eq != std::string::npos && value->size() - eq > 8)
            out.push_back(value->substr(eq + 1));
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: townpass-secret-scan RUNS\n");
        return 2;
    }
    Scan scan;
    int runs = 0, secrets = 0;
    std::error_code ec;
    for (const auto& run : stdfs::directory_iterator(argv[1], ec)) {
        if (!run.is_directory()) continue;
        ++runs;
        const stdfs::path data = run.path() / "data";
        const auto known = secretsOf(data);
        secrets += static_cast<int>(known.size());
        scan.scanTree(data / "app", known);
        scan.scanTree(data / "keychain", known);
        if (stdfs::exists(run.path() / "townpass.log")) scan.scanFile(run.path() / "townpass.log", known);
    }
    int total = 0;
    std::string summary;
    for (const auto& [kind, n] : scan.counts) {
        total += n;
        summary += ", " + std::to_string(n) + " " + kind;
    }
    std::printf("scanned %d runs: %d files, %ju bytes, %d session secrets known; %d findings%s\n", runs, scan.files,
                scan.bytes, secrets, total, summary.c_str());
    return total == 0 && scan.files > 0 ? 0 : 1;
}
