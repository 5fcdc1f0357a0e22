/*
 * Narrows the process's file mask and remembers the one it replaces, so that a program started for
 * the person can get it back. It also closes an existing folder tree, because a mask affects only
 * what is created later.
 */
#include "platform/linux/private_files.hpp"

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <system_error>

namespace wisp::platform {
namespace {

std::atomic<mode_t> g_session_umask{022};

}  // namespace

void keep_files_private() {
    // umask returns the mask it replaces, so a second call would store 077 and lose the session's
    // own.
    g_session_umask = ::umask(077);
}

mode_t session_umask() {
    return g_session_umask;
}

std::string make_private_folder(const std::string& dir) {
    namespace fs = std::filesystem;
    using fs::perms;
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return "cannot create " + dir + ": " + ec.message();
    const auto folder = perms::owner_all;
    const auto file = perms::owner_read | perms::owner_write;
    std::string failures;
    const auto close = [&](const fs::path& path, perms mode) {
        std::error_code error;
        fs::permissions(path, mode, fs::perm_options::replace | fs::perm_options::nofollow, error);
        // Only the first failure is kept for the answer; the walk goes on to close the rest.
        if (error && failures.empty()) failures = "cannot restrict " + path.string() + ": " + error.message();
    };
    if (fs::is_symlink(dir, ec)) return dir + " is a symbolic link";
    close(dir, folder);
    // The walk neither follows links nor enters them; a folder it cannot read is reported and skipped.
    fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const auto status = it->symlink_status(ec);
        if (ec) break;
        if (fs::is_symlink(status)) continue;
        // A folder gets 0700 before the increment enters it, so one left at 0000 can still be
        // walked.
        close(it->path(), fs::is_directory(status) ? folder : file);
    }
    if (ec && failures.empty()) failures = "cannot walk " + dir + ": " + ec.message();
    return failures;
}

}  // namespace wisp::platform
