#pragma once
// How layout algorithms plug into the kernel: providers, engines and factories.

#include "layoutkernel/core/math/KVector.hpp"
#include "layoutkernel/core/math/Support.hpp"

#include <any>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace layout {

class DavNode;
class IDavProgressMonitor;

/// Marker of a test controller; the engine passes it down unchanged and never reads it.
class TestController {
public:
    virtual ~TestController() = default;
};

/// Lays out a graph node; may throw DAVError.
class IGraphLayoutEngine {
public:
    virtual ~IGraphLayoutEngine() = default;
    virtual void layout(DavNode& layoutGraph, IDavProgressMonitor& progressMonitor) = 0;
};

/// A layout algorithm's worker: arranges the direct content of one node. Instances are pooled and
/// reused, so a provider keeps nothing from one layout call that changes the next.
class AbstractLayoutProvider : public IGraphLayoutEngine {
public:
    virtual void initialize(const std::string& /*parameter*/) {}
    /// The base leaves the graph unchanged.
    void layout(DavNode& /*layoutGraph*/, IDavProgressMonitor& /*progressMonitor*/) override {}
    virtual void dispose() {}
};

/// A provider that can predict the size a node's content will need.
class ITopdownLayoutProvider {
public:
    virtual ~ITopdownLayoutProvider() = default;
    virtual KVector predictSize(DavNode& node) = 0;
};

/// Makes instances (as values of any type) and receives the ones a caller gives up.
class IFactory {
public:
    virtual ~IFactory() = default;
    virtual std::any create() = 0;
    virtual void destroy(std::any /*instance*/) {}
};

/// A factory around a closure.
template <typename T> class DefaultFactory : public IFactory {
public:
    explicit DefaultFactory(std::function<T()> creator) : creator(std::move(creator)) {}
    std::any create() override { return creator(); }
    std::function<T()> creator;
};

/// A factory of layout providers around a closure.
class LayoutProviderFactory : public IFactory {
public:
    using CreateFn = std::function<std::shared_ptr<AbstractLayoutProvider>()>;
    explicit LayoutProviderFactory(CreateFn createFn) : createFn(std::move(createFn)) {}
    std::any create() override { return createFn(); }
    CreateFn createFn;
};

class UnsupportedGraphException : public RuntimeException {
public:
    using RuntimeException::RuntimeException;
};

class UnsupportedConfigurationException : public RuntimeException {
public:
    using RuntimeException::RuntimeException;
};

} // namespace layout
