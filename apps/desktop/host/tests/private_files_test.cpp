// The program's private folders on a real file system: modes after start-up, on a fresh folder and on one an
// earlier version left open to others, with links that must be neither followed nor changed.
#include "platform/linux/private_files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Each test works in a directory of its own, and the destructor removes the whole tree without
// following the links placed in it.
struct Scratch {
    fs::path root;
    Scratch() {
        std::string pattern = (fs::temp_directory_path() / "wisp-private-XXXXXX").string();
        // mkdtemp overwrites the six X characters in place, so it needs the string's writable
        // buffer.
        root = ::mkdtemp(pattern.data());
    }
    ~Scratch() { fs::remove_all(root); }
};

// lstat reports a link itself and not its target. The mask 07777 also keeps the setuid, setgid and
// sticky bits, so a stray one would fail a comparison with 0700.
mode_t mode_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

void write(const fs::path& path, mode_t mode) {
    std::ofstream(path) << "x";
    ::chmod(path.c_str(), mode);
}

TEST(PrivateFolder, CreatesTheFolderAndClosesEverythingBelowIt) {
    Scratch s;
    const fs::path app = s.root / "data" / "example.wisp";
    const fs::path outside = s.root / "outside";
    // What an earlier version left under the umask 022, and a link out of the folder.
    fs::create_directories(app / "localstorage" / "deeper");
    write(app / "localstorage" / "wisp_app_0.localstorage", 0644);
    // An executable file shows that file modes are set outright: merely dropping the group and
    // other bits would turn 0755 into 0700, not the 0600 expected below.
    write(app / "localstorage" / "deeper" / "odd", 0755);
    write(outside, 0644);
    fs::create_symlink(outside, app / "link");
    // The explicit chmod gives the open starting modes whatever umask the test runs under.
    for (const auto& dir : {app, app / "localstorage", app / "localstorage" / "deeper"}) ::chmod(dir.c_str(), 0755);

    EXPECT_EQ(wisp::platform::make_private_folder(app.string()), "");
    EXPECT_EQ(mode_of(app), 0700u);
    EXPECT_EQ(mode_of(app / "localstorage"), 0700u);
    EXPECT_EQ(mode_of(app / "localstorage" / "deeper"), 0700u);
    EXPECT_EQ(mode_of(app / "localstorage" / "wisp_app_0.localstorage"), 0600u);
    EXPECT_EQ(mode_of(app / "localstorage" / "deeper" / "odd"), 0600u);
    EXPECT_EQ(mode_of(outside), 0644u) << "a link is not followed";

    // Neither "cache" nor "new" exists yet, so the missing parents have to be created too.
    const fs::path fresh = s.root / "cache" / "new" / "example.wisp";
    EXPECT_EQ(wisp::platform::make_private_folder(fresh.string()), "");
    EXPECT_EQ(mode_of(fresh), 0700u);
}

TEST(PrivateFolder, ALinkInPlaceOfTheFolderIsRefused) {
    Scratch s;
    fs::create_directory(s.root / "elsewhere");
    ::chmod((s.root / "elsewhere").c_str(), 0755);
    fs::create_directory_symlink(s.root / "elsewhere", s.root / "example.wisp");
    EXPECT_NE(wisp::platform::make_private_folder((s.root / "example.wisp").string()), "");
    EXPECT_EQ(mode_of(s.root / "elsewhere"), 0755u);
}

TEST(PrivateFiles, NewFilesAreTheOwnersAloneAndTheSessionMaskIsKept) {
    Scratch s;
    // The umask belongs to the whole process, so the old one is put back at the end.
    const mode_t before = ::umask(022);
    wisp::platform::keep_files_private();
    EXPECT_EQ(wisp::platform::session_umask(), 022u);
    std::ofstream(s.root / "made") << "x";
    fs::create_directory(s.root / "folder");
    // The stream asks for 0666 and the directory call for 0777; a mask of 077 leaves 0600 and
    // 0700.
    EXPECT_EQ(mode_of(s.root / "made"), 0600u);
    EXPECT_EQ(mode_of(s.root / "folder"), 0700u);
    ::umask(before);
}

}  // namespace
