#pragma once

#include <string>

namespace file {

// True when looking the path up fails because it does not exist.
bool CheckNotExist(const std::string& path);
// True when looking the path up fails for lack of permission.
bool CheckPermission(const std::string& path);
// Creates the directory and every missing parent (0777 before the umask); throws core::Error.
void MkDir(const std::string& path);
void IsNotExistMkDir(const std::string& path);
// open(2); returns the descriptor or throws core::Error.
int Open(const std::string& name, int flags, int permissions);
// Opens directory + name for appending (created 0644), making the directory when missing.
int MustOpen(const std::string& name, const std::string& directory);

}  // namespace file
