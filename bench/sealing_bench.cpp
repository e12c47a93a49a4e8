// Sealing and opening envelopes against a best-effort pipeline on bare OpenSSL doing the same work (MD5 hex digest
// + AES-128-CBC with a zero IV + one-line Base64) on the same bytes, at 1 KiB and 64 KiB; and the own JSON writer
// against nlohmann's dump with its replacing handler (both check UTF-8 and replace ill-formed bytes). Repetitions
// interleaved, medians compared; the ratios are printed last.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/Classes/Common/AppSettings.h"
#include "app/Classes/Common/Cipher.h"
#include "app/Classes/Common/JSONWriter.h"
#include "bench/compare.h"
#include "platform/foundation/environment.h"

using namespace Townpass;

namespace {

const char* kKey = "Kq7vR2mWtb9Hs3LaZ5ce1Ju0gF8Dy";

void installSettings() {
    AppSettings s;
    s.bodyKey = kKey;
    AppSettings::install(s);
}

std::string payload(std::size_t size) {
    std::string s;
    s.reserve(size);
    while (s.size() < size) s += "{\"clazz\":\"BalQuyReq\",\"cardNo\":\"3104000012345678\",\"quyType\":\"1\"}";
    s.resize(size);
    return s;
}

// The same work as an OpenSSL expert would write it for a hot loop, sharing nothing with the project's code:
// the algorithms fetched and the key hashed once, the contexts reused (only the IV set again per call), the
// digest and cipher fed in parts without joining them, and every buffer kept from call to call.
class BarePipeline {
public:
    BarePipeline()
        : cipher_(EVP_CIPHER_fetch(nullptr, "AES-128-CBC", nullptr)),
          md_(EVP_MD_fetch(nullptr, "MD5", nullptr)),
          encrypt_(EVP_CIPHER_CTX_new()),
          decrypt_(EVP_CIPHER_CTX_new()),
          digest_(EVP_MD_CTX_new()) {
        unsigned int n = 0;
        EVP_Digest(kKey, std::strlen(kKey), key_, &n, md_, nullptr);
        EVP_EncryptInit_ex2(encrypt_, cipher_, key_, iv_, nullptr);
        EVP_DecryptInit_ex2(decrypt_, cipher_, key_, iv_, nullptr);
    }
    ~BarePipeline() {
        EVP_CIPHER_CTX_free(encrypt_);
        EVP_CIPHER_CTX_free(decrypt_);
        EVP_MD_CTX_free(digest_);
        EVP_MD_free(md_);
        EVP_CIPHER_free(cipher_);
    }
    BarePipeline(const BarePipeline&) = delete;
    BarePipeline& operator=(const BarePipeline&) = delete;

    std::string_view seal(std::string_view text) {
        unsigned char digest[16];
        unsigned int n = 0;
        EVP_DigestInit_ex2(digest_, md_, nullptr);
        EVP_DigestUpdate(digest_, text.data(), text.size());
        EVP_DigestFinal_ex(digest_, digest, &n);
        static constexpr char kHex[] = "0123456789abcdef";
        unsigned char hex[32];
        for (int i = 0; i < 16; ++i) hex[2 * i] = kHex[digest[i] >> 4], hex[2 * i + 1] = kHex[digest[i] & 15];

        const std::size_t cipherSize = (32 + text.size()) / 16 * 16 + 16;
        grow(cipher_text_, cipherSize);
        grow(out_, (cipherSize + 2) / 3 * 4 + 1);
        int a = 0, b = 0, c = 0;
        EVP_EncryptInit_ex2(encrypt_, nullptr, nullptr, iv_, nullptr);
        EVP_EncryptUpdate(encrypt_, cipher_text_.data(), &a, hex, 32);
        EVP_EncryptUpdate(encrypt_, cipher_text_.data() + a, &b, reinterpret_cast<const unsigned char*>(text.data()),
                          static_cast<int>(text.size()));
        EVP_EncryptFinal_ex(encrypt_, cipher_text_.data() + a + b, &c);
        const int written = EVP_EncodeBlock(out_.data(), cipher_text_.data(), a + b + c);
        return {reinterpret_cast<const char*>(out_.data()), static_cast<std::size_t>(written)};
    }

