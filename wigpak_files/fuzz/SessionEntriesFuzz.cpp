// libFuzzer target: the session loader's walk over the entries of a session
// file. Any XML value text must give, entry by entry, a document entry whose
// loader is a session loader and whose stored names stay inside the session
// folder, or a CException; never a crash or a leak.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CXmlSerializer2.h"
#include "wigpak_files/Formats/SessionNames.h"

using namespace TELV;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::vector<unsigned char> bytes(data, data + size);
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
    const CValueMap& session = *value->Map();
    for (auto it = session.begin(); it != session.end(); ++it) {
        Session::StDocumentEntry entry;
        try {
            Session::ReadDocumentEntry(it.Value(), entry, "fuzz");
        } catch (const CException&) {
            continue;
        }
        if (!Session::IsSessionLoader(entry.loader) || !Session::IsPlainFileName(entry.imageFile) ||
            (entry.hasAttributes && !Session::IsPlainFileName(entry.attributes)))
            std::abort();
    }
    return 0;
}
