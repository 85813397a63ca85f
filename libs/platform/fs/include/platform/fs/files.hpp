#pragma once
// Reading a file whole and replacing a file whole, the two ways the program touches the files it
// keeps. Reading refuses what is not a regular file and stops at a size limit, so a FIFO or a
// link to an endless device never blocks or fills memory. Replacing writes a temporary file
// beside the target, flushes it, renames it over the target and flushes the folder, so a crash
// leaves either the old file or the new one, never half of one.

#include <sys/types.h>

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform::fs {

// Far above any file the program keeps for itself.
inline constexpr std::size_t kDefaultReadLimit = 16 * 1024 * 1024;

// The whole content of a regular file (links followed), at most `limit` bytes. The error is a
// short text: the system's message (a folder is "Is a directory"), "not a regular file" or
// "larger than {limit} bytes". The file is opened without blocking.
std::expected<std::string, std::string> read_file(const std::filesystem::path& path,
                                                  std::size_t limit = kDefaultReadLimit);

struct ReplaceOptions {
    // The new file's permission bits. Without one an existing file keeps its own and a new file
    // gets the usual ones (0666 less the umask). The temporary file is never wider than these.
    std::optional<mode_t> mode;
    // Off: a link at the path is replaced by the new file, and what it points to is left alone.
    bool follow_link = true;
};

// Replaces the file at `path` with `bytes`. A link at `path` stays a link: a regular file it
// points to is replaced, a target that does not exist is created, and any other target (a folder,
// a device, a FIFO) is refused before anything is written. The error text names the path, or is
// the system's message alone where the system refused a step.
std::expected<void, std::string> replace_file(const std::filesystem::path& path, std::string_view bytes,
                                              ReplaceOptions options = {});

// Removes the temporary files that `replace_file` leaves when the process is killed before the
// rename: beside `path`, and beside the file a link at `path` points to. Only regular files named
// as it names them are touched. Call it only where no other process can be replacing the file.
void remove_stale_temporaries(const std::filesystem::path& path);

}  // namespace platform::fs
