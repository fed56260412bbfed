// libFuzzer target: the medial-axis look-up-table reader must turn any file
// into a table or its CException, never a crash, a leak or an allocation the
// file cannot account for; a table it accepts is consistent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "LutFileFuzz.h"
#include "ZarnTransformation/ExactMedialAxis.h"
#include "korlib2core/System/CException.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = lutfuzz::WriteInput(data, size);
    TELV::CExactMedialAxis::StTable table;
    try {
        TELV::CExactMedialAxis::ReadTable(path, "fuzz.lut", table, "fuzz");
    } catch (const TELV::CException&) {
        return 0;
    }
    const auto count = static_cast<std::uint64_t>(table.mask.m_nCount);
    if (count > static_cast<std::uint64_t>(TELV::CExactMedialAxis::c_nMaxWeighting) ||
        table.entries.size() != count * table.rMax)
        std::abort();
    return 0;
}
