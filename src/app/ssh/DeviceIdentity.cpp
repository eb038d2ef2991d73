#include "app/ssh/DeviceIdentity.hpp"

#include "core/daemon/TolvanPaths.hpp"
#include "platform/Base64.hpp"
#include "platform/Files.hpp"
#include "platform/Random.hpp"

#include <openssl/evp.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvan::DeviceIdentity {

namespace {

void putString(std::string& out, std::string_view bytes) {
    auto size = static_cast<std::uint32_t>(bytes.size());
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((size >> shift) & 0xFF));
    out.append(bytes);
}

void putInt(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

std::string publicBytes(const DeviceKey& key) {
    EVP_PKEY* pkey = EVP_PKEY_new_raw_private_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(key.seed.data()),
        key.seed.size());
    if (!pkey)
        throw DeviceKeyError("the device key is not an Ed25519 key");
    std::string out(32, '\0');
    std::size_t length = out.size();
    bool ok = EVP_PKEY_get_raw_public_key(pkey, reinterpret_cast<unsigned char*>(out.data()),
                                          &length) == 1 &&
              length == 32;
    EVP_PKEY_free(pkey);
    if (!ok)
        throw DeviceKeyError("the device key's public half cannot be computed");
    return out;
}

std::string errorText(int code) {
    return std::strerror(code);
}

} // namespace

std::string keyFile() {
    return TolvanPaths::directory() + "/device_key";
}

DeviceKey generate() {
    return {randomBytes(32)};
}

DeviceKey key(bool) {
    std::string path = keyFile();
    for (int attempt = 0; attempt < 2; ++attempt) {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd >= 0) {
            std::string bytes(64, '\0');
            ssize_t total = 0;
            for (ssize_t n; (n = ::read(fd, bytes.data() + total, bytes.size() - total)) != 0;) {
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0) {
                    int code = errno;
                    ::close(fd);
                    throw DeviceKeyError("the device key " + path +
                                         " cannot be read: " + errorText(code));
                }
                total += n;
                if (static_cast<std::size_t>(total) == bytes.size())
                    break;
            }
            ::close(fd);
            if (total != 32)
                throw DeviceKeyError(
                    "the device key " + path + " is damaged (" +
                    (total == 64 ? std::string("more than 32") : std::to_string(total)) +
                    " bytes instead of 32); it was left as it is: move it "
                    "away to make a new key, which the machines must "
                    "authorise again");
            bytes.resize(32);
            return {bytes};
        }
        if (errno != ENOENT)
            throw DeviceKeyError("the device key " + path +
                                 " cannot be opened: " + errorText(errno));
        try {
            createDirectories(TolvanPaths::directory(), 0700);
        } catch (const std::exception& error) {
            throw DeviceKeyError(std::string("the device key's folder cannot be made: ") +
                                 error.what());
        }
        DeviceKey made = generate();
        // Exclusive creation under a private umask: no window in which the file exists with
        // looser permissions, and two racing callers cannot both write; the loser reads the
        // winner's key on the next round.
        mode_t old = ::umask(077);
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        ::umask(old);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            throw DeviceKeyError("the device key " + path +
                                 " cannot be created: " + errorText(errno));
        }
        bool ok = ::write(fd, made.seed.data(), made.seed.size()) == 32 && ::fsync(fd) == 0;
        int code = errno;
        ::close(fd);
        if (!ok) {
            ::unlink(path.c_str());
            throw DeviceKeyError("the device key " + path +
                                 " cannot be written: " + errorText(code));
        }
        return made;
    }
    throw DeviceKeyError("the device key " + path + " keeps changing; try again");
}

std::string publicKeyBlob(const DeviceKey& key) {
    std::string blob;
    putString(blob, "ssh-ed25519");
    putString(blob, publicBytes(key));
    return blob;
}

std::string publicKeyLine(const DeviceKey& key, const std::string& comment) {
    return "ssh-ed25519 " + base64Encode(publicKeyBlob(key)) + " " + comment;
}

std::string openSSHPrivateKey(const DeviceKey& key, const std::string& comment) {
    std::string pub = publicBytes(key);
    std::string blob = publicKeyBlob(key);
    std::string check = randomBytes(4);
    std::string secret;
    secret.append(check).append(check);
    putString(secret, "ssh-ed25519");
    putString(secret, pub);
    putString(secret, key.seed + pub);
    putString(secret, comment);
    for (char pad = 1; secret.size() % 8 != 0; ++pad)
        secret.push_back(pad);
    std::string body("openssh-key-v1", 15); // with its terminating zero byte
    putString(body, "none");
    putString(body, "none");
    putString(body, "");
    putInt(body, 1);
    putString(body, blob);
    putString(body, secret);
    std::string text = base64Encode(body);
    std::string out = "-----BEGIN OPENSSH PRIVATE KEY-----\n";
    for (std::size_t i = 0; i < text.size(); i += 70)
        out.append(text, i, 70).push_back('\n');
    return out + "-----END OPENSSH PRIVATE KEY-----\n";
}

} // namespace tolvan::DeviceIdentity
