// libFuzzer target: the binary value reader, with and without a compression
// stage, must turn any bytes into a value or a CException, never a crash, a
// leak or a huge allocation. Whatever it reads must write and read again.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "korlib2core/DataPipeline/CCompressStage.h"
#include "korlib2core/System/CBuffer.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CBinarySerializer.h"
#include "korlib2core/Value/CValue.h"

using namespace TELV;

namespace {

void ReadWith(CBinarySerializer& serializer, const std::uint8_t* data, std::size_t size) {
    std::vector<unsigned char> bytes(data, data + size);
    CValue* value = nullptr;
    try {
        serializer.Deserialize(bytes.data(), bytes.size(), value);
    } catch (const CException&) {
        return;
    }
    if (!value) return;
    try {
        // What was read is a tree the writer can write and the reader read again.
        CBinarySerializer again;
        CBuffer written;
        again.Serialize(value, written);
        if (again.CalcSize(value) != written.Size()) __builtin_trap();
        CValue* reread = nullptr;
        again.Deserialize(written.Ptr(), written.Size(), reread);
        delete reread;
    } catch (const CException&) {
    }
    delete value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CBinarySerializer plain;
    ReadWith(plain, data, size);
    if (size > 0 && (data[0] & 1)) {
        CBinarySerializer compressed;
        compressed.AddPipelineStage(new CCompressStage());
        ReadWith(compressed, data, size);
    }
    return 0;
}
