// libFuzzer target: the generated parameter dialog. Any XML value text whose
// root (or whose "dialog" entry) is a vector is a dialog description; the
// form built from it must answer every operation (result map, validation,
// defaults, current values, documents) without a crash or a leak, whatever
// the description holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <QtWidgets/QApplication>

#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2core/Value/CXmlSerializer2.h"
#include "wigpak_zarnparams/CParamAutoWidget.h"

using namespace TELV;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QApplication app(*argc, *argv);
    // The form reports faulty rows on the standard streams.
    std::cerr.setstate(std::ios::badbit);
    std::clog.setstate(std::ios::badbit);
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
    CValue* description = value.get();
    if (description->GenericType() == CValue::VALTYPE_MAP) {
        description = description->Map()->Entry(CValue_Key("dialog"), false);
        if (description == nullptr) return 0;
    }
    if (description->GenericType() != CValue::VALTYPE_VECTOR) return 0;

    zarn::CParamAutoWidget form(description->Vector());
    std::string message;
    form.validateInput(message);
    form.createResultMap();
    form.applyDefaults();
    form.restoreCurrentValues();
    if (form.resultMap()) form.applyParameters(*form.resultMap());
    form.updateDocuments(new CValueVector(), nullptr);
    form.adjustPixelValueInputs(nullptr);
    form.createResultMap();
    return 0;
}
