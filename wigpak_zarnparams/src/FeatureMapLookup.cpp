/*
 * Finds a representative feature map among an image's attributes by walking a named set in key
 * order and stopping at the first key of the wanted form. The key parser decides what counts as a
 * subfield, while objects are told by their prefix.
 */
#include "wigpak_zarnparams/FeatureMapLookup.h"

#include <sstream>
#include <typeinfo>

#include "korlib2core/Value/CValueMap.h"
#include "korlib2image/Image/IImage.h"

using namespace TELV;

namespace zarn {

std::vector<int> ParseCoordinateKey(const std::string& text) {
    std::vector<int> numbers;
    std::istringstream in(text);
    for (int i = 0; i < 3; ++i) {
        char separator = 0;
        int number = 0;
        in >> separator >> number;
        // Tested before the append, so the number of a failed read is dropped: "(3,10)" reads 3,
        // then 10, then fails after the closing bracket, leaving two numbers.
        if (!in) break;
        numbers.push_back(number);
    }
    return numbers;
}

namespace {
bool Matches(const std::string& kind, const std::string& key, const CValue* value) {
    if (value == nullptr || value->Type() != typeid(CValueMap)) return false;
    if (kind == "subfield") {
        const std::size_t n = ParseCoordinateKey(key).size();
        return n == 2 || n == 3;
    }
    // Searching backwards from position 0 can match only at the very start, so "object 12" passes
    // and "my object 1" does not.
    if (kind == "object") return key.rfind("object ", 0) == 0;
    return false;
}
}  // namespace

void GetFirstFeatureMap(const IImage* image, const std::string& name, const std::string& kind, CValueMap& out) {
    // Cleared before any early return, so no features of a previous lookup remain in out.
    out.Clear();
    if (image == nullptr) return;
    const CValue* set = image->Attributes().Entry(CValue_Key("Features/" + name), false);
    if (set == nullptr || set->Type() != typeid(CValueMap)) return;
    for (auto it = set->Map()->begin(); it != set->Map()->end(); ++it) {
        if (!Matches(kind, std::string(it.Key().ToString()), it.Value())) continue;
        out = *it.Value()->Map();
        return;
    }
}

std::vector<std::string> KeysOfMap(const CValueMap* map) {
    std::vector<std::string> keys;
    if (map == nullptr) return keys;
    for (auto it = map->begin(); it != map->end(); ++it) keys.push_back(std::string(it.Key().ToString()));
    return keys;
}

}  // namespace zarn
