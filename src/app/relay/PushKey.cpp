/*
 * Finds, installs and uses the push signing key. findPushKey() returns the file's text unparsed;
 * installPushKey() and ProviderToken::token() both pass their text through readKey(), so a key
 * that is not P-256 is refused before it is stored or used. token() joins the Base64url header and
 * claims, has signES256() sign that text and caches the result. Failures in installing and signing
 * come out as PushKeyError, while a failed search is an empty result.
 */
#include "app/relay/PushKey.hpp"

#include "platform/Base64.hpp"
#include "platform/Environment.hpp"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

namespace tolvan {

namespace push_key {

struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;

/// Refuses every passphrase: an encrypted key must never make OpenSSL prompt on a terminal.
int noPassphrase(char*, int, int, void*) {
    return 0;
}

/// The P-256 private key of a PEM text; throws PushKeyError naming `what`, never the text.
Key readKey(std::string_view pem, const std::string& what) {
    // The memory BIO reads the caller's bytes in place, so `pem` must stay alive until parsing is
    // over; both end within this call.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(
        BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
    if (!bio)
        throw PushKeyError("could not read push key " + what);
    // The callback has to be passed: with neither callback nor passphrase, OpenSSL falls back to
    // asking on the terminal.
    Key key(PEM_read_bio_PrivateKey(bio.get(), nullptr, noPassphrase, nullptr));
    if (!key)
        throw PushKeyError("push key " + what + " is damaged: not a PEM private key");
    char group[64] = {};
    std::size_t length = 0;
    // ES256 is defined for P-256 alone, which OpenSSL names "prime256v1". An RSA key fails at the
    // first test, a P-384 key at the name.
    if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_EC ||
        EVP_PKEY_get_utf8_string_param(key.get(), OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group,
                                       &length) != 1 ||
        std::string_view(group, length) != "prime256v1")
        throw PushKeyError("push key " + what + " is damaged: not a P-256 private key");
    return key;
}

/// The raw 64-byte r‖s ECDSA signature of SHA-256 over `input`.
std::string signES256(EVP_PKEY* key, std::string_view input, const std::string& what) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    EVP_MD_CTX_free);
    // The first EVP_DigestSign call has no output buffer and only reports the largest size; the
    // second signs and sets `length` to the bytes really written. DER signatures vary in size, so
    // the decoding below goes by `length` and not by the buffer's size.
    std::size_t length = 0;
    if (!context || EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key) != 1 ||
        EVP_DigestSign(context.get(), nullptr, &length,
                       reinterpret_cast<const unsigned char*>(input.data()), input.size()) != 1)
        throw PushKeyError("could not sign with push key " + what);
    std::string der(length, '\0');
    if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(der.data()), &length,
                       reinterpret_cast<const unsigned char*>(input.data()), input.size()) != 1)
        throw PushKeyError("could not sign with push key " + what);
    // d2i_ECDSA_SIG moves the pointer it is given, hence a separate cursor.
    const auto* cursor = reinterpret_cast<const unsigned char*>(der.data());
    std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)> signature(
        d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(length)), ECDSA_SIG_free);
    if (!signature)
        throw PushKeyError("could not sign with push key " + what);
    // The token format wants r and s as 32 bytes each, while DER drops leading zeros. An r that
    // fits in 31 bytes is padded with one zero in front, so s still starts at offset 32.
    std::string raw(64, '\0');
    auto* bytes = reinterpret_cast<unsigned char*>(raw.data());
    if (BN_bn2binpad(ECDSA_SIG_get0_r(signature.get()), bytes, 32) != 32 ||
        BN_bn2binpad(ECDSA_SIG_get0_s(signature.get()), bytes + 32, 32) != 32)
        throw PushKeyError("could not sign with push key " + what);
    return raw;
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

} // namespace push_key

const std::string& pushDirectory() {
    static const std::string folder = homeDirectory() + "/.config/tolvan/push";
    return folder;
}

std::optional<PushKey> findPushKey(const std::string& folder) {
    std::unique_ptr<DIR, decltype(&closedir)> listing(opendir(folder.c_str()), closedir);
    if (!listing)
        return std::nullopt;
    while (const dirent* entry = readdir(listing.get())) {
        std::string_view name = entry->d_name;
        // The prefix has 8 characters and the suffix 3, so 11 is the shortest match and
        // `name.size() - 11` below cannot wrap. "AuthKey_AB12.p8" has 15 characters and gives the
        // 4 from offset 8, "AB12"; "AuthKey_.p8" passes with an empty identifier.
        if (name.size() < 11 || !push_key::startsWith(name, "AuthKey_") ||
            !push_key::endsWith(name, ".p8"))
            continue;
        std::ifstream file(folder + "/" + std::string(name), std::ios::binary);
        // Streaming an empty file sets the fail bit because nothing was inserted, so an empty key
        // file also ends the search with no key.
        std::ostringstream text;
        if (!file || !(text << file.rdbuf()))
            return std::nullopt; // the first match decides: a later one is never tried
        return PushKey{std::string(name.substr(8, name.size() - 11)), text.str()};
    }
    return std::nullopt;
}

