// Archive entry names straight from the fuzzer: whatever the name, a path that is accepted stays relative,
// free of "..", backslashes and control characters, and lands inside the destination folder.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/Classes/Common/UnzipEntry.h"
#include "fuzz/fuzz_environment.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::makeEnvironment();
    const std::string name(reinterpret_cast<const char*>(data), size);
    const auto path = Townpass::unzipEntryPath(name);
    if (!path) return 0;
    if (path->empty() || path->front() == '/') std::abort();
    for (unsigned char c : *path)
        if (c < 0x20 || c == 0x7F || c == '\\') std::abort();
    const std::filesystem::path root("/destination");
    const auto target = (root / *path).lexically_normal();
    auto r = root.begin();
    auto t = target.begin();
    for (; r != root.end(); ++r, ++t)
        if (t == target.end() || *t != *r) std::abort();
    if (t == target.end()) std::abort();  // the folder itself is never an entry
    for (; t != target.end(); ++t)
        if (*t == "..") std::abort();
    return 0;
}
