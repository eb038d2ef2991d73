#pragma once
// The process's environment, home folder, machine and simple path arithmetic.

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tolvan {

using Environment = std::map<std::string, std::string>;

/// A copy of the current process's environment.
Environment processEnvironment();

/// The user's home folder: HOME of the process when set and absolute, else the password
/// database's entry for the effective user, else "/".
std::string homeDirectory();

/// The machine's architecture as uname reports it ("x86_64", "aarch64").
std::string machineArchitecture();

/// The last component of a path ("c.sock" of "/a/b/c.sock"); trailing slashes are ignored.
std::string lastPathComponent(std::string_view path);

/// The path without its last component ("/a/b" of "/a/b/c.sock"; "/" of "/a"; "." of "a").
std::string deletingLastPathComponent(std::string_view path);

/// A file name without its extension ("panex" of "panex.sock"; "api" of "api"; ".x" of ".x").
std::string deletingPathExtension(std::string_view name);

/// The environment as "NAME=value" strings, for exec-style calls.
std::vector<std::string> environmentStrings(const Environment& environment);

} // namespace tolvan
