// The client side of file transfers: uploads that resume where the daemon's staging stands,
// artifact reads that refuse replies not fitting the request, and downloads into the cache.

#include "core/daemon/TolvanDaemon.hpp"
#include "core/daemon/client/DaemonClient.hpp"
#include "core/records/ArtifactCache.hpp"
#include "core/records/Attachments.hpp"
#include "panexkit/PanexError.hpp"
#include "platform/Base64.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace tolvan;

namespace {

using Handler = std::function<JSON(const std::string& method, const JSON& params)>;

/// A channel whose other end is a function: each request line is answered at once.
class HandlerChannel : public LineChannel {
public:
    explicit HandlerChannel(Handler handler) : handler_(std::move(handler)) {}
    // Runs the handler inside the write, so the reply is queued before this returns. An exception
    // from the handler becomes an error reply with the code "failed" and the exception's text, so
    // it reaches the client as an answer, not as a failed write.
    void writeLine(const std::string& bytes) override {
        JSON request = JSON::parse(bytes);
        const JSON* params = request.member("params");
        JSON reply;
        try {
            reply = JSON::Object{
                {"id", *request.member("id")},
                {"result", handler_(*request.stringMember("method"), params ? *params : JSON())}};
        } catch (const std::exception& error) {
            reply =
                JSON::Object{{"error", JSON::Object{{"code", "failed"}, {"message", error.what()}}},
                             {"id", *request.member("id")}};
        }
        lines_.push_back(reply.serialized());
    }
    // Replies come out in the order their requests were written; nullopt means that no reply is
    // waiting, and the call never blocks.
    std::optional<std::string> readLine() override {
        if (lines_.empty())
            return std::nullopt;
        std::string line = std::move(lines_.front());
        lines_.pop_front();
        return line;
    }
    void close() override {}

private:
    Handler handler_;
    std::deque<std::string> lines_;
};

class HandlerOpener : public LineChannelOpener {
public:
    explicit HandlerOpener(Handler handler) : handler_(std::move(handler)) {}
    // Each channel gets its own reply queue but a copy of the same handler, so whatever the
    // handler captured by pointer or reference is shared between channels. The timeout is ignored,
    // as answers are immediate.
    std::shared_ptr<LineChannel> open(double) const override {
        return std::make_shared<HandlerChannel>(handler_);
    }
    std::string label() const override { return "in-process"; }

private:
    Handler handler_;
};

/// A daemon with no multiplexer: transfers need none.
class DaemonClientTransfers : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array, because mkdtemp replaces the X's in place.
        char tmpl[] = "/tmp/tvct.XXXXXX";
        work_ = ::mkdtemp(tmpl);
        ::setenv("TOLVAN_DATA_DIR", (work_ + "/data").c_str(), 1);
        // Nothing creates this socket, so the engine has no multiplexer to reach. TOLVAN_DATA_DIR
        // is already set by now, before the daemon is made, to keep its data inside the temporary
        // folder.
        auto panex = std::make_shared<const PanexClient>(work_ + "/no-panex.sock");
        auto engine = std::make_shared<AttentionEngine>(panex, "here", QueueOptions{}, nullptr,
                                                        AgentExtensions{});
        daemon_ = TolvanDaemon::make(engine, work_ + "/d.sock");
    }
    void TearDown() override {
        // The daemon is let go before the folder it works in is deleted and before the variable
        // naming that folder is unset.
        daemon_.reset();
        ::unsetenv("TOLVAN_DATA_DIR");
        std::string cmd = "rm -rf '" + work_ + "'";
        (void)!std::system(cmd.c_str());
    }

    /// A client of the daemon that notes each request; `before` may act before the daemon
    /// answers.
    DaemonClient client(std::function<void(const std::string&, const JSON&)> before = {}) {
        // Every client made here talks to the same daemon_, so one client can continue what
        // another began. The handler captures the fixture by pointer, so a client must not outlive
        // the test.
        return DaemonClient(std::make_shared<HandlerOpener>(
            [this, before](const std::string& method, const JSON& params) {
                // A request without an offset is noted with -1, which is why begin and finalize
                // appear as "attachment.begin -1" and "attachment.finalize -1".
                calls_.push_back(method + " " +
                                 std::to_string(params.intMember("offset").value_or(-1)));
                // Runs after the request was sent but before the daemon sees it, which lets a test
                // change a file at an exact point of the transfer.
                if (before)
                    before(method, params);
                return daemon_->handle(method, params);
            }));
    }
    std::string file(const std::string& name, const std::string& content) {
        std::string path = work_ + "/" + name;
        // The temporary stream is closed at the end of this statement, so the content is on file
        // before the path is returned.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    // The pattern repeats every 251 bytes, which divides none of the larger chunk sizes used here,
    // so a chunk put at the wrong offset changes the digest. Byte 0 is 0, byte 1 is 7, byte 36 is
    // 252 % 251 = 1, and byte 4000 is 139. Zero bytes and values above 127 occur too, so text
    // handling would show.
    static std::string bytes(std::size_t n) {
        std::string out(n, '\0');
        for (std::size_t i = 0; i < n; ++i)
            out[i] = static_cast<char>(i * 7 % 251);
        return out;
    }

    std::string work_;
    std::shared_ptr<TolvanDaemon> daemon_;
    std::vector<std::string> calls_;
};

