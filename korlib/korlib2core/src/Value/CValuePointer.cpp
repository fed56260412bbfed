/*
 * Holds the parts of the pointer values that need no template: the base constructor, the helpers
 * that build and throw the error texts, and the buffer access that lets the header get by with a
 * forward declaration of CBuffer. An owning value built from a buffer asks BufferSize first and
 * TakeBufferBlock second, because taking the block empties the buffer.
 */
#include "korlib2core/Value/CValuePointer.h"

#include <cstring>
#include <string>

#include "korlib2core/System/CBuffer.h"
#include "korlib2core/System/CException.h"

namespace TELV {

CValuePointerBase::CValuePointerBase(const std::type_info* type, std::size_t count, unsigned short elementBytes)
    : CValue(type), m_nSize(count), m_nElementBytes(elementBytes) {}

CValuePointerBase::~CValuePointerBase() = default;

namespace Impl {

void ThrowOwnedPointerRefused(bool clone, const std::type_info& element) {
    const std::string function = "TELV::CValuePointer<" + TypeName(element) + (clone ? ">::Clone" : ">::Copy");
    throw CExBadParam(TELV_EXLOC0(function.c_str()),
                      clone ? "Owned pointers can only be cloned with a valid ownership transfer strategy!"
                            : "Owned pointers can only be copied with a valid ownership transfer strategy!");
}

void ThrowPointerCopyBadType(const CValue& source, const std::type_info& element) {
    const std::string function = "TELV::CValuePointer<" + TypeName(element) + ">::Copy";
    throw CExBadType(TELV_EXLOC0(function.c_str()), &source);
}

void ThrowUnwrapMismatch(const std::type_info& requested, const std::type_info& actual) {
    throw CExBadParam(TELV_EXLOC0("TELV::UnwrapPointer"),
                      CString("Requested type ('%1') does not match actual type ('%2')!")
                          .Arg(TypeName(requested))
                          .Arg(TypeName(actual)));
}

unsigned char* BufferData(CBuffer& buffer) {
    return buffer.Ptr();
}

// Without memory the size is 0 whatever Size() reports, so the element count derived from it is 0
// too.
std::size_t BufferSize(const CBuffer& buffer) {
    return buffer.Ptr() ? buffer.Size() : 0;
}

unsigned char* TakeBufferBlock(CBuffer& buffer) {
    if (buffer.Ptr() == nullptr || buffer.Size() == 0) {
        buffer.Free();
        return nullptr;
    }
    // delete[] needs the address that was allocated, so a block is handed over directly only when
    // its data starts at offset 0.
    if (buffer.IsOwner() && buffer.AlignmentOffset() == 0) return buffer.Release();
    // A view (memory of someone else) or data inside a larger aligned block:
    // the value gets a copy that it may release itself.
    unsigned char* copy = new unsigned char[buffer.Size()];
    // Must finish before Free(), which gives up the source bytes.
    std::memcpy(copy, buffer.Ptr(), buffer.Size());
    buffer.Free();
    return copy;
}

}  // namespace Impl

}  // namespace TELV
