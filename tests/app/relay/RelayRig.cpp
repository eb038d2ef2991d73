#include "app/relay/RelayRig.hpp"

#include "platform/Base64.hpp"

#include <algorithm>
#include <memory>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

namespace apptest {

using namespace tolvan;

JSON FakeRelayFleet::setting(const std::string& key) {
    if (auto found = settings.find(key); found != settings.end())
        return found->second;
    if (key == "notifications.finished")
        return JSON(false);
    if (key.rfind("notifications.", 0) == 0)
        return JSON(true);
    return nullptr;
}

void FakeRelayFleet::answer(const AttentionEntry& entry, const std::optional<std::string>& choice,
                            const std::optional<std::string>& text,
                            const std::optional<MenuSelectionScope>& scope, AnswerDone done) {
    answered.push_back({entry.item.fingerprint.description(), choice, text, scope});
    if (away.contains(entry.machine)) {
        held.emplace_back(entry.machine, std::move(done));
        return;
    }
    if (answerRemovesEntry)
        std::erase(entries, entry);
    done(outcome);
}

void FakeRelayFleet::release(const std::string& machine) {
    std::vector<AnswerDone> back;
    std::erase_if(held, [&](auto& waiting) {
        if (waiting.first != machine)
            return false;
        back.push_back(std::move(waiting.second));
        return true;
    });
    for (auto& done : back)
        done(outcome);
}

PushResponse RecordingTransport::send(const PushRequest& request) {
    requests.push_back(request);
    if (failure)
        throw PushTransportError(*failure);
    if (responses.empty())
        return {200, ""};
    PushResponse response = responses.front();
    responses.pop_front();
    return response;
}

std::string RecordingTransport::header(std::size_t index, const std::string& name) const {
    for (const auto& [key, value] : requests.at(index).headers)
        if (key == name)
            return value;
    return "(absent)";
}

JSON MemoryDefaults::value(std::string_view key) const {
    auto found = values_.find(key);
    return found == values_.end() ? JSON() : found->second;
}

bool MemoryDefaults::set(std::string_view key, JSON value) {
    values_.insert_or_assign(std::string(key), std::move(value));
    return true;
}

std::string newP256Pem() {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(length));
}

bool verifiesES256(const std::string& pem, std::string_view input, std::string_view signature) {
    if (signature.size() != 64)
        return false;
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(
        BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
    if (!key)
        return false;
    // The raw r‖s form back to the DER form OpenSSL verifies.
    ECDSA_SIG* sig = ECDSA_SIG_new();
    const auto* raw = reinterpret_cast<const unsigned char*>(signature.data());
    ECDSA_SIG_set0(sig, BN_bin2bn(raw, 32, nullptr), BN_bin2bn(raw + 32, 32, nullptr));
    unsigned char* der = nullptr;
    int derLength = i2d_ECDSA_SIG(sig, &der);
    ECDSA_SIG_free(sig);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    EVP_MD_CTX_free);
    bool ok =
        EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) == 1 &&
        EVP_DigestVerify(context.get(), der, static_cast<std::size_t>(derLength),
                         reinterpret_cast<const unsigned char*>(input.data()), input.size()) == 1;
    OPENSSL_free(der);
    return ok;
}

std::string fromBase64URL(std::string text) {
    std::replace(text.begin(), text.end(), '-', '+');
    std::replace(text.begin(), text.end(), '_', '/');
    while (text.size() % 4 != 0)
        text += '=';
    return base64Decode(text).value_or("(not base64)");
}

AttentionEntry questionEntry(const std::string& machine, const std::string& pane,
                             std::int64_t seq) {
    AttentionItem item;
    item.kind = AttentionKind::question;
    item.fingerprint = {machine, pane, seq, AttentionKind::question, "abc"};
    item.card.machine = machine;
    item.card.paneID = pane;
    item.card.space = "web";
    item.card.title = "fix login";
    item.card.agentDisplayName = "Claude";
    item.card.lastMessage = "Shall I run the migrations?";
    item.choices = {"Yes", "No"};
    return {machine, item};
}

} // namespace apptest
