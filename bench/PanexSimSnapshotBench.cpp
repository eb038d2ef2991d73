// A session snapshot of the stand-in multiplexer while every pane's program keeps printing, at
// 10, 100 and 300 panes. The snapshot reads the model under its lock while each pane's reader
// takes output and looks for agents among the pane's processes; this measures what a client
// waits for while the server is that busy.

#include "Model.hpp"
#include "RequestHandler.hpp"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <map>
#include <memory>
#include <stdexcept>

namespace {

/// A model whose panes each run a shell loop printing ten lines a second (no program started
/// per line, so the load is the server's own).
struct BusyModel {
    explicit BusyModel(int panes) {
        rlimit files{};
        if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
            files.rlim_cur = files.rlim_max;
            ::setrlimit(RLIMIT_NOFILE, &files);
        }
        panexsim::ModelOptions options;
        options.sessionName = "bench";
        model = std::make_unique<panexsim::Model>(options);
        handler = std::make_unique<panexsim::RequestHandler>(*model);
        panexsim::PaneStart start;
        start.command = {"/bin/bash", "--norc", "-c",
                         "while :; do echo busy $SECONDS; read -t 0.1; done"};
        start.cwd = "/tmp";
        std::lock_guard lock(model->mutex);
        for (int i = 0; i < panes; ++i)
            model->createWorkspace(std::nullopt, "/tmp", {}, false, &start);
    }
    ~BusyModel() { model->shutdown(); }
    std::unique_ptr<panexsim::Model> model;
    std::unique_ptr<panexsim::RequestHandler> handler;
};

void BM_SnapshotOfBusyPanes(benchmark::State& state) {
    // One model per pane count, kept for the whole run so repetitions measure a settled server.
    static std::map<int, std::unique_ptr<BusyModel>> models;
    const int count = static_cast<int>(state.range(0));
    auto& slot = models[count];
    if (!slot)
        slot = std::make_unique<BusyModel>(count);
    for (auto _ : state) {
        auto reply = slot->handler->handleLine(R"({"id":1,"method":"session.snapshot"})");
        if (reply.line.member("error"))
            throw std::runtime_error(reply.line.serialized());
        benchmark::DoNotOptimize(reply);
    }
}
BENCHMARK(BM_SnapshotOfBusyPanes)
    ->Arg(10)
    ->Arg(100)
    ->Arg(300)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->UseRealTime();

} // namespace
