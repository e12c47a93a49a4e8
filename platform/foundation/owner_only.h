// Keeping files their owner's only, whatever loosened their modes after they were written.
#pragma once

#include <cstddef>
#include <string>

namespace pf::fs {

// Makes a file, or a folder and everything in it, its owner's only again: files 0600, folders 0700 (what the modes
// of the files written here are), whatever loosened them meanwhile. Nothing is reached through a symbolic link: a
// link found there (none is the application's own) is set aside (setAside) and logged, and so is a file with a
// second name (a hard link) and a file or folder of another user (notOwn), whose modes are never changed; other kinds
// of file are left as they are. Returns how many modes it changed; what it cannot change is logged.
std::size_t keepOwnerOnly(const std::string& path);

}  // namespace pf::fs
