#pragma once
// How a review runs git (and the tools that run git for it) in a repository it only reads. A
// repository's own configuration can name commands that git starts on its own while it reads:
// a file-system monitor, filter drivers for paths its attributes mark, diff drivers' external
// diff and text conversion programs, hooks, a pager, and, in a partial clone, a fetch through
// any transport. A worktree an agent writes to may hold such a configuration, so none may run.

#include "platform/Environment.hpp"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvan::ReadOnlyGit {

/// Configuration keys and the values that outrank the repository's.
using Overrides = std::vector<std::pair<std::string, std::string>>;

/// A finished git run.
struct Run {
    int status = 0;
    std::string out, err;
};

/// Runs "/usr/bin/env git" with `arguments(root, ...)` under `environment(...)` of ours and
/// `overrides`, reading both pipes; nothing when it was stopped at the deadline or for writing
/// more than `limit` bytes (the child is then terminated, killed after 2 s and reaped), and
/// `failure` says which ("timed out", "output too large").
std::optional<Run> run(const std::string& root, const std::vector<std::string>& arguments,
                       const Overrides& overrides, std::chrono::steady_clock::time_point deadline,
                       std::size_t limit, std::string& failure);

/// What must be emptied of the configuration git reads in `root` (included files among it),
/// listed by `git config`, which starts no command: every filter driver's commands (and the
/// driver made optional), every diff driver's external diff and text conversion, and the
/// external diff. An emptied command is not run; git refuses a diff that needs it, never a
/// review, which asks for neither. Throws RepositoryReviewError::gitFailed when the listing
/// fails.
Overrides configuredCommands(const std::string& root,
                             std::chrono::steady_clock::time_point deadline);
/// The overrides for a NUL-separated listing of configuration keys.
Overrides configuredCommands(std::string_view listing);

/// Whether a git command reads the work tree's files, and so may run a filter driver: every
/// command but the few the review runs that read only references and objects.
bool readsWorkTree(const std::vector<std::string>& arguments);

/// `base` with the configuration that keeps git from starting anything, given through the
/// environment, which outranks every file and reaches the git processes git itself starts:
/// fsmonitor off, hooks from an empty place, no pager, submodules' work trees left alone, no
/// transport for a lazy fetch, and `overrides`. Configuration the caller's environment passed
/// to git is dropped, so it cannot outrank these.
Environment environment(Environment base, const Overrides& overrides = {});

/// The argument list after "git" for running `arguments` in `root`: no pager, and a command
/// that reads the work tree leaves submodules' work trees alone whatever their own settings say
/// (git would run a git of its own in each, under that repository's configuration); the commits
/// a submodule is at are still compared.
std::vector<std::string> arguments(const std::string& root,
                                   const std::vector<std::string>& arguments);

} // namespace tolvan::ReadOnlyGit
