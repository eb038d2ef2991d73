#pragma once
// Progress monitors: a tree of tasks that report work, log, and carry cancellation.

#include "layoutkernel/core/Value.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace layout {

class DavNode;

/// Answers whether the work in progress should stop.
class IDavCancelIndicator {
public:
    virtual ~IDavCancelIndicator() = default;
    virtual bool isCanceled() const = 0;
};

/// A graph recorded by a monitor for debugging.
struct LoggedGraph {
    enum class GraphType { dav, json, dot, svg };
    Value graph;
    std::shared_ptr<const DavNode> davGraph;
    GraphType graphType = GraphType::dav;
    std::string tag;
};

/// A task with a name and an amount of work that child tasks fill in proportionally.
class IDavProgressMonitor : public IDavCancelIndicator {
public:
    static constexpr float UNKNOWN_WORK = -1;

    /// Starts the task; false when it was already begun or is closed.
    virtual bool begin(const std::string& name, float totalWork) = 0;
    virtual void worked(float work) = 0;
    virtual void done() = 0;
    virtual bool isRunning() const = 0;
    virtual const std::string& taskName() const = 0;
    /// A child monitor standing for work units of this task; null when this monitor is closed.
    virtual IDavProgressMonitor* subTask(float work) = 0;
    virtual std::vector<IDavProgressMonitor*> subMonitors() const = 0;
    virtual IDavProgressMonitor* parentMonitor() const = 0;
    virtual bool isLoggingEnabled() const = 0;
    virtual bool isLogPersistenceEnabled() const = 0;
    virtual void log(const Value& object) = 0;
    virtual const std::vector<std::string>& logs() const = 0;
    virtual void logGraph(std::shared_ptr<const DavNode> graph, const std::string& tag) = 0;
    virtual void logGraph(Value object, const std::string& tag, LoggedGraph::GraphType type) = 0;
    virtual const std::vector<LoggedGraph>& loggedGraphs() const = 0;
    virtual std::optional<std::string> debugFolder() const = 0;
    virtual bool isExecutionTimeMeasured() const = 0;
    virtual double executionTime() const = 0;
};

/// The general monitor. Children are owned by their parent. A child asks its parent whether the
/// run is cancelled, so a deadline set at the root reaches every algorithm that checks its own
/// sub-monitor.
class BasicProgressMonitor : public IDavProgressMonitor {
public:
    static constexpr int INFINITE_HIERARCHY_LEVELS = -1;
    static constexpr const char* ROOT_DEBUG_FOLDER_NAME = "logs";

    BasicProgressMonitor() = default;
    BasicProgressMonitor(const BasicProgressMonitor&) = delete;
    BasicProgressMonitor& operator=(const BasicProgressMonitor&) = delete;

    BasicProgressMonitor& withMaxHierarchyLevels(int levels);
    BasicProgressMonitor& withLogging(bool enabled);
    BasicProgressMonitor& withLogPersistence(bool enabled);
    BasicProgressMonitor& withExecutionTimeMeasurement(bool enabled);

    bool begin(const std::string& name, float totalWork) override;
    void worked(float work) override;
    void done() override;
    bool isRunning() const override { return !taskName_.empty() && !closed_; }
    bool isCanceled() const override;
    const std::string& taskName() const override { return taskName_; }
    IDavProgressMonitor* subTask(float work) override;
    std::vector<IDavProgressMonitor*> subMonitors() const override;
    IDavProgressMonitor* parentMonitor() const override { return parent_; }
    bool isLoggingEnabled() const override { return recordLogs_; }
    bool isLogPersistenceEnabled() const override { return persistLogs_; }
    void log(const Value& object) override;
    const std::vector<std::string>& logs() const override { return logMessages_; }
    void logGraph(std::shared_ptr<const DavNode> graph, const std::string& tag) override;
    void logGraph(Value object, const std::string& tag, LoggedGraph::GraphType type) override;
    const std::vector<LoggedGraph>& loggedGraphs() const override { return logGraphs_; }
    std::optional<std::string> debugFolder() const override { return std::nullopt; }
    bool isExecutionTimeMeasured() const override { return recordExecutionTime_; }
    double executionTime() const override { return totalTime_; }

    float completedWork() const { return completedWork_; }
    float totalWork() const { return totalWork_; }
    int maxLevels() const { return maxLevels_; }
    bool isClosed() const { return closed_; }

protected:
    /// Records work and passes the proportional share up to the parent.
    void internalWorked(float work);
    /// Creates a child with the given level count, not registered with this monitor.
    std::unique_ptr<BasicProgressMonitor> doSubTask(float work, int levels);
    static double now();

private:
    BasicProgressMonitor* parent_ = nullptr;
    std::vector<std::unique_ptr<BasicProgressMonitor>> children_;
    int maxLevels_ = INFINITE_HIERARCHY_LEVELS;
    std::string taskName_;
    bool closed_ = false;
    float totalWork_ = 0;
    float completedWork_ = 0;
    float currentChildWork_ = -1;
    bool recordLogs_ = false;
    bool persistLogs_ = false;
    std::vector<std::string> logMessages_;
    std::vector<LoggedGraph> logGraphs_;
    bool recordExecutionTime_ = false;
    std::optional<double> startTime_;
    double totalTime_ = 0;
};

/// A monitor that reports cancellation once its deadline (fixed at construction) has passed.
class TimeoutProgressMonitor : public BasicProgressMonitor {
public:
    /// Seconds since 1970 on some clock.
    using Clock = std::function<double()>;

    explicit TimeoutProgressMonitor(double timeout, Clock clock = {});
    bool isCanceled() const override;
    double deadline() const { return deadline_; }

private:
    Clock clock_;
    double deadline_;
};

/// A monitor that records nothing, never cancels, and is its own sub-task.
class NullDavProgressMonitor : public IDavProgressMonitor {
public:
    bool begin(const std::string&, float) override { return true; }
    void worked(float) override {}
    void done() override {}
    bool isRunning() const override { return false; }
    bool isCanceled() const override { return false; }
    const std::string& taskName() const override { return empty_; }
    IDavProgressMonitor* subTask(float) override { return this; }
    std::vector<IDavProgressMonitor*> subMonitors() const override { return {}; }
    IDavProgressMonitor* parentMonitor() const override { return nullptr; }
    bool isLoggingEnabled() const override { return false; }
    bool isLogPersistenceEnabled() const override { return false; }
    void log(const Value&) override {}
    const std::vector<std::string>& logs() const override { return noLogs_; }
    void logGraph(std::shared_ptr<const DavNode>, const std::string&) override {}
    void logGraph(Value, const std::string&, LoggedGraph::GraphType) override {}
    const std::vector<LoggedGraph>& loggedGraphs() const override { return noGraphs_; }
    std::optional<std::string> debugFolder() const override { return std::nullopt; }
    bool isExecutionTimeMeasured() const override { return false; }
    double executionTime() const override { return 0; }

private:
    std::string empty_;
    std::vector<std::string> noLogs_;
    std::vector<LoggedGraph> noGraphs_;
};

} // namespace layout
