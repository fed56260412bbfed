// The value type register and the binary codec tables exist from the load of
// the core library to its unload.
#include "korlib2core/Value/CBinarySerializer.h"

namespace TELV {
namespace {

struct CValueRegisterLifetime {
    CValueRegisterLifetime() { Impl::CreateValueRegister(); }
    ~CValueRegisterLifetime() { Impl::DestroyValueRegister(); }
};

const CValueRegisterLifetime g_valueRegisterLifetime;

}  // namespace
}  // namespace TELV
