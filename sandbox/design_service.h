// The operator server's card designer content: the sticker and background packs ("card.material", materialType
// "1" and "2") with their group pictures and zip archives, and the designs users have shared ("card.diy.open",
// one page) with their pictures and draft files. Everything is made in memory, the same bytes at every start
// (stored zip entries with a fixed time, pictures drawn in code), and served from the server's files.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/value.h"
#include "sandbox/operator_server.h"

namespace sandbox {

// A zip archive of stored (uncompressed) entries, in the order given, each dated 2026-01-01 00:00. Names are
// written as given, so a test can make a hostile archive ("../x.png", "/etc/x").
pf::Bytes storedZip(const std::vector<std::pair<std::string, pf::Bytes>>& entries);

class DesignService {
public:
    struct Options {
        std::string materialVersion = "1.0";  // the sticker pack's version as published
        int designPages = 1;  // pages of two shared designs ("pageIndex" 0 up); the designs of later pages numbered
    };
    DesignService();
    explicit DesignService(Options options);

    // Answers "card.material" and "card.diy.open" and serves the files they name (paths under "design/").
    void install(OperatorServer& server);

    // The sticker pack's title, its pictures' names, and the shared designs' titles (tests and scenarios).
    static constexpr const char* kMaterialPack = "节日";
    static constexpr const char* kBackgroundPack = "风景";
    static std::vector<std::string> materialPictures();
    // A shared design's cost in yuan ("0" for a free one); "" for no such design.
    static std::string productCost(const std::string& designId);

private:
    Options options_;
};

}  // namespace sandbox
