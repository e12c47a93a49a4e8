#include "platform/foundation/paths.h"
#include "platform/foundation/owner_only.h"
#include "platform/foundation/stored_files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/foundation/environment.h"
#include "platform/foundation/log.h"
#include "support/ordinary_user.h"
#include "tests/platform/foundation/test_support.h"

using namespace pf;

TEST(AppPaths, FoldersAreMadeOnDemandAndKeychainLivesOutsideTheRoot) {
    pftest::TempDir dir;
    const AppPaths paths(dir / "App", dir / "Bundle");
    EXPECT_FALSE(fs::exists(dir / "App"));
    EXPECT_EQ(paths.documents(), dir / "App/Documents");
    EXPECT_EQ(paths.library(), dir / "App/Library");
    EXPECT_EQ(paths.caches(), dir / "App/Library/Caches");
    EXPECT_EQ(paths.tmp(), dir / "App/tmp");
    for (const auto& p : {paths.documents(), paths.library(), paths.caches(), paths.tmp()})
        EXPECT_TRUE(fs::isDirectory(p)) << p;
    EXPECT_EQ(paths.inBundle("vexlo.cfg"), dir / "Bundle/vexlo.cfg");
    EXPECT_EQ(paths.inDocuments("a.txt"), dir / "App/Documents/a.txt");

    const std::string kc = paths.keychainFolder();
    EXPECT_EQ(kc.rfind(dir / "App", 0), std::string::npos) << kc;
    struct stat st{};
    ASSERT_EQ(::stat(kc.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(Files, WriteReadListAndSize) {
    pftest::TempDir dir;
    ASSERT_TRUE(fs::writeFileAtomic(dir / "sub/deeper/b.txt", std::string_view("hello")).ok());
    ASSERT_TRUE(fs::writeFileAtomic(dir / "sub/a.bin", Bytes{1, 2, 3}).ok());
    ASSERT_TRUE(fs::writeFileAtomic(dir / "sub/a.bin", Bytes{9}).ok());  // replaces
    EXPECT_EQ(*fs::readText(dir / "sub/deeper/b.txt"), "hello");
    EXPECT_EQ(*fs::readFile(dir / "sub/a.bin"), Bytes{9});
    EXPECT_EQ(*fs::fileSize(dir / "sub/deeper/b.txt"), 5u);
    // No temporary file is left behind.
    EXPECT_EQ(*fs::listDirectory(dir / "sub"), (std::vector<std::string>{"a.bin", "deeper"}));

    EXPECT_FALSE(fs::readFile(dir / "missing").ok());
    EXPECT_FALSE(fs::fileSize(dir / "missing").ok());
    EXPECT_FALSE(fs::listDirectory(dir / "missing").ok());
    EXPECT_FALSE(fs::removeItem(dir / "missing").ok());
    // Writing where a folder stands fails and leaves the folder alone.
    EXPECT_FALSE(fs::writeFileAtomic(dir / "sub/deeper", std::string_view("x")).ok());
    EXPECT_TRUE(fs::isDirectory(dir / "sub/deeper"));
    EXPECT_EQ(*fs::listDirectory(dir / "sub"), (std::vector<std::string>{"a.bin", "deeper"}));
}

TEST(Files, WriteHonoursTheRequestedMode) {
    pftest::TempDir dir;
    ASSERT_TRUE(fs::writeFileAtomic(dir / "public", std::string_view("s"), 0644).ok());
    struct stat st{};
    ASSERT_EQ(::stat((dir / "public").c_str(), &st), 0);
    const mode_t mask = ::umask(0);  // read, and put back
    ::umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0644u & ~mask);
}

// Safe form: what the application writes is its user's only, files 0600 and every folder made for them 0700; a
// folder that was there already keeps its permissions.
TEST(Files, FilesAndFoldersAreTheOwnersOnlyUnlessAskedOtherwise) {
    pftest::TempDir dir;
    ASSERT_TRUE(fs::createDirectories(dir / "shared").ok());
    ASSERT_EQ(::chmod((dir / "shared").c_str(), 0755), 0);
    ASSERT_TRUE(fs::writeFileAtomic(dir / "shared/a/b/file", std::string_view("s")).ok());
    ASSERT_TRUE(fs::createDirectories(dir / "c/d/").ok());
    const AppPaths paths(dir / "App");
    struct Case {
        std::string path;
        unsigned mode;
    };
    for (const auto& c : {Case{dir / "shared", 0755}, Case{dir / "shared/a", 0700}, Case{dir / "shared/a/b", 0700},
                          Case{dir / "shared/a/b/file", 0600}, Case{dir / "c", 0700}, Case{dir / "c/d", 0700},
                          Case{paths.documents(), 0700}, Case{paths.caches(), 0700}, Case{dir / "App", 0700}}) {
        struct stat st{};
        ASSERT_EQ(::stat(c.path.c_str(), &st), 0) << c.path;
        EXPECT_EQ(st.st_mode & 0777, c.mode) << c.path;
    }
    // A file where a folder is asked for is an error.
    EXPECT_FALSE(fs::createDirectories(dir / "shared/a/b/file/e").ok());
}

// Modes loosened after the files were written (0644 files, 0755 folders, deep down too) are the owner's only again;
// what a symbolic link points to outside the tree is left alone, and the link, which nothing here makes, is set
// aside (once: the next start leaves it there).
TEST(Files, KeepOwnerOnlyTightensEveryModeOfATree) {
    pftest::TempDir dir;
    ASSERT_TRUE(fs::writeFileAtomic(dir / "tree/a/b/deep.txt", std::string_view("x")).ok());
    ASSERT_TRUE(fs::writeFileAtomic(dir / "tree/top.txt", std::string_view("x")).ok());
    ASSERT_TRUE(fs::writeFileAtomic(dir / "outside.txt", std::string_view("x"), 0644).ok());
    ASSERT_EQ(::symlink((dir / "outside.txt").c_str(), (dir / "tree/link").c_str()), 0);
    const auto mode = [](const std::string& p) {
        struct stat st{};
        return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 0777 : 0u;
    };
    for (const char* f : {"tree/a/b/deep.txt", "tree/top.txt"}) ASSERT_EQ(::chmod((dir / f).c_str(), 0644), 0);
    for (const char* d : {"tree", "tree/a", "tree/a/b"}) ASSERT_EQ(::chmod((dir / d).c_str(), 0755), 0);
    ASSERT_EQ(::chmod((dir / "tree/a").c_str(), 0300), 0);  // not even readable by its owner

    EXPECT_EQ(fs::keepOwnerOnly(dir / "tree"), 5u);
    for (const char* f : {"tree/a/b/deep.txt", "tree/top.txt"}) EXPECT_EQ(mode(dir / f), 0600u) << f;
    for (const char* d : {"tree", "tree/a", "tree/a/b"}) EXPECT_EQ(mode(dir / d), 0700u) << d;
    EXPECT_EQ(mode(dir / "outside.txt"), 0644u);
    EXPECT_FALSE(fs::exists(dir / "tree/link"));
    EXPECT_TRUE(fs::exists(dir / "tree/link.damaged"));
    EXPECT_EQ(fs::keepOwnerOnly(dir / "tree"), 0u) << "nothing left to change";
    EXPECT_FALSE(fs::exists(dir / "tree/link.damaged.damaged"));
    EXPECT_EQ(fs::keepOwnerOnly(dir / "missing"), 0u);
}

TEST(Files, MoveReplacesFilesAndFolders) {
    pftest::TempDir dir;
    ASSERT_TRUE(fs::writeFileAtomic(dir / "a", std::string_view("new")).ok());
    ASSERT_TRUE(fs::writeFileAtomic(dir / "b", std::string_view("old")).ok());
    ASSERT_TRUE(fs::moveItem(dir / "a", dir / "b").ok());
    EXPECT_FALSE(fs::exists(dir / "a"));
    EXPECT_EQ(*fs::readText(dir / "b"), "new");

    // A folder over a non-empty folder.
    ASSERT_TRUE(fs::writeFileAtomic(dir / "src/x", std::string_view("1")).ok());
    ASSERT_TRUE(fs::writeFileAtomic(dir / "dst/y", std::string_view("2")).ok());
    ASSERT_TRUE(fs::moveItem(dir / "src", dir / "dst").ok());
    EXPECT_FALSE(fs::exists(dir / "src"));
    EXPECT_EQ(*fs::listDirectory(dir / "dst"), std::vector<std::string>{"x"});
    EXPECT_EQ(*fs::listDirectory(dir.path()), (std::vector<std::string>{"b", "dst"}));

    EXPECT_FALSE(fs::moveItem(dir / "nothing", dir / "b").ok());
    EXPECT_EQ(*fs::readText(dir / "b"), "new");
}

TEST(Files, CopyTreeRefusesToOverwriteAndRemoveTakesTrees) {
    pftest::TempDir dir;
    ASSERT_TRUE(fs::writeFileAtomic(dir / "t/a", std::string_view("a")).ok());
    ASSERT_TRUE(fs::writeFileAtomic(dir / "t/s/b", std::string_view("b")).ok());
    ASSERT_TRUE(fs::copyItem(dir / "t", dir / "u").ok());
    EXPECT_EQ(*fs::readText(dir / "u/s/b"), "b");
    EXPECT_TRUE(fs::exists(dir / "t/s/b"));
    ASSERT_TRUE(fs::writeFileAtomic(dir / "f", std::string_view("f")).ok());
    EXPECT_FALSE(fs::copyItem(dir / "f", dir / "u").ok());
    EXPECT_EQ(*fs::readText(dir / "u/a"), "a");
    ASSERT_TRUE(fs::copyItem(dir / "f", dir / "g").ok());
    EXPECT_EQ(*fs::readText(dir / "g"), "f");

    ASSERT_TRUE(fs::removeItem(dir / "u").ok());
    ASSERT_TRUE(fs::removeItem(dir / "g").ok());
    EXPECT_FALSE(fs::exists(dir / "u"));
    EXPECT_FALSE(fs::exists(dir / "g"));
}

TEST(Files, Join) {
    EXPECT_EQ(fs::join("a", "b"), "a/b");
    EXPECT_EQ(fs::join("a/", "/b"), "a/b");
    EXPECT_EQ(fs::join("a/", "b"), "a/b");
    EXPECT_EQ(fs::join("", "b"), "b");
    EXPECT_EQ(fs::join("a", ""), "a");
}

namespace {

// What the file holds, read as named (as root: whoever owns it).
std::string asNamed(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string modeOf(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return "none";
    if (S_ISLNK(st.st_mode)) return "link";
    return std::to_string(st.st_mode & 0777);
}

}  // namespace

// Safe form: the stored files were read, written, made and narrowed through symbolic links, in and out of the data
// folder. Within the application's trees nothing is reached through a link: a link in a file's place or in a
// folder's is no file to read; where a file is written or a folder made it is set aside first, logged; what a link
// leads to is never read, made or changed. Outside the trees paths are read as named.
TEST(Files, NothingInTheTreesIsReachedThroughALink) {
    pftest::TempDir dir;
    auto env = Environment::make({.paths = AppPaths(dir / "data/app", dir / "bundle", dir / "data/keychain")});
    const AppPaths& paths = env->paths();
    std::vector<std::string> lines;
    setLogSink([&](std::string_view line) { lines.emplace_back(line); });
    ASSERT_TRUE(fs::writeFileAtomic(dir / "outside/secret", std::string_view("outside"), 0644).ok());
    ASSERT_EQ(::chmod((dir / "outside/secret").c_str(), 0644), 0);
    const std::string library = paths.library();

    // A link in a file's place, to a file outside: refused as no file; written: the link is set aside, the file
    // outside unchanged.
    const std::string file = library + "/settings.archive";
    ASSERT_EQ(::symlink((dir / "outside/secret").c_str(), file.c_str()), 0);
    auto read = fs::readFile(file);
    ASSERT_FALSE(read.ok());
    EXPECT_TRUE(fs::isNoFile(read.error())) << read.error().message;
    ASSERT_TRUE(fs::writeFileAtomic(file, std::string_view("inside")).ok());
    EXPECT_EQ(fs::readText(file).valueOr(""), "inside");
    EXPECT_EQ(modeOf(file + ".damaged"), "link");
    EXPECT_EQ(fs::readText(dir / "outside/secret").valueOr(""), "outside");

    // A link in a folder's place (Preferences, Documents, the keychain folder), dangling or to a folder outside.
    ASSERT_EQ(::symlink((dir / "outside").c_str(), (library + "/Preferences").c_str()), 0);
    EXPECT_FALSE(fs::readFile(library + "/Preferences/secret").ok()) << "read through a folder's link";
    EXPECT_FALSE(fs::isDirectory(library + "/Preferences"));
    ASSERT_TRUE(fs::writeFileAtomic(library + "/Preferences/secret", std::string_view("inside")).ok());
    EXPECT_EQ(modeOf(library + "/Preferences"), "448");  // 0700, made afresh
    EXPECT_EQ(modeOf(library + "/Preferences.damaged"), "link");
    EXPECT_EQ(fs::readText(dir / "outside/secret").valueOr(""), "outside");
    ASSERT_EQ(::symlink((dir / "gone").c_str(), (paths.root() + "/Documents").c_str()), 0);
    EXPECT_EQ(paths.documents(), paths.root() + "/Documents");
    EXPECT_EQ(modeOf(paths.root() + "/Documents"), "448");
    EXPECT_EQ(modeOf(paths.root() + "/Documents.damaged"), "link");
    ASSERT_EQ(::symlink((dir / "gone").c_str(), (dir / "data/keychain").c_str()), 0);
    EXPECT_EQ(modeOf(paths.keychainFolder()), "448");
    EXPECT_FALSE(fs::exists(dir / "gone"));

    // A library's file (a database): a dangling link is set aside, the file made inside; nothing made or narrowed
    // where the link leads.
    const std::string db = paths.inDocuments("Townpass.db");
    ASSERT_EQ(::symlink((dir / "outside/made.db").c_str(), db.c_str()), 0);
    auto name = fs::fileForLibrary(db, true, true);
    ASSERT_TRUE(name.ok()) << name.error().message;
    EXPECT_EQ(modeOf(db), "384");  // 0600
    EXPECT_FALSE(fs::exists(dir / "outside/made.db"));
    ASSERT_TRUE(fs::setAside(db).ok());
    ASSERT_EQ(::symlink((dir / "outside/secret").c_str(), db.c_str()), 0);
    ASSERT_TRUE(fs::fileForLibrary(db, true, true).ok());
    EXPECT_EQ(modeOf(dir / "outside/secret"), "420") << "narrowed where the link leads";  // 0644

    // A folder in a file's place: no file to read; the next write sets it aside and lands.
    const std::string folder = paths.inLibrary("vendor-identifier");
    ASSERT_TRUE(fs::createDirectories(folder).ok());
    read = fs::readFile(folder);
    ASSERT_FALSE(read.ok());
    EXPECT_TRUE(fs::isNoFile(read.error()));
    ASSERT_TRUE(fs::writeFileAtomic(folder, std::string_view("id")).ok());
    EXPECT_EQ(fs::readText(folder).valueOr(""), "id");
    EXPECT_TRUE(fs::isDirectory(folder + ".damaged"));

    // Every one of them said in the log.
    std::size_t said = 0;
    for (const auto& line : lines) said += line.find("set aside as") != std::string::npos;
    EXPECT_EQ(said, 7u);
    setLogSink(nullptr);

    // Outside the trees a path is read as named.
    ASSERT_EQ(::symlink((dir / "outside/secret").c_str(), (dir / "bundle-link").c_str()), 0);
    EXPECT_EQ(fs::readText(dir / "bundle-link").valueOr(""), "outside");

    // And so is a library's file there that is only read, of another user or through a link: a package's database,
    // which another user installed. Mended fault: it was set aside as a file of the trees would be (or, in a folder
    // the user cannot write, failed), so a package's areas database was never read by an ordinary user.
    const std::string shipped = dir / "bundle/areas.sqlite";
    ASSERT_TRUE(fs::writeFileAtomic(shipped, std::string_view("areas"), 0644).ok());
    ASSERT_EQ(::chown(shipped.c_str(), 4242, 4242), 0);  // root gives it away
    for (const std::string& name : {shipped, std::string(dir / "bundle-link")}) {
        SCOPED_TRACE(name);
        auto opened = fs::fileForLibrary(name, false, false);
        ASSERT_TRUE(opened.ok()) << opened.error().message;
        EXPECT_EQ(fs::readText(*opened).valueOr(""), name == shipped ? "areas" : "outside");
        EXPECT_FALSE(fs::exists(name + ".damaged")) << "set aside";
    }
    EXPECT_TRUE(fs::exists(shipped));
}

// Mended faults, one rule for every tree: a folder on the way to a stored file at mode 000 (Preferences, Library,
// the application's folder) failed every read, so the store started afresh and its next write replaced the file
// with nothing kept and no word in the log; a file at mode 000 could not be read either. Now what its owner cannot
// go through or read for its mode is made its owner's only first (logged) and read. Run as an ordinary user: as
// root a mode of 000 changes nothing.
TEST(Files, AModeTakenAwayInTheTreesIsMadeRightBeforeTheRead) {
    pftest::TempDir dir;
    auto env = Environment::make({.paths = AppPaths(dir / "data/app", dir / "bundle", dir / "data/keychain")});
    const AppPaths& paths = env->paths();
    const std::string file = paths.inLibrary("Preferences/settings.archive");
    const std::string deep = paths.keychainFolder() + "/items.archive";
    ASSERT_TRUE(fs::writeFileAtomic(file, std::string_view("kept")).ok());
    ASSERT_TRUE(fs::writeFileAtomic(deep, std::string_view("items")).ok());
    ASSERT_TRUE(fs::writeFileAtomic(dir / "outside/locked", std::string_view("x")).ok());
    const struct {
        std::string taken;  // what is made 000
        std::string read;   // what is then read
        std::string holds;
    } cases[] = {
        {paths.root(), file, "kept"},
        {paths.root() + "/Library", file, "kept"},
        {paths.root() + "/Library/Preferences", file, "kept"},
        {file, file, "kept"},
        {paths.keychainFolder(), deep, "items"},
        {deep, deep, "items"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.taken);
        std::vector<std::string> lines;
        setLogSink([&](std::string_view line) { lines.emplace_back(line); });
        ASSERT_EQ(::chmod(c.taken.c_str(), 0), 0);
        {
            testing_support::OrdinaryUser user;
            EXPECT_EQ(fs::readText(c.read).valueOr("<not read>"), c.holds);
            EXPECT_EQ(fs::readText(dir / "outside/locked").valueOr("<not read>"), "x") << "outside the trees too";
        }
        setLogSink(nullptr);
        EXPECT_EQ(modeOf(c.taken), fs::isDirectory(c.taken) ? "448" : "384");  // 0700, 0600
        EXPECT_EQ(lines.size(), 1u);
        EXPECT_TRUE(!lines.empty() && lines[0].find(c.taken) != std::string::npos && lines[0].find("0000") != std::string::npos);
        ASSERT_EQ(::chmod((dir / "outside/locked").c_str(), 0600), 0);
    }
    // Outside the trees a mode is left as it is: what cannot be read is an error.
    ASSERT_EQ(::chmod((dir / "outside/locked").c_str(), 0), 0);
    testing_support::OrdinaryUser user;
    EXPECT_FALSE(fs::readFile(dir / "outside/locked").ok()) << "root's view: the test proves nothing";
}

// Safe form: a file in the trees with a second name (a hard link, to a file anywhere) is no file of the application's:
// never read, never written through, its mode never changed; it is set aside where it is found (logged). And every
// file is read under a bound: a larger one is not read whole (a store sets it aside).
TEST(Files, AFileWithASecondNameOrPastTheBoundIsNoFileOfTheApplications) {
    pftest::TempDir dir;
    auto env = Environment::make({.paths = AppPaths(dir / "data/app", dir / "bundle", dir / "data/keychain")});
    const AppPaths& paths = env->paths();
    const std::string outside = dir / "outside/public.db";
    ASSERT_TRUE(fs::writeFileAtomic(outside, std::string_view("theirs"), 0644).ok());
    ASSERT_EQ(::chmod(outside.c_str(), 0644), 0);
    const std::string file = paths.inLibrary("Preferences/settings.archive");
    ASSERT_TRUE(fs::createDirectories(paths.inLibrary("Preferences")).ok());
    ASSERT_EQ(::link(outside.c_str(), file.c_str()), 0);

    auto read = fs::readFile(file);
    ASSERT_FALSE(read.ok());
    EXPECT_TRUE(fs::isNoFile(read.error())) << read.error().message;
    ASSERT_TRUE(fs::writeFileAtomic(file, std::string_view("ours")).ok());
    EXPECT_EQ(fs::readText(file).valueOr(""), "ours");

    // A database's file: set aside, a file of its own made in its place.
    const std::string db = paths.inDocuments("Townpass.db");
    ASSERT_EQ(::link(outside.c_str(), db.c_str()), 0);
    std::vector<std::string> lines;
    setLogSink([&](std::string_view line) { lines.emplace_back(line); });
    ASSERT_TRUE(fs::fileForLibrary(db, true, true).ok());
    EXPECT_EQ(fs::readText(db).valueOr("<not read>"), "");
    EXPECT_TRUE(fs::exists(db + ".damaged"));
    // The start's walk: the link set aside, its mode never changed.
    ASSERT_EQ(::link(outside.c_str(), paths.inDocuments("picture.png").c_str()), 0);
    fs::keepOwnerOnly(paths.root());
    setLogSink(nullptr);
    EXPECT_FALSE(fs::exists(paths.inDocuments("picture.png")));
    EXPECT_TRUE(fs::exists(paths.inDocuments("picture.png.damaged")));
    EXPECT_EQ(lines.size(), 2u);
    for (const auto& line : lines) EXPECT_NE(line.find("hard link"), std::string::npos) << line;
    EXPECT_EQ(fs::readText(outside).valueOr(""), "theirs");
    EXPECT_EQ(modeOf(outside), "420");  // 0644

    // The bound: a sparse file of 1 GiB is refused at once, not read.
    const std::string large = paths.inLibrary("large");
    ASSERT_TRUE(fs::writeFileAtomic(large, std::string_view("x")).ok());
    ASSERT_EQ(::truncate(large.c_str(), 1ll << 30), 0);
    read = fs::readFile(large);
    ASSERT_FALSE(read.ok());
    EXPECT_TRUE(fs::isNoFile(read.error())) << read.error().message;
    EXPECT_FALSE(fs::readFileWithin(paths.inLibrary("Preferences/settings.archive"), 3).ok());
    EXPECT_EQ(fs::readFileWithin(paths.inLibrary("Preferences/settings.archive"), 4).valueOr({}).size(), 4u);
}

// Safe form: a file or folder of the trees that another user owns was read and used as the application's (readable
// by all), or failed every read and write (the owner's only), so that a store dropped what the person made without a
// word. It is none of the application's: never read, written through or changed in mode; it is set aside where it is
// found (logged) and the application writes a file of its own. Tests run as root, which gives the files to another
// user (chown); what follows runs as an ordinary user.
TEST(Files, AFileOrFolderOfAnotherUserIsNoneOfTheApplications) {
    pftest::TempDir dir;
    auto env = Environment::make({.paths = AppPaths(dir / "data/app", dir / "bundle", dir / "data/keychain")});
    const AppPaths& paths = env->paths();
    constexpr uid_t kOther = 4242;
    const auto giveAway = [](const std::string& path, mode_t mode) {
        ASSERT_EQ(::chown(path.c_str(), kOther, kOther), 0) << path;
        ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
    };
    const std::string settings = paths.inLibrary("Preferences/settings.archive");
    const std::string db = paths.inDocuments("Townpass.db");
    const std::string written = paths.inDocuments("written");
    const std::string cached = paths.caches() + "/picture";
    for (const auto& [file, mode] : {std::pair{settings, 0644}, {db, 0600}, {written, 0666}, {cached, 0600}}) {
        ASSERT_TRUE(fs::writeFileAtomic(file, std::string_view("theirs")).ok());
        giveAway(file, static_cast<mode_t>(mode));
    }
    giveAway(paths.caches(), 0755);  // a folder on the way, theirs

    std::vector<std::string> lines;
    setLogSink([&](std::string_view line) { lines.emplace_back(line); });
    {
        testing_support::OrdinaryUser user;
        for (const std::string& theirs : {settings, cached}) {
            auto read = fs::readFile(theirs);
            EXPECT_FALSE(read.ok()) << theirs << " read as the application's";
            EXPECT_TRUE(!read.ok() && fs::isNoFile(read.error())) << theirs;
        }
        EXPECT_TRUE(fs::fileForLibrary(db, true, true).ok()) << "the database's file";
        EXPECT_TRUE(fs::writeFileAtomic(written, std::string_view("ours")).ok());
        EXPECT_TRUE(fs::writeFileAtomic(paths.caches() + "/new", std::string_view("ours")).ok());
    }
    fs::keepOwnerOnly(paths.root());  // the start's walk
    setLogSink(nullptr);
    for (const auto& [file, mode] : {std::pair{settings, "420"}, {db, "384"}, {written, "438"}}) {
        SCOPED_TRACE(file);
        struct stat st {};
        ASSERT_EQ(::stat((file + ".damaged").c_str(), &st), 0) << "not set aside";
        EXPECT_EQ(st.st_uid, kOther);
        EXPECT_EQ(modeOf(file + ".damaged"), mode) << "its mode changed";
        EXPECT_EQ(asNamed(file + ".damaged"), "theirs");
    }
    EXPECT_EQ(fs::readText(db).valueOr("<not read>"), "") << "a database file of its own";
    EXPECT_EQ(fs::readText(written).valueOr("<not read>"), "ours");
    EXPECT_EQ(fs::readText(paths.caches() + "/new").valueOr("<not read>"), "ours");
    EXPECT_EQ(asNamed(paths.caches() + ".damaged/picture"), "theirs") << "their folder set aside whole";
    EXPECT_EQ(modeOf(paths.caches() + ".damaged"), "493");  // 0755
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find("of another user (4242)") != std::string::npos; }),
              4);
}

