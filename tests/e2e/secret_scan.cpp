// Scans what the scenario runs left for secrets in clear: townpass-secret-scan RUNS
//
// RUNS holds one folder per run: "data" (the --data folder: the handset's app/ and keychain/, and the sandbox's
// state, which is the server's and not scanned) and "townpass.log" (what the run logged). Every file of the
// handset and every log is read as bytes and searched for
//   - the run's session secrets (the session cookie, the tokens), read from its own keychain with its device key;
//   - a mobile number, an identity number or a card number standing alone (secret_shapes.h says what each is);
//   - the card and identity numbers the run's sandbox holds in its state, wherever they are: inside a band frame's
//     hexadecimal figures too;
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
#include "tests/e2e/secret_shapes.h"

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

struct Scan {
    std::map<std::string, int> counts;
    int files = 0;
    std::uintmax_t bytes = 0;

    void found(const std::string& file, const char* kind, std::string_view what) {
        ++counts[kind];
        std::printf("%s: %s %s\n", file.c_str(), kind, masked(what).c_str());
    }

    std::vector<townpass_scan::Known> known;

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
        for (const auto& number : townpass_scan::findNumbers(text))
            found(path.string(), number.kind, text.substr(number.at, number.size));
        for (const auto& number : townpass_scan::findKnown(text, known))
            found(path.string(), number.kind, text.substr(number.at, number.size));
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

// The card and identity numbers the run's sandbox holds (its state file, beside the handset's folders).
std::vector<townpass_scan::Known> knownOf(const stdfs::path& data) {
    auto state = pf::fs::readFile((data / "sandbox-state.json").string());
    if (!state) return {};
    return townpass_scan::knownNumbers(std::string_view(reinterpret_cast<const char*>(state->data()), state->size()));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: townpass-secret-scan RUNS\n");
        return 2;
    }
    Scan scan;
    int runs = 0, secrets = 0, numbers = 0;
    std::error_code ec;
    for (const auto& run : stdfs::directory_iterator(argv[1], ec)) {
        if (!run.is_directory()) continue;
        ++runs;
        const stdfs::path data = run.path() / "data";
        const auto runSecrets = secretsOf(data);
        secrets += static_cast<int>(runSecrets.size());
        scan.known = knownOf(data);
        numbers += static_cast<int>(scan.known.size());
        scan.scanTree(data / "app", runSecrets);
        scan.scanTree(data / "keychain", runSecrets);
        if (stdfs::exists(run.path() / "townpass.log")) scan.scanFile(run.path() / "townpass.log", runSecrets);
    }
    int total = 0;
    std::string summary;
    for (const auto& [kind, n] : scan.counts) {
        total += n;
        summary += ", " + std::to_string(n) + " " + kind;
    }
    std::printf("scanned %d runs: %d files, %ju bytes, %d session secrets and %d card and identity numbers known; %d "
                "findings%s\n",
                runs, scan.files, scan.bytes, secrets, numbers, total, summary.c_str());
    return total == 0 && scan.files > 0 ? 0 : 1;
}
