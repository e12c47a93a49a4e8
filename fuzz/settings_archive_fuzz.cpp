// Feeds arbitrary bytes to the settings archive reader as a damaged settings or keychain file would reach it: decoded,
// then every value read back the ways the application reads it (as JSON, its JSON text, as the stored kinds); and to
// the settings store's file reader (its records, sealed or plain, and the archives of earlier versions), with a key and
// without. Nothing may crash, hang or take unbounded memory.
#include <cstddef>
#include <cstdint>
#include <memory>

#include <nlohmann/json.hpp>

#include "app/Classes/Common/JSONWriter.h"
#include "fuzz/fuzz_environment.h"
#include "platform/foundation/archive.h"
#include "platform/foundation/data_protection.h"
#include "platform/foundation/user_defaults.h"

namespace {
void readAll(const pf::Value& value) {
    if (value.isBytes()) {
        // The application stores each setting as the archive of its value, inside the archive of the store.
        if (auto inner = pf::unarchive(value.asBytes())) (void)Townpass::jsonDump(Townpass::jsonFromValue(*inner));
    } else if (value.isDict()) {
        for (const auto& [key, member] : value.asDict()) readAll(member);
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::makeEnvironment();
    static const auto device =
        std::make_shared<const pf::DataProtection>(pf::Bytes(pf::DataProtection::kKeyLength, 0x42));
    const pf::Bytes file(data, data + size);
    for (const auto& protection : {device, std::shared_ptr<const pf::DataProtection>()})
        if (auto values = pf::UserDefaults::valuesIn(file, protection)) readAll(pf::Value(std::move(*values)));
    auto value = pf::unarchive(data, size);
    if (!value) return 0;
    readAll(*value);
    const JSON json = Townpass::jsonFromValue(*value);
    (void)Townpass::jsonDump(json);
    (void)Townpass::jsonStringWithObject(json);
    if (auto again = pf::archive(*value); !again) __builtin_trap();  // what was read can be written
    return 0;
}
