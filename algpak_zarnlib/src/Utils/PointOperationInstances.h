// The walk instances that the Zarn tools and libraries share, compiled once
// into ZarnPointOperations (PointOperationInstances.cpp). Including this
// header makes every user link to those instances instead of compiling its
// own; a walk over another combination is compiled where it is used.
//
// Images are passed by their interface class: TELV::IImage for written
// images, const TELV::IImage for read ones (the general visitors also as
// TELV::CImage, as their users hold them).
#pragma once

#include "algpak_zarnlib/Utils/PointOperationsImpl.h"
#include "algpak_zarnlib/Utils/visitors/PointOperationArithmetics.h"
#include "algpak_zarnlib/Utils/visitors/PointOperationStatistics.h"
#include "korlib2image/Image/CImage.h"

// One image.
#define ZARN_WALK1(EXT, N, T1, I1, V) \
    EXT template bool TELV::Impl::VisitorHelper<N>::VisitImageData<T1, I1, V>(I1&, V&, TELV::IProgress&);
// Two images.
#define ZARN_WALK2(EXT, N, T1, T2, I1, I2, V)                                                           \
    EXT template bool TELV::Impl::VisitorHelper<N>::VisitImageData<T1, T2, I1, I2, V>(I1&, I2&, V&, \
                                                                                       TELV::IProgress&);

// Stands for a comma inside a template argument list. The preprocessor splits macro arguments at
// commas, and angle brackets do not shield them, so a visitor type with two arguments would reach
// ZARN_WALK2 as two macro arguments. This name becomes a comma only after that split; a walk macro
// that passed V on to a further macro would split it there.
#define ZARN_COMMA ,

// clang-format off
#define ZARN_LABEL_TYPES(X, ...) X(__VA_ARGS__, unsigned int) X(__VA_ARGS__, unsigned short) X(__VA_ARGS__, unsigned char)

// ZARN_LABEL_TYPES passes EXT and T through and appends the label type, so L must stay the last
// parameter. Both images are const, so with T = unsigned char and L = unsigned short the visitor
// receives one value of each type.
#define ZARN_HIST_UNL(EXT, T, L) \
    ZARN_WALK2(EXT, 0, const T, const L, const TELV::IImage, const TELV::IImage, TELV::CAnalyzerHistogramOnlyInUnlabeledRegions<T ZARN_COMMA L>)
// The 2 handed to ZARN_WALK2 chooses VisitorHelper<2>, which adds the coordinates to the pixels.
// The closing 3 or 2 belongs to the visitor type, so each label type adds two sort walks.
#define ZARN_HSORT_UNL(EXT, T, L)                                                                                    \
    ZARN_WALK2(EXT, 2, const T, const L, const TELV::IImage, const TELV::IImage,                                      \
               TELV::CDistributivePixelSortByHistogramOnlyInUnlabeledRegions<T ZARN_COMMA L ZARN_COMMA 3>)          \
    ZARN_WALK2(EXT, 2, const T, const L, const TELV::IImage, const TELV::IImage,                                      \
               TELV::CDistributivePixelSortByHistogramOnlyInUnlabeledRegions<T ZARN_COMMA L ZARN_COMMA 2>)
// The counting visitor gets the pixel and the seed but no position, hence VisitorHelper<0>.
#define ZARN_COUNT_UNL(EXT, T, S) \
    ZARN_WALK2(EXT, 0, const T, const S, const TELV::IImage, const TELV::IImage, TELV::CAnalyzerCountValuesOnlyInUnlabeledRegions<T ZARN_COMMA S>)
// Shaped like ZARN_HSORT_UNL: one walk with coordinates for the visitor's 3 and one for its 2.
#define ZARN_VSORT_UNL(EXT, T, S)                                                                                     \
    ZARN_WALK2(EXT, 2, const T, const S, const TELV::IImage, const TELV::IImage,                                       \
               TELV::CDistributivePixelSortByValueCountOnlyInUnlabeledRegions<T ZARN_COMMA S ZARN_COMMA 3>)         \
    ZARN_WALK2(EXT, 2, const T, const S, const TELV::IImage, const TELV::IImage,                                       \
               TELV::CDistributivePixelSortByValueCountOnlyInUnlabeledRegions<T ZARN_COMMA S ZARN_COMMA 2>)
// The first pixel type and image class carry no const, so the unsigned int image is opened for
// reading and writing and the visitor gets a reference to its pixel; the seed image is only read.
#define ZARN_SEEDING(EXT, S) \
    ZARN_WALK2(EXT, 0, unsigned int, const S, TELV::IImage, const TELV::IImage, TELV::CWatershedInitWithSeeding<S>)

// Yields 12 instances for each T: three walks over one image, then one histogram and two sorts for
// each of the three label types (3 + 3 * 3). The const before T is part of the instance, so a
// caller that leaves it out names a different one.
#define ZARN_GREY_PIXEL_SORTS(EXT, T)                                                                                        \
    ZARN_WALK1(EXT, 0, const T, const TELV::IImage, TELV::visitors::CAnalyzerHistogram<T>)                                  \
    ZARN_WALK1(EXT, 2, const T, const TELV::IImage, TELV::CDistributivePixelSortByHistogram<T ZARN_COMMA 3>)                \
    ZARN_WALK1(EXT, 2, const T, const TELV::IImage, TELV::CDistributivePixelSortByHistogram<T ZARN_COMMA 2>)                \
    ZARN_LABEL_TYPES(ZARN_HIST_UNL, EXT, T) ZARN_LABEL_TYPES(ZARN_HSORT_UNL, EXT, T)

