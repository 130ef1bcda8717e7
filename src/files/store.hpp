#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace files {

// The directory of a save path under the program directory, with its trailing "/".
std::string SaveRoot(const std::string& savePath);
// Makes the document, image and thumbnail roots with their missing parents, so
// that an upload only ever makes the one level of its subdirectory.
// Throws core::StartupError naming the directory.
void MakeSaveRoots();
// `subdir` and `name` joined by "/" (the name alone for the root).
std::string Relative(std::string_view subdir, std::string_view name);
// The path of `relative` under `root`, or nullopt when it would leave it
// (".." elements with "/" or "\", an absolute path, a drive, NUL, a link out).
std::optional<std::string> Contained(const std::string& root, std::string_view relative);

// (exists, error): a missing path is (false, none); a status that cannot be
// read for another reason is (false, the error).
struct Existence {
    bool exists = false;
    std::optional<std::string> error;
};
Existence PathExists(const std::string& path);
// Makes a missing directory, one level only, with the console lines of the
// upload; the error, or none.
std::optional<std::string> PathCheck(const std::string& path);

// Writes `bytes` as `dir` + `name`: into a temporary file of that directory
// first, renamed into place once whole, so no reader ever sees half a file and
// a failed write leaves the old one. Throws core::Error.
void WriteReplacing(const std::string& dir, const std::string& name, std::string_view bytes);

// Writes all of `bytes` to `fd`; false with errno set on failure.
bool WriteAll(int fd, std::string_view bytes);

// Removes a regular file (never a directory or what a link points to).
// Throws core::Error("remove <shown>: <reason>").
void RemoveRegular(const std::string& path, std::string_view shown);

}  // namespace files
