// Sealing and opening envelopes against raw OpenSSL doing the same work (MD5 hex digest + AES-128-CBC with a
// zero IV + one-line Base64) on the same bytes; and the own JSON writer against nlohmann's dump with its replacing
// handler (both check UTF-8 and replace ill-formed bytes). The writer's time over the dump's is printed last.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "app/Classes/Common/AppSettings.h"
#include "app/Classes/Common/Cipher.h"
#include "app/Classes/Common/JSONWriter.h"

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

std::string rawSeal(const std::string& text) {
    unsigned char key[16], digest[16];
    unsigned int n = 0;
    EVP_Digest(kKey, std::strlen(kKey), key, &n, EVP_md5(), nullptr);
    EVP_Digest(text.data(), text.size(), digest, &n, EVP_md5(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string joined;
    joined.reserve(32 + text.size());
    for (unsigned char b : digest) joined += hex[b >> 4], joined += hex[b & 15];
    joined += text;
    unsigned char iv[16] = {0};
    std::string cipher(joined.size() + 16, '\0');
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int len1 = 0, len2 = 0;
    EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key, iv);
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(cipher.data()), &len1,
                      reinterpret_cast<const unsigned char*>(joined.data()), static_cast<int>(joined.size()));
    EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(cipher.data()) + len1, &len2);
    EVP_CIPHER_CTX_free(ctx);
    std::string out(4 * ((len1 + len2 + 2) / 3) + 1, '\0');
    int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(cipher.data()), len1 + len2);
    out.resize(written);
    return out;
}

std::string rawOpen(const std::string& sealed) {
    unsigned char key[16];
    unsigned int n = 0;
    EVP_Digest(kKey, std::strlen(kKey), key, &n, EVP_md5(), nullptr);
    std::string cipher(sealed.size(), '\0');
    int decoded = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(cipher.data()),
                                  reinterpret_cast<const unsigned char*>(sealed.data()), static_cast<int>(sealed.size()));
    std::size_t pad = 0;
    if (!sealed.empty() && sealed.back() == '=') ++pad;
    if (sealed.size() > 1 && sealed[sealed.size() - 2] == '=') ++pad;
    decoded -= static_cast<int>(pad);
    unsigned char iv[16] = {0};
    std::string plain(decoded + 16, '\0');
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int len1 = 0, len2 = 0;
    EVP_DecryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key, iv);
    EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(plain.data()), &len1,
                      reinterpret_cast<const unsigned char*>(cipher.data()), decoded);
    EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(plain.data()) + len1, &len2);
    EVP_CIPHER_CTX_free(ctx);
    plain.resize(len1 + len2);
    return plain.substr(32);
}

void BM_Seal(benchmark::State& state) {
    installSettings();
    const std::string text = payload(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(Townpass::encryptForString(text));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_SealRawOpenSSL(benchmark::State& state) {
    const std::string text = payload(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(rawSeal(text));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_Open(benchmark::State& state) {
    installSettings();
    const std::string sealed = *Townpass::encryptForString(payload(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(Townpass::decryptForString(sealed));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_OpenRawOpenSSL(benchmark::State& state) {
    const std::string text = payload(state.range(0));
    const std::string sealed = rawSeal(text);
    if (rawOpen(sealed) != text) state.SkipWithError("raw open disagrees");
    for (auto _ : state) benchmark::DoNotOptimize(rawOpen(sealed));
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

// The best of several timed rounds, in seconds per call.
template <class F>
double bestTime(F&& f) {
    double best = 1e9;
    for (int round = 0; round < 7; ++round) {
        constexpr int kCalls = 20000;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kCalls; ++i) benchmark::DoNotOptimize(f());
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count() / kCalls);
    }
    return best;
}

}  // namespace

BENCHMARK(BM_Seal)->Arg(1024)->Arg(64 * 1024);
BENCHMARK(BM_SealRawOpenSSL)->Arg(1024)->Arg(64 * 1024);
BENCHMARK(BM_Open)->Arg(1024)->Arg(64 * 1024);
BENCHMARK(BM_OpenRawOpenSSL)->Arg(1024)->Arg(64 * 1024);
BENCHMARK(BM_JSONWriter);
BENCHMARK(BM_JSONNlohmannDump);
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const JSON e = envelope();
    const double writer = bestTime([&] { return Townpass::jsonStringWithDictionary(e); });
    const double dump = bestTime([&] { return e.dump(-1, ' ', false, JSON::error_handler_t::replace); });
    std::printf("JSON writer %.0f ns, library dump (replacing) %.0f ns: writer/dump time ratio %.2f\n", writer * 1e9,
                dump * 1e9, writer / dump);
    return 0;
}
