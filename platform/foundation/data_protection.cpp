#include "platform/foundation/data_protection.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/foundation/environment.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/stored_files.h"

namespace pf {

namespace {

// Layout: the magic "PFP" and a version byte, the 12-byte nonce, the cipher text, the 16-byte tag. The magic,
// the version and the purpose are authenticated with the text.
constexpr std::uint8_t kHeader[4] = {'P', 'F', 'P', 1};
constexpr std::size_t kNonceLength = 12;
constexpr std::size_t kTagLength = 16;

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

Bytes associatedData(std::string_view purpose) {
    // Sized once and copied into, which gcc's bounds check follows where it misreads a growing insert.
    Bytes aad(sizeof kHeader + purpose.size());
    std::memcpy(aad.data(), kHeader, sizeof kHeader);
    if (!purpose.empty()) std::memcpy(aad.data() + sizeof kHeader, purpose.data(), purpose.size());
    return aad;
}

int length(std::size_t size) { return static_cast<int>(size); }

// The file or folder at `path`, when it is of `kind` (never through a link), given `mode` where it has another. What
// is none of the application's (a second name, another user's: notOwn) may be anyone's: no mode of it is changed.
void ownerOnly(const std::string& path, mode_t kind, mode_t mode) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || (st.st_mode & 07777) == mode || !fs::notOwn(st, kind == S_IFDIR).empty())
        return;
    if (::fchmodat(AT_FDCWD, path.c_str(), mode, AT_SYMLINK_NOFOLLOW) == 0)
        log("data protection: " + path + " was not its owner's only; made so again");
}

constexpr std::uint64_t kKeyFileLimit = 4096;  // a key file is 32 bytes
constexpr const char* kSetAsidePurpose = "set aside";

// The old keys set aside, each kept sealed under `key` (the key that follows), never in the clear.
void sealAside(const std::vector<std::string>& asides, const Bytes& key) {
    const DataProtection next(key);
    for (const auto& aside : asides) (void)next.keepSealed(aside);
}

}  // namespace

DataProtection::DataProtection(Environment& env) {
    // The folder made (what stands in its place set aside) and made its owner's only again before the key is read.
    const std::string folder = env.paths().keychainFolder();
    ownerOnly(folder, S_IFDIR, 0700);
    const std::string path = fs::join(folder, kDeviceKeyFileName);
    auto key = loadOrMakeKey(path, &madeThisStart_);
    if (key) {
        key_ = std::move(*key);
    } else {
        log("data protection: no device key at " + path + " (" + key.error().message +
            "); nothing secret is written at this start");
    }
}

DataProtection::DataProtection(Bytes key, bool madeThisStart) : key_(std::move(key)), madeThisStart_(madeThisStart) {}

std::shared_ptr<const DataProtection> DataProtection::ofCurrentEnvironment() {
    Environment* env = Environment::currentIfAny();
    return env ? env->getShared<DataProtection>() : nullptr;
}

