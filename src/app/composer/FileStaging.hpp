#pragma once
// The files and pictures a user attaches to a draft, read and copied into the draft-attachments
// folder off the main thread: up to ten files of 100 MiB each would otherwise hold the window
// for seconds. A file is opened once, without following a link and without waiting (a FIFO or a
// device answers at once and is refused), and only a regular file is read.
//
// Threads: a FileStaging is made, used and destroyed on the main thread. Its one worker thread
// does the work in the order it was asked and hands each batch back through the main queue; a
// batch that comes back after the FileStaging is gone is dropped and its copies removed.

#include "app/fleet/MainQueue.hpp"
#include "app/fleet/drafts/Attachment.hpp"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tolvan {

class FileStaging {
public:
    /// What one piece of work made: the attachments, and the names of the files that gave none.
    struct Batch {
        std::vector<Attachment> made;
        std::vector<std::string> refused;
    };
    using Work = std::function<Batch(const std::atomic<bool>& stop)>;

    /// The attachment a file on disk gives, its content copied into `folder`: none for a link, a
    /// folder, a FIFO, a device or anything else that is not a regular file, for a file that
    /// cannot be read, is over Attachment::maxBytes, or grew past it while read, and when `stop`
    /// is raised before the copy is whole.
    static std::optional<Attachment> fromFile(const std::string& path, const std::string& folder,
                                              const std::atomic<bool>& stop);
    /// Whether `fromFile` would take the file, as far as opening it and reading its size tell
    /// (no byte is read): a paste is then the files', not the clipboard's text.
    static bool attachable(const std::string& path);
    /// Removes the copies the batch made (work nobody takes any more).
    static void discard(const Batch& batch);

    explicit FileStaging(std::shared_ptr<MainQueue> main);
    /// Gives up the work in progress and waits for the worker, which stops within one chunk.
    ~FileStaging();
    FileStaging(const FileStaging&) = delete;
    FileStaging& operator=(const FileStaging&) = delete;

    /// Runs `work` on the worker after the work asked before it, then `done` with its batch on
    /// the main queue while this FileStaging lives.
    void run(Work work, std::function<void(Batch)> done);
    /// Reads the files at `paths` in order (fromFile), each that gives none adding its last path
    /// component to the refused names.
    void read(std::vector<std::string> paths, std::string folder, std::function<void(Batch)> done);
    /// Makes an attachment of picture bytes (Attachment::fromImageData, no name).
    void image(std::string bytes, std::string folder, std::function<void(Batch)> done);

private:
    void loop();

    std::shared_ptr<MainQueue> main_;
    /// Held on the main thread only; the batches posted back hold it weakly.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    std::atomic<bool> stop_{false};
    std::mutex lock_;
    std::condition_variable arrived_;
    std::deque<std::function<void()>> queue_; // lock_
    bool ending_ = false;                     // lock_
    std::thread worker_;
};

} // namespace tolvan
