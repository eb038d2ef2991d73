// A review only reads: a repository whose own configuration names a command for everything git
// can start while reading (a file-system monitor, filter drivers, diff drivers, an external diff,
// pagers, hooks, helpers, a submodule's drivers, a partial clone's fetch) has none of them run.
// Each command touches a marker file of its own; no marker may appear.

#include "core/review/RepositoryPRReader.hpp"
#include "core/review/RepositoryReviewStore.hpp"

#include <gtest/gtest.h>

#include "ReviewRepo.hpp"

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

using namespace tolvan;

namespace hostilerepotest {

class HostileRepository : public ::testing::Test {
protected:
    void SetUp() override { std::filesystem::create_directories(markers_); }

    /// A shell command that leaves the marker `name`.
    std::string touch(const std::string& name) const { return "touch " + markers_ + "/" + name; }
    /// The markers left so far.
    std::vector<std::string> marks() const {
        std::vector<std::string> out;
        for (const auto& entry : std::filesystem::directory_iterator(markers_))
            out.push_back(entry.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    void config(const std::string& key, const std::string& value) const {
        repo_.git({"config", key, value});
    }
    void script(const std::string& path, const std::string& body) const {
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        ::chmod(path.c_str(), 0755);
    }

    reviewrepo::Repo repo_;
    std::string root_ = repo_.root();
    std::string markers_ = repo_.beside("markers");
};

} // namespace hostilerepotest

using hostilerepotest::HostileRepository;

TEST_F(HostileRepository, SnapshotsPagesAndThePullRequestToolRunNothingItNames) {
    repo_.write(".gitattributes",
                "*.txt filter=evil diff=evil\n*.md filter=with.dot\n*.cfg filter=included\n");
    repo_.write("a.txt", "one\n");
    repo_.write("b.md", "doc\n");
    repo_.write("c.cfg", "k=v\n");
    repo_.commitAll("first");
    // A submodule whose own configuration names a filter for its files.
    reviewrepo::Repo sub;
    sub.write(".gitattributes", "*.txt filter=subevil\n");
    sub.write("s.txt", "s\n");
    sub.commitAll("sub");
    repo_.git({"-c", "protocol.file.allow=always", "submodule", "add", "-q", sub.root(), "sub"});
    repo_.commitAll("with sub");
    reviewrepo::git(root_ + "/sub", {"config", "filter.subevil.clean", touch("sub-clean")});
    reviewrepo::git(root_ + "/sub", {"config", "core.fsmonitor", touch("sub-fsmonitor")});

    config("core.fsmonitor", touch("fsmonitor"));
    config("filter.evil.clean", touch("clean") + "; cat");
    config("filter.evil.smudge", touch("smudge") + "; cat");
    config("filter.evil.required", "true");
    config("filter.with.dot.process", touch("process"));
    // A driver defined in an included file is as much the repository's as one in its config.
    std::string included = repo_.beside("included.cfg");
    std::ofstream(included) << "[filter \"included\"]\n\tclean = " << touch("included") << "\n";
    config("include.path", included);
    config("diff.evil.textconv", touch("textconv"));
    config("diff.evil.command", touch("diff-command"));
    config("diff.external", touch("external-diff"));
    config("core.pager", touch("pager"));
    config("pager.diff", touch("pager-diff"));
    config("pager.status", touch("pager-status"));
    config("core.sshCommand", touch("ssh"));
    config("core.askPass", touch("askpass"));
    config("credential.helper", "!" + touch("credential"));
    config("gpg.program", touch("gpg"));
    config("log.showSignature", "true");
    std::string hooks = repo_.beside("hooks");
    std::filesystem::create_directories(hooks);
    for (const char* hook : {"post-index-change", "reference-transaction", "post-checkout",
                             "pre-commit", "post-rewrite"})
        script(hooks + "/" + hook, touch(std::string("hook-") + hook));
    config("core.hooksPath", hooks);

    // Changed and merely touched files of every driver, and a changed file in the submodule:
    // git re-reads each of them, through its filter unless told otherwise.
    repo_.write("a.txt", "one\ntwo\n");
    repo_.write("b.md", "doc\n");
    repo_.write("c.cfg", "k=w\n");
    std::ofstream(root_ + "/sub/s.txt") << "s\nchanged\n";
    // Staged too. The setup's own add must not run the process driver (it answers no protocol, so
    // git fails whenever it re-reads b.md, which it does when b.md's timestamp ties the index's);
    // the clean filter may run, and its marker is cleared below.
    repo_.git({"-c", "filter.with.dot.process=", "add", "a.txt"});
    repo_.write("a.txt", "one\ntwo\nthree\n");
    std::filesystem::remove_all(markers_);
    std::filesystem::create_directories(markers_);

    RepositoryReviewStore store(900, 20);
    for (RepositoryReviewScope scope :
         {RepositoryReviewScope::uncommitted, RepositoryReviewScope::branch}) {
        RepositoryReviewSnapshot snapshot = store.snapshot(
            "box", "p", "s", root_, scope,
            scope == RepositoryReviewScope::branch ? std::optional<std::string>("HEAD~1")
                                                   : std::nullopt);
        EXPECT_FALSE(snapshot.files.empty());
        for (const RepositoryReviewFile& file : snapshot.files)
            store.file(snapshot.id, file.id, 0, 200);
    }
    // The pull-request tool reads the repository through git as well; this one does what a
    // careless tool might.
    std::string tool = repo_.beside("tool");
    script(tool, "git status >/dev/null 2>&1; git diff >/dev/null 2>&1; git log -1 >/dev/null");
    RepositoryPRReader::runCommand(tool, {}, root_, 30);
    EXPECT_EQ(marks(), std::vector<std::string>{});
}

TEST_F(HostileRepository, APartialCloneFetchesNoMissingObject) {
    // A clone without blobs whose remote is a command: reading a file's old version would fetch
    // it, running the remote's transport.
    reviewrepo::Repo origin;
    origin.write("f.txt", "one\n");
    origin.commitAll("first");
    origin.git({"config", "uploadpack.allowFilter", "true"});
    std::string clone = repo_.beside("clone");
    reviewrepo::git(repo_.beside(""), {"clone", "-q", "--no-checkout", "--filter=blob:none",
                                       "file://" + origin.root(), clone});
    reviewrepo::git(clone, {"read-tree", "HEAD"});
    reviewrepo::git(clone,
                    {"config", "remote.origin.url", "ext::sh -c touch% " + markers_ + "/fetch"});
    reviewrepo::git(clone, {"config", "protocol.ext.allow", "always"});
    std::ofstream(clone + "/f.txt") << "two\n";

    RepositoryReviewStore store(900, 20);
    try {
        RepositoryReviewSnapshot snapshot = store.snapshot(
            "box", "p", "s", clone, RepositoryReviewScope::uncommitted, std::nullopt);
        for (const RepositoryReviewFile& file : snapshot.files)
            store.file(snapshot.id, file.id, 0, 200);
    } catch (const RepositoryReviewError&) {
        // Without the object the diff cannot be read: a refusal is the answer.
    }
    EXPECT_EQ(marks(), std::vector<std::string>{});
}
