/*
 * Checks a path from its spelling down to the file behind it, and returns the canonical path or
 * the reason of the first check that fails. `resolve` applies this to an attachment's path only
 * when the agent is local.
 */
#include "app/conversation/contents/LocalFiles.hpp"

#include <filesystem>
#include <system_error>

namespace tolvan::LocalFiles {

namespace fs = std::filesystem;

std::variant<std::string, Refused> check(const std::string& path, std::uintmax_t limit) {
    const fs::path named(path);
    if (path.empty() || !named.is_absolute())
        return Refused{"The file's path is not absolute"};
    // This must come before `canonical`, which removes such parts: "/a/../b" could come out as
    // "/b" and pass.
    for (const fs::path& part : named)
        if (part == "..")
            return Refused{"The file's path leaves its folder"};
    std::error_code error;
    const fs::path real = fs::canonical(named, error);
    if (error)
        return Refused{"The file does not exist"};
    // The type and size are taken from the resolved path, so they describe a link's target and not
    // the link.
    const fs::file_status status = fs::status(real, error);
    if (error || !fs::is_regular_file(status))
        return Refused{"The path does not name a file"};
    const std::uintmax_t size = fs::file_size(real, error);
    if (error)
        return Refused{"The file cannot be read"};
    // A file of exactly `limit` bytes is accepted.
    if (size > limit)
        return Refused{"The file is too large to show"};
    return real.string();
}

std::variant<std::optional<std::string>, Refused> resolve(const MessageAttachment& attachment,
                                                          bool agentIsLocal) {
    if (!attachment.path || !agentIsLocal)
        return std::optional<std::string>();
    auto checked = check(*attachment.path);
    if (auto* refused = std::get_if<Refused>(&checked))
        return *refused;
    return std::optional(std::get<std::string>(std::move(checked)));
}

} // namespace tolvan::LocalFiles
