#pragma once
// The small types of the kernel's utility layer: wrapped exceptions, provider factories by class,
// lazily parsed option values, list accessors and the option delegator.

#include "layoutkernel/core/LayoutAlgorithmData.hpp"
#include "layoutkernel/core/LayoutProvider.hpp"
#include "layoutkernel/core/Property.hpp"
#include "layoutkernel/core/graph/GraphAdapters.hpp"
#include "layoutkernel/core/math/Support.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace layout {

class LayoutOptionData;
class DavNode;

/// A kernel exception that carries the error it wraps.
class WrappedException : public RuntimeException {
public:
    explicit WrappedException(std::exception_ptr cause)
        : RuntimeException(describe(cause)), cause(std::move(cause)) {}
    WrappedException(const std::string& message, std::exception_ptr cause)
        : RuntimeException(message), cause(std::move(cause)) {}
    std::exception_ptr cause;

private:
    static std::string describe(const std::exception_ptr& cause);
};

/// Makes providers of class P; the parameter is kept but not passed on.
template <typename P> class AlgorithmFactory : public IFactory {
public:
    explicit AlgorithmFactory(std::optional<std::string> parameter = std::nullopt)
        : parameter(std::move(parameter)) {}
    std::any create() override {
        return std::shared_ptr<AbstractLayoutProvider>(std::make_shared<P>());
    }
    /// Drops the reference; the provider's dispose is not called.
    void destroy(std::any) override {}
    std::optional<std::string> parameter;
};

/// An option value kept as text until it is read with its option's type.
class LayoutOptionProxy : public Object {
public:
    explicit LayoutOptionProxy(std::optional<std::string> value) : value(std::move(value)) {}
    /// Stores a proxy holding text under key on holder.
    static void setProxyValue(IPropertyHolder& holder, const std::string& key,
                              std::optional<std::string> text);
    /// The text parsed by the option's metadata (the option itself, or the shared service's
    /// record for its id); nothing without metadata, without text or when parsing fails.
    Value resolveValue(const IProperty& option) const;
    std::string description() const override { return value.value_or(""); }
    bool operator==(const LayoutOptionProxy& other) const { return value == other.value; }
    std::optional<std::string> value;
};

/// A list that grows with default elements on demand.
template <typename T> class AbstractRandomListAccessor {
public:
    virtual ~AbstractRandomListAccessor() = default;
    /// The default element; subclasses must provide it.
    virtual T provideDefault() = 0;
    void ensureListSize(std::size_t size) {
        while (list.size() < size)
            list.push_back(provideDefault());
    }
    void clearList() { list.clear(); }
    std::vector<T> list;
};

/// Reads options through substitutes that carry an algorithm's own defaults.
class PropertyConstantsDelegator {
public:
    static PropertyConstantsDelegator createEmpty() { return {}; }
    static PropertyConstantsDelegator createForLayoutAlgorithmData(const LayoutAlgorithmData& data);
    static PropertyConstantsDelegator createForLayoutAlgorithmWithId(const std::string& id);

    PropertyConstantsDelegator& addDelegate(std::shared_ptr<const IProperty> option);
    /// The substitute registered under the option's id, or the option itself.
    const IProperty& getPropertyOrDelegate(const IProperty& option) const;
    /// The holder's stored value for the option, else the substitute's (or option's) default.
    const Value& getProperty(const IPropertyHolder& holder, const IProperty& option) const {
        return holder.getProperty(getPropertyOrDelegate(option));
    }
    /// The adapter's value for the substitute (or option).
    Value getProperty(const GraphElementAdapter& adapter, const IProperty& option) const {
        return adapter.getPropertyValue(getPropertyOrDelegate(option));
    }
    /// The node's individual spacing for the substitute, else the inherited value.
    Value getIndividualOrInheritedProperty(const DavNode& node, const IProperty& option) const;

    std::unordered_map<std::string, std::shared_ptr<const IProperty>> propertyDelegates;
};

} // namespace layout
