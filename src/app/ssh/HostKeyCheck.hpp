#pragma once
// Knowing that the SSH client talks to the right machine. A host key is accepted only when it
// matches the key the target names or, when it names none, the key the user trusted before for
// that host and port. A host reached for the first time without an expected key is refused until
// the user trusts the key it presented: nothing is trusted silently.

#include <mutex>
#include <optional>
#include <string>

namespace tolvan {

/// "type base64" of a host-key text: the first two words, one space between; a trailing comment
/// and extra spaces are dropped.
std::string normalHostKey(const std::string& text);

/// The host keys trusted per host and port, kept in a private JSON file of the data folder
/// ("host-keys.json", keys "tolvan.hostkey.<host>:<port>"). Safe from any thread.
class HostKeyPins {
public:
    /// The pins of the data folder.
    HostKeyPins();
    explicit HostKeyPins(std::string path) : path_(std::move(path)) {}

    std::optional<std::string> pinned(const std::string& host, int port) const;
    /// Trusts `key` (normal form) for the host and port, replacing what was trusted.
    /// Throws std::system_error when the file cannot be written.
    void pin(const std::string& host, int port, const std::string& key);
    void forget(const std::string& host, int port);
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

/// One connection attempt's check of the server's host key.
class HostKeyCheck {
public:
    HostKeyCheck(std::string host, int port, std::optional<std::string> expected,
                 HostKeyPins pins = HostKeyPins())
        : host_(std::move(host)), port_(port), expected_(std::move(expected)),
          pins_(std::move(pins)) {}

    /// Accepts the presented key ("type base64") or throws SSHBridgeError: hostKeyMismatch when
    /// it differs from the expected or the trusted key, hostKeyUnknown when there is neither.
    /// An expected key decides alone: the pins are not read or changed then.
    void check(const std::string& presented) const;

private:
    std::string host_;
    int port_;
    std::optional<std::string> expected_;
    HostKeyPins pins_;
};

} // namespace tolvan
