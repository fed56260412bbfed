// libFuzzer target: the control points of a colour-table file. Any text must
// give either the four channels, each in ascending density from density 0 to
// 255, or a CException, never a crash or a leak; the channels it gives must
// sample into a table.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <vector>

#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CXmlSerializer2.h"
#include "wigpak_brickshade/Editors/ColorTableFile.h"
#include "wigpak_brickshade/Editors/TransferFunction.h"

using namespace TELV;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::cerr.setstate(std::ios::badbit);  // the refusals of points out of range
    return 0;
}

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
    Kalo::CTransferFunction function;
    try {
        function = Kalo::ControlPointsFromMap(*value->Map());
    } catch (const CException&) {
        return 0;
    }
    for (int channel : Kalo::CTransferFunction::c_Channels) {
        const Kalo::TCtrlPoints& points = function.Points(channel);
        if (points.size() < 2 || points.front().x != 0 || points.back().x != 255) std::abort();
        for (std::size_t i = 2; i < points.size(); ++i)
            if (points[i - 1].x > points[i].x) std::abort();
    }
    Kalo::TTable table;
    function.Sample(table);
    if (table.size() != 1024) std::abort();
    return 0;
}
