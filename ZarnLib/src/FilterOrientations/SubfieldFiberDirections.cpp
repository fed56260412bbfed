/*
 * Splits an image into equal subfields and reports the main fibre direction of each, and of the
 * whole evaluated area, as nested value maps. Compute checks the sizes and lets m_Hessian find the
 * direction of each foreground voxel; SumSubfields adds these up box by box, and
 * gen_FiberDirectionsValues turns a sum into a result map. CreateAveragedProfile then averages the
 * subfield maps per slice, relying on the keys and the status text written before. The direction
 * maps stay in m_Hessian until GetDirections hands them out, so that call belongs after Compute.
 */
#include "ZarnFilterOrientations/SubfieldFiberDirections.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <limits>
#include <locale>
#include <map>
#include <memory>
#include <sstream>

#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Geometry/CBox.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2image/Image/IImage.h"
#include "ZarnFilterOrientations/OrientationTensor.h"
#include "ZarnUtils/ValueHelper.h"

namespace TELV {

const char* const CSubfieldFiberDirections::sFiberDirectionsId = "FiberDirections";
const char* const CSubfieldFiberDirections::sFieldFiberDirectionsId = "Field";
const char* const CSubfieldFiberDirections::sSubfieldFiberDirectionsId = "Subfields";
const char* const CSubfieldFiberDirections::sSubfieldProfiles = "Averaged Profile";

namespace {

// Most of these strings are keys that are written in one function and read back in another.
// ReadDirection asks for x, y and z by literals, so the names in kAxis must stay in step with it.
const char* const kAxis[3] = {"x", "y", "z"};
const char* const kCorner0[3] = {"x0", "y0", "z0"};
const char* const kCorner1[3] = {"x1", "y1", "z1"};
const char* const kTensorKey[3][3] = {{"xx", "xy", "xz"}, {"yx", "yy", "yz"}, {"zx", "zy", "zz"}};
const char* const kTensor = "Orientation tensor";
const char* const kFourth = "Fourth order Orientation tensor";
const char* const kEigenvalues = "Eigenvalues of the orientation tensor";
const char* const kMeanDirection = "Mean fiber direction";
const char* const kAnisotropy = "Anisotropy value";
const char* const kStatus = "Status";
const char* const kArea = "Evaluated area";
const char* const kDifference = "Difference to global direction";
const char* const kOtsu = "Otsu factor";
const char* const kRadius = "Fiber radius";
const char* const kBorder = "Border";
const char* const kSubfieldSize = "Subfield size";
const char* const kCompute = "TELV::CSubfieldFiberDirections::Compute";

// The double as a standard stream writes it by default (six significant digits).
std::string Text(double v) {
    std::ostringstream s;
    s.imbue(std::locale::classic());
    s << v;
    return s.str();
}

// trunc(v) as a 64-bit integer, saturating; NaN gives the smallest.
std::int64_t Truncate(double v) {
    // NaN needs its own test, since each comparison with it is false and the cast below would then
    // be undefined.
    if (std::isnan(v) || v <= static_cast<double>(std::numeric_limits<std::int64_t>::min()))
        return std::numeric_limits<std::int64_t>::min();
    // The largest 64-bit integer becomes 2^63 as a double, which no longer fits the type; hence >=
    // and not >.
    if (v >= static_cast<double>(std::numeric_limits<std::int64_t>::max())) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(v);
}

// Number of decimal digits: 62 has log10 = 1.79, truncated to 1, plus 1 makes 2. Zero and negative
// values have no usable logarithm and count as one digit.
int Digits(std::int64_t largest) {
    return largest <= 0 ? 1 : static_cast<int>(std::trunc(std::log10(static_cast<double>(largest)))) + 1;
}

// Returns two or three components. A missing z entry marks a 2-D result, while x and y are
// requested as required entries.
std::vector<double> ReadDirection(const CValueMap& map) {
    const CValueMap* m = map.Entry(CValue_Key(kMeanDirection), true)->Map();
    std::vector<double> v{m->Entry(CValue_Key("x"), true)->Double(), m->Entry(CValue_Key("y"), true)->Double()};
    if (const CValue* z = m->Entry(CValue_Key("z"), false)) v.push_back(z->Double());
    return v;
}

bool IsMap(const CValue* v) { return v != nullptr && v->GenericType() == CValue::VALTYPE_MAP; }

// The numeric value at a path of a value map with operators as a double.
double Number(const CValue* v) {
    if (v == nullptr) return 0.0;
    switch (v->GenericType()) {
        case CValue::VALTYPE_DOUBLE: return v->Double();
        case CValue::VALTYPE_LONG: return v->Long();
        case CValue::VALTYPE_BOOL: return v->Bool() ? 1.0 : 0.0;
        default: return 0.0;
    }
}

}  // namespace

// The factor is kept twice: m_Hessian receives it for the threshold, m_dOtsuFactor is what
// RecordParameters reports. They must stay equal, or the result would name a factor that was not
// applied.
CSubfieldFiberDirections::CSubfieldFiberDirections(double fiberRadius, double otsuFactor, std::int64_t subfieldX,
                                                   std::int64_t subfieldY, std::int64_t subfieldZ)
    : m_nSubfield{subfieldX, subfieldY, subfieldZ},
      m_dFiberRadius(fiberRadius),
      m_dOtsuFactor(otsuFactor),
      m_Hessian(otsuFactor) {}

// Copies the settings, including subfield extents that an earlier Compute has replaced. The copied
// m_Hessian starts without images, so the copy needs its own Compute before it has direction maps
// to give.
CSubfieldFiberDirections::CSubfieldFiberDirections(const CSubfieldFiberDirections& other)
    : CAlgorithm(other),
      m_nSubfield{other.m_nSubfield[0], other.m_nSubfield[1], other.m_nSubfield[2]},
      m_dFiberRadius(other.m_dFiberRadius),
      m_dOtsuFactor(other.m_dOtsuFactor),
      m_Hessian(other.m_Hessian) {}

CSubfieldFiberDirections::~CSubfieldFiberDirections() = default;

// Builds the result map of one region from the sum of v v' over its voxels. The sum is divided by
// count here and not earlier, so that callers can still add up sums of several boxes. A count of 0
// leaves the sum as it is; callers then pass a zero tensor.
CValueMap* CSubfieldFiberDirections::gen_FiberDirectionsValues(const CMatrix<double>& sum, std::int64_t count,
                                                               double volumeFraction, CTensorRank4* fourth) {
    const int d = static_cast<int>(sum.Rows());
    CMatrix<double> A(sum);
    if (count > 0)
        for (int i = 0; i < d; ++i)
            for (int j = 0; j < d; ++j) A(i, j) = sum(i, j) / static_cast<double>(count);
    auto map = std::make_unique<CValueMap>();
    // The child map is attached first and filled afterwards, which relies on SetEntry keeping the
    // very pointer it is given. The same pattern is used for the other child maps below.
    auto* tensor = new CValueMap;
    map->SetEntry(CValue_Key(kTensor), tensor);
    for (int i = 0; i < d; ++i)
        for (int j = 0; j < d; ++j) tensor->SetEntry(CValue_Key(kTensorKey[i][j]), new CValueDouble(A(i, j)));
    if (fourth != nullptr) {
        auto* f = new CValueMap;
        map->SetEntry(CValue_Key(kFourth), f);
        // The fourth-order sums are divided by the same count as the second-order ones; the 1
        // avoids a division by zero for an empty region.
        const double divisor = count > 0 ? static_cast<double>(count) : 1.0;
        for (int i = 0; i < d; ++i)
            for (int j = 0; j < d; ++j)
                for (int k = 0; k < d; ++k)
                    for (int l = 0; l < d; ++l) {
                        const std::string key = std::string(kAxis[i]) + kAxis[j] + kAxis[k] + kAxis[l];
                        f->SetEntry(CValue_Key(key.c_str()), new CValueDouble((*fourth)(i, j, k, l) / divisor));
                    }
    }
    CMatrix<double> mean(d, 1), ev(d, 1);
    COrientationTensor::MeanOrientation(mean, A);
    COrientationTensor::Eigenvalues(ev, A);
    auto* eigen = new CValueMap;
    map->SetEntry(CValue_Key(kEigenvalues), eigen);
    for (int i = 0; i < d; ++i) eigen->SetEntry(CValue_Key(i), new CValueDouble(ev(i, 0)));
    auto* direction = new CValueMap;
    map->SetEntry(CValue_Key(kMeanDirection), direction);
    for (int i = 0; i < d; ++i) direction->SetEntry(CValue_Key(kAxis[i]), new CValueDouble(mean(i, 0)));
    double anisotropy = 0.0;
    // Eigenvalues 0.8, 0.15 and 0.05 give 1 - 0.05 / 0.8 = 0.9375; equal eigenvalues give 0. For a
    // practically zero largest eigenvalue, as with the zero tensor of an empty subfield, the value
    // stays 0 and no division takes place.
    if (std::abs(ev(0, 0)) > 2.220446049250313e-16) anisotropy = 1.0 - ev(d - 1, 0) / ev(0, 0);
    map->SetEntry(CValue_Key(kAnisotropy), new CValueDouble(anisotropy));
    // CreateAveragedProfile compares this text with "ok" and leaves out subfields with another
    // status, so the wording is part of the logic. With 8 foreground voxels in a 10 x 10 x 10
    // subfield the fraction is 0.008 and the subfield counts as low.
    map->SetEntry(CValue_Key(kStatus), new CValueString(volumeFraction < 0.01 ? "Low fiber volume fraction, results may be inaccurate."
                                                                               : "ok"));
    return map.release();
}

std::string CSubfieldFiberDirections::gen_fieldid(std::int64_t x, std::int64_t y, std::int64_t z, std::int64_t dim,
                                                  int width) const {
    // printf takes a negative width as a request for left alignment, so it is raised to 0, which
    // means no padding. Start (2, 32, 62) with width 2 gives "(02,32,62)"; equal widths make text
    // order follow numeric order.
    const int w = std::max(width, 0);
    char buffer[128];
    if (dim > 2)
        std::snprintf(buffer, sizeof buffer, "(%0*lld,%0*lld,%0*lld)", w, static_cast<long long>(x), w,
                      static_cast<long long>(y), w, static_cast<long long>(z));
    else
        std::snprintf(buffer, sizeof buffer, "(%0*lld,%0*lld)", w, static_cast<long long>(x), w, static_cast<long long>(y));
    return buffer;
}

// Writes the box corners in pixels. The second corner is exclusive: x0 = 2 and x1 = 32 describe 30
// pixels.
void CSubfieldFiberDirections::add_subfield_limits(CValueMap* map, const CBox& box, int dim) const {
    if (map == nullptr) throw CException("LocalFiberDirectionsPlugin", "Invalid subfield map pointer.", nullptr);
    auto* area = new CValueMap;
    for (int i = 0; i < dim; ++i) {
        area->SetEntry(CValue_Key(kCorner0[i]), new CValueLong(static_cast<std::int32_t>(box.Point0()[i])));
        area->SetEntry(CValue_Key(kCorner1[i]), new CValueLong(static_cast<std::int32_t>(box.Point1()[i])));
    }
    map->SetEntry(CValue_Key(kArea), area);
}

// Adds the angle between the map's own mean direction and the global one. The map must already
// hold its mean direction. Only the global vector's length is divided out; the local one is
// expected to have unit length, as MeanOrientation delivers it.
void CSubfieldFiberDirections::AddDifferenceToMeanDirToMap(CValueMap* map, const std::vector<double>& global) {
    const std::vector<double> local = ReadDirection(*map);
    double length = 0.0, dot = 0.0;
    for (std::size_t i = 0; i < global.size(); ++i) {
        length += global[i] * global[i];
        // A component the local direction lacks counts as 0, so a 2-D direction can be compared
        // with a 3-D one.
        dot += (i < local.size() ? local[i] : 0.0) * global[i];
    }
    length = std::sqrt(length);
    double cosine = 0.0;
    if (!global.empty()) cosine = dot / length;
    // Rounding can push the cosine of nearly parallel vectors slightly past 1, where acos would
    // return NaN.
    if (length > 0.0) cosine = std::clamp(cosine, -1.0, 1.0);
    const double a = std::acos(cosine);
    // Directions have no sign, so the angle is folded into 0 to pi/2. A cosine of -0.5 gives a = 2
    // pi/3 and is stored as pi/3.
    map->SetEntry(CValue_Key(kDifference), new CValueDouble(std::min(a, M_PI - a)));
}

void CSubfieldFiberDirections::AddDifferenceToMeanDirToEachSubfieldEntry(CValueMap* subfields, const CValueMap* globalMean) {
    const CValueMap* m = globalMean->Entry(CValue_Key(kMeanDirection), true)->Map();
    std::vector<double> global{m->Entry(CValue_Key("x"), true)->Double(), m->Entry(CValue_Key("y"), true)->Double()};
    if (const CValue* z = m->Entry(CValue_Key("z"), false)) global.push_back(z->Double());
    for (const auto& entry : *subfields) {
        // The subfield map also holds plain values, such as the subfield size, which have no
        // direction. The entries themselves are changed in place; no key is added to the map being
        // walked.
        if (!IsMap(entry.second)) continue;
        CValueMap* sub = entry.second->Map();
        if (sub->HasEntry(CValue_Key(kMeanDirection))) AddDifferenceToMeanDirToMap(sub, global);
    }
}

// Tells whole subfields from the remainder boxes at the far edges, which SumSubfields has cut
// short at grid.end.
bool CSubfieldFiberDirections::has_full_subfield_size(const CBox& box, int dim) const {
    for (int a = 0; a < (dim == 3 ? 3 : 2); ++a)
        if (box.Point1()[a] - box.Point0()[a] != m_nSubfield[a]) return false;
    return true;
}

// Averages, for each axis, the subfields that share the same start coordinate on that axis. The
// result must already contain the field entry, border, Otsu factor and radius, and the subfields
// their size entry, because these are read as required entries.
CValueMap* CSubfieldFiberDirections::CreateAveragedProfile(const CValueMap& result, const double* spacing, int dim) const {
    // These entries cannot be averaged sensibly: the eigenvalues and main direction of a mean
    // tensor are not the means of the single ones. They are derived anew from the averaged tensor
    // below, except for the area, which has no meaning for a slice.
    const std::vector<std::string> excluded{kEigenvalues, kMeanDirection, kAnisotropy, kArea, kStatus};
    const std::vector<double> global = ReadDirection(*result.Entry(CValue_Key(sFieldFiberDirectionsId), true)->Map());
    const CValueMap* subfields = result.Entry(CValue_Key(sSubfieldFiberDirectionsId), true)->Map();

    const int axes = dim == 3 ? 3 : 2;
    std::map<std::int32_t, CValueMapWithOperators> sums[3];
    std::map<std::int32_t, std::int64_t> counts[3];
    std::unique_ptr<CValueMap> templ;
    for (const auto& entry : *subfields) {
        if (!IsMap(entry.second)) continue;
        const CValueMap* sub = entry.second->Map();
        const CValue* area = sub->Entry(CValue_Key(kArea), false);
        if (!IsMap(area)) continue;
        const CValue* status = sub->Entry(CValue_Key(kStatus), false);
        const bool isString = status != nullptr && status->GenericType() == CValue::VALTYPE_STRING;
        const bool ok = isString && std::string(status->String().c_str()) == "ok";
        // The first "ok" subfield serves as the pattern for the entries a slice without valid
        // subfields should show.
        if (templ == nullptr && ok) templ.reset(static_cast<CValueMap*>(sub->Clone(CValue::TF_NONE)));
        // A subfield takes part when its status is "ok" or when it has no text status at all; low
        // volume fraction and empty subfields stay out.
        const bool enters = !isString || ok;
        for (int a = 0; a < axes; ++a) {
            const std::int32_t p = area->Map()->Entry(CValue_Key(kCorner0[a]), true)->Long();
            // The lookup creates the slice even if this subfield does not enter. A slice whose
            // subfields are all left out therefore still appears in the profile, with a count of
            // 0.
            CValueMapWithOperators& sum = sums[a][p];
            std::int64_t& count = counts[a][p];
            if (!enters) continue;
            // The first subfield defines the sum and its set of keys without the excluded entries;
            // later ones are added to it.
            if (count == 0) sum = CValueMapWithOperators(*sub, excluded);
            else sum += *sub;
            ++count;
        }
    }
    CValueMapWithOperators zero;
    // Builds a map with the keys of a summed subfield and zeros of matching type. Without an "ok"
    // subfield anywhere there is no pattern, and the zero map stays empty.
    if (templ != nullptr) {
        const CValueMapWithOperators paths(*templ, excluded);
        CValueMap zeros;
        for (const std::string& key : paths.m_vKeys) {
            const CValue* v = templ->Entry(CValue_Key(key.c_str()), false);
            CValue* z = nullptr;
            if (v != nullptr && v->GenericType() == CValue::VALTYPE_BOOL) z = new CValueBool(false);
            else if (v != nullptr && v->GenericType() == CValue::VALTYPE_LONG) z = new CValueLong(0);
            else z = new CValueDouble(0.0);
            zeros.SetEntry(CValue_Key(key.c_str()), z);
        }
        zero = CValueMapWithOperators(zeros, excluded);
    }

    auto profile = std::make_unique<CValueMap>();
    const char* const names[3] = {"x-Direction", "y-Direction", "z-Direction"};
    for (int a = 0; a < axes; ++a) {
        auto* axisMap = new CValueMap;
        profile->SetEntry(CValue_Key(names[a]), axisMap);
        // The map is ordered by start coordinate, so its last key is the largest and fixes the
        // number of digits for all slice names of this axis.
        const std::int32_t largest = sums[a].empty() ? 0 : sums[a].rbegin()->first;
        char format[32];
        // The doubled percent sign leaves a format for the later call: two digits produce "slice
        // %02lu", which turns start 2 into "slice 02".
        std::snprintf(format, sizeof format, "%s %%0%ulu", "slice", static_cast<unsigned>(Digits(largest)));
        for (auto& [p, sum] : sums[a]) {
            const std::int64_t k = counts[a][p];
            CValueMap entry;
            if (k > 0) {
                // Weights each subfield equally, however many foreground voxels it holds; the
                // field's own tensor is weighted by voxels instead.
                sum /= static_cast<double>(k);
                entry.Copy(sum, CValue::TF_NONE, true);
            } else {
                entry.Copy(zero, CValue::TF_NONE, true);
            }
            entry.SetEntry(CValue_Key("Number of subfields"), new CValueLong(static_cast<std::int32_t>(k)));
            if (const CValue* t = entry.Entry(CValue_Key(kTensor), false); IsMap(t)) {
                const CValue* zz = t->Map()->Entry(CValue_Key("zz"), false);
                // A zz element of type double marks a 3 x 3 tensor; otherwise only the x and y
                // part is read.
                const int n = zz != nullptr && zz->GenericType() == CValue::VALTYPE_DOUBLE ? 3 : 2;
                CMatrix<double> A(n, n);
                for (int i = 0; i < n; ++i)
                    for (int j = 0; j < n; ++j) A(i, j) = Number(t->Map()->Entry(CValue_Key(kTensorKey[i][j]), true));
                // The tensor is already a mean, so count 1 keeps it undivided, and the fraction
                // 1.0 makes the status "ok". The merge has to come before the difference is added,
                // since it brings the mean direction that calculation reads.
                std::unique_ptr<CValueMap> values(gen_FiberDirectionsValues(A, 1, 1.0, nullptr));
                entry.Merge(values.get());
                AddDifferenceToMeanDirToMap(&entry, global);
            }
            // Must follow the merge, which would otherwise bring in the status "ok" for a slice
            // without data.
            if (k == 0) entry.SetEntry(CValue_Key(kStatus), new CValueString("no valid subfields"));
            char key[64];
            std::snprintf(key, sizeof key, format, static_cast<unsigned long>(static_cast<std::uint32_t>(p)));
            auto* copy = static_cast<CValueMap*>(entry.Clone(CValue::TF_NONE));
            // Converts the start pixel into the unit of the spacing: pixel 32 at spacing 0.5 lies
            // at 16.
            copy->SetEntry(CValue_Key("slice position"), new CValueDouble(static_cast<double>(p) * spacing[a]));
            axisMap->SetEntry(CValue_Key(key), copy);
        }
    }
    auto* parameters = new CValueMap;
    profile->SetEntry(CValue_Key("parameters"), parameters);
    // The parameters are cloned, so the profile has its own values and can be read without the
    // rest of the result.
    parameters->SetEntry(CValue_Key(kOtsu), result.Entry(CValue_Key(kOtsu), true)->Clone(CValue::TF_NONE));
    parameters->SetEntry(CValue_Key(kRadius), result.Entry(CValue_Key(kRadius), true)->Clone(CValue::TF_NONE));
    parameters->SetEntry(CValue_Key(kBorder), result.Entry(CValue_Key(kBorder), true)->Clone(CValue::TF_NONE));
    parameters->SetEntry(CValue_Key(kSubfieldSize), subfields->Entry(CValue_Key(kSubfieldSize), true)->Clone(CValue::TF_NONE));
    return profile.release();
}

// The image's pixel spacing, which must be the same along every axis; 1
// where the image has none or a spacing is not positive.
void CSubfieldFiberDirections::ReadEqualSpacing(IImage& image, int d, double* s) {
    if (!CZarnHeaderTools::GetSpacing(image, s[0], s[1], s[2])) s[0] = s[1] = s[2] = 1.0;
    // One radius in pixels is used for all axes, which is only right for equal spacing. The
    // comparison comes before the replacement below, so a spacing of 0 on all axes passes and
    // becomes 1.
    if (s[0] != s[1] || (d == 3 && s[1] != s[2]))
        throw CException("CLocalFiberDirectionsPlugin", "Need equal pixel spacing in all axis directions.", nullptr);
    for (int a = 0; a < 3; ++a)
        if (s[a] <= 0.0) s[a] = 1.0;
}

// The walk over the subfields (and the remainder boxes at the far edges): the
// orientation tensor of each; a whole subfield gets its entry in subfields
// (when on); the tensors of the boxes with foreground add up into G (and
// fourth), with their count and foreground pixels.
void CSubfieldFiberDirections::SumSubfields(const StSubfieldGrid& grid, CValueMap* subfields, CMatrix<double>& G,
                                            CTensorRank4* fieldFourth, std::int64_t& nonEmpty,
                                            std::int64_t& foreground) {
    const int d = grid.d;
    // An all-zero tensor, handed on for subfields without a direction.
    const CMatrix<double> Z(d, d);
    // The upper limits are inclusive: index n is the remainder behind the n whole subfields. With
    // 100 pixels, border 2 and subfield size 30, n is 3 and the boxes start at 2, 32, 62 and 92;
    // the last ends at 98 and is 6 pixels wide. A 2-D image runs through k = 0 alone.
    for (std::int64_t k = 0; k <= (d == 3 ? grid.n[2] : 0); ++k)
        for (std::int64_t j = 0; j <= grid.n[1]; ++j)
            for (std::int64_t i = 0; i <= grid.n[0]; ++i) {
                const std::int64_t idx[3] = {i, j, k};
                std::int64_t p0[3], p1[3];
                for (int a = 0; a < 3; ++a) {
                    // In 2-D the unused third axis becomes the range 0 to 1, so the box still
                    // contains the one plane.
                    p0[a] = a < d ? grid.border[a] + idx[a] * m_nSubfield[a] : 0;
                    p1[a] = a < d ? std::min(p0[a] + m_nSubfield[a], grid.end[a]) : 1;
                }
                const CBox box(CPos(p0[0], p0[1], p0[2]), CPos(p1[0], p1[1], p1[2]));
                CMatrix<double> M(d, d);
                // Each box needs a fresh tensor, because OrientationTensor adds to what is already
                // in it.
                std::unique_ptr<CTensorRank4> T(grid.fourthOrder ? new CTensorRank4(d, d, d, d) : nullptr);
                // An empty remainder box at the image's far edge (border 0) holds no
                // voxel: it is not handed to the tensor sum, which refuses regions
                // beyond the image.
                bool empty = false;
                for (int a = 0; a < d; ++a) empty = empty || p1[a] <= p0[a];
                // Normalizing is off: M must stay a plain sum, so that adding it to G weights each
                // box by its number of voxels.
                const std::int64_t count = empty ? 0 : m_Hessian.OrientationTensor(M, box, false, T.get());
                // Remainder boxes get no entry of their own, but their voxels still count in G
                // below.
                if (grid.on && has_full_subfield_size(box, d)) {
                    double volume = 1.0;
                    for (int a = 0; a < d; ++a) volume *= static_cast<double>(p1[a] - p0[a]);
                    const double fraction = static_cast<double>(count) / volume;
                    CValueMap* map = gen_FiberDirectionsValues(count > 0 ? M : Z, count, fraction, T.get());
                    // Replaces the low-fraction status that gen_FiberDirectionsValues has set for
                    // a fraction of 0, so it has to come after that call.
                    if (count == 0) map->SetEntry(CValue_Key(kStatus), new CValueString("No foreground pixels in this subfield."));
                    add_subfield_limits(map, box, d);
                    subfields->SetEntry(CValue_Key(gen_fieldid(p0[0], p0[1], p0[2], d, grid.width).c_str()), map);
                }
                if (count > 0) {
                    for (int a = 0; a < d; ++a)
                        for (int c = 0; c < d; ++c) G(a, c) += M(a, c);
                    ++nonEmpty;
                    foreground += count;
                    if (fieldFourth && T) *fieldFourth += *T;
                }
            }
}

// The Otsu factor (not applicable with a mask image) and the fiber radius
// into the result; their history text.
std::string CSubfieldFiberDirections::RecordParameters(CValueMap& result, bool masked) const {
    // The text uses key=value pairs, each closed by a comma, so that further pairs can be appended
    // directly.
    std::string added;
    if (!masked) {
        result.SetEntry(CValue_Key(kOtsu), new CValueDouble(m_dOtsuFactor));
        added += "otsufactor=" + Text(m_dOtsuFactor) + ",";
    } else {
        result.SetEntry(CValue_Key(kOtsu), new CValueString("n/a (user-specified mask image)"));
        added += "otsufactor=n/a,";
    }
    result.SetEntry(CValue_Key(kRadius), new CValueDouble(m_dFiberRadius));
    added += "fiberradius=" + Text(m_dFiberRadius) + ",";
    return added;
}

// Runs the whole evaluation and returns a new map that the caller owns. Size errors are raised
// before the costly Hessian step. The direction maps are left in m_Hessian for GetDirections.
CValueMap* CSubfieldFiberDirections::Compute(IImage& image, std::string& history, IImage* mask, bool fourthOrder) {
    const int d = static_cast<int>(image.Size().Dim());
    if (d != 2 && d != 3) throw CException(TELV_EXLOC0(kCompute), "Only 2d and 3d images supported.");
    double s[3] = {1.0, 1.0, 1.0};
    ReadEqualSpacing(image, d, s);

    const CSize& size = image.Size();
    const std::int64_t N[3] = {size[0], size[1], d == 3 ? size[2] : 1};
    // The radius comes in the unit of the spacing and is needed in pixels. Radius 6 at spacing 2.5
    // gives r = 2.4, used unrounded as sigma, and the border b = trunc(2.9) = 2; r = 2.5 would
    // give 3.
    const double r = m_dFiberRadius / s[0];
    const std::int64_t b = Truncate(r + 0.5);
    // The arithmetic below stays in range for any radius; a border that
    // large fails the image-size test anyway.
    const std::int64_t bc = std::clamp<std::int64_t>(b, -(std::int64_t(1) << 40), std::int64_t(1) << 40);
    const std::int64_t bz = d == 3 ? b : 0;
    const std::int64_t border[3] = {b, b, bz};
    const std::int64_t w[3] = {N[0] - 2 * bc, N[1] - 2 * bc, d == 3 ? N[2] - 2 * bc : 1};
    std::unique_ptr<CTensorRank4> fieldFourth(fourthOrder ? new CTensorRank4(d, d, d, d) : nullptr);

    // A negative extent, or one larger than the image without its borders, switches the subfield
    // output off. The replacement goes into the member because SumSubfields takes its box sizes
    // from there. With -1 on all axes a single box covers the whole evaluated area.
    bool on = true;
    for (int a = 0; a < d; ++a)
        if (m_nSubfield[a] < 0 || m_nSubfield[a] > N[a] - 2 * bc) {
            m_nSubfield[a] = w[a];
            on = false;
        }
    for (int a = 0; a < d; ++a)
        if (r > static_cast<double>(N[a]) / 2.0) {
            // A volume of one slice has room for no fibre across z.
            const bool oneSlice = a == 2 && N[2] == 1 && r <= static_cast<double>(std::min(N[0], N[1])) / 2.0;
            throw CException(TELV_EXLOC0(kCompute),
                             oneSlice ? "Fiber diameter must not exceed image size (please check for correct units). "
                                        "(The volume has one slice: the directions in a plane are those of a 2-D image.)"
                                      : "Fiber diameter must not exceed image size (please check for correct units).");
        }
    // The halving is an integer division: a subfield of 5 pixels allows a radius of at most 2, so
    // r = 2.4 is refused.
    if (on)
        for (int a = 0; a < d; ++a)
            if (r > static_cast<double>(m_nSubfield[a] / 2))
                throw CException(TELV_EXLOC0(kCompute),
                                 "Fiber diameter must not exceed subfield size (please check for correct units).");

    // The smallest eigenvalue is selected because its eigenvector runs along the fibre. The radius
    // in pixels serves as the smoothing width, so the filter matches the fibre size.
    m_Hessian.compute(image, r, mask, CHessianOrientations::eSmallestEV);

    // The unique_ptr owns the result until the release at the end, so an exception on the way does
    // not leak it; subfields and field are plain pointers to maps inside it.
    auto result = std::make_unique<CValueMap>();
    result->SetEntry(CValue_Key(kBorder), new CValueLong(static_cast<std::int32_t>(b)));
    CValueMap* subfields = nullptr;
    if (on) {
        subfields = new CValueMap;
        result->SetEntry(CValue_Key(sSubfieldFiberDirectionsId), subfields);
    }
    StSubfieldGrid grid{d, on, fourthOrder, {border[0], border[1], border[2]}, {0, 0, 0},
                        {N[0] - b, N[1] - b, d == 3 ? N[2] - b : 1}, 0};
    if (on)
        for (int a = 0; a < d; ++a) grid.n[a] = m_nSubfield[a] > 0 ? w[a] / m_nSubfield[a] : 0;
    // Looks for the largest start coordinate of a whole subfield; remainder boxes have no name and
    // need no digits. For n = 3, size 30 and border 2 this is 2 * 30 + 2 = 62, hence width 2.
    std::int32_t m = 0;
    for (int a = 0; a < d; ++a)
        m = std::max(m, static_cast<std::int32_t>((grid.n[a] - 1) * m_nSubfield[a] + border[a]));
    // A largest start coordinate of 0 has one digit.
    grid.width = Digits(m);

    CMatrix<double> G(d, d);
    std::int64_t nonEmpty = 0, foreground = 0;
    SumSubfields(grid, subfields, G, fieldFourth.get(), nonEmpty, foreground);
    // Reached when no box had a voxel with a direction. Stopping here also keeps the mean below
    // from being formed with a count of 0.
    if (nonEmpty == 0) throw CException(TELV_EXLOC0(kCompute), "No fields available. Check size and/or Otsu settings.");

    // Pixels in the image without its borders, the reference for the field's fibre volume
    // fraction.
    double V = 1.0;
    for (int a = 0; a < d; ++a) V *= static_cast<double>(w[a]);
    CValueMap* field = gen_FiberDirectionsValues(G, foreground, static_cast<double>(foreground) / V, fieldFourth.get());
    result->SetEntry(CValue_Key(sFieldFiberDirectionsId), field);

    // The order matters from here: CreateAveragedProfile reads the parameters and the subfield
    // size, so both are entered before it is called.
    std::string added = RecordParameters(*result, mask != nullptr);
    if (on) {
        const double reported = static_cast<double>(m_nSubfield[0]) * s[0];
        subfields->SetEntry(CValue_Key(kSubfieldSize), new CValueDouble(reported));
        added += "subfieldsize=" + Text(reported) + ",";
        result->SetEntry(CValue_Key(sSubfieldProfiles), CreateAveragedProfile(*result, s, d));
    }
    const CBox area(CPos(b, b, bz), CPos(N[0] - b, N[1] - b, d == 3 ? N[2] - b : 1));
    add_subfield_limits(field, area, d);
    if (on) {
        // Done after the profile, so the differences of the single subfields take no part in its
        // sums; the profile computes its own from the averaged tensors.
        if (field->HasEntry(CValue_Key(kMeanDirection))) AddDifferenceToMeanDirToEachSubfieldEntry(subfields, field);
        else std::cout << "WARNING: No mean fiber direction entry found in map." << std::endl;
    }
    // The history is extended only once everything has succeeded; an exception leaves the caller's
    // text as it was.
    history += added;
    return result.release();
}

// For 3-D images: polar angle and azimuth leave m_Hessian and belong to the caller from then on.
// The overload with one angle is for 2-D images.
void CSubfieldFiberDirections::GetDirections(const IImage*& theta, const IImage*& phi) { m_Hessian.release(theta, phi); }

void CSubfieldFiberDirections::GetDirections(const IImage*& angle) { m_Hessian.release(angle); }

void CSubfieldFiberDirections::RepackMeasuredFeaturesForZarn(CValueMap& output, const char* name, const CValue* value,
                                                             const char* label, CValueMap* document) {
    // Builds a request to open a view of the given type; the document is passed as a pointer and
    // not cloned. The request is wrapped in a vector, so the output entry is a list with one
    // element.
    auto* request = new CValueMap;
    request->SetEntry(CValue_Key("type"), new CValueString("ImageAttributesView"));
    request->SetEntry(CValue_Key("document"), new CValuePointer<CValueMap>(document));
    output.SetEntry(CValue_Key("output/views/create"), new CValueVector(request));
}

}  // namespace TELV
