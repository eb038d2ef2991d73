#pragma once
// This device's own SSH identity: an Ed25519 key kept as its 32 raw bytes in the data folder's
// "device_key" (mode 0600, in a folder of mode 0700), made once and never replaced behind the
// user's back: a damaged file is reported and left where it is.

#include <exception>
#include <string>

namespace tolvan {

/// The device key file cannot be made or read as a key; the text says which and what to do.
class DeviceKeyError : public std::exception {
public:
    explicit DeviceKeyError(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

/// The 32 raw bytes of an Ed25519 private key (its seed).
struct DeviceKey {
    std::string seed;
    bool operator==(const DeviceKey&) const = default;
};

namespace DeviceIdentity {
/// The data folder's "device_key".
std::string keyFile();
/// The device key: read from the key file, or made and written there (created exclusively,
/// 0600, its folder 0700) when there is no file. A file that is not exactly 32 bytes, or that
/// cannot be read or written, throws DeviceKeyError and is left untouched. The flag changes
/// nothing: the key always lives in the file.
DeviceKey key(bool synchronizable = false);
/// A new random key.
DeviceKey generate();
/// The public key's SSH wire encoding ("ssh-ed25519" and the 32 public bytes).
std::string publicKeyBlob(const DeviceKey& key);
/// "ssh-ed25519 <Base64 of the wire encoding> <comment>".
std::string publicKeyLine(const DeviceKey& key, const std::string& comment);
/// The private key as an unencrypted OpenSSH private key file, for SSH libraries.
std::string openSSHPrivateKey(const DeviceKey& key, const std::string& comment = "");
} // namespace DeviceIdentity

} // namespace tolvan