// Turns the outcome of work into one string to compare: "no error" when it returns, "code:
// message" for a PanexError, and the plain text for other exceptions. The PanexError handler
// stands first so that the code is kept.
std::string errorOf(const std::function<void()>& work) {
    try {
        work();
        return "no error";
    } catch (const panex::PanexError& error) {
        return error.code() + ": " + error.message();
    } catch (const std::exception& error) {
        return error.what();
    }
}

} // namespace

TEST_F(DaemonClientTransfers, FileUploadsGoInChunksFromWhatTheDaemonHolds) {
    // 10000 bytes in chunks of 4000 go out at offsets 0, 4000 and 8000, the last one carrying
    // 2000.
    std::string content = bytes(10000);
    std::string path = file("report.bin", content);
    StagedAttachmentReference staged =
        client().uploadAttachmentFile("up", path, "report.bin", "bin", "w1:p1", std::nullopt, 4000);
    EXPECT_EQ(calls_, (std::vector<std::string>{"attachment.begin -1", "attachment.chunk 0",
                                                "attachment.chunk 4000", "attachment.chunk 8000",
                                                "attachment.finalize -1"}));
    EXPECT_EQ(staged.sha256, Attachments::sha256(content));
    EXPECT_EQ(staged.destinationPane, "w1:p1");

    // An upload the daemon already holds half of sends only the rest.
    calls_.clear();
    // A separate client begins the upload and sends bytes 0 to 4999. The log is then cleared, so
    // that only the requests of the resuming client are compared.
    DaemonClient first = client();
    first.beginAttachment("resumed", "r.bin", "bin", 10000, std::nullopt, std::nullopt);
    first.appendAttachmentChunk("resumed", 0, std::string_view(content).substr(0, 5000));
    calls_.clear();
    // The chunk size exceeds the 5000 bytes left, so a single chunk at offset 5000 completes the
    // upload. The digest of the whole content shows that both halves were joined correctly.
    staged = client().uploadAttachmentFile("resumed", path, "r.bin", "bin", std::nullopt,
                                           std::nullopt, 4194304);
    EXPECT_EQ(calls_, (std::vector<std::string>{"attachment.begin -1", "attachment.chunk 5000",
                                                "attachment.finalize -1"}));
    EXPECT_EQ(staged.sha256, Attachments::sha256(content));

    // In memory, a chunk size of 0 counts as 1.
    calls_.clear();
    // Three bytes at one per chunk make five requests: begin, three chunks and finalize.
    staged =
        client().uploadAttachmentData("tiny", "abc", "t.txt", "txt", std::nullopt, std::nullopt, 0);
    EXPECT_EQ(calls_.size(), 5u);
    EXPECT_EQ(staged.size, 3);
}

TEST_F(DaemonClientTransfers, UploadsThatCannotProgressStop) {
    EXPECT_EQ(errorOf([&] {
                  client().uploadAttachmentFile("dir", work_, "d", "bin", std::nullopt,
                                                std::nullopt, 10);
              }),
              "invalid attachment transfer: attachment is not a regular file");

    // The file shrinks after its size was taken.
    std::string path = file("shrinks.bin", bytes(3000));
    // Cuts the file from 3000 to 1000 bytes when begin is sent, by which time the client has taken
    // the size. Reads run dry at byte 1000 with 2000 still owed, and the upload has to end with an
    // error instead of looping.
    auto shrink = [&](const std::string& method, const JSON&) {
        if (method == "attachment.begin")
            (void)!::truncate(path.c_str(), 1000);
    };
    EXPECT_EQ(errorOf([&] {
                  client(shrink).uploadAttachmentFile("s", path, "s", "bin", std::nullopt,
                                                      std::nullopt, 800);
              }),
              "invalid attachment transfer: attachment made no progress");

    // A daemon that stops acknowledging bytes does not keep the client for ever.
    DaemonClient stuck(std::make_shared<HandlerOpener>([](const std::string& method, const JSON&) {
        if (method == "attachment.finalize")
            return JSON();
        // Whatever chunk arrives, the answer still says 0 of 3 bytes are held, so the client would
        // send the first byte again and again if it did not check for progress.
        return JSON(JSON::Object{
            {"acknowledgedBytes", 0}, {"id", "x"}, {"size", 3}, {"state", "uploading"}});
    }));
    EXPECT_EQ(errorOf([&] {
                  stuck.uploadAttachmentData("x", "abc", "x", "bin", std::nullopt, std::nullopt, 1);
              }),
              "invalid attachment transfer: attachment made no progress");
}

