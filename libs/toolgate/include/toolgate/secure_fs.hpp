// The bridge's private files: a directory only the owner may enter, and files written whole with
// mode 0600 through a temporary file and one rename.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

#include <sys/stat.h>

namespace toolgate::secure_fs {

// An input/output failure with its text ("Permission denied (os error 13)", or one of ours).
struct IoError {
    std::string text;
    int code = 0;  // errno when it came from the system, else 0
    friend bool operator==(const IoError&, const IoError&) = default;
};

// The text of a system error as the bridge reports it.
IoError os_error(int code);

// Makes `dir` (with its parents) when it is missing, refuses a symbolic link or a non-directory
// there, and sets its mode to 0700.
std::expected<void, IoError> create_private_dir(const std::filesystem::path& dir);

// Writes `bytes` to a temporary file beside `path` (mode 0600, flushed to disk) and renames it
// over `path`; a link there is replaced, not followed. On failure the target is untouched and no
// temporary file remains.
std::expected<void, IoError> write_private(const std::filesystem::path& path, std::string_view bytes);

// A regular file read whole without following a link at `path` and without blocking on it. Unlike
// the platform's reader it hands back the file's status, whose owner and mode the caller checks.
struct SmallFile {
    std::string bytes;
    bool truncated = false;  // the file holds more than the limit; `bytes` is its start
    struct stat status {};   // of the file that was read
};
enum class ReadOutcome { Missing, Link };
// Missing: nothing there. Link: a symbolic link is there (not followed). Anything but a regular
// file is an error; so is any failure to open or read.
std::expected<SmallFile, std::variant<ReadOutcome, IoError>> read_small(const std::filesystem::path& path,
                                                                        std::size_t limit);

}  // namespace toolgate::secure_fs
