// The interface of the random value generators. Every random bit comes from
// the core's process-wide source (CRandom::Obj), which callers cannot seed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace TELV {

namespace Impl {
// Forwarders to the process-wide source, kept out of the header's users.
std::uint8_t RandomSource8();
std::uint32_t RandomSource32();
std::uint64_t RandomSource64();
void RandomSourceFill(void* buffer, std::size_t bytes);
}  // namespace Impl

template <class T>
class IRandomGenerator {
public:
    IRandomGenerator() = default;
    IRandomGenerator(const IRandomGenerator&) = default;
    IRandomGenerator& operator=(const IRandomGenerator&) { return *this; }
    virtual ~IRandomGenerator() = default;

    virtual T operator()() const = 0;
    virtual bool IsValid() const = 0;

    unsigned char Rand8() const { return Impl::RandomSource8(); }
    unsigned int Rand32() const { return Impl::RandomSource32(); }
    unsigned long long Rand64() const { return Impl::RandomSource64(); }
    void RandBuffer(void* buffer, std::uint64_t bytes) const {
        Impl::RandomSourceFill(buffer, static_cast<std::size_t>(bytes));
    }
    // The source is seeded by the core; this does nothing.
    void ReSeedThePseudoRandomGenerator(unsigned int) const {}
};

}  // namespace TELV
