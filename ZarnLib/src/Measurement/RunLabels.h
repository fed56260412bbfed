// The run-label list of the row-by-row object count of a 2-D mask: one label
// per run open at the current place of the row pair, changed by transition
// codes (4-6 removal, 7, 12-15, 36-38, 44-47 pass over, 8, 10, 24 new run, 39,
// 53, 55 split, 57-59 merge, every other code nothing). A removal that takes
// the last entry of its label counts one finished object and returns 1.
//
//   TELV::StRunLabelState state{};            // zero before a scan
//   std::vector<std::uint64_t> labels(width + 2);
//   objects += TELV::UpdateRunLabels(code, state, labels.data());
//
// The caller sends merges only with an entry before the position, removals
// and merges only inside the list, and sizes the list for every insertion.
#pragma once

#include <cstdint>

namespace TELV {

struct StRunLabelState {
    std::uint64_t position;
    std::uint64_t count;
    std::uint64_t nextLabel;
    std::uint64_t closedLabels;
    std::uint64_t newRuns;
    std::uint64_t splits;
    std::uint64_t merges;
    std::uint64_t removals;
};

int UpdateRunLabels(std::uint32_t code, StRunLabelState& state, std::uint64_t* labels);

}  // namespace TELV
