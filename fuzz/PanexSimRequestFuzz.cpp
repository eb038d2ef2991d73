// One request line into the stand-in multiplexer's request handler, against a session of one
// workspace with two panes that run no programs. Whatever the line, the handler must answer
// with exactly one reply object carrying either "result" or "error".

#include "Model.hpp"
#include "RequestHandler.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    panexsim::ModelOptions options;
    options.spawnPrograms = false;
    options.maxWaitMs = 0;
    options.areaCols = 40;
    options.areaRows = 12;
    panexsim::Model model(options);
    {
        std::lock_guard lock(model.mutex);
        auto& ws = model.createWorkspace(std::string("fuzz"), "/", {}, true);
        auto& pane = model.pane(model.tab(ws.tabIds.front()).focusedPaneId);
        model.splitPane(pane, "right", 0.5, panexsim::PaneStart{}, false);
    }
    panexsim::RequestHandler handler(model);
    std::string_view line(reinterpret_cast<const char*>(data), size);
    panexsim::Reply reply = handler.handleLine(line);
    const panex::PanexJSON* result = reply.line.member("result");
    const panex::PanexJSON* error = reply.line.member("error");
    if ((result == nullptr) == (error == nullptr))
        std::abort();
    if (error && (!error->member("code") || !error->member("message")))
        std::abort();
    if (reply.onClose)
        reply.onClose();
    model.shutdown();
    return 0;
}
