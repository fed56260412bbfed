// Object features: records and value maps (see the header).
#include "Xelo/Algorithm/Measurement/ObjectFeaturesData.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <string>

#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueString.h"
#include "Xelo/Algorithm/Measurement/FieldFeaturesImplementation.h"
#include "Xelo/Utils/CException.h"

namespace Xelo {

namespace {

// Stores the object records, copies and rescales them, and turns them into value maps. Single 3-D
// records get their memory from a shared pool of large blocks guarded by one lock. The all-objects
// record holds one owned record per label number, with null for labels that were not measured.
// Both all-objects Fill methods end in ToMap, which walks the labeling data label by label and
// lets the Fill of each measured record write its features over the labeling entries. Resize has
// to run before records are stored by label number, because it sizes the record vector and the
// labeling data together.
constexpr double c_dMinNormal = 2.2250738585072014e-308;

TELV::CValue_Key Key(const std::string& text) { return TELV::CValue_Key(text.c_str(), true, true); }

void Put(TELV::CValueMap& map, const char* key, double v) {
    map.SetEntry(TELV::CValue_Key(key, true, true), new TELV::CValueDouble(v));
}

void Status(TELV::CValueMap& map, double measure) {
    // The comparison is on the signed value, so a volume or area of exactly 0, or a negative one,
    // also gets the precision message.
    const char* text = measure <= c_dMinNormal ? "Near machine precision, result may be insignificant" : "ok";
    map.SetEntry(TELV::CValue_Key("status"), new TELV::CValueString(text));
}

TELV::CValue* Long(std::uint64_t v) {
    // Counts above 2147483647 come out negative on the usual platforms: 3000000000 is written as
    // -1294967296. A reader gets the low 32 bits back by casting to unsigned.
    return new TELV::CValueLong(static_cast<std::int32_t>(static_cast<std::uint32_t>(v)));
}

void DiameterStatistics(const double* first, const double* last, double& mean, double& deviation, double& lowest,
                        double& highest) {
    double out[4];
    // The four results arrive in the fixed order mean, deviation, lowest, highest. Both Rescale
    // methods rely on it to refresh their stored statistics.
    CFieldFeaturesImplementation::statistics(first, last, out);
    mean = out[0];
    deviation = out[1];
    lowest = out[2];
    highest = out[3];
}

}  // namespace

// ---- record blocks -----------------------------------------------------------------------------

namespace {

// Blocks of 2 MiB, aligned to their size, filled front to back; the first
// 64 bytes count the block's live records. Slots are not reused one by one:
// a block goes back to the system when its last record is freed (the block
// being filled is emptied for reuse instead).
class CRecordBlocks {
public:
    // The block size is also its alignment and has to stay a power of two: Release finds a block
    // by clearing the low bits of a record's address.
    static constexpr std::size_t c_nBlock = std::size_t{2} << 20;
    // A whole 64-byte unit is set aside although the counter needs less, so that the slots start
    // on a multiple of 64.
    static constexpr std::size_t c_nHeader = 64;

    void* Allocate(std::size_t size) {
        // Rounds up to the next multiple of 64, so 6000 bytes take 6016. Release repeats the same
        // rounding, and the two must stay equal.
        size = (size + 63) & ~std::size_t{63};
        // Requests that cannot fit even an empty block bypass the pool. Release makes the same
        // size test to choose the matching way of freeing.
        if (size > c_nBlock - c_nHeader) return ::operator new(size);
        const std::lock_guard<std::mutex> guard(m_Lock);
        // A new block is started when the slot would run past the end; the unused tail of the old
        // block is given up.
        if (m_pCurrent == nullptr || m_nUsed + size > c_nBlock) {
            void* block = std::aligned_alloc(c_nBlock, c_nBlock);
            if (block == nullptr) throw std::bad_alloc();
            // The huge-page request is only a hint, so its result is ignored and the block works
            // with normal pages too.
            madvise(block, c_nBlock, MADV_HUGEPAGE);
            // A block that still holds records is merely let go of here. Its memory stays valid,
            // and the Release that takes its count to zero frees it.
            if (m_pCurrent != nullptr && Live(m_pCurrent) == 0) std::free(m_pCurrent);
            m_pCurrent = static_cast<char*>(block);
            // The fresh memory is uninitialised, so the count must be set before the first
            // increment below.
            Live(m_pCurrent) = 0;
            m_nUsed = c_nHeader;
        }
        void* slot = m_pCurrent + m_nUsed;
        m_nUsed += size;
        ++Live(m_pCurrent);
        return slot;
    }

