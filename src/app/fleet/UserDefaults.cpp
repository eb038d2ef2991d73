#include "app/fleet/UserDefaults.hpp"

#include "platform/Files.hpp"
#include "platform/SerialQueue.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <vector>

namespace tolvan {

namespace UserDefaultsParts {

/// One object's values and the state of their file, shared with the writes queued for it (a
/// write may still be queued when the object is gone; it then finds nothing to do).
struct Store {
    Store(std::string path, double delay) : path(std::move(path)), delay(delay) {}

    const std::string path;
    const double delay;
    std::mutex mutex;
    /// Changed by the owner under `mutex`; the owner reads without it, the writer under it.
    JSON::Object values;
    bool dirty = false;               // mutex: values the file does not hold yet
    bool scheduled = false;           // mutex: a timed write is queued
    std::optional<std::string> error; // mutex: why the last write failed
    std::atomic<int> writes{0};
};

/// The process's one writer: a serial queue, so that no two writes of the remembered values
/// ever run at once, and the stores alive, so that a new object on a path first writes what
/// another one has pending there. Never destroyed: at exit it would drop timed writes, and the
/// objects flush their own when they go.
class Writer {
public:
    static Writer& shared() {
        static Writer* writer = new Writer;
        return *writer;
    }

    void enrol(const std::shared_ptr<Store>& store) {
        std::lock_guard lock(mutex_);
        std::erase_if(stores_, [](const std::weak_ptr<Store>& s) { return s.expired(); });
        stores_.push_back(store);
    }

    /// Writes what every live store on `path` has pending; returns once written.
    void flushPath(const std::string& path) {
        std::vector<std::shared_ptr<Store>> same;
        {
            std::lock_guard lock(mutex_);
            for (const std::weak_ptr<Store>& weak : stores_)
                if (std::shared_ptr<Store> store = weak.lock(); store && store->path == path)
                    same.push_back(std::move(store));
        }
        if (same.empty())
            return;
        queue_.sync([&] {
            for (const std::shared_ptr<Store>& store : same)
                write(*store);
        });
    }

    /// Runs on the writer thread: the whole object, when something is not written yet.
    static bool write(Store& store) {
        std::string text;
        {
            std::lock_guard lock(store.mutex);
            if (!store.dirty)
                return !store.error;
            store.dirty = false;
            text = JSON(store.values).serialized();
        }
        std::optional<std::string> failure;
        try {
            writePrivateFileAtomically(store.path, text);
            store.writes.fetch_add(1);
        } catch (const std::exception& error) {
            failure = error.what();
        }
        std::lock_guard lock(store.mutex);
        if (failure) {
            // Said once per cause: a folder that stays unwritable does not fill the log.
            if (store.error != failure)
                std::fprintf(stderr, "tolvan: the remembered values are not saved: %s\n",
                             failure->c_str());
            store.dirty = true; // written again by the next change or flush
        }
        store.error = failure;
        return !failure;
    }

    /// Queues the write of a burst that begins now.
    void schedule(const std::shared_ptr<Store>& store) {
        auto when =
            SerialQueue::Clock::now() + std::chrono::duration_cast<SerialQueue::Clock::duration>(
                                            std::chrono::duration<double>(store->delay));
        queue_.asyncAt(when, [store] {
            {
                // From here a change schedules another write, which takes what this one misses.
                std::lock_guard lock(store->mutex);
                store->scheduled = false;
            }
            write(*store);
        });
    }

    bool flush(const std::shared_ptr<Store>& store) {
        bool written = false;
        queue_.sync([&] { written = write(*store); });
        return written;
    }

private:
    Writer() = default;

    std::mutex mutex_;
    std::vector<std::weak_ptr<Store>> stores_; // mutex_
    SerialQueue queue_{"tolvan.defaults"};
};

} // namespace UserDefaultsParts

using UserDefaultsParts::Store;
using UserDefaultsParts::Writer;

UserDefaults::UserDefaults(std::string path, double writeDelay)
    : store_(std::make_shared<Store>(std::move(path), writeDelay)) {
    Writer& writer = Writer::shared();
    writer.flushPath(store_->path);
    try {
        JSON json = JSON::parse(readFile(store_->path));
        if (const JSON::Object* object = json.asObject())
            store_->values = *object;
    } catch (const std::exception&) {
    }
    writer.enrol(store_);
}

UserDefaults::~UserDefaults() {
    flush();
}

std::string UserDefaults::besideConfig(const std::string& configPath) {
    return parentOf(configPath) + "/defaults.json";
}

const std::string& UserDefaults::path() const {
    return store_->path;
}

JSON UserDefaults::value(std::string_view key) const {
    const JSON* found = store_->values.find(key);
    return found ? *found : JSON();
}

std::string UserDefaults::string(std::string_view key, std::string fallback) const {
    const JSON* found = store_->values.find(key);
    return found && found->asString() ? std::string(*found->asString()) : fallback;
}

double UserDefaults::number(std::string_view key, double fallback) const {
    const JSON* found = store_->values.find(key);
    return found && found->asDouble() ? *found->asDouble() : fallback;
}

bool UserDefaults::boolean(std::string_view key, bool fallback) const {
    const JSON* found = store_->values.find(key);
    return found && found->asBool() ? *found->asBool() : fallback;
}

bool UserDefaults::set(std::string_view key, JSON value) {
    // Kept, such a value would make every later write of the file fail.
    if (!value.writable()) {
        std::fprintf(stderr,
                     "tolvan: the remembered value %.*s is not kept: it holds a number "
                     "JSON cannot write\n",
                     static_cast<int>(key.size()), key.data());
        return false;
    }
    bool schedule, failing;
    {
        std::lock_guard lock(store_->mutex);
        if (value.isNull())
            store_->values.erase(key);
        else
            store_->values.insert_or_assign(std::string(key), std::move(value));
        store_->dirty = true;
        schedule = !store_->scheduled;
        store_->scheduled = true;
        failing = store_->error.has_value();
    }
    if (schedule)
        Writer::shared().schedule(store_);
    return !failing;
}

bool UserDefaults::flush() {
    return Writer::shared().flush(store_);
}

std::optional<std::string> UserDefaults::lastWriteError() const {
    std::lock_guard lock(store_->mutex);
    return store_->error;
}

int UserDefaults::writes() const {
    return store_->writes.load();
}

} // namespace tolvan
