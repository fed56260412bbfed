/*
 * Implements the empty defaults of the progress interface and a sink that drops every report; its
 * Cancel stores nothing, because IsCanceled answers true whether or not Cancel was called.
 */
#include "korlib2core/PluginSdk/IProgress.h"

namespace TELV {

IProgress::~IProgress() = default;

CDummyProgress::~CDummyProgress() = default;

void CDummyProgress::Start(int, const char*) {}
void CDummyProgress::SetCaption(const char*) {}
void CDummyProgress::Step(int, const char*) {}
void CDummyProgress::Set(int, const char*) {}
void CDummyProgress::Finish() {}
void CDummyProgress::Cancel() {}
// Work polling this sink stops at its first poll.
bool CDummyProgress::IsCanceled() { return true; }
void CDummyProgress::Hide() {}
void CDummyProgress::Show() {}
void CDummyProgress::SetUserCancelMode(bool) {}

}  // namespace TELV