Result<Bytes> DataProtection::loadOrMakeKey(const std::string& path, bool* made) {
    if (made) *made = false;
    bool replaced = false;  // a key was there before: what was sealed under it does not open under the new one
    std::vector<std::string> asides;  // what was set aside, sealed under the key that follows
    for (int attempt = 0; attempt < 3; ++attempt) {
        ownerOnly(path, S_IFREG, 0600);  // a mode taken away since (000) does not cost the key
        auto held = fs::readFileWithin(path, kKeyFileLimit);
        if (held && held->size() == kKeyLength) {
            if (!asides.empty()) sealAside(asides, *held);
            return std::move(*held);
        }
        if (held || held.error().code != ENOENT) {
            // Holds no key, or cannot be read (a folder or a link in its place, a mode that cannot be changed): set
            // aside as a damaged file is. Never a start without a key where one could be made.
            const std::string why = held ? std::string("holds no key") : "cannot be read (" + held.error().message + ")";
            auto aside = fs::setAside(path);
            if (!aside) return makeError(path + " " + why + " and cannot be set aside: " + aside.error().message,
                                         aside.error().code, ErrorDomain::System);
            log("data protection: " + path + " " + why + "; set aside as " + *aside + ", making a new one");
            replaced = true;
            asides.push_back(*aside);
        }
        Bytes key(kKeyLength);
        if (RAND_bytes(key.data(), length(key.size())) != 1)
            return makeError("no random bytes for the device key", 0, ErrorDomain::System);
        // Written whole beside it, then moved in place only where nothing is: a process that made one meanwhile
        // keeps its key, and this one reads it. The key never has a second name, not even for a moment (another
        // process would take it for no file of its own).
        const std::string beside = path + ".new-" + std::to_string(::getpid());
        if (auto written = fs::writeFileAtomic(beside, key, 0600); !written) return written.error();
        int placed = ::renameat2(AT_FDCWD, beside.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
        int err = errno;
        if (placed != 0 && (err == EINVAL || err == ENOSYS)) {
            // A file system without the exclusive move: linked in place, the name beside gone at once.
            placed = ::link(beside.c_str(), path.c_str());
            err = errno;
        }
        ::unlink(beside.c_str());
        if (placed == 0) {
            if (made) *made = !replaced;
            if (!asides.empty()) sealAside(asides, key);
            return key;
        }
        if (err != EEXIST) return makeError("cannot keep the device key at " + path + ": " + std::strerror(err), err,
                                            ErrorDomain::System);
    }
    return makeError("the device key at " + path + " keeps changing", 0, ErrorDomain::System);
}

bool DataProtection::isSealed(const Bytes& data) {
    return data.size() >= sizeof kHeader + kNonceLength + kTagLength &&
           std::memcmp(data.data(), kHeader, sizeof kHeader) == 0;
}

std::optional<Bytes> DataProtection::seal(const Bytes& plain, std::string_view purpose) const {
    if (!available()) return std::nullopt;
    Bytes out(sizeof kHeader + kNonceLength + plain.size() + kTagLength);
    std::memcpy(out.data(), kHeader, sizeof kHeader);
    std::uint8_t* nonce = out.data() + sizeof kHeader;
    std::uint8_t* text = nonce + kNonceLength;
    if (RAND_bytes(nonce, length(kNonceLength)) != 1) return std::nullopt;
    CipherContext ctx(EVP_CIPHER_CTX_new());
    const Bytes aad = associatedData(purpose);
    std::uint8_t rest[16];  // what a final step writes (nothing, for this mode)
    int n = 0;
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key_.data(), nonce) != 1 ||
        EVP_EncryptUpdate(ctx.get(), nullptr, &n, aad.data(), length(aad.size())) != 1 ||
        (!plain.empty() && EVP_EncryptUpdate(ctx.get(), text, &n, plain.data(), length(plain.size())) != 1) ||
        EVP_EncryptFinal_ex(ctx.get(), rest, &n) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, length(kTagLength), text + plain.size()) != 1)
        return std::nullopt;
    return out;
}

std::optional<Bytes> DataProtection::open(const Bytes& sealed, std::string_view purpose) const {
    if (!available() || !isSealed(sealed)) return std::nullopt;
    const std::uint8_t* nonce = sealed.data() + sizeof kHeader;
    const std::uint8_t* text = nonce + kNonceLength;
    const std::size_t textLength = sealed.size() - sizeof kHeader - kNonceLength - kTagLength;
    Bytes tag(text + textLength, text + textLength + kTagLength);
    Bytes plain(textLength);
    CipherContext ctx(EVP_CIPHER_CTX_new());
    const Bytes aad = associatedData(purpose);
    std::uint8_t rest[16];  // what a final step writes (nothing, for this mode)
    int n = 0;
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key_.data(), nonce) != 1 ||
        EVP_DecryptUpdate(ctx.get(), nullptr, &n, aad.data(), length(aad.size())) != 1 ||
        (textLength > 0 && EVP_DecryptUpdate(ctx.get(), plain.data(), &n, text, length(textLength)) != 1) ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, length(kTagLength), tag.data()) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), rest, &n) != 1)
        return std::nullopt;
    return plain;
}

}  // namespace pf

namespace pf {

Result<void> DataProtection::keepSealed(const std::string& aside) const {
    auto bytes = fs::readFile(aside);
    // A link, a folder, a file with a second name or past the bound holds nothing of a store's: left as it is.
    if (!bytes) return fs::isNoFile(bytes.error()) ? Result<void>() : Result<void>(bytes.error());
    if (isSealed(*bytes)) return {};  // kept as it was written: sealed (another key's, or damaged)
    std::optional<Bytes> sealed = seal(*bytes, kSetAsidePurpose);
    if (sealed) {
        if (auto written = fs::writeFileAtomic(aside, *sealed, 0600); written) {
            log("data protection: " + aside + " is kept sealed");
            return {};
        }
    }
    // Without a key it cannot be kept but in the clear: it goes.
    auto removed = fs::removeItem(aside);
    log("data protection: " + aside + " cannot be kept sealed; " +
        (removed ? std::string("removed") : "cannot be removed: " + removed.error().message));
    return removed;
}

Result<std::string> DataProtection::setAsideSealed(const std::string& path) const {
    auto aside = fs::setAside(path);
    if (!aside) return aside.error();
    (void)keepSealed(*aside);
    return aside;
}

std::optional<Bytes> DataProtection::openSetAside(const Bytes& kept) const { return open(kept, kSetAsidePurpose); }

}  // namespace pf