/// Lets go, after 20 seconds (far beyond what any case here takes), whatever waits to read the
/// FIFO at `path`, and counts each such reader (a writer's open that does not wait succeeds only
/// while a reader is there): code that waits on the FIFO makes the test fail rather than hang.
class FifoWatch {
public:
    explicit FifoWatch(std::string path) : path_(std::move(path)) {
        thread_ = std::thread([this] {
            {
                // The inner block releases the lock before the loop, because finished() locks the
                // same mutex and would otherwise deadlock.
                std::unique_lock lock(mutex_);
                // The predicate is checked before waiting as well, so a destructor that ran first
                // is not missed. True means the test ended in time, and the path is never opened.
                if (changed_.wait_for(lock, std::chrono::seconds(20), [this] { return done_; }))
                    return;
            }
            // Goes on until the destructor, since code that was let go once may open the FIFO
            // again and wait anew.
            while (!finished()) {
                // With no reader, this open fails at once instead of blocking. With a reader
                // waiting in its own open, it succeeds and wakes that reader, which then sees the
                // end of the file once the writer closes.
                int writer = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (writer >= 0) {
                    ++released_;
                    ::close(writer);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }
    ~FifoWatch() {
        {
            // done_ is set under the lock and the lock dropped before join(), as the thread needs
            // the mutex to see the change. The join is required: destroying a std::thread that is
            // still joinable ends the program.
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    int released() const { return released_; }

private:
    bool finished() {
        std::lock_guard lock(mutex_);
        return done_;
    }
    std::string path_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false; // guarded by mutex_
    // Atomic because the test reads it through released() while the thread may still be running.
    std::atomic<int> released_{0};
    std::thread thread_;
};

TEST_F(DaemonClientTransfers, AFileIsOpenedOnceWithoutFollowingLinksOrWaitingOnAFifo) {
    const std::string content = bytes(5000);
    const std::string fifo = work_ + "/pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string target = file("target.bin", content);
    const std::string link = work_ + "/link.bin";
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    FifoWatch watch(fifo);
    struct Case {
        const char* what;
        std::string path;
        const char* error;
    };
    // The link points to a regular file with good content, so its refusal is due to the link
    // alone. The "cannot open" entries are only the start of the message.
    const Case refused[] = {
        {"a FIFO", fifo, "invalid attachment transfer: attachment is not a regular file"},
        {"a folder", work_, "invalid attachment transfer: attachment is not a regular file"},
        {"a link", link, "cannot open"},
        {"nothing", work_ + "/missing", "cannot open"},
    };
    for (const Case& c : refused) {
        calls_.clear();
        const std::string error = errorOf([&] {
            client().uploadAttachmentFile("r", c.path, "r", "bin", std::nullopt, std::nullopt, 100);
        });
        // rfind with position 0 matches only at the start, so this tests for a prefix.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.what << ": " << error;
        EXPECT_TRUE(calls_.empty()) << c.what; // refused before the daemon hears of it
        // Opening alone already refuses the path, before any upload is attempted.
        EXPECT_THROW(AttachmentFile{c.path}, std::exception) << c.what;
    }

    // The file swapped for the FIFO once the upload has begun: the upload reads the file it
    // opened, whole, and never the FIFO.
    const std::string swapped = file("swapped.bin", content);
    // When begin is sent the client has already opened the file. Unlinking removes just the name;
    // the open descriptor still reaches all 5000 bytes, while opening the path again would meet
    // the FIFO.
    auto swap = [&](const std::string& method, const JSON&) {
        if (method == "attachment.begin") {
            ASSERT_EQ(::unlink(swapped.c_str()), 0);
            ASSERT_EQ(::mkfifo(swapped.c_str(), 0600), 0);
        }
    };
    // The path is still a regular file here, but the watch does not touch it for the first 20
    // seconds, long after the swap.
    FifoWatch swappedWatch(swapped);
    StagedAttachmentReference staged;
    EXPECT_EQ(errorOf([&] {
                  staged = client(swap).uploadAttachmentFile("w", swapped, "w.bin", "bin",
                                                             std::nullopt, std::nullopt, 1000);
              }),
              "no error");
    EXPECT_EQ(staged.sha256, Attachments::sha256(content));
    EXPECT_EQ(staged.size, 5000);

    // Its head and the upload read the same descriptor.
    const std::string held = file("held.bin", content);
    // Opened before the name is replaced, so both head() and the upload must work from this
    // descriptor and not from the path.
    AttachmentFile opened(held);
    ASSERT_EQ(::unlink(held.c_str()), 0);
    ASSERT_EQ(::mkfifo(held.c_str(), 0600), 0);
    FifoWatch heldWatch(held);
    EXPECT_EQ(opened.head(32), content.substr(0, 32));
    EXPECT_EQ(opened.size(), 5000);
    // Reading the head first must not move where the upload starts: the digest below covers the
    // content from byte 0.
    staged = client().uploadAttachmentFile("h", opened, "h.bin", "bin", std::nullopt, std::nullopt,
                                           4000);
    EXPECT_EQ(staged.sha256, Attachments::sha256(content));
    // Any count above zero means that something opened one of the FIFOs for reading and had to be
    // released.
    EXPECT_EQ(watch.released() + swappedWatch.released() + heldWatch.released(), 0);
}

TEST_F(DaemonClientTransfers, ArtifactsComeDownWholeOrIntoTheCache) {
    std::string content = bytes(9000);
    StagedAttachmentReference staged = client().uploadAttachmentData(
        "art", content, "a.bin", "bin", std::nullopt, std::nullopt, 4194304);
    calls_.clear();
    // 9000 bytes in pieces of 4000 take three requests, the last bringing 1000. No fourth is sent,
    // because the size in the replies tells the client it has everything.
    EXPECT_EQ(client().artifactData(staged.artifactID, 4000), content);
    EXPECT_EQ(calls_, (std::vector<std::string>{"artifact.get 0", "artifact.get 4000",
                                                "artifact.get 8000"}));

    std::string path = client().cacheArtifact(staged.artifactID, "far", 5000);
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), content);
    EXPECT_EQ(Attachments::cachePath("far", staged.artifactID), path);

    // An empty artifact still costs one request, since the client learns the size of 0 only from
    // the reply.
    StagedAttachmentReference empty =
        client().uploadAttachmentData("none", "", "e.bin", "bin", std::nullopt, std::nullopt, 10);
    calls_.clear();
    EXPECT_EQ(client().artifactData(empty.artifactID, 10), "");
    EXPECT_EQ(calls_.size(), 1u);
}

TEST_F(DaemonClientTransfers, ArtifactRepliesThatDoNotFitTheRequestAreRefused) {
    // Builds an opener whose every answer is a fitting one (four bytes at offset 0 of an artifact
    // of size 4) with the given members replaced, so a refusal can be traced to those members.
    // base is captured by value because the handler outlives this call.
    auto reply = [](JSON::Object members) {
        JSON::Object base{{"data", base64Encode("abcd")}, {"id", "a1"}, {"offset", 0}, {"size", 4}};
        for (auto& [key, value] : members)
            base.insert_or_assign(key, value);
        return std::make_shared<HandlerOpener>(
            [base](const std::string&, const JSON&) { return JSON(base); });
    };
    // In turn: another offset than asked for, another artifact's id, a size one byte over 100 MiB,
    // data that does not decode, and a size given as text.
    std::vector<JSON::Object> bad{
        {{"offset", 1}},          {{"id", "a2"}},  {{"size", std::int64_t{104857601}}},
        {{"data", "not base64"}}, {{"size", "4"}},
    };
    for (const JSON::Object& members : bad)
        EXPECT_EQ(errorOf([&] { DaemonClient(reply(members)).artifactChunk("a1", 0, 10); }),
                  "bad_artifact: a1")
            << JSON(members).serialized();
    // Longer than asked for.
    EXPECT_EQ(errorOf([&] { DaemonClient(reply({})).artifactChunk("a1", 0, 3); }),
              "bad_artifact: a1");
    // An empty piece before the end.
    EXPECT_EQ(errorOf([&] {
                  // Nothing arrives although 10 bytes are promised; accepting that would leave the
                  // offset at 0 and repeat the same request endlessly.
                  DaemonClient(reply({{"data", ""}, {"size", 10}})).artifactData("a1", 4);
              }),
              "bad_artifact: a1");
    // The unchanged answer is accepted, which shows that the refusals above come from the replaced
    // members or the length asked for.
    EXPECT_EQ(DaemonClient(reply({})).artifactData("a1", 4), "abcd");
}