    // The size has to be the one given to Allocate, since it alone decides between the pool and
    // the global operator delete.
    void Release(void* p, std::size_t size) noexcept {
        size = (size + 63) & ~std::size_t{63};
        if (size > c_nBlock - c_nHeader) {
            ::operator delete(p);
            return;
        }
        const std::lock_guard<std::mutex> guard(m_Lock);
        // Clears the low 21 bits to get the start of the block: a record at 0x7f0000212340 belongs
        // to the block at 0x7f0000200000.
        char* block = reinterpret_cast<char*>(reinterpret_cast<std::uintptr_t>(p) & ~(c_nBlock - 1));
        if (--Live(block) != 0) return;
        // The block being filled stays in place and is filled again from behind its header;
        // freeing it would leave m_pCurrent dangling.
        if (block == m_pCurrent)
            m_nUsed = c_nHeader;
        else
            std::free(block);
    }

private:
    // The counter lies in the first bytes of the block itself and is not atomic, so it is touched
    // only while m_Lock is held.
    static std::size_t& Live(char* block) { return *reinterpret_cast<std::size_t*>(block); }

    std::mutex m_Lock;
    char* m_pCurrent = nullptr;
    std::size_t m_nUsed = 0;
};

// Never destroyed: records may outlive static destruction.
CRecordBlocks& RecordBlocks() {
    static CRecordBlocks* blocks = new CRecordBlocks();
    return *blocks;
}

}  // namespace

// Serves single records made with new or make_unique. Records that are members of another object,
// such as the statistics arrays, lie inside that object and do not come from the pool.
void* StObjectFeaturesData3d::operator new(std::size_t size) { return RecordBlocks().Allocate(size); }
void StObjectFeaturesData3d::operator delete(void* p) noexcept {
    // Null has to be filtered out here, because Release would take address 0 for a block and count
    // down there.
    if (p != nullptr) RecordBlocks().Release(p, sizeof(StObjectFeaturesData3d));
}

// ---- one object ------------------------------------------------------------------------------

const StObjectFeaturesData3d& StObjectFeaturesData3d::operator=(const StObjectFeaturesData3d& o) {
    // Needed for more than speed: the copy below constructs a new record in this storage and would
    // otherwise read from the object it is overwriting.
    if (this == &o) return *this;
    // The copy constructor overwrites both histograms, so the target's own are put aside first.
    // The copy is made with the global placement new, since the class's operator new takes only a
    // size and hides that form.
    std::uint64_t histogram[318], hull[318];
    std::copy(auHistogram, auHistogram + 318, histogram);
    std::copy(auHistogramConvexHull, auHistogramConvexHull + 318, hull);
    // Member-wise copy, then the target's histograms back.
    ::new (this) StObjectFeaturesData3d(o);
    std::copy(histogram, histogram + 318, auHistogram);
    std::copy(hull, hull + 318, auHistogramConvexHull);
    return *this;
}

// Going from metres to millimetres, x = 1000 multiplies volumes by 1e9, areas by 1e6 and lengths
// by 1000. The Euler number, the total curvature integral and the shape factors carry no length
// unit and stay as they are.
void StObjectFeaturesData3d::Rescale(double x) {
    const double x2 = x * x, x3 = x2 * x;
    dVolume *= x3;
    dVolumeConvexHull *= x3;
    dSurfaceArea *= x2;
    dSurfaceAreaConvexHull *= x2;
    dIntegralOfMeanCurvature *= x;
    dDiameterOfBall *= x;
    for (double& d : adDiameters) d *= x;
    dCenterX *= x;
    dCenterY *= x;
    dCenterZ *= x;
    // Has to follow the scaling of the diameters, because mean, deviation, minimum and maximum are
    // computed afresh from the array.
    DiameterStatistics(adDiameters, adDiameters + 13, dDiametersMean, dDiametersStdDev, dDiametersMin, dDiametersMax);
}

StObjectFeaturesData3d::operator TELV::CValueMap() const {
    TELV::CValueMap map;
    Fill(map);
    return map;
}

// Writes the features but leaves out the label number, the smallest and largest diameter, the
// histograms and the weights. A caller that needs those must read the record.
void StObjectFeaturesData3d::Fill(TELV::CValueMap& map) const {
    Status(map, dVolume);
    Put(map, "volume", dVolume);
    Put(map, "surface area", dSurfaceArea);
    Put(map, "integral of mean curvature", dIntegralOfMeanCurvature);
    Put(map, "Euler number", dEulerNumber);
    Put(map, "integral of total curvature", dIntegralOfTotalCurvature);
    Put(map, "shape factor 1", dShapeFactor1);
    Put(map, "shape factor 2", dShapeFactor2);
    Put(map, "shape factor 3", dShapeFactor3);
    Put(map, "volume convex hull", dVolumeConvexHull);
    Put(map, "surface area convex hull", dSurfaceAreaConvexHull);
    Put(map, "weight Miles-Lantuejoul", dWeightMilesLantuejoul);
    auto* diameters = new TELV::CValueMap();
    // The nested map is attached while still empty and filled through the kept pointer afterwards;
    // this code does not delete it.
    map.SetEntry(TELV::CValue_Key("diameters"), diameters);
    for (int i = 0; i < 13; ++i) {
        char key[96];
        // The direction is part of the key, so the text changes with the vector. Index 0 with (1,
        // 0, 0) gives "direction 00  ( 1.000, 0.000, 0.000) ", including the blank at the end.
        std::snprintf(key, sizeof key, "direction %02d  (%6.3f,%6.3f,%6.3f) ", i, aDirections[i][0], aDirections[i][1],
                      aDirections[i][2]);
        diameters->SetEntry(Key(key), new TELV::CValueDouble(adDiameters[i]));
    }
    Put(map, "diameters mean", dDiametersMean);
    Put(map, "diameters stddev", dDiametersStdDev);
    Put(map, "diameter of corresponding ball", dDiameterOfBall);
    auto* center = new TELV::CValueMap();
    map.SetEntry(TELV::CValue_Key("center"), center);
    Put(*center, "x", dCenterX);
    Put(*center, "y", dCenterY);
    Put(*center, "z", dCenterZ);
}

// The area grows with the square of x and the lengths with x itself, while the Euler number and
// the curvature integral have no unit and are left alone.
void StObjectFeaturesData2d::Rescale(double x) {
    dArea *= x * x;
    dBoundaryLength *= x;
    dMeanChordLength *= x;
    dDiameterOfCircle *= x;
    for (double& d : adDiameters) d *= x;
    dCenterX *= x;
    dCenterY *= x;
    DiameterStatistics(adDiameters, adDiameters + 8, dDiametersMean, dDiametersStdDev, dDiametersMin, dDiametersMax);
}

StObjectFeaturesData2d::operator TELV::CValueMap() const {
    TELV::CValueMap map;
    Fill(map);
    return map;
}

void StObjectFeaturesData2d::Fill(TELV::CValueMap& map) const {
    Status(map, dArea);
    Put(map, "area", dArea);
    Put(map, "boundary length", dBoundaryLength);
    Put(map, "Euler number", dEulerNumber);
    Put(map, "integral of curvature", dIntegralOfCurvature);
    Put(map, "mean chord length", dMeanChordLength);
    auto* center = new TELV::CValueMap();
    map.SetEntry(TELV::CValue_Key("center"), center);
    Put(*center, "x", dCenterX);
    Put(*center, "y", dCenterY);
    auto* diameters = new TELV::CValueMap();
    map.SetEntry(TELV::CValue_Key("diameters"), diameters);
    for (int i = 0; i < 8; ++i) {
        char key[64];
        // The angle itself is the key, so pi/4 is found under "0.785398 rad". Angles that agree to
        // six decimals would share one entry.
        std::snprintf(key, sizeof key, "%.6f rad", adAngles[i]);
        diameters->SetEntry(Key(key), new TELV::CValueDouble(adDiameters[i]));
    }
    Put(map, "diameters mean", dDiametersMean);
    Put(map, "diameters stddev", dDiametersStdDev);
    Put(map, "diameter of corresponding circle", dDiameterOfCircle);
}

// ---- all objects -------------------------------------------------------------------------------

template <class Object>
StAllObjectFeaturesBase<Object>::StAllObjectFeaturesBase(const StAllObjectFeaturesBase& o)
    : uNoOfLabels(o.uNoOfLabels),
      uMaxLabel(o.uMaxLabel),
      uNoOfObjects(o.uNoOfObjects),
      stLabelingData(o.stLabelingData),
      bStatistics(o.bStatistics),
      bWithBackground(o.bWithBackground) {
    vpObjects.reserve(o.vpObjects.size());
    // Null entries are copied as null, which keeps the index equal to the label number. Measured
    // records go through the copy constructor and so keep their histograms.
    for (const auto& p : o.vpObjects) vpObjects.emplace_back(p ? std::make_unique<Object>(*p) : nullptr);
    for (int i = 0; i < 4; ++i) {
        // These are assignments, and the 3-D record's assignment skips the histograms, so those of
        // the copied statistics records stay zero.
        astStatisticsAll[i] = o.astStatisticsAll[i];
        astStatisticsWithoutBackground[i] = o.astStatisticsWithoutBackground[i];
    }
}

template <class Object>
StAllObjectFeaturesBase<Object>& StAllObjectFeaturesBase<Object>::operator=(const StAllObjectFeaturesBase& o) {
    if (this == &o) return *this;
    // The new records are built in a local vector first. If memory runs out here, the target is
    // still unchanged; after the swap the old records are freed on return.
    std::vector<std::unique_ptr<Object>> objects;
    objects.reserve(o.vpObjects.size());
    for (const auto& p : o.vpObjects) objects.emplace_back(p ? std::make_unique<Object>(*p) : nullptr);
    uNoOfLabels = o.uNoOfLabels;
    uMaxLabel = o.uMaxLabel;
    uNoOfObjects = o.uNoOfObjects;
    vpObjects.swap(objects);
    stLabelingData = o.stLabelingData;
    bStatistics = o.bStatistics;
    for (int i = 0; i < 4; ++i) {
        astStatisticsAll[i] = o.astStatisticsAll[i];
        astStatisticsWithoutBackground[i] = o.astStatisticsWithoutBackground[i];
    }
    bWithBackground = o.bWithBackground;
    return *this;
}

template <class Object>
StAllObjectFeaturesBase<Object>::~StAllObjectFeaturesBase() = default;

template <class Object>
void StAllObjectFeaturesBase<Object>::ResizeContainer(std::uint64_t no, std::uint64_t maxLabel) {
    // Label 0 needs a slot as well, so a largest label of 5 gives six entries. Records at
    // surviving indices are kept and those above are destroyed.
    vpObjects.resize(static_cast<std::size_t>(maxLabel + 1));
    // The casts to 32 bits lose nothing only because Resize calls CheckCounts first.
    stLabelingData.Resize(static_cast<std::uint32_t>(maxLabel + 1));
    stLabelingData.uMaxLabel = static_cast<std::uint32_t>(maxLabel);
    uNoOfLabels = no + 1;
    uMaxLabel = maxLabel;
}

template <class Object>
void StAllObjectFeaturesBase<Object>::ToMap(TELV::CValueMap& result, const char* function, const char* totalKey,
                                            double total, const char* unitKey, double unit, const char* countKey,
                                            std::uint64_t count) const {
    // The labeling data's general entries and, per listed label, its
    // labeling entries with the object's features merged in (the features
    // replace entries of equal keys), built label by label.
    const StLabelingData& labels = stLabelingData;
    // Background pixels count as listed here even when the background is not wanted, so an image
    // with label 0 alone passes this check and yields no object entry.
    bool listed = false;
    for (std::uint64_t n = 0; n <= labels.uMaxLabel && n < labels.vNoOfPixels.size() && !listed; ++n)
        listed = labels.vNoOfPixels[n] != 0;
    if (!listed) throw XELO_EXCEPTION(function)("no key '%s' found in labeling data.", CExtractorLabelData::KeyToLabelData());
    labels.GetValueMapGeneral(result);
    for (std::uint64_t n = 0; n <= labels.uMaxLabel && n < labels.vNoOfPixels.size(); ++n) {
        if (n == 0 && !bWithBackground) continue;
        auto object = std::make_unique<TELV::CValueMap>();
        const bool has = labels.FillObjectMap(static_cast<std::uint32_t>(n), *object);
        // The record vector can be shorter than the label range of the labeling data, so its size
        // is tested before the entry.
        const bool measured = n < vpObjects.size() && vpObjects[n];
        const TELV::CValue_Key key = Key(StLabelingData::ObjectKey(n, uMaxLabel));
        // A record of a label that the labeling data do not list has no
        // entry to merge into: the value model's missing-entry error.
        if (!has && measured) result.Entry(key, true);
        if (!has) continue;
        if (measured) vpObjects[n]->Fill(*object);
        // The map is released from its owner only when complete, so an exception while filling it
        // does not leak it.
        result.SetEntry(key, object.release());
    }
    result.SetEntry(TELV::CValue_Key(totalKey), new TELV::CValueDouble(total));
    result.SetEntry(TELV::CValue_Key(unitKey), new TELV::CValueDouble(unit));
    result.SetEntry(TELV::CValue_Key(countKey), Long(count));
    result.SetEntry(TELV::CValue_Key("no. of objects"), Long(uNoOfObjects));
    // Records beyond the labeling data's labels have no entry either.
    for (std::uint64_t n = labels.uMaxLabel + std::uint64_t{1}; n < vpObjects.size(); ++n)
        if (vpObjects[n] && n <= uMaxLabel) result.Entry(Key(StLabelingData::ObjectKey(n, uMaxLabel)), true);
    if (bStatistics) {
        // Only records 0 and 1 of the four are written, in the order of the two names.
        auto block = [&](const char* key, const Object (&records)[4]) {
            auto* map = new TELV::CValueMap();
            result.SetEntry(TELV::CValue_Key(key), map);
            const char* names[2] = {"mean values", "std deviations"};
            for (int i = 0; i < 2; ++i) {
                auto* values = new TELV::CValueMap(static_cast<TELV::CValueMap>(records[i]));
                // A statistics record is converted like an object record, and the entries that
                // make no sense as a mean or deviation are taken out again. A 2-D record has no
                // weight entry to begin with.
                values->RemoveEntry(TELV::CValue_Key("center"));
                values->RemoveEntry(TELV::CValue_Key("weight Miles-Lantuejoul"));
                values->RemoveEntry(TELV::CValue_Key("status"));
                map->SetEntry(TELV::CValue_Key(names[i]), values);
            }
        };
        block("statistics all objects", astStatisticsAll);
        block("statistics without background object", astStatisticsWithoutBackground);
    }
}

// The member templates are defined in this source file alone and the header declares these two
// instances extern, so a further record type needs its own line here.
template struct StAllObjectFeaturesBase<StObjectFeaturesData3d>;
template struct StAllObjectFeaturesBase<StObjectFeaturesData2d>;

namespace {
void CheckCounts(const char* function, std::uint64_t no, std::uint64_t maxLabel) {
    // The limit is one below the 32-bit range because ResizeContainer adds 1: 4294967294 passes
    // and gives 4294967295, which still fits.
    if (no >= 4294967295u || maxLabel >= 4294967295u)
        throw XELO_EXCEPTION(function)("no. of labels exceeds 32bit! (no=")(static_cast<unsigned long long>(no))(
            ", maxlabel=")(static_cast<unsigned long long>(maxLabel))(").");
}
}  // namespace

// The largest label is taken one above n: n = 5 calls Resize(5, 6), which makes seven slots for
// the labels 0 to 6 and sets uNoOfLabels to 6.
StAllObjectFeaturesData3d::StAllObjectFeaturesData3d(std::uint64_t n) { Resize(n, n + 1); }
StAllObjectFeaturesData3d::StAllObjectFeaturesData3d(std::uint64_t no, std::uint64_t maxLabel) { Resize(no, maxLabel); }

void StAllObjectFeaturesData3d::Resize(std::uint64_t no, std::uint64_t maxLabel) {
    // Runs before anything is touched, so a refused size leaves the record as it was.
    CheckCounts("Xelo::StAllObjectFeaturesData3d::Resize", no, maxLabel);
    ResizeContainer(no, maxLabel);
}

StAllObjectFeaturesData3d::operator TELV::CValueMap() const {
    TELV::CValueMap map;
    Fill(map);
    return map;
}

void StAllObjectFeaturesData3d::Fill(TELV::CValueMap& map) const {
    // The function name is passed along for the text of the exception that ToMap throws when no
    // label is listed.
    ToMap(map, "Xelo::StAllObjectFeaturesData3d::operator class TELV::CValueMap", "total volume", dTotalVolume,
          "unit volume", dUnitVolume, "total voxel", uTotalVoxel);
}

StAllObjectFeaturesData2d::StAllObjectFeaturesData2d(std::uint64_t n) { Resize(n, n + 1); }
StAllObjectFeaturesData2d::StAllObjectFeaturesData2d(std::uint64_t no, std::uint64_t maxLabel) { Resize(no, maxLabel); }

void StAllObjectFeaturesData2d::Resize(std::uint64_t no, std::uint64_t maxLabel) {
    // The labeling data hold 32-bit counts: the 3-D check serves here too.
    CheckCounts("Xelo::StAllObjectFeaturesData2d::Resize", no, maxLabel);
    ResizeContainer(no, maxLabel);
}

StAllObjectFeaturesData2d::operator TELV::CValueMap() const {
    TELV::CValueMap map;
    Fill(map);
    return map;
}

void StAllObjectFeaturesData2d::Fill(TELV::CValueMap& map) const {
    // Differs from 3-D only in the keys and totals; the merging of labeling entries and features
    // is the same ToMap.
    ToMap(map, "Xelo::StAllObjectFeaturesData2d::operator class TELV::CValueMap", "total area", dTotalArea, "unit area",
          dUnitArea, "total pixel", uTotalPixel);
}

}  // namespace Xelo
