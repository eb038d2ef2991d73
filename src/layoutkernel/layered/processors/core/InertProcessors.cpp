/*
 * Builds one message from the stored treatment name and logs it on each run; the graph parameter
 * is unnamed because nothing reads it.
 */
#include "layoutkernel/layered/processors/core/InertProcessors.hpp"

#include "layoutkernel/core/ProgressMonitor.hpp"

#include <fmt/format.h>

namespace layout {

std::string InertProcessor::notice() const {
    return fmt::format("{} has no effect in this layout; the option asking for it is ignored.",
                       treatment_);
}

void InertProcessor::process(LGraph&, IDavProgressMonitor& monitor) {
    monitor.log(Value(notice()));
}

} // namespace layout
