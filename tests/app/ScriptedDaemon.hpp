#pragma once
// A stand-in tolvand on a private socket whose answers a test writes: it grants subscriptions,
// pushes what the test tells it to, and records every line clients send.

#include "core/daemon/LineSocket.hpp"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace apptest {

/// A private folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

class ScriptedDaemon {
public:
    /// Called for each subscriber once its subscription was granted; it may push on it.
    using OnSubscribe = std::function<void(ScriptedDaemon&, tolvan::LineSocket&)>;
    /// Called for each line a subscriber sends after subscribing, but its requests.
    using OnLine = std::function<void(ScriptedDaemon&, tolvan::LineSocket&, const tolvan::JSON&)>;

    /// Listens at once; accepts only after start(), so that the settings below are made first.
    explicit ScriptedDaemon(std::string socket);
    ~ScriptedDaemon();
    void start();

    const std::string& socket() const { return socket_; }
    /// The grant the "subscribe" reply carries.
    tolvan::JSON grant;
    OnSubscribe onSubscribe;
    OnLine onLine;
    /// The result of each call (any request but "subscribe", and a subscriber's requests with
    /// an id above 1, answered on its link); unset: null. Called on the connection's thread.
    std::function<tolvan::JSON(const tolvan::JSON& request)> onCall;
    /// Answers a one-shot request with the whole reply line (an error, say); takes precedence
    /// over `onCall`.
    std::function<tolvan::JSON(const tolvan::JSON& request)> onRequest;
    /// Close each subscriber right after granting (and onSubscribe).
    bool closeAfterGrant = false;

    /// Every line subscribers sent after subscribing, in order, but their requests.
    std::vector<tolvan::JSON> received();
    /// How many subscriptions were granted, and when (seconds since start).
    std::vector<double> subscribeTimes();

private:
    void acceptLoop();
    void serve(std::shared_ptr<tolvan::LineSocket> client);

    std::string socket_;
    std::shared_ptr<tolvan::LineSocket> listener_;
    std::mutex lock_;
    std::vector<tolvan::JSON> received_;                       // lock_
    std::vector<double> subscribeTimes_;                       // lock_
    std::vector<std::shared_ptr<tolvan::LineSocket>> clients_; // lock_
    std::vector<std::thread> threads_;                         // lock_
    std::thread acceptor_;
    std::chrono::steady_clock::time_point started_;
};

/// A snapshot event line for a snapshot.
tolvan::JSON snapshotEvent(const tolvan::JSON& snapshot);

} // namespace apptest
