#pragma once
// The push key the user places in the push folder and the provider token signed with it. The key
// is a secret: no text this module makes (errors included) holds any of it, and the one file it
// writes is created new, 0600, in a 0700 folder.
//
// Threads: findPushKey() and installPushKey() from any thread; a ProviderToken belongs to one
// thread (its owner's).

#include "agentkit/JSON.hpp"

#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace tolvan {

/// A push key failure: a key file that is not a P-256 private key, a failed signature, a key that
/// cannot be installed. The message names the file, never its content.
class PushKeyError : public std::exception {
public:
    explicit PushKeyError(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

/// A key found in the push folder: the identifier from the file name and the PEM text.
struct PushKey {
    std::string keyID;
    std::string pem;

    bool operator==(const PushKey&) const = default;
    /// "AuthKey_" + keyID + ".p8".
    std::string fileName() const { return "AuthKey_" + keyID + ".p8"; }
};

/// The home directory and "/.config/tolvan/push", computed once per process.
const std::string& pushDirectory();

/// The first entry of `folder` (in listing order) named "AuthKey_*.p8", read as text; nothing when
/// the folder cannot be listed, no name matches, or that first match cannot be read.
std::optional<PushKey> findPushKey(const std::string& folder);

/// Writes a key into `folder` (made 0700 when missing) as "AuthKey_<keyID>.p8", created
/// exclusively with mode 0600 under a zero umask window. Throws PushKeyError when the text is
/// not a P-256 private key, the identifier is not a plain file-name part, the folder is open to
/// others, or a key of that name exists already (an existing key is never replaced).
void installPushKey(const std::string& folder, const std::string& keyID, std::string_view pem);

/// Bytes in unpadded Base64url.
std::string base64URL(std::string_view bytes);

/// The provider token cache: one signed token reused for up to `reuseSeconds`.
class ProviderToken {
public:
    static constexpr double reuseSeconds = 3000;

    /// The cached token when made less than 3000 s before `now` (whatever key or team is passed),
    /// else a new ES256 token {"alg":"ES256","kid":keyID}.{"iss":teamID,"iat":seconds} signed
    /// with the key. Throws PushKeyError when the PEM text is not a usable P-256 private key or
    /// signing fails; the cache is then left as it was.
    std::string token(const PushKey& key, const std::string& teamID, Date now);

    struct Bearer {
        std::string value;
        Date made;
    };
    const std::optional<Bearer>& bearer() const { return bearer_; }

private:
    std::optional<Bearer> bearer_;
};

} // namespace tolvan