// Again 12 instances for each T, with value-counting visitors in place of the histogram ones. The
// list uses it for the 32-bit pixel types, where a table with a slot for every possible value
// would need 2^32 entries.
#define ZARN_VALUE_PIXEL_SORTS(EXT, T)                                                                                       \
    ZARN_WALK1(EXT, 0, const T, const TELV::IImage, TELV::visitors::CAnalyzerCountValues<T>)                                \
    ZARN_WALK1(EXT, 2, const T, const TELV::IImage, TELV::CDistributivePixelSortByValueCount<T ZARN_COMMA 3>)               \
    ZARN_WALK1(EXT, 2, const T, const TELV::IImage, TELV::CDistributivePixelSortByValueCount<T ZARN_COMMA 2>)               \
    ZARN_LABEL_TYPES(ZARN_COUNT_UNL, EXT, T) ZARN_LABEL_TYPES(ZARN_VSORT_UNL, EXT, T)

// The written image comes first, the source second. The image class is deduced from the caller's
// static type, so a copy between IImage references does not match these instances.
#define ZARN_COPY(EXT, T) \
    ZARN_WALK2(EXT, 0, T, const T, TELV::CImage, const TELV::CImage, TELV::visitors::CCopy<T>)
// Matches a const CImage; a caller holding a const IImage needs a separate entry, as float has in
// the list below.
#define ZARN_MINMAX(EXT, T) \
    ZARN_WALK1(EXT, 0, const T, const TELV::CImage, TELV::visitors::CAnalyzerMinMax<T>)

// Expands to 71 instances. With EXT as extern a line declares its instance, with EXT empty the
// same line defines it, so an entry added here gets both. List each combination once, since a
// program may hold only one explicit definition of an instance. The float histogram stands alone
// because ZARN_VALUE_PIXEL_SORTS brings none.
#define ZARN_POINT_OPERATION_INSTANCES(EXT)                                                                           \
    ZARN_GREY_PIXEL_SORTS(EXT, unsigned char)                                                                         \
    ZARN_GREY_PIXEL_SORTS(EXT, unsigned short)                                                                        \
    ZARN_VALUE_PIXEL_SORTS(EXT, unsigned int)                                                                         \
    ZARN_VALUE_PIXEL_SORTS(EXT, float)                                                                                \
    ZARN_SEEDING(EXT, unsigned int) ZARN_SEEDING(EXT, unsigned short) ZARN_SEEDING(EXT, unsigned char)                \
    ZARN_MINMAX(EXT, float) ZARN_MINMAX(EXT, unsigned int) ZARN_MINMAX(EXT, unsigned short)                           \
    ZARN_MINMAX(EXT, unsigned char)                                                                                   \
    ZARN_WALK1(EXT, 0, const float, const TELV::IImage, TELV::visitors::CAnalyzerMinMax<float>)                       \
    ZARN_WALK2(EXT, 0, unsigned char, const unsigned int, TELV::CImage, const TELV::CImage,                           \
               TELV::visitors::CCast<unsigned char ZARN_COMMA unsigned int>)                                          \
    ZARN_WALK2(EXT, 0, unsigned short, const unsigned int, TELV::CImage, const TELV::CImage,                          \
               TELV::visitors::CCast<unsigned short ZARN_COMMA unsigned int>)                                         \
    ZARN_WALK2(EXT, 0, float, const float, TELV::IImage, const TELV::IImage, TELV::visitors::CCast<float ZARN_COMMA float>) \
    ZARN_COPY(EXT, unsigned char) ZARN_COPY(EXT, unsigned short) ZARN_COPY(EXT, unsigned int) ZARN_COPY(EXT, float)   \
    ZARN_WALK1(EXT, 0, unsigned int, TELV::IImage, TELV::visitors::CInitializer<unsigned int>)                        \
    ZARN_WALK1(EXT, 0, float, TELV::IImage, TELV::visitors::CInitializer<float>)                                      \
    ZARN_WALK2(EXT, 0, unsigned short, const unsigned short, TELV::IImage, const TELV::IImage,                        \
               TELV::visitors::COr<unsigned short ZARN_COMMA unsigned short>)                                         \
    ZARN_WALK2(EXT, 0, float, const float, TELV::IImage, const TELV::IImage, TELV::visitors::COr<float ZARN_COMMA float>) \
    ZARN_WALK1(EXT, 0, float, TELV::IImage, TELV::visitors::CRoot<float ZARN_COMMA float>)                        \
    ZARN_WALK1(EXT, 0, float, TELV::IImage, TELV::visitors::CLog<float ZARN_COMMA float>)                         \
    ZARN_WALK1(EXT, 0, const float, const TELV::IImage, TELV::visitors::CAnalyzerHistogram<float>)                \
    ZARN_WALK1(EXT, 2, unsigned char, TELV::IImage, TELV::CDrawCircle)
// clang-format on

ZARN_POINT_OPERATION_INSTANCES(extern)
