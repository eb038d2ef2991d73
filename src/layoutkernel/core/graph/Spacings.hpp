#pragma once
// Spacing families built from one base value, and per-node spacing overrides.

#include "layoutkernel/core/Property.hpp"
#include "layoutkernel/core/graph/DavGraph.hpp"
#include "layoutkernel/core/graph/GraphAdapters.hpp"
#include "layoutkernel/core/math/KVectorChain.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace layout {

class DavSpacings {
public:
    /// Records factors of a base spacing per option and writes them into holders.
    class DavCoreSpacingsBuilder {
    public:
        explicit DavCoreSpacingsBuilder(double baseSpacing) : baseSpacing(baseSpacing) {}
        DavCoreSpacingsBuilder& withFactor(const IProperty& option, double factor);
        DavCoreSpacingsBuilder& withValue(const IProperty& option, double value) {
            return withFactor(option, value / baseSpacing);
        }
        DavCoreSpacingsBuilder& withOverwrite(bool shallOverwrite) {
            overwrite = shallOverwrite;
            return *this;
        }
        /// Writes factor x base for every recorded option.
        void apply(IPropertyHolder& holder) const;

        double baseSpacing;
        bool overwrite = false;

    private:
        std::vector<std::pair<std::string, double>> factorMap_;
    };

    static DavCoreSpacingsBuilder withBaseValue(double base) {
        return DavCoreSpacingsBuilder(base);
    }
};

/// Spacing options that override the inherited ones for one node; readable from the text form
/// "org.zeroduz.dav.spacing.nodeNode:30.0;,;...".
class IndividualSpacings : public MapPropertyHolder, public Object, public IDataObject {
public:
    static constexpr std::string_view serializedOptionSeparator = ";,;";

    IndividualSpacings() = default;
    IndividualSpacings(const IndividualSpacings& other) : MapPropertyHolder() {
        copyProperties(other);
    }

    /// The node's individual value, else its parent's value (with the option's default), else
    /// absent for a root.
    static Value getIndividualOrInherited(const DavNode& node, const IProperty& option);
    /// The adapter's individual value, else its graph's, else the option's default.
    static Value getIndividualOrInherited(const NodeAdapter& node, const IProperty& option);

    std::string toString() const;
    std::string description() const override { return toString(); }
    /// Reads the text form; throws DAVError (runtimeError) at the first bad component, keeping
    /// the options read before it.
    void parse(std::string_view text) override;
};

} // namespace layout
