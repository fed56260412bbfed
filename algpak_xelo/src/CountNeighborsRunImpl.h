// The definition of CountNeighborsOf (CountNeighborsRun.h), included only by
// the two files that instantiate it.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

#include "algpak_xelo/CountNeighborsRun.h"
#include "algpak_xelo/NeighborCount.h"
#include "algpak_xelo/NeighborhoodChoice.h"
#include "korlib2core/System/CException.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/PixelDispatch.h"

namespace Xelo::Impl {

// Carries a relation type as an ordinary value, so that a generic lambda can read it back with
// decltype. The wrapper is needed for void, of which no object could be passed.
template <class T>
struct TRelationTag {
    using type = T;
};

// Calls f with the relation's tag; void names "countvalues"; false for an unknown text.
template <class F>
bool WithRelation(const std::string& relation, F&& f) {
    if (relation == "equal") f(TRelationTag<RelEqual>{});
    else if (relation == "notequal") f(TRelationTag<RelNotEqual>{});
    else if (relation == "lower") f(TRelationTag<RelLower>{});
    else if (relation == "lowerequal") f(TRelationTag<RelLowerEqual>{});
    else if (relation == "greater") f(TRelationTag<RelGreater>{});
    else if (relation == "greaterequal") f(TRelationTag<RelGreaterEqual>{});
    else if (relation == "countvalues") f(TRelationTag<void>{});
    else return false;
    return true;
}

// Turns three run-time choices into template arguments by nesting callbacks: neighbourhood, then
// relation, then pixel type. The innermost callback, where N, Rel and T are all fixed, runs the
// count.
template <int Dim>
bool CountNeighborsOf(int index, const std::string& relation, const TELV::CImage& source, TELV::CImage& result,
                      const char* function, const char* distinctFunction) {
    // Assigned only inside the neighbourhood callback, so it stays false if that callback does not
    // run.
    bool known = false;
    WithNeighborhoodOf<Dim>(index, [&](auto ntag) {
        using N = typename decltype(ntag)::type;
        known = WithRelation(relation, [&](auto rtag) {
            using Rel = typename decltype(rtag)::type;
            const char* name = std::is_void_v<Rel> ? distinctFunction : function;
            TELV::DispatchPixelTypeOr<CountedTypes>(
                source.Type(),
                [&](auto ttag) {
                    using T = typename decltype(ttag)::type;
                    // Has to be if constexpr: CountNeighborsImpl reads Rel::c_start and
                    // Rel::Holds, which void does not have, so that branch must not be
                    // instantiated for "countvalues".
                    if constexpr (std::is_void_v<Rel>) CountDistinctImpl<N, T>(source, result);
                    else CountNeighborsImpl<N, T, Rel>(source, result);
                },
                [&]() {
                    // Reached only with a known relation, because WithRelation calls nothing for
                    // an unknown text: that gives false whatever the image type.
                    throw TELV::CException(
                        name, ("Unsupported image type " + std::string(source.Type().ToString()) + ".").c_str(),
                        nullptr);
                });
        });
    });
    return known;
}

}  // namespace Xelo::Impl
