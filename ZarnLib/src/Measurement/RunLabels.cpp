/*
 * Edits the caller's label array in place, one transition code per call, and keeps the first count
 * entries contiguous. The position steps forward after a pass, a new run or a split, stays on a
 * removal, where the next run slides in, and steps back on a merge.
 */
#include "ZarnMeasurement/RunLabels.h"

namespace TELV {

namespace {

void Erase(StRunLabelState& s, std::uint64_t* labels, std::uint64_t at) {
    for (std::uint64_t i = at; i + 1 < s.count; ++i) labels[i] = labels[i + 1];
    --s.count;
}

void Insert(StRunLabelState& s, std::uint64_t* labels, std::uint64_t at, std::uint64_t label) {
    // Moves entries from the back, so none is overwritten before it has been copied.
    for (std::uint64_t i = s.count; i > at; --i) labels[i] = labels[i - 1];
    labels[at] = label;
    ++s.count;
}

}  // namespace

int UpdateRunLabels(std::uint32_t code, StRunLabelState& s, std::uint64_t* labels) {
    switch (code) {
        case 4:
        case 5:
        case 6: {
            ++s.removals;
            const std::uint64_t label = labels[s.position];
            Erase(s, labels, s.position);
            for (std::uint64_t i = 0; i < s.count; ++i)
                if (labels[i] == label) return 0;
            ++s.closedLabels;
            return 1;
        }
        case 7:
        case 12:
        case 13:
        case 14:
        case 15:
        case 36:
        case 37:
        case 38:
        case 44:
        case 45:
        case 46:
        case 47:
            ++s.position;
            return 0;
        case 8:
        case 10:
        case 24:
            ++s.newRuns;
            Insert(s, labels, s.position, s.nextLabel);
            ++s.position;
            ++s.nextLabel;
            return 0;
        case 39:
        case 53:
        case 55:
            ++s.splits;
            // Both halves share one label: {5} at position 0 becomes {5, 5} at position 1, and
            // removing one half returns 0.
            Insert(s, labels, s.position + 1, labels[s.position]);
            ++s.position;
            return 0;
        case 57:
        case 58:
        case 59: {
            ++s.merges;
            // Read before Erase overwrites it. With {3, 7, 7} at position 1, erasing leaves {3,
            // 7}, and relabelling gives {3, 3} at position 0.
            const std::uint64_t removed = labels[s.position];
            Erase(s, labels, s.position);
            --s.position;
            const std::uint64_t kept = labels[s.position];
            for (std::uint64_t i = 0; i < s.count; ++i)
                if (labels[i] == removed) labels[i] = kept;
            return 0;
        }
        default:
            return 0;
    }
}

}  // namespace TELV
