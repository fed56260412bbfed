// Writes the look-up tables of the exact medial axis and the exact bisector
// for the build, so that the transformation library finds them beside
// itself:
//
//   zarn_make_skeleton_tables <medial-axis file> <Rmax> <bisector file> <entries>
//
// Rmax bounds the squared distances the medial-axis table covers (values up
// to Rmax - 1), entries the squared lengths of the bisector table (0 ..
// entries). Exit code 0 when both files were written.
#include <cstdlib>
#include <iostream>
#include <string>

#include "ZarnTransformation/ExactBisector.h"
#include "ZarnTransformation/ExactMedialAxis.h"
#include "korlib2core/System/CException.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::cerr << "usage: " << argv[0] << " <medial-axis file> <Rmax> <bisector file> <entries>\n";
        return 2;
    }
    char* end = nullptr;
    const unsigned long long rMax = std::strtoull(argv[2], &end, 10);
    if (*end != '\0' || rMax == 0) return 2;
    const unsigned long long entries = std::strtoull(argv[4], &end, 10);
    if (*end != '\0' || entries == 0) return 2;
    try {
        TELV::CExactMedialAxis::MedialAxis3dTable(argv[1], rMax);
        TELV::CExactBisector::Bisector3dTable(argv[3], entries);
    } catch (const TELV::CException& e) {
        std::cerr << e.FormattedWhat() << "\n";
        return 1;
    }
    return 0;
}
