// Finding the features of an image for a feature selection of the generated
// dialog: the features of a set lie in the image's attributes under
// "Features/<set>", one map per subfield (keyed by its bracketed coordinates,
// "(3, 10, 0)") or per object (keyed "object <n>"); one representative map
// stands for all of them.
#pragma once

#include <string>
#include <vector>

namespace TELV {
class IImage;
class CValueMap;
}  // namespace TELV

namespace zarn {

// Reads the text three times as one character and then one integer (blanks
// skipped); appends each integer read; once a read fails no more follow.
// "( 3, 10, 0)" gives 3, 10, 0; "(3,10)" gives 3, 10; "Subfield size" none.
std::vector<int> ParseCoordinateKey(const std::string& text);

// Clears out, then copies into it the first map (in key order) of the set
// "Features/<name>" of the image that matches the kind: "subfield" a key with
// two or three coordinates, "object" a key beginning with "object ". Any other
// kind, a null image or a missing set leave out empty. The image is not changed.
void GetFirstFeatureMap(const TELV::IImage* image, const std::string& name, const std::string& kind,
                        TELV::CValueMap& out);

// The keys of the map as texts in key order; empty for null.
std::vector<std::string> KeysOfMap(const TELV::CValueMap* map);

}  // namespace zarn