void installPushKey(const std::string& folder, const std::string& keyID, std::string_view pem) {
    // A slash would let the path leave the folder, and a NUL would cut it short at c_str(), so the
    // file made would not be the one named.
    if (keyID.find('/') != std::string::npos || keyID.find('\0') != std::string::npos ||
        keyID == "." || keyID == "..")
        throw PushKeyError("push key identifier is not a file name part");
    PushKey key{keyID, {}};
    push_key::readKey(pem, key.fileName()); // a damaged key is refused before anything is written
    // The umask is cleared around the creations so the modes are exactly those asked for: there
    // is no instant at which the folder or the file is open to others.
    mode_t previous = umask(0);
    int made = mkdir(folder.c_str(), 0700);
    // errno is kept at once, since later calls may change it before it is examined.
    int madeErrno = errno;
    umask(previous);
    if (made != 0 && madeErrno != EEXIST)
        throw PushKeyError("could not create the push folder " + folder + ": " +
                           std::strerror(madeErrno));
    // An existing folder is accepted by mkdir's EEXIST, so what stands there is judged here. lstat
    // does not follow a symbolic link, so a link to a folder is refused too. Any group or other
    // bit refuses it: mode 0750 leaves 0050 under the mask.
    struct stat info {};
    if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid() ||
        (info.st_mode & 0077) != 0)
        throw PushKeyError("the push folder " + folder +
                           " is not a folder of this user closed to others (mode 0700)");
    std::string path = folder + "/" + key.fileName();
    previous = umask(0);
    // O_EXCL makes the test for an existing key and the creation one step, so two installs of the
    // same identifier cannot both succeed.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    int openErrno = errno;
    umask(previous);
    if (fd < 0)
        throw PushKeyError(openErrno == EEXIST
                               ? "a push key " + key.fileName() + " exists already; it is kept"
                               : "could not create push key " + key.fileName() + ": " +
                                     std::strerror(openErrno));
    std::size_t written = 0;
    // write() may take only part of the text, so the loop goes on from `written`. An interrupted
    // call is repeated; any other failure leaves `written` short, which `complete` then reports.
    while (written < pem.size()) {
        ssize_t n = write(fd, pem.data() + written, pem.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += static_cast<std::size_t>(n);
    }
    // fsync comes before success is reported, so a failure to flush the data counts as a failed
    // install.
    bool complete = written == pem.size() && fsync(fd) == 0;
    close(fd);
    if (!complete) {
        // A torn key would be reported as damaged at every push; take it away instead.
        unlink(path.c_str());
        throw PushKeyError("could not write push key " + key.fileName());
    }
}

std::string base64URL(std::string_view bytes) {
    std::string text = base64Encode(bytes, base64URLAlphabet);
    // One input byte encodes to two characters and "==", of which the two characters remain. Empty
    // input stays empty.
    while (!text.empty() && text.back() == '=')
        text.pop_back();
    return text;
}

std::string ProviderToken::token(const PushKey& key, const std::string& teamID, Date now) {
    if (bearer_) {
        // A token made at second 0 is reused at 2999 and replaced at 3000.
        double age = std::chrono::duration<double>(now - bearer_->made).count();
        if (age < reuseSeconds)
            return bearer_->value;
    }
    // "iat" is whole seconds since the epoch; the fraction is cut off, so 12.9 becomes 12.
    auto seconds = std::chrono::floor<std::chrono::seconds>(now.time_since_epoch()).count();
    // Both texts are written by hand with the members in this order; the identifier and the team
    // go in verbatim, as the push service compares them byte for byte.
    std::string header = "{\"alg\":\"ES256\",\"kid\":\"" + key.keyID + "\"}";
    std::string claims = "{\"iss\":\"" + teamID + "\",\"iat\":" + std::to_string(seconds) + "}";
    std::string input = base64URL(header) + "." + base64URL(claims);
    auto parsed = push_key::readKey(key.pem, key.fileName());
    std::string signature = push_key::signES256(parsed.get(), input, key.fileName());
    std::string value = input + "." + base64URL(signature);
    // Stored last: an exception from parsing or signing leaves before this line.
    bearer_ = Bearer{value, now};
    return value;
}

} // namespace tolvan
