#pragma once
// Channels to a daemon that count what the app does with them: how many it opens, and the
// methods it writes on them, and a process's threads (the idle tests and the idle bench watch
// them all).

#include "core/daemon/LineSocket.hpp"

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace apptest {

/// What the fleet's channels did: how many were opened, and the daemon methods written on them.
struct ChannelCounts {
    std::atomic<int> opened{0};
    std::mutex lock;
    std::multiset<std::string> methods; // lock
    std::size_t count(const std::string& method) {
        std::lock_guard guard(lock);
        return methods.count(method);
    }
};

/// A channel that notes each method written on it.
class CountedChannel : public tolvan::LineChannel {
public:
    CountedChannel(std::shared_ptr<tolvan::LineChannel> inner,
                   std::shared_ptr<ChannelCounts> counts)
        : inner_(std::move(inner)), counts_(std::move(counts)) {}
    void writeLine(const std::string& bytes) override {
        if (std::optional<tolvan::JSON> line = tolvan::JSON::parse(bytes, std::nothrow))
            if (const auto* method = line->stringMember("method")) {
                std::lock_guard guard(counts_->lock);
                counts_->methods.insert(std::string(*method));
            }
        inner_->writeLine(bytes);
    }
    std::optional<std::string> readLine() override { return inner_->readLine(); }
    void close() override { inner_->close(); }

private:
    std::shared_ptr<tolvan::LineChannel> inner_;
    std::shared_ptr<ChannelCounts> counts_;
};

class CountedOpener : public tolvan::LineChannelOpener {
public:
    CountedOpener(std::string socket, std::shared_ptr<ChannelCounts> counts)
        : inner_(std::move(socket)), counts_(std::move(counts)) {}
    std::shared_ptr<tolvan::LineChannel> open(double timeout) const override {
        counts_->opened.fetch_add(1);
        return std::make_shared<CountedChannel>(inner_.open(timeout), counts_);
    }
    std::string label() const override { return inner_.label(); }

private:
    tolvan::SocketOpener inner_;
    std::shared_ptr<ChannelCounts> counts_;
};

/// The identifiers of a process's threads now ("self": this process's).
inline std::set<std::string> threadIDs(const std::string& process = "self") {
    std::set<std::string> ids;
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator("/proc/" + process + "/task", error))
        ids.insert(entry.path().filename().string());
    return ids;
}

} // namespace apptest
