#include "korlib2core/System/CStackBacktrace.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueVector.h"

namespace TELV {

namespace {

// Whether an address lies in a constructor of CStackBacktrace.
bool InOwnConstructor(void* address) {
    Dl_info info{};
    if (!dladdr(address, &info) || !info.dli_sname) return false;
    return std::strstr(info.dli_sname, "15CStackBacktraceC") != nullptr;
}

}  // namespace

CStackBacktrace::CStackBacktrace(int maxDepth, bool demangle) : m_bDemangle(demangle) {
    if (maxDepth <= 0) return;
    constexpr int kSpare = 4;
    std::vector<void*> frames(static_cast<std::size_t>(maxDepth) + kSpare);
    const int n = ::backtrace(frames.data(), static_cast<int>(frames.size()));
    // Leave out this constructor's frame and anything before it (an
    // instrumented build puts a frame of its own first).
    int first = 1;
    for (int i = 0; i < n && i < kSpare; ++i)
        if (InOwnConstructor(frames[static_cast<std::size_t>(i)])) first = i + 1;
    if (n > first) Assign(frames.data() + first, std::min(n - first, maxDepth));
}

CStackBacktrace::CStackBacktrace(void** addresses, int count, bool demangle) : m_bDemangle(demangle) {
    if (!addresses || count <= 0) return;
    int n = 0;
    while (n < count && addresses[n]) ++n;
    Assign(addresses, n);
}

CStackBacktrace::CStackBacktrace(const CValueVector* vector, bool demangle) : m_bDemangle(demangle) {
    Devectorize(vector);
}

CStackBacktrace::CStackBacktrace(const CStackBacktrace& other) : IVectorizable(other), m_bDemangle(other.m_bDemangle) {
    Assign(other.m_pFrames, other.m_nFrames);
}

CStackBacktrace& CStackBacktrace::operator=(const CStackBacktrace& other) {
    if (this != &other) {
        std::vector<void*> copy(other.m_pFrames, other.m_pFrames + other.m_nFrames);
        Free();
        Assign(copy.data(), static_cast<int>(copy.size()));
        m_bDemangle = other.m_bDemangle;
    }
    return *this;
}

CStackBacktrace::~CStackBacktrace() { Free(); }

void CStackBacktrace::Assign(void* const* addresses, int count) {
    Free();
    if (count <= 0) return;
    m_pBuffer = new void*[static_cast<std::size_t>(count)];
    for (int i = 0; i < count; ++i) m_pBuffer[i] = addresses[i];
    m_pFrames = m_pBuffer;
    m_nFrames = count;
}

void CStackBacktrace::Free() {
    delete[] m_pBuffer;
    m_pBuffer = nullptr;
    m_pFrames = nullptr;
    m_nFrames = 0;
}

int CStackBacktrace::Export(void** destination, int capacity) const {
    if (!destination || m_nFrames == 0 || capacity <= 0) return 0;
    const int n = std::min(capacity, static_cast<int>(m_nFrames));
    for (int i = 0; i < n; ++i) destination[i] = m_pFrames[i];
    return n;
}

CValueVector* CStackBacktrace::Vectorize() const {
    auto* v = new CValueVector();
    for (int i = 0; i < m_nFrames; ++i) {
        auto* address = static_cast<unsigned long long*>(m_pFrames[i]);
        v->PushBack(new CValuePointer<unsigned long long>(address, address ? 1 : 0));
    }
    return v;
}

void CStackBacktrace::Devectorize(const CValueVector* vector) {
    std::vector<void*> frames;
    if (vector) {
        for (std::size_t i = 0; i < vector->Size(); ++i) {
            const CValue* element = vector->Entry(static_cast<int>(i), true);
            frames.push_back(const_cast<void*>(element->Pointer()->Void()));
        }
    }
    Free();
    Assign(frames.data(), static_cast<int>(frames.size()));
}

std::string CStackBacktrace::FrameText(int frame) const {
    if (frame < 0 || frame >= m_nFrames) return std::string();
    void* address = m_pFrames[frame];
    if (!m_bDemangle) {
        char text[32];
        std::snprintf(text, sizeof text, "%016" PRIxPTR, reinterpret_cast<std::uintptr_t>(address));
        return text;
    }
    Dl_info info{};
    if (!dladdr(address, &info) || !info.dli_sname) return std::string();
    int status = 0;
    char* readable = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
    std::string name = status == 0 && readable ? readable : info.dli_sname;
    std::free(readable);
    return name;
}

void CStackBacktrace::Demangle(std::vector<std::string>& texts) const {
    texts.assign(static_cast<std::size_t>(m_nFrames), std::string());
    for (int i = 0; i < m_nFrames; ++i) texts[static_cast<std::size_t>(i)] = FrameText(i);
}

void CStackBacktrace::PrintToConsole() {
    if (m_nFrames == 0) return;
    std::vector<std::string> texts;
    Demangle(texts);
    std::printf("BACKTRACE:\n");
    for (int i = 0; i < m_nFrames; ++i) std::printf("\t#%d: %s\n", i, texts[static_cast<std::size_t>(i)].c_str());
    std::fflush(stdout);
}

void CStackBacktrace::AddToString(CString& text) {
    std::vector<std::string> texts;
    Demangle(texts);
    text += "\nBACKTRACE:\n";
    for (int i = 0; i < m_nFrames; ++i)
        text += CString("\t#%1: %2\n").Arg(i).Arg(texts[static_cast<std::size_t>(i)]);
}

}  // namespace TELV
