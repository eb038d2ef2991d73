#pragma once
// The one layout-kernel instance the kernel-based Mermaid layouts share, the check a graph must
// pass before it is sent, and tolerant readers of the kernel's result.
//
// The kernel entry keeps no per-run state (each call builds its own importer, monitor and
// exporter; the engine is stateless), so layouts on several threads use the one instance at the
// same time; the concurrent-layout test runs under ThreadSanitizer to hold it to that.

#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace layout {
class DAV;
class Dictionary;
class Value;
} // namespace layout

namespace mermaid {

/// The time limit of one Mermaid layout call, in seconds: every kernel run of the call shares it.
inline constexpr double kLayoutTimeLimit = 30.0;

/// A graph that cannot be sent to the kernel.
class KernelGraphError : public std::exception {
public:
    /// "DAV graph must contain a string 'id' field."
    const char* what() const noexcept override;
};

/// Returns when the graph's "id" is a non-empty text; throws KernelGraphError otherwise.
void validateDavGraph(const layout::Dictionary& graph);

/// The process's kernel instance, created on first use (concurrent first callers get one object).
layout::DAV& sharedDavInstance();

/// Checks the graph and lays it out on the shared instance with no extra options, within
/// timeoutSeconds. Throws KernelGraphError or the kernel's DAVError (a time-out when the run ends
/// past its deadline: no partial result).
layout::Dictionary davLayoutSync(const layout::Dictionary& graph,
                                 double timeoutSeconds = kLayoutTimeLimit);

/// The number a result value holds (a double, or an integer converted), else nothing. Texts are
/// not parsed; an absent value (null) gives nothing.
std::optional<double> davNumber(const layout::Value* value);

/// The dictionaries a result value holds when it is a list (other elements dropped, order kept);
/// an empty list for anything else. The pointers point into the value.
std::vector<const layout::Dictionary*> davObjectArray(const layout::Value* value);

} // namespace mermaid
