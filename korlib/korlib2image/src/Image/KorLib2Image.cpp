/*
 * Starts and stops the image library's process-wide state: the factory holder, the serializer
 * codec and the once-flag that guards them. A static object at the end drives the entry point on
 * load and unload, and the same entry point accepts further attach and detach calls. Nothing here
 * takes a lock around this state.
 */
#include "korlib2image/Image/KorLib2Image.h"

#include <exception>
#include <iostream>

#include "korlib2image/Image/CBsImagePlugin.h"
#include "korlib2image/Image/CImageFactory.h"
#include "korlib2image/Image/CKorImageFactory.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CStringTools.h"
#include "korlib2core/System/KorInit.h"
#include "korlib2core/Value/CBinarySerializer.h"

namespace TELV {

namespace {

// The byte order of the running machine, probed when the library is loaded.
const Impl::CheckByteOrderImpl g_byteOrder;

// Process-wide state of the library.
bool g_bStarted = false;
CKorImageFactory* g_pKorImageFactory = nullptr;
Impl::CBsImagePlugin* g_pBsImagePlugin = nullptr;

}  // namespace

CKorImageFactory& CKorImageFactory::Obj() {
    if (g_pKorImageFactory == nullptr)
        throw CException(TELV_EXLOC0("TELV::CKorImageFactory::Obj"),
                         "Global CKorImageFactory object is not available!");
    return *g_pKorImageFactory;
}

namespace Impl {

void KorlibImageAllocGlobalPtrs() {
    const char* failure = nullptr;
    try {
        CKorImageFactory* f = new CKorImageFactory();
        // The new holder exists before the old one is deleted; deleting the old one also deletes
        // the factory installed in it.
        delete g_pKorImageFactory;
        g_pKorImageFactory = f;
        return;
    } catch (const CException&) {
        failure = "Failed to create global class instances!";
    } catch (const std::exception&) {
        failure = "Failed to allocate memory for global class instances!";
    } catch (...) {
        failure = "FATAL ERROR!";
    }
    // Reached only after a caught exception. The handlers just choose a string literal, which
    // outlives them, so cleanup and the throw are written once. Any earlier holder is dropped too,
    // and Obj then throws until the next successful allocation.
    delete g_pKorImageFactory;
    g_pKorImageFactory = nullptr;
    throw CException(TELV_EXLOC0("TELV::Impl::KorlibImageAllocGlobalPtrs"), failure);
}

void KorlibImageFreeGlobalPtrs() {
    delete g_pKorImageFactory;
    g_pKorImageFactory = nullptr;
}

bool KorlibImageStarted() {
    return g_bStarted;
}

const CheckByteOrderImpl& KorlibImageByteOrder() {
    return g_byteOrder;
}

bool KorlibImageEntry(int reason) {
    try {
        switch (reason) {
            case LIB_PROCESS_ATTACH:
            case LIB_THREAD_ATTACH:
                if (g_bStarted) break;
                g_bStarted = true;
                KorlibImageAllocGlobalPtrs();
                // The holder must already be allocated, since Obj throws on a null pointer. Set
                // takes ownership of the new factory, which is deleted along with the holder.
                CKorImageFactory::Obj().Set(new CImageFactory());
                g_pBsImagePlugin = new CBsImagePlugin();
                CBinarySerializer::AddPlugin(g_pBsImagePlugin);
                RegisterBsImageTypes(g_pBsImagePlugin);
                break;
            case LIB_PROCESS_DETACH:
            case LIB_THREAD_DETACH: {
                const auto state = static_cast<int>(KorState());
                // With state 2, for example, the flag, codec and factory all stay, and a later
                // attach stops at the once-flag.
                if (state != 0 && state != 1) break;
                g_bStarted = false;
                CBinarySerializer::RemovePlugin(g_pBsImagePlugin);
                g_pBsImagePlugin = nullptr;
                KorlibImageFreeGlobalPtrs();
                break;
            }
            default:
                break;
        }
    } catch (const CException& e) {
        std::cerr << "korlib2image: " << e.FormattedWhat() << std::endl;
        return false;
    } catch (const std::exception& e) {
        std::cerr << "korlib2image: " << e.what() << std::endl;
        return false;
    }
    return true;
}

}  // namespace Impl

namespace {

// Runs the entry point when the library is loaded and unloaded. Being a static
// object, it is built after the core library's load-time tables and destroyed
// before them.
struct CImageLibraryLifetime {
    CImageLibraryLifetime() { Impl::KorlibImageEntry(Impl::LIB_PROCESS_ATTACH); }
    ~CImageLibraryLifetime() { Impl::KorlibImageEntry(Impl::LIB_PROCESS_DETACH); }
};

// Defined last, so within this file it is built after g_byteOrder and destroyed before it.
const CImageLibraryLifetime g_imageLibraryLifetime;

}  // namespace

}  // namespace TELV