// Safe form: a file written as it goes (the simulator's log) is opened under the same rules: never through a link
// or a second name, never another user's (each set aside first, what it led to left as it was), and one whose mode
// its owner took away is made right and written, never refused.
TEST(Files, AFileWrittenAsItGoesIsOpenedUnderTheTreesRules) {
    pftest::TempDir dir;
    auto env = Environment::make({.paths = AppPaths(dir / "data/app", dir / "bundle", dir / "data/keychain")});
    fs::keepAsTree(*env, dir / "data");
    const std::string log = dir / "data/townpass.log";
    const std::string outside = dir / "outside.log";
    enum class Planted { Nothing, HardLink, Link, ModeTaken, AnotherUsers };
    for (const Planted planted : {Planted::Nothing, Planted::HardLink, Planted::Link, Planted::ModeTaken, Planted::AnotherUsers}) {
        SCOPED_TRACE(static_cast<int>(planted));
        for (const std::string& gone : {log, log + ".damaged", outside}) std::filesystem::remove(gone);
        ASSERT_TRUE(fs::writeFileAtomic(outside, std::string_view("outside"), 0644).ok());
        ASSERT_EQ(::chmod(outside.c_str(), 0644), 0);
        int planting = 0;
        if (planted == Planted::HardLink) planting = ::link(outside.c_str(), log.c_str());
        if (planted == Planted::Link) planting = ::symlink(outside.c_str(), log.c_str());
        if (planted == Planted::ModeTaken || planted == Planted::AnotherUsers)
            planting = fs::writeFileAtomic(log, std::string_view("before"), 0).ok() ? 0 : -1;
        if (planted == Planted::AnotherUsers) planting |= ::chown(log.c_str(), 4242, 4242);
        ASSERT_EQ(planting, 0);
        {
            testing_support::OrdinaryUser user;
            auto fd = fs::openForWriting(log, O_WRONLY | O_TRUNC);
            ASSERT_TRUE(fd.ok()) << fd.error().message;
            EXPECT_EQ(::write(*fd, "ours", 4), 4);
            ::close(*fd);
        }
        EXPECT_EQ(fs::readText(log).valueOr("<not read>"), "ours");
        EXPECT_EQ(modeOf(log), "384");  // 0600
        EXPECT_EQ(fs::readText(outside).valueOr(""), "outside") << "written through";
        EXPECT_EQ(modeOf(outside), "420") << "its mode changed";  // 0644
        const bool setAside = planted != Planted::Nothing && planted != Planted::ModeTaken;
        EXPECT_EQ(fs::exists(log + ".damaged"), setAside);
    }
}

// What is set aside is kept no longer than needed: of one name at most kKeptAside copies, the oldest going; and a
// set-aside name is known as one.
TEST(Files, OfOneNameAFewCopiesSetAsideAreKept) {
    pftest::TempDir dir;
    const std::string file = dir / "log";
    for (int n = 0; n < 6; ++n) {
        ASSERT_TRUE(fs::writeFileAtomic(file, std::to_string(n)).ok());
        ASSERT_TRUE(fs::setAside(file).ok());
    }
    std::vector<std::string> kept;
    for (const auto& name : fs::listDirectory(dir.path()).valueOr({})) kept.push_back(fs::readText(dir / name).valueOr(""));
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<std::string>{"3", "4", "5"})) << "the latest three";

    for (const char* name : {"a.png.damaged", "a.damaged-2", "a.damaged-17"}) EXPECT_TRUE(fs::isSetAside(name)) << name;
    for (const char* name : {"a.png", ".damaged", "a.damaged-", "a.damaged-2x", "a.damagedx", "damaged.png"})
        EXPECT_FALSE(fs::isSetAside(name)) << name;
}
