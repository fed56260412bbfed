// The parts of a processing graph: one element per node, its outgoing edges
// and their conditions.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "korlib2core/Value/IVectorizable.h"

namespace TELV {

class CPNode;
class CValue;

namespace Impl {

// A condition of an edge: operand 1 <comparison> operand 2. Operands are
// constants (the value itself), data-stack positions (a string value with the
// position in decimal) or graph parameters (a string value with a key or a
// '/'-separated path). The condition owns both operand values; it is moved,
// never copied. Vector form: "vectype" "Impl:PgEC".
struct StPGraphEdgeCondition : public IVectorizable {
    enum EnComparison : std::int32_t {
        CMP_NONE = 0,
        CMP_EQUAL = 1,
        CMP_NOTEQUAL = 2,
        CMP_GREATER = 3,
        CMP_GREATEREQUAL = 4,
        CMP_LESS = 5,
        CMP_LESSEQUAL = 6
    };
    enum EnOperandType : std::int32_t { OP_NONE = 0, OP_CONST = 1, OP_STACK = 2, OP_PARAM = 3 };

    bool yieldFalseIfNoData = true;
    std::int32_t comparison = CMP_NONE;
    std::int32_t operand1Type = OP_NONE;
    CValue* operand1Value = nullptr;
    std::int32_t operand2Type = OP_NONE;
    CValue* operand2Value = nullptr;

    StPGraphEdgeCondition() = default;
    StPGraphEdgeCondition(StPGraphEdgeCondition&& other) noexcept;
    StPGraphEdgeCondition& operator=(StPGraphEdgeCondition&& other) noexcept;
    StPGraphEdgeCondition(const StPGraphEdgeCondition&) = delete;
    StPGraphEdgeCondition& operator=(const StPGraphEdgeCondition&) = delete;
    ~StPGraphEdgeCondition();

    // "equal", "notequal", "greater", "greaterequal", "less", "lessequal"
    // (exact) give 1 to 6; any other name: CExBadParam "Unknown comparison
    // type: '%1'!".
    void SetComparisonMode(const char* name);

    CValueVector* Vectorize() const override;
    void Devectorize(const CValueVector* vector) override;
    using IVectorizable::Devectorize;
};

// An edge to the node target; it fires when all its conditions hold (an edge
// without conditions always fires). Vector form: "vectype" "Impl:PgE".
struct StPGraphEdge : public IVectorizable {
    std::int32_t target;
    std::vector<StPGraphEdgeCondition> conditions;

    explicit StPGraphEdge(std::int32_t to) : target(to) {}
    explicit StPGraphEdge(const CValueVector* vector);

    CValueVector* Vectorize() const override;
    void Devectorize(const CValueVector* vector) override;
    using IVectorizable::Devectorize;
};

// One node of the graph with its state and outgoing edges (owned). The graph,
// not the element, deletes the node. Vector form: "vectype" "Impl:PgEl".
struct StPGraphElement : public IVectorizable {
    CPNode* node = nullptr;
    bool active = false;
    std::int32_t nextEdge = -1;
    std::map<std::int32_t, StPGraphEdge*> edges;

    StPGraphElement() = default;
    StPGraphElement(const StPGraphElement&) = delete;
    StPGraphElement& operator=(const StPGraphElement&) = delete;
    ~StPGraphElement();

    void ClearEdges();
    // The next free edge id after nextEdge (0 after 9999); CException "A node
    // can not have more than 9999 edges!" when all 10000 are in use.
    std::int32_t IncNextEdge();

    CValueVector* Vectorize() const override;
    // Deletes the node held before and the edges, then builds them from the form.
    void Devectorize(const CValueVector* vector) override;
    using IVectorizable::Devectorize;
};

}  // namespace Impl
}  // namespace TELV
