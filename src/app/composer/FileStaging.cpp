/*
 * Copies files and picture bytes into draft attachments on a single worker thread and hands each
 * finished batch to the main queue. The main thread queues jobs, and the worker, started with the
 * first of them, takes them one at a time, so batches are posted in the order asked. A raised stop
 * flag cuts the reading short. A liveness token, looked at when the posted batch runs, decides
 * whether it is delivered or its copies are deleted.
 */
#include "app/composer/FileStaging.hpp"

#include "platform/Random.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvan {

namespace {

/// Reads are cut in chunks this long, so giving up waits for one chunk at most.
constexpr std::size_t chunk = 1 << 20;

/// A descriptor closed when it goes.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};

/// Opens the file once as it is named: a link is not followed, and a FIFO or a device does not
/// hold the caller; then the descriptor itself says whether it is a regular file of a size the
/// limit allows.
std::optional<std::uint64_t> openRegular(const std::string& path, Descriptor& file) {
    // Stored in `file` at once, so a refusal below still closes it. O_NOFOLLOW covers only the
    // last path component; links among the parent folders are followed.
    file.fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (file.fd < 0)
        return std::nullopt;
    struct stat info {};
    // Asked of the descriptor, not of the path, so the answer holds for the very file read later,
    // even if the name is given to another meanwhile. A file of exactly maxBytes passes.
    if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0 ||
        static_cast<std::uint64_t>(info.st_size) > Attachment::maxBytes)
        return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
}

// Lower case and without the dot: "Photo.JPG" gives "jpg", "a.tar.gz" gives "gz"; "README" and
// ".profile" give an empty string.
std::string lowerExtension(const std::string& name) {
    std::string ext = std::filesystem::path(name).extension().string();
    if (!ext.empty())
        ext.erase(0, 1);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

} // namespace

std::optional<Attachment> FileStaging::fromFile(const std::string& path, const std::string& folder,
                                                const std::atomic<bool>& stop) {
    Descriptor file;
    const std::optional<std::uint64_t> size = openRegular(path, file);
    if (!size)
        return std::nullopt;
    std::string content;
    // The size only reserves memory; the loop below reads to the end of the file, wherever that is
    // by then.
    content.reserve(static_cast<std::size_t>(*size));
    std::string buffer(chunk, '\0');
    for (;;) {
        if (stop.load())
            return std::nullopt;
        const ssize_t got = ::read(file.fd, buffer.data(), buffer.size());
        // A signal can interrupt a read before it delivers anything; that is no failure, and the
        // read is tried again.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        content.append(buffer.data(), static_cast<std::size_t>(got));
        // The size seen at opening says nothing of bytes appended since, so the limit is held here
        // too, passed by one chunk at most.
        if (content.size() > Attachment::maxBytes)
            return std::nullopt;
    }
    const std::string name = std::filesystem::path(path).filename().string();
    const std::string ext = lowerExtension(name);
    // The extension only decides whether a picture is tried; bytes that give none go on as an
    // ordinary file.
    if (Attachment::isImageExtension(ext))
        if (std::optional<Attachment> picture = Attachment::fromImageData(content, name, folder))
            return picture;
    std::optional<std::string> copy = Attachment::writeDraftFile(content, name, folder);
    if (!copy)
        return std::nullopt;
    Attachment made{randomUUID(), std::nullopt, *copy,       ext.empty() ? "bin" : ext,
                    name,         false,        std::nullopt};
    // Stop may have been raised while the copy was written. No attachment will name it then, so it
    // is removed here.
    if (stop.load()) {
        std::error_code ignored;
        std::filesystem::remove(*copy, ignored);
        return std::nullopt;
    }
    return made;
}

bool FileStaging::attachable(const std::string& path) {
    Descriptor file;
    return openRegular(path, file).has_value();
}

void FileStaging::discard(const Batch& batch) {
    for (const Attachment& attachment : batch.made)
        if (attachment.localPath) {
            std::error_code ignored;
            std::filesystem::remove(*attachment.localPath, ignored);
        }
}

FileStaging::FileStaging(std::shared_ptr<MainQueue> main) : main_(std::move(main)) {}

FileStaging::~FileStaging() {
    // The flag cuts short the job in progress, `ending_` keeps the worker from taking another, and
    // the join comes before the members it uses are destroyed. `ending_` is set under the lock so
    // the worker cannot miss the wake-up between its check and its wait.
    stop_ = true;
    {
        std::lock_guard hold(lock_);
        ending_ = true;
    }
    arrived_.notify_all();
    if (worker_.joinable())
        worker_.join();
}

void FileStaging::run(Work work, std::function<void(Batch)> done) {
    std::weak_ptr<int> alive = alive_;
    // The job shares ownership of the main queue but holds the token weakly. It uses `this` only
    // on the worker, which the destructor joins.
    auto job = [this, alive, main = main_, work = std::move(work), done = std::move(done)] {
        Batch batch = work(stop_);
        if (stop_.load()) {
            discard(batch);
            return;
        }
        // The FileStaging may be destroyed between the post and this call, so the token is checked
        // here and `this` is not captured.
        main->post([alive, done, batch = std::move(batch)]() mutable {
            if (alive.lock())
                done(std::move(batch));
            else
                discard(batch);
        });
    };
    {
        std::lock_guard hold(lock_);
        queue_.push_back(std::move(job));
    }
    arrived_.notify_one();
    // The job is queued already, so a new thread finds it without having heard the notification.
    if (!worker_.joinable())
        worker_ = std::thread([this] { loop(); });
}

void FileStaging::read(std::vector<std::string> paths, std::string folder,
                       std::function<void(Batch)> done) {
    run(
        [paths = std::move(paths), folder = std::move(folder)](const std::atomic<bool>& stop) {
            Batch batch;
            for (const std::string& path : paths) {
                if (std::optional<Attachment> made = fromFile(path, folder, stop))
                    batch.made.push_back(std::move(*made));
                else
                    batch.refused.push_back(std::filesystem::path(path).filename().string());
            }
            return batch;
        },
        std::move(done));
}

void FileStaging::image(std::string bytes, std::string folder, std::function<void(Batch)> done) {
    run(
        [bytes = std::move(bytes), folder = std::move(folder)](const std::atomic<bool>&) {
            Batch batch;
            // Bytes that give no picture leave both lists empty, as there is no name to refuse.
            if (std::optional<Attachment> made =
                    Attachment::fromImageData(bytes, std::nullopt, folder))
                batch.made.push_back(std::move(*made));
            return batch;
        },
        std::move(done));
}

void FileStaging::loop() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock hold(lock_);
            arrived_.wait(hold, [&] { return ending_ || !queue_.empty(); });
            // Ending goes before waiting jobs: those still queued are dropped unrun, before they
            // have made any copy.
            if (ending_)
                return;
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        // Run with the lock released, so the main thread can queue more work while files are read.
        job();
    }
}

} // namespace tolvan