    // The text after the digest.
    std::string_view open(std::string_view sealed) {
        grow(cipher_text_, sealed.size() / 4 * 3);
        int decoded = EVP_DecodeBlock(cipher_text_.data(), reinterpret_cast<const unsigned char*>(sealed.data()),
                                      static_cast<int>(sealed.size()));
        if (decoded < 0) return {};
        if (sealed.size() >= 2 && sealed[sealed.size() - 1] == '=') --decoded;
        if (sealed.size() >= 2 && sealed[sealed.size() - 2] == '=') --decoded;
        grow(plain_, static_cast<std::size_t>(decoded) + 16);
        int a = 0, b = 0;
        EVP_DecryptInit_ex2(decrypt_, nullptr, nullptr, iv_, nullptr);
        if (EVP_DecryptUpdate(decrypt_, plain_.data(), &a, cipher_text_.data(), decoded) != 1 ||
            EVP_DecryptFinal_ex(decrypt_, plain_.data() + a, &b) != 1 || a + b < 32)
            return {};
        return {reinterpret_cast<const char*>(plain_.data()) + 32, static_cast<std::size_t>(a + b - 32)};
    }

private:
    // Buffers only grow, and are never filled before use.
    static void grow(std::vector<unsigned char>& buffer, std::size_t size) {
        if (buffer.size() < size) buffer.resize(size);
    }

    EVP_CIPHER* cipher_;
    EVP_MD* md_;
    EVP_CIPHER_CTX* encrypt_;
    EVP_CIPHER_CTX* decrypt_;
    EVP_MD_CTX* digest_;
    unsigned char key_[16] = {};
    const unsigned char iv_[16] = {};
    std::vector<unsigned char> cipher_text_, out_, plain_;
};

void BM_Seal(benchmark::State& state) {
    const std::string text = payload(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(Townpass::encryptForString(text));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_SealBare(benchmark::State& state) {
    BarePipeline bare;
    const std::string text = payload(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(bare.seal(text));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_Open(benchmark::State& state) {
    const std::string sealed = *Townpass::encryptForString(payload(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(Townpass::decryptForString(sealed));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_OpenBare(benchmark::State& state) {
    BarePipeline bare;
    const std::string text = payload(state.range(0));
    const std::string sealed(bare.seal(text));
    if (bare.open(sealed) != text || Townpass::decryptForString(sealed) != text)
        state.SkipWithError("the bare pipeline and the project disagree");
    for (auto _ : state) benchmark::DoNotOptimize(bare.open(sealed));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

JSON envelope() {
    JSON params = JSON::object();
    params["clazz"] = "BalQuyReq";
    for (int i = 0; i < 20; ++i) params["field" + std::to_string(i)] = "value number " + std::to_string(i) + " 余额";
    return JSON{{"clazz", "RqstMsg"}, {"pf", "IPHONE"}, {"uuid", "6F9619FF-8B86-D011-B42D-00C04FC964FF"},
                {"serMethod", "card.bal.query"}, {"parameters", JSON::array({params})}, {"token", "abc"},
                {"apiVer", "8"}};
}

void BM_JSONWriter(benchmark::State& state) {
    const JSON e = envelope();
    for (auto _ : state) benchmark::DoNotOptimize(Townpass::jsonStringWithDictionary(e));
}

void BM_JSONNlohmannDump(benchmark::State& state) {
    const JSON e = envelope();
    for (auto _ : state) benchmark::DoNotOptimize(e.dump(-1, ' ', false, JSON::error_handler_t::replace));
}

BENCHMARK(BM_Seal)->Arg(1024)->Arg(64 * 1024);
BENCHMARK(BM_SealBare)->Arg(1024)->Arg(64 * 1024);
BENCHMARK(BM_Open)->Arg(1024)->Arg(64 * 1024);
BENCHMARK(BM_OpenBare)->Arg(1024)->Arg(64 * 1024);
BENCHMARK(BM_JSONWriter);
BENCHMARK(BM_JSONNlohmannDump);

}  // namespace

int main(int argc, char** argv) {
    std::string root = (std::filesystem::temp_directory_path() / "sealingbench-XXXXXX").string();
    if (!mkdtemp(root.data())) return 1;
    auto env = pf::Environment::make({.paths = pf::AppPaths(root + "/app", root + "/bundle", root + "/keychain")});
    // Once, before any case: the cases run in random order, and the bare one checks its result with ours.
    installSettings();
    const int status = bench::runCompared(argc, argv,
                                          {{"BM_Seal", "BM_SealBare", "seal"},
                                           {"BM_Open", "BM_OpenBare", "open"},
                                           {"BM_JSONWriter", "BM_JSONNlohmannDump", "JSON writer / library dump"}},
                                          bench::Ratio::Throughput);
    env.reset();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return status;
}
