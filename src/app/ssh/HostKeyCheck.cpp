#include "app/ssh/HostKeyCheck.hpp"

#include "agentkit/JSON.hpp"
#include "app/ssh/SSHBridgeError.hpp"
#include "app/ssh/SSHTrace.hpp"
#include "core/daemon/TolvanPaths.hpp"
#include "platform/Files.hpp"

#include <sstream>

namespace tolvan {

namespace HostKeyCheckText {
std::mutex fileLock; // serialises every read-change-write of a pins file in this process

std::string pinKey(const std::string& host, int port) {
    return "tolvan.hostkey." + host + ":" + std::to_string(port);
}

JSON::Object load(const std::string& path) {
    if (!fileExists(path))
        return {};
    // A damaged file must not be read as "nothing trusted" and then overwritten.
    JSON json = JSON::parse(readFile(path));
    const JSON::Object* object = json.asObject();
    if (!object)
        throw std::runtime_error("the host-key file " + path + " is not a JSON object");
    return *object;
}
} // namespace HostKeyCheckText

std::string normalHostKey(const std::string& text) {
    std::istringstream words(text);
    std::string type, key;
    words >> type >> key;
    return key.empty() ? type : type + " " + key;
}

HostKeyPins::HostKeyPins() : path_(TolvanPaths::directory() + "/host-keys.json") {}

std::optional<std::string> HostKeyPins::pinned(const std::string& host, int port) const {
    std::lock_guard lock(HostKeyCheckText::fileLock);
    JSON::Object pins = HostKeyCheckText::load(path_);
    const JSON* found = pins.find(HostKeyCheckText::pinKey(host, port));
    if (!found || !found->asString())
        return std::nullopt;
    return found->asString()->str();
}

void HostKeyPins::pin(const std::string& host, int port, const std::string& key) {
    std::lock_guard lock(HostKeyCheckText::fileLock);
    JSON::Object pins = HostKeyCheckText::load(path_);
    pins[HostKeyCheckText::pinKey(host, port)] = JSON(normalHostKey(key));
    writePrivateFileAtomically(path_, JSON(pins).serialized());
}

void HostKeyPins::forget(const std::string& host, int port) {
    std::lock_guard lock(HostKeyCheckText::fileLock);
    JSON::Object pins = HostKeyCheckText::load(path_);
    if (pins.erase(HostKeyCheckText::pinKey(host, port)))
        writePrivateFileAtomically(path_, JSON(pins).serialized());
}

void HostKeyCheck::check(const std::string& presented) const {
    sshDebug("host key " + presented.substr(0, 40) + "…");
    std::string seen = normalHostKey(presented);
    if (expected_ && !expected_->empty()) {
        if (normalHostKey(*expected_) != seen)
            throw SSHBridgeError::hostKeyMismatch(host_);
        return;
    }
    std::optional<std::string> pinned;
    try {
        pinned = pins_.pinned(host_, port_);
    } catch (const std::exception& error) {
        throw SSHBridgeError::channel(error.what());
    }
    if (!pinned)
        throw SSHBridgeError::hostKeyUnknown(host_ + ":" + std::to_string(port_), seen);
    if (*pinned != seen)
        throw SSHBridgeError::hostKeyMismatch(host_);
}

} // namespace tolvan
