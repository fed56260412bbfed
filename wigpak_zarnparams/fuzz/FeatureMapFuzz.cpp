// libFuzzer target: the feature-map lookup of the generated dialog's feature
// selections. The first line of the input names the feature set (and, after
// a blank, the kind); the rest is an XML value text that becomes the image's
// attributes. The lookup and the listing of the feature paths must never
// crash or leak, and must leave the image's attributes unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Xelo/Utils/ValueHelper.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CXmlSerializer2.h"
#include "korlib2image/Image/CImage.h"
#include "wigpak_zarnparams/FeatureMapLookup.h"

using namespace TELV;

namespace {

std::string Text(const CValue& value) {
    std::ostringstream out;
    CXmlSerializer2(false, false).Serialize(&value, out);
    return out.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t newline = input.find('\n');
    if (newline == std::string::npos) return 0;
    const std::string first = input.substr(0, newline);
    const std::size_t blank = first.find(' ');
    const std::string name = first.substr(0, blank);
    const std::string kind = blank == std::string::npos ? "object" : first.substr(blank + 1);
    (void)zarn::ParseCoordinateKey(first);

    std::vector<unsigned char> bytes(input.begin() + static_cast<std::ptrdiff_t>(newline) + 1, input.end());
    if (bytes.empty()) return 0;
    CXmlSerializer2 reader;
    reader.SetDocumentFolder("/nonexistent-telv-fuzz-folder");
    CValue* raw = nullptr;
    try {
        reader.Deserialize(bytes.data(), bytes.size(), raw);
    } catch (const CException&) {
        return 0;
    }
    std::unique_ptr<CValue> value(raw);
    if (value->GenericType() != CValue::VALTYPE_MAP) return 0;

    CImage image(IMAGE_GREY_8, CSize(2, 2, 1));
    image.Attributes() = *value->Map();
    const std::string before = Text(image.Attributes());
    CValueMap features;
    zarn::GetFirstFeatureMap(&image, name, kind, features);
    const std::vector<std::string> excluded = zarn::KeysOfMap(&features);
    std::vector<std::string> paths;
    try {
        Xelo::ExtractKeys(features, paths, 1, excluded);
        paths.clear();
        Xelo::ExtractKeys(features, paths, 1, {});
    } catch (const CException&) {
    }
    if (Text(image.Attributes()) != before) std::abort();
    return 0;
}
