// libFuzzer target: the text and configuration readers and the value grammar
// must turn any text into a value or a CException, never a crash or a leak.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CConfigSerializer.h"
#include "korlib2core/Value/CTextSerializer.h"
#include "korlib2core/Value/CValue.h"

using namespace TELV;

namespace {

template <class Serializer>
void Read(Serializer& serializer, const std::uint8_t* data, std::size_t size) {
    std::vector<unsigned char> bytes(data, data + size);
    CValue* value = nullptr;
    try {
        serializer.Deserialize(bytes.data(), bytes.size(), value);
    } catch (const CException&) {
    }
    delete value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CTextSerializer text(true, (size & 1) != 0);
    Read(text, data, size);
    CConfigSerializer config;
    Read(config, data, size);
    const std::string zeroTerminated(reinterpret_cast<const char*>(data), size);
    try {
        delete CTextSerializer::DeserializeValue(zeroTerminated.c_str(), ',');
    } catch (const CException&) {
    }
    return 0;
}
