// Start and stop of the image library.
#pragma once

namespace TELV::Impl {

class CheckByteOrderImpl;

// Reasons of a call of the library entry point.
enum EnLibraryReason : int {
    LIB_PROCESS_DETACH = 0,
    LIB_PROCESS_ATTACH = 1,
    LIB_THREAD_ATTACH = 2,
    LIB_THREAD_DETACH = 3
};

// The library entry point. The library calls it itself with
// LIB_PROCESS_ATTACH when it is loaded (before any library that links it
// initialises) and with LIB_PROCESS_DETACH when it is unloaded.
//
// Attach (process or thread), once: creates the process-wide
// CKorImageFactory holding a CImageFactory and registers the codec of images
// and numeric vectors with the binary serializer. Later attaches do nothing.
// Detach (process or thread): only while the core library is not running
// (KorState 0 or 1) it removes the codec and deletes the factory object, so
// that the next attach builds them again; otherwise nothing happens.
//
// Returns true; false when the start failed (the reason is written to the
// standard error stream).
bool KorlibImageEntry(int reason);

// Whether the library is started (the once-flag).
bool KorlibImageStarted();

// The byte-order probe of the running machine, built when the library is loaded.
const CheckByteOrderImpl& KorlibImageByteOrder();

}  // namespace TELV::Impl
