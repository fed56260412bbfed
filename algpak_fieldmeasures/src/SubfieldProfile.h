// The averaged profile of a subfield measurement: all subfields that start at
// the same coordinate on an axis form one slice of that axis, and the profile
// holds per slice the mean of the subfields' numeric features, the number of
// subfields that went into it and the slice's physical position.
//
//   std::unique_ptr<TELV::CValueMap> profile(
//       zarn::CalculateAveragedProfile(subfields, spacing[0], spacing[1], spacing[2], 3));
//   // "x-Direction", "y-Direction"[, "z-Direction"]: "slice 032" ->
//   //   {features..., "Number of subfields", ["Status"], "slice position"}
//
// A subfield is an entry that is a map holding the map "Evaluated area"
// (whose "x0", "y0", "z0" are its start); it counts when its "Status" is
// missing, is no text or reads "ok". The first valid subfield of a slice
// fixes the slice's feature list (numeric leaves, "total volume",
// "neighorhood" and "Evaluated area" left out); a slice without a valid
// subfield holds 0.0 for every feature of the first subfield that reads "ok"
// and "Status" "no valid subfields". Slice keys are the start coordinate
// zero-padded to the digits of the largest start of the axis.
//
// The map may come from a file: a start that is not a long raises the value
// model's error, a negative start a CException ("CalculateAveragedProfile").
//
// A record of a large volume holds hundreds of thousands of subfields: with
// a progress sink, the run starts a count of the record's entries, reports
// its position and asks for cancel before every 64 subfields (a cancel ends
// it with CException("The run was cancelled.")), and reports the end.
#pragma once

namespace TELV {
class CValueMap;
class IProgress;
}

namespace zarn {

// The new profile map, owned by the caller; spacingZ is read only for three
// dimensions.
TELV::CValueMap* CalculateAveragedProfile(const TELV::CValueMap& subfields, double spacingX, double spacingY,
                                          double spacingZ, int dimensions, TELV::IProgress* progress = nullptr);

}  // namespace zarn
