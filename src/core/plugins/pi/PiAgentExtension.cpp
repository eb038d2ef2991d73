/*
 * Assembles the extension from newly made plugins, so two calls share none of them. Only the
 * record plugin depends on `home`; the other four are built without arguments.
 */
#include "core/plugins/pi/PiAgentExtension.hpp"

#include "core/plugins/pi/PiAnswerPlugin.hpp"
#include "core/plugins/pi/PiCommandPlugin.hpp"
#include "core/plugins/pi/PiInputPlugin.hpp"
#include "core/plugins/pi/PiRecordPlugin.hpp"
#include "core/plugins/pi/PiScreenPlugin.hpp"

namespace tolvan::PiAgentExtension {

AgentExtension make(const std::string& home) {
    return AgentExtension("pi", std::make_shared<PiRecordPlugin>(home),
                          std::make_shared<PiScreenPlugin>(), std::make_shared<PiInputPlugin>(),
                          std::make_shared<PiAnswerPlugin>(), std::make_shared<PiCommandPlugin>());
}

} // namespace tolvan::PiAgentExtension
