/*
 * Tracks the progress, run time and logs of a task and its nested subtasks. A monitor goes through
 * begin, worked and done, and after done it takes no more reported work and opens no subtasks.
 * subTask makes a child that the parent owns, and work reported on the child is scaled and carried
 * up the parent chain. Cancellation runs the other way: a child asks its parents, and the timeout
 * monitor answers from a deadline.
 */
#include "layoutkernel/core/ProgressMonitor.hpp"

namespace layout {

double BasicProgressMonitor::now() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

BasicProgressMonitor& BasicProgressMonitor::withMaxHierarchyLevels(int levels) {
    // Any negative number of levels means no limit.
    maxLevels_ = levels < 0 ? INFINITE_HIERARCHY_LEVELS : levels;
    return *this;
}

BasicProgressMonitor& BasicProgressMonitor::withLogging(bool enabled) {
    recordLogs_ = enabled;
    if (!enabled) {
        logMessages_.clear();
        logGraphs_.clear();
    }
    return *this;
}

BasicProgressMonitor& BasicProgressMonitor::withLogPersistence(bool enabled) {
    persistLogs_ = enabled;
    return *this;
}

BasicProgressMonitor& BasicProgressMonitor::withExecutionTimeMeasurement(bool enabled) {
    recordExecutionTime_ = enabled;
    return *this;
}

bool BasicProgressMonitor::begin(const std::string& name, float totalWork) {
    // An empty taskName_ marks a monitor that hasn't begun, so it needs a non-empty name for done
    // to take effect. A second begin returns false and changes nothing.
    if (closed_ || !taskName_.empty())
        return false;
    taskName_ = name;
    totalWork_ = totalWork;
    if (recordExecutionTime_)
        startTime_ = now();
    return true;
}

void BasicProgressMonitor::worked(float work) {
    if (work > 0 && !closed_)
        internalWorked(work);
}

void BasicProgressMonitor::internalWorked(float work) {
    // Walks up the parents in a loop; each level passes on its share of the level below.
    BasicProgressMonitor* monitor = this;
    while (monitor) {
        // Written as a negated comparison so that a NaN total stops here as well, before it is
        // used as a divisor below.
        if (!(monitor->totalWork_ > 0))
            return;
        if (!(monitor->completedWork_ < monitor->totalWork_))
            return;
        monitor->completedWork_ += work;
        BasicProgressMonitor* parent = monitor->parent_;
        // At level limit 0 a monitor still counts its own work but passes nothing to its parent.
        if (!parent || !(parent->currentChildWork_ > 0) || monitor->maxLevels_ == 0)
            return;
        // Converts to the parent's units. If the parent gave this child 4 units and the child
        // reports 5 of its 10, the parent advances by 4 * (5 / 10) = 2.
        work = parent->currentChildWork_ * (work / monitor->totalWork_);
        monitor = parent;
    }
}

void BasicProgressMonitor::done() {
    if (taskName_.empty() || closed_)
        return;
    if (recordExecutionTime_ && startTime_)
        totalTime_ = now() - *startTime_;
    // Reports whatever is left, so a task that ends at 7 of 10 adds the missing 3 and its parent
    // receives the full share.
    if (totalWork_ > completedWork_)
        internalWorked(totalWork_ - completedWork_);
    closed_ = true;
}

bool BasicProgressMonitor::isCanceled() const {
    // A monitor without a parent is never cancelled by this version; the question climbs until an
    // override or the root answers.
    return parent_ && parent_->isCanceled();
}

std::unique_ptr<BasicProgressMonitor> BasicProgressMonitor::doSubTask(float, int levels) {
    auto child = std::make_unique<BasicProgressMonitor>();
    // A limit of 3 gives the child 2, and 0 stays 0. Negative limits aren't counted down and
    // become unlimited.
    int childLevels = levels > 0 ? levels - 1 : levels;
    child->maxLevels_ = childLevels < 0 ? INFINITE_HIERARCHY_LEVELS : childLevels;
    child->withLogging(recordLogs_);
    child->persistLogs_ = persistLogs_;
    child->recordExecutionTime_ = recordExecutionTime_;
    return child;
}

IDavProgressMonitor* BasicProgressMonitor::subTask(float work) {
    if (closed_)
        return nullptr;
    auto child = doSubTask(work, maxLevels_);
    child->parent_ = this;
    // There is one share for all children, so opening the next subtask changes how later work from
    // an earlier child is scaled. Finish one child before opening another.
    currentChildWork_ = work;
    children_.push_back(std::move(child));
    // The child lives on the heap, so this pointer stays valid when children_ grows, but not
    // beyond the parent's lifetime.
    return children_.back().get();
}

std::vector<IDavProgressMonitor*> BasicProgressMonitor::subMonitors() const {
    std::vector<IDavProgressMonitor*> result;
    result.reserve(children_.size());
    for (const auto& child : children_)
        result.push_back(child.get());
    return result;
}

void BasicProgressMonitor::log(const Value& object) {
    // Stores the text as it is now; later changes to the object don't show in the log.
    if (recordLogs_)
        logMessages_.push_back(object.description());
}

void BasicProgressMonitor::logGraph(std::shared_ptr<const DavNode> graph, const std::string& tag) {
    if (recordLogs_)
        logGraphs_.push_back({{}, std::move(graph), LoggedGraph::GraphType::dav, tag});
}

void BasicProgressMonitor::logGraph(Value object, const std::string& tag,
                                    LoggedGraph::GraphType type) {
    if (recordLogs_)
        logGraphs_.push_back({std::move(object), nullptr, type, tag});
}

// An empty clock is replaced by the system time in seconds, and timeout must use the clock's unit.
// deadline_ calls clock_, so clock_ has to be declared before it in the class.
TimeoutProgressMonitor::TimeoutProgressMonitor(double timeout, Clock clock)
    : clock_(clock ? std::move(clock) : Clock(&BasicProgressMonitor::now)),
      deadline_(clock_() + timeout) {}

bool TimeoutProgressMonitor::isCanceled() const {
    // Strictly later than the deadline: with a start of 100 and a timeout of 5, time 105 is not
    // yet cancelled.
    return deadline_ < clock_();
}

} // namespace layout
