// Lists of code addresses (call stacks) with their printed and vector forms.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "korlib2core/System/CString.h"
#include "korlib2core/Value/IVectorizable.h"

namespace TELV {

// The depth constructor captures the calling thread's stack (its return
// addresses, the constructor's own frame left out) up to the given depth.
// Frame texts are the addresses in hexadecimal, 16 digits ("%016" PRIxPTR);
// with the demangle flag they are the symbol names the dynamic linker knows
// (demangled), or empty when it knows none.
//
// Printed forms:
//   PrintToConsole  "BACKTRACE:\n" then "\t#<i>: <text>\n" per frame on the
//                   standard output; nothing at all without frames
//   AddToString     "\nBACKTRACE:\n" then "\t#<i>: <text>\n" per frame
// Vector form: one non-owning pointer value CValuePointer<unsigned long long>
// per frame whose data pointer is the address (element count 1, 0 for null).
class CStackBacktrace : public IVectorizable {
public:
    explicit CStackBacktrace(int maxDepth = 64, bool demangle = false);
    // The leading non-null addresses among the first count entries.
    CStackBacktrace(void** addresses, int count, bool demangle);
    // From the vector form; an element that is no pointer value raises
    // CExBadType, a missing one CExNoData.
    CStackBacktrace(const CValueVector* vector, bool demangle);
    CStackBacktrace(const CStackBacktrace& other);
    CStackBacktrace& operator=(const CStackBacktrace& other);
    ~CStackBacktrace() override;

    int Frames() const { return m_nFrames; }
    // Copies min(frames, capacity) addresses; 0 for a null destination.
    int Export(void** destination, int capacity) const;

    CValueVector* Vectorize() const override;
    // Replaces the frames; the demangle flag stays.
    void Devectorize(const CValueVector* vector) override;
    using IVectorizable::Devectorize;

    void PrintToConsole();
    void AddToString(CString& text);

    // One frame's text as the printed forms show it.
    std::string FrameText(int frame) const;

private:
    void Assign(void* const* addresses, int count);
    void Free();
    void Demangle(std::vector<std::string>& texts) const;

    std::int32_t m_nFrames = 0;
    void** m_pBuffer = nullptr;
    void** m_pFrames = nullptr;
    bool m_bDemangle = false;
};

}  // namespace TELV
