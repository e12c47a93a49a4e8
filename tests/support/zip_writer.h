// Archives for tests, written with minizip's writer; entry names are stored exactly as given (hostile ones
// included). And what an unpacking left behind: the paths below a folder.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zip.h>

namespace testing_support {

struct ZipEntry {
    std::string name;
    std::string content;
    unsigned unixMode = 0;  // 0: a plain entry; otherwise the Unix mode recorded for it (links, folders)
};

inline void writeZip(const std::string& path, const std::vector<ZipEntry>& entries) {
    zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zf, nullptr);
    for (const auto& e : entries) {
        zip_fileinfo info{};
        info.external_fa = static_cast<uLong>(e.unixMode) << 16;
        const uLong madeBy = e.unixMode ? (3u << 8) | 20 : 20;
        ASSERT_EQ(zipOpenNewFileInZip4_64(zf, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                          Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY,
                                          nullptr, 0, madeBy, 0, 0),
                  ZIP_OK);
        if (!e.content.empty()) {
            ASSERT_EQ(zipWriteInFileInZip(zf, e.content.data(), static_cast<unsigned>(e.content.size())), ZIP_OK);
        }
        ASSERT_EQ(zipCloseFileInZip(zf), ZIP_OK);
    }
    ASSERT_EQ(zipClose(zf, nullptr), ZIP_OK);
}

// Every path below the folder, relative to it, sorted.
inline std::vector<std::string> filesBelow(const std::string& folder) {
    namespace stdfs = std::filesystem;
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = stdfs::recursive_directory_iterator(folder, ec); !ec && it != stdfs::end(it); it.increment(ec))
        out.push_back(stdfs::relative(it->path(), folder).string());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace testing_support
