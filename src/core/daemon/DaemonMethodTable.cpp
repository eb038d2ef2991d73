#include "core/daemon/DaemonMethodTable.hpp"

#include <stdexcept>
#include <utility>

namespace tolvan {

DaemonMethod& DaemonMethodTable::answer(const std::string& name, DaemonMethod::Answer answer,
                                        std::vector<std::string> capabilities) {
    DaemonMethod method;
    method.answer = std::move(answer);
    method.capabilities = std::move(capabilities);
    return add(name, std::move(method));
}

DaemonMethod& DaemonMethodTable::written(const std::string& name, DaemonMethod::Written written,
                                         std::vector<std::string> capabilities) {
    DaemonMethod method;
    method.written = std::move(written);
    method.capabilities = std::move(capabilities);
    return add(name, std::move(method));
}

DaemonMethod& DaemonMethodTable::session(const std::string& name, DaemonMethod::Session session,
                                         std::vector<std::string> capabilities) {
    DaemonMethod method;
    method.session = std::move(session);
    method.capabilities = std::move(capabilities);
    return add(name, std::move(method));
}

DaemonMethod& DaemonMethodTable::add(const std::string& name, DaemonMethod method) {
    auto [at, added] = methods_.emplace(name, std::move(method));
    if (!added)
        throw std::logic_error("tolvand method added twice: " + name);
    return at->second;
}

const DaemonMethod* DaemonMethodTable::find(std::string_view name) const {
    auto found = methods_.find(name);
    return found == methods_.end() ? nullptr : &found->second;
}

std::vector<std::string> DaemonMethodTable::names() const {
    std::vector<std::string> out;
    for (const auto& [name, method] : methods_)
        out.push_back(name);
    return out;
}

std::set<std::string> DaemonMethodTable::capabilities() const {
    std::set<std::string> out;
    for (const auto& [name, method] : methods_)
        out.insert(method.capabilities.begin(), method.capabilities.end());
    return out;
}

} // namespace tolvan
