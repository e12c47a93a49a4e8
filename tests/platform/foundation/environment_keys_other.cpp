// The other file of environment_keys_test.cpp: a FileState of its own.
#include "platform/foundation/environment.h"

namespace {
struct FileState {
    long padding = 0;
    int value = 2;
};
}  // namespace

int otherFileStateValue(pf::Environment& environment) { return environment.get<FileState>().value; }
