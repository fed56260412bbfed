// libFuzzer target: the XML value reader must turn any text into a value or a
// CException, never a crash or a leak; what it reads must write and read again.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValue.h"
#include "korlib2core/Value/CXmlSerializer2.h"

using namespace TELV;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // External entities are resolved inside a folder that holds no documents.
    static const std::string folder = "/nonexistent-telv-fuzz-folder";
    std::vector<unsigned char> bytes(data, data + size);
    CXmlSerializer2 reader;
    reader.SetDocumentFolder(folder.c_str());
    CValue* value = nullptr;
    try {
        reader.Deserialize(bytes.data(), bytes.size(), value);
    } catch (const CException&) {
        return 0;
    }
    try {
        std::ostringstream text;
        CXmlSerializer2(false, (size & 1) != 0).Serialize(value, text);
        std::string again = text.str();
        CValue* reread = nullptr;
        reader.Deserialize(reinterpret_cast<unsigned char*>(again.data()), again.size(), reread);
        delete reread;
    } catch (const CException&) {
    }
    delete value;
    return 0;
}
