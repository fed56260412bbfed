/*
 * Converts point fields to and from value maps, XML files, coordinate text and binary images. Save
 * nests the maps through PointField2Map, Window2Map and Point2Map and writes the serialised text;
 * Load parses the text back into a map, from which PointFieldFromMap rebuilds window and points
 * after checking counts, dimensions and multiplicities. PointKey links both directions: the entry
 * count sets the width of the keys, so writing and reading must use the same count. Nothing is
 * kept between calls, and the caller owns each returned raw pointer.
 */
#include "Xelo/Io/MarkedPointFieldIO.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <typeinfo>
#include <vector>

#include "Xelo/Algorithm/Modelling/MarkedPointField.h"
#include "Xelo/Utils/CException.h"
#include "korlib2core/FileIo/CAtomicOStream.h"
#include "korlib2core/FileIo/CInputFile.h"
#include "korlib2core/FileIo/CReadOnceBuffer.h"
#include "korlib2core/System/CBuffer.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2core/Value/CXmlSerializer2.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"

namespace Xelo {

namespace {

constexpr char c_szFromMap[] = "Xelo::CMarkedPointFieldIO::PointFieldFromMap";

unsigned Digits(unsigned long n) {
    unsigned w = 1;
    while (n >= 10) {
        n /= 10;
        ++w;
    }
    return w;
}

const TELV::CValueMap& SubMap(const TELV::CValueMap& map, const char* key) {
    return *map.Entry(TELV::CValue_Key(key), true)->Map();
}

// The key's long, which must lie in [lo, hi].
std::int32_t CheckedLong(const TELV::CValueMap& map, const char* key, std::int64_t lo, std::int64_t hi,
                         const char* message) {
    const std::int32_t v = map.EntryLong(TELV::CValue_Key(key));
    // The bounds are 64-bit so that a map size can be passed without narrowing. The message goes
    // through "%s", so a percent sign in it is printed and not taken as a format.
    if (v < lo || v > hi) throw XELO_EXCEPTION(c_szFromMap)("%s", message);
    return v;
}

// Writes x as printf's "%f" does (the exact binary value rounded to six
// decimals, ties to even) and returns the end. Values below 2^40 in size are
// composed from the exact product of the mantissa and 10^6; others, and
// non-finite values, go through the library.
char* FixedSix(char* out, double x) {
    // The limit 2^40 keeps |x| 10^6 below 2^60, so the scaled value fits the 64-bit q. The longest
    // library result has 317 characters, within the 400 bytes the caller must leave free at out.
    if (!std::isfinite(x) || std::fabs(x) >= 1099511627776.0) {
        if (std::isfinite(x)) return std::to_chars(out, out + 400, x, std::chars_format::fixed, 6).ptr;
        return out + std::snprintf(out, 16, "%f", x);
    }
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    const int biased = static_cast<int>((bits >> 52) & 0x7ff);
    const std::uint64_t fraction = bits & ((std::uint64_t(1) << 52) - 1);
    // Normal numbers have an implicit leading bit that the stored fraction lacks; subnormals
    // (biased exponent 0) do not and share the exponent -1074. Either way |x| = m 2^e: 0.5 gives m
    // = 2^52 and e = -53.
    const std::uint64_t m = biased ? fraction | (std::uint64_t(1) << 52) : fraction;
    const int e = biased ? biased - 1075 : -1074;
    // |x| 10^6 = m 10^6 2^e, below 2^73 before the shift.
    const unsigned __int128 product = static_cast<unsigned __int128>(m) * 1000000u;
    std::uint64_t q;
    if (e >= 0) {
        q = static_cast<std::uint64_t>(product << e);
    } else if (-e >= 127) {
        q = 0;  // below 2^-54: rounds to zero
    } else {
        const int shift = -e;
        // The bits shifted out are compared with one half to decide the rounding. 0.0078125 scales
        // to 7812.5, a tie with even 7812, and prints 0.007812; 0.0234375 scales to 23437.5, a tie
        // with odd 23437, and prints 0.023438.
        const unsigned __int128 rest = product & ((static_cast<unsigned __int128>(1) << shift) - 1);
        const unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
        q = static_cast<std::uint64_t>(product >> shift);
        if (rest > half || (rest == half && (q & 1))) ++q;
    }
    // The sign comes from the bit and not from a comparison, so negative zero and small negative
    // values that round to zero print as -0.000000, as with printf.
    if (bits >> 63) *out++ = '-';
    out = std::to_chars(out, out + 24, q / 1000000u).ptr;
    *out++ = '.';
    std::uint64_t decimals = q % 1000000u;
    // Filled from the right so that leading zeros are kept: 7812 becomes 007812.
    for (int i = 5; i >= 0; --i) {
        out[i] = static_cast<char>('0' + decimals % 10);
        decimals /= 10;
    }
    return out + 6;
}

}  // namespace

std::string CMarkedPointFieldIO::PointKey(unsigned long index, unsigned long entries) {
    // The buffer holds the prefix, the 20 digits of the largest 64-bit index and the NUL. With 10
    // entries the width is 2, so the first key is "point 00", and keys compared as text stay in
    // numeric order.
    char text[48];
    std::snprintf(text, sizeof text, "point %0*lu", static_cast<int>(entries == 0 ? 1 : Digits(entries)), index);
    return text;
}

TELV::CValueMap* CMarkedPointFieldIO::Window2Map(const CObservationWindow& window) {
    auto map = std::make_unique<TELV::CValueMap>();
    map->SetEntry("Dimension", new TELV::CValueLong(static_cast<std::int32_t>(window.Dimension())));
    for (unsigned long i = 0; i < window.Dimension(); ++i) {
        map->SetEntry(TELV::CValue_Key("Min " + std::to_string(i)), new TELV::CValueDouble(window.Min(i)));
        map->SetEntry(TELV::CValue_Key("Max " + std::to_string(i)), new TELV::CValueDouble(window.Max(i)));
    }
    return map.release();
}

CObservationWindow* CMarkedPointFieldIO::WindowFromMap(const TELV::CValueMap& map) {
    // Every axis needs its two bounds in the map: the count cannot exceed them.
    const std::int64_t room = (static_cast<std::int64_t>(map.Size()) - 1) / 2;
    // A map with Dimension and four bounds has size 5, so room is 2. The lower limit 0 keeps a
    // negative value from turning into a huge unsigned axis count.
    const auto n = static_cast<unsigned long>(CheckedLong(
        map, "Dimension", 0, room, "CMarkedPointField::WindowFromMap Dimension of window does not match its bounds!"));
    std::vector<double> min, max;
    for (unsigned long i = 0; i < n; ++i) {
        min.push_back(map.EntryDouble(TELV::CValue_Key("Min " + std::to_string(i))));
        max.push_back(map.EntryDouble(TELV::CValue_Key("Max " + std::to_string(i))));
        if (std::isnan(min.back()) || std::isnan(max.back()))
            throw XELO_EXCEPTION(c_szFromMap)("CMarkedPointField::WindowFromMap Bound of axis %lu is not a number!", i);
    }
    return new CObservationWindow(n, min, max);
}

TELV::CValueMap* CMarkedPointFieldIO::Point2Map(const CMarkedPoint& point) {
    auto map = std::make_unique<TELV::CValueMap>();
    const TELV::CNumericVector<double> coordinates(point);
    map->SetEntry("Coordinates", coordinates.Vectorize());
    map->SetEntry("Multiplicity", new TELV::CValueLong(static_cast<std::int32_t>(point.Multiplicity())));
    // The mark is cloned so that the map has a copy of its own. An unmarked point gets no Tag
    // entry, which PointFromMap accepts.
    if (point.Mark()) map->SetEntry("Tag", point.Mark()->Clone(TELV::CValue::TF_NONE));
    return map.release();
}

CMarkedPoint* CMarkedPointFieldIO::PointFromMap(const TELV::CValueMap& map) {
    TELV::CNumericVector<double> coordinates;
    coordinates.Devectorize(map.Entry(TELV::CValue_Key("Coordinates"), true)->Vector());
    auto point = std::make_unique<CMarkedPoint>(coordinates);
    // The cast would turn a negative value into a large count, so the caller has to check the
    // multiplicity first, as PointFieldFromMap does.
    point->SetMultiplicity(static_cast<std::uint32_t>(map.EntryLong(TELV::CValue_Key("Multiplicity"))));
    if (const TELV::CValue* tag = map.Entry(TELV::CValue_Key("Tag"), false))
        point->SetMark(tag->Clone(TELV::CValue::TF_NONE));
    return point.release();
}

TELV::CValueMap* CMarkedPointFieldIO::PointField2Map(const CMarkedPointField& field) {
    auto map = std::make_unique<TELV::CValueMap>();
    map->SetEntry("Dimension", new TELV::CValueLong(static_cast<std::int32_t>(field.Dimension())));
    // PointFieldFromMap does not read this entry; it takes the number of points to load from
    // Entries.
    map->SetEntry("NumberPoints", new TELV::CValueLong(static_cast<std::int32_t>(field.NumberPoints())));
    map->SetEntry("Description", new TELV::CValueString(field.Description(), TELV::CString::NPOS));
    map->SetEntry("Window", Window2Map(field.Window()));
    map->SetEntry("Entries", new TELV::CValueLong(static_cast<std::int32_t>(field.Entries())));
    map->SetEntry("PartsPerDirection", new TELV::CValueLong(field.PartsPerDirection()));
    map->SetEntry("Simple", new TELV::CValueBool(field.Simple()));
    auto points = std::make_unique<TELV::CValueMap>();
    const unsigned long entries = field.Entries();
    // The index runs on across the cells, so points are numbered in cell order and the cell
    // boundaries are not stored.
    unsigned long i = 0;
    for (const auto& cell : field.Points())
        for (const CMarkedPoint* p : cell) {
            points->SetEntry(TELV::CValue_Key(PointKey(i, entries)), Point2Map(*p));
            ++i;
        }
    map->SetEntry("Points", points.release());
    return map.release();
}

CMarkedPointField* CMarkedPointFieldIO::PointFieldFromMap(const TELV::CValueMap& map) {
    // Every count is checked against what the map holds before anything is
    // made from it.
    const TELV::CValueMap& windowMap = SubMap(map, "Window");
    const TELV::CValueMap& pointsMap = SubMap(map, "Points");
    // The lower limit refuses a negative Dimension before the unsigned cast, the upper limit one
    // above the window's; the next test refuses smaller ones. With a window of 3 axes, 4 fails
    // here and 2 fails there.
    const auto dimension = static_cast<unsigned long>(
        CheckedLong(map, "Dimension", 0, windowMap.EntryLong(TELV::CValue_Key("Dimension")),
                    "CMarkedPointField::PointFieldFromMap Dimension does not match the window!"));
    if (dimension != static_cast<unsigned long>(windowMap.EntryLong(TELV::CValue_Key("Dimension"))))
        throw XELO_EXCEPTION(c_szFromMap)("CMarkedPointField::PointFieldFromMap Dimension does not match the window!");
    const std::unique_ptr<CObservationWindow> window(WindowFromMap(windowMap));
    const auto parts = static_cast<unsigned short>(
        CheckedLong(map, "PartsPerDirection", 1, 65535,
                    "CMarkedPointField::PointFieldFromMap Number of parts per direction not between 1 and 65535!"));
    const bool simple = map.EntryBool(TELV::CValue_Key("Simple"));
    // Entries sets both the loop length and the key width. A count below the map's size passes,
    // but the keys must have its width: with Entries 9 the loop looks for "point 0", not "point
    // 00".
    const auto entries = static_cast<unsigned long>(
        CheckedLong(map, "Entries", 0, pointsMap.Size(),
                    "CMarkedPointField::PointFieldFromMap More entries than points in the map!"));

    std::unique_ptr<CMarkedPointField> field(new CMarkedPointField(dimension, parts, simple));
    field->SetDescription(map.EntryString(TELV::CValue_Key("Description")).c_str());
    field->SetWindow(*window);
    for (unsigned long i = 0; i < entries; ++i) {
        const TELV::CValueMap& pointMap = SubMap(pointsMap, PointKey(i, entries).c_str());
        const TELV::CValue* coordinates = pointMap.Entry(TELV::CValue_Key("Coordinates"), true);
        if (coordinates->Vector()->Size() != dimension)
            throw XELO_EXCEPTION(c_szFromMap)(
                "CMarkedPointField::PointFieldFromMap Dimension of point not equal to dimension of field!");
        const TELV::CValueVector& values = *coordinates->Vector();
        for (std::size_t k = 0; k < values.Size(); ++k) {
            // Only entries stored as doubles are tested; absent entries and other types are left
            // to the conversion in PointFromMap.
            const TELV::CValue* v = values.Entry(TELV::CValue_Key(static_cast<int>(k)), false);
            if (v != nullptr && v->GenericType() == TELV::CValue::VALTYPE_DOUBLE && std::isnan(v->Double()))
                throw XELO_EXCEPTION(c_szFromMap)(
                    "CMarkedPointField::PointFieldFromMap Coordinate %lu of point %lu is not a number!",
                    static_cast<unsigned long>(k), i);
        }
        // PointFromMap casts this value to unsigned, so zero and negative numbers have to be
        // stopped here.
        if (pointMap.EntryLong(TELV::CValue_Key("Multiplicity")) < 1)
            throw XELO_EXCEPTION(c_szFromMap)("CMarkedPointField::PointFieldFromMap Multiplicity not positive!");
        std::unique_ptr<CMarkedPoint> point(PointFromMap(pointMap));
        field->InsertPointCopies(point.get());
        // Ownership is given up only after the insertion has returned; if it throws, the
        // unique_ptr still frees the point.
        point.release();
    }
    return field.release();
}

void CMarkedPointFieldIO::Save(const char* fileName, const CMarkedPointField& field) {
    const std::unique_ptr<TELV::CValueMap> map(PointField2Map(field));
    // The whole text is built in memory before the file is opened, so a failure while serialising
    // cannot touch an existing file. Serialize is repeated until it reports completion.
    TELV::CBuffer buffer(0, 1, 0);
    TELV::CXmlSerializer2 serializer(false, false, nullptr);
    while (!serializer.Serialize(map.get(), buffer)) {
    }
    // The old file stays until the new one is written whole.
    TELV::CAtomicOStream file(fileName ? fileName : "");
    if (!file.is_open()) throw XELO_EXCEPTION("Xelo::CMarkedPointFieldIO::Save")("CMarkedPointField::Save File open error!");
    if (buffer.Size()) file.write(reinterpret_cast<const char*>(buffer.Ptr()), static_cast<std::streamsize>(buffer.Size()));
    // The result of write is not tested separately; Close decides whether the save succeeded.
    if (!file.Close())
        throw XELO_EXCEPTION("Xelo::CMarkedPointFieldIO::Save")("CMarkedPointField::Save File write error! (%s)",
                                                               file.Error().c_str());
}

CMarkedPointField* CMarkedPointFieldIO::Load(const char* fileName) {
    constexpr char function[] = "Xelo::CMarkedPointFieldIO::Load";
    // A FIFO, folder or device is refused, whenever it takes the file's
    // place: a FIFO without a writer would block a plain open for ever.
    TELV::CInputFile file(fileName);
    if (!file.IsOpen()) throw XELO_EXCEPTION(function)("CMarkedPointField::Load File open error!");
    TELV::CXmlSerializer2 serializer(false, false, nullptr);
    // A file that does not start as a document is not read further.
    const std::string& head = file.Head();
    serializer.CheckHead(reinterpret_cast<const unsigned char*>(head.data()), head.size());
    std::unique_ptr<TELV::CReadOnceBuffer> bytes = file.ReadWhole();
    // A refusal for the file's size says so.
    if (!bytes) throw XELO_EXCEPTION(function)(file.ReadFailure("CMarkedPointField::Load File read error!").c_str());
    // Declared outside the try block so that the handler can delete a partly built value when
    // memory runs out.
    TELV::CValue* raw = nullptr;
    try {
        // With the NUL byte after the text, which is then parsed in place.
        const std::size_t length = bytes->Length() == 0 ? 0 : bytes->Length() + 1;
        while (!serializer.Deserialize(bytes->Data(), length, raw)) {
        }
    } catch (const std::bad_alloc&) {
        delete raw;
        throw XELO_EXCEPTION(function)("CMarkedPointField::Load File read error!");
    }
    // Frees the file text before the field is built, so that the two do not occupy memory
    // together.
    bytes.reset();
    const std::unique_ptr<TELV::CValue> value(raw);
    return PointFieldFromMap(*value->Map());
}

void CMarkedPointFieldIO::SaveCoordinates(const char* fileName, const CMarkedPointField& field) {
    constexpr char function[] = "Xelo::CMarkedPointFieldIO::SaveCoordinates";
    // The old file stays until the new one is written whole.
    TELV::CAtomicOStream file(fileName ? fileName : "");
    if (!file.is_open()) throw XELO_EXCEPTION(function)("CMarkedPointField::SaveCoordinates File open error!");
    const auto writeFailed = [&] {
        throw XELO_EXCEPTION(function)("CMarkedPointField::SaveCoordinates File write error! (%s)",
                                       file.Error().c_str());
    };
    // "%lf " per coordinate; the C library's fixed notation with six
    // decimals, composed without the locale into large blocks.
    std::vector<char> block(1 << 16);
    // Counts the filled bytes of the block. At least 400 bytes must be free before each number,
    // because FixedSix does not check the space itself; flush makes that room by writing the block
    // and starting again at 0.
    std::size_t used = 0;
    auto flush = [&] {
        if (used) file.write(block.data(), static_cast<std::streamsize>(used));
        if (file.fail()) writeFailed();
        used = 0;
    };
    for (const auto& cell : field.Points())
        for (const CMarkedPoint* p : cell) {
            for (const double x : *p) {
                // The longest fixed text of a double: 309 digits, sign, point, six decimals.
                if (block.size() - used < 400) flush();
                char* out = FixedSix(block.data() + used, x);
                *out++ = ' ';
                used = static_cast<std::size_t>(out - block.data());
            }
            if (block.size() - used < 2) flush();
            block[used++] = '\n';
        }
    flush();
    if (!file.Close()) writeFailed();
}

TELV::CImage* CMarkedPointFieldIO::PointField2Image(const CMarkedPointField& field, const TELV::CSize& size) {
    constexpr char function[] = "Xelo::CMarkedPointFieldIO::PointField2Image";
    const unsigned long d = field.Dimension();
    if (d != 2 && d != 3)
        throw XELO_EXCEPTION(function)("CMarkedPointField::PointField2Image Only implemented for dimension 2 and 3!");
    if (size.x < 1 || size.y < 1)
        throw XELO_EXCEPTION(function)("CMarkedPointField::PointField2Image No positive size!");
    if (d == 3 && size.z < 1) throw XELO_EXCEPTION(function)("CMarkedPointField::PointField2Image No positive size!");
    const std::int64_t n[3] = {size.x, size.y, d == 3 ? size.z : 1};
    float spacing[3] = {1.0f, 1.0f, 1.0f};
    // A window edge of 10 over 4 pixels gives a step of 2.5. Rounding to float can make the step
    // slightly too short: 7 over 10 pixels becomes 0.69999999, and a point at 7 then lies just
    // above position 10.
    for (unsigned long i = 0; i < d; ++i)
        spacing[i] = static_cast<float>(field.Window().Size(i) / static_cast<double>(n[i]));
    // In three dimensions z runs fastest: size 4 x 3 x 2 gives strides 6, 2 and 1, so pixel (1, 2,
    // 1) is at offset 11.
    std::unique_ptr<TELV::CImage> image(
        d == 2 ? new TELV::CImage(TELV::IMAGE_BINARY_FG, TELV::CSize(n[0], n[1]), TELV::CSize(0, 0, 0))
               : new TELV::CImage(TELV::IMAGE_BINARY_FG, TELV::CSize(n[0], n[1], n[2]),
                                  TELV::CSize(n[2] * n[1], n[2], 1)));
    // Later only pixels with a point are written, so all others must be cleared first.
    image->Buffer().Set(0);
    TELV::CZarnHeaderTools::SetSpacing(*image, spacing[0], spacing[1], d == 3 ? spacing[2] : 1.0);
    // Positions count from 0: only where the window starts at 0 is a position
    // equal to the pixel count the window's upper face.
    bool fromZero[3] = {false, false, false};
    for (unsigned long i = 0; i < d; ++i) fromZero[i] = field.Window().Min(i) == 0.0;
    const TELV::CSize& stride = image->Stride();
    const std::int64_t step[3] = {stride.x, stride.y, stride.z};
    unsigned char* base = image->Buffer().Ptr();
    for (const auto& cell : field.Points())
        for (const CMarkedPoint* p : cell) {
            std::int64_t offset = 0;
            bool inside = true;
            for (unsigned long i = 0; i < d && inside; ++i) {
                const double q = (*p)[i] / static_cast<double>(spacing[i]);
                // Beyond the image (a window not starting at 0, say) nothing
                // is set; the upper face and the pixel the single-precision
                // step pushes a point into belong to the last pixel.
                if (!(q >= 0.0) || q > static_cast<double>(n[i]) + 1.0) {
                    inside = false;
                    break;
                }
                std::int64_t pos = static_cast<std::int64_t>(q);
                if (pos >= n[i]) {
                    // With 4 pixels and a window from 0, positions from 4.0 to just below 5 land
                    // in pixel 3, and 5.0 is left out. With another window start, 4.0 is left out
                    // as well.
                    if (pos > n[i] || !fromZero[i]) {
                        inside = false;
                        break;
                    }
                    pos = n[i] - 1;
                }
                offset += pos * step[i];
            }
            // Points that share a pixel leave a single 1; multiplicity does not count here.
            if (inside) base[offset] = 1;
        }
    return image.release();
}

}  // namespace Xelo
