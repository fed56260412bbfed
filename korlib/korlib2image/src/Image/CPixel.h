// The value of one pixel of any pixel type, up to three channels.
#pragma once

#include <cstdint>
#include <ostream>

namespace TELV {

class CValueVector;

// One 8-byte channel slot: read as an unsigned 32-bit number (the first four
// bytes) or as a double (all eight).
union StPixelValue {
    std::uint32_t dw;
    double dbl;
};

// Carries single pixels between access objects (GetPixel, SetPixel, Pixel)
// and the code that probes them. The integer flag tells which reading of the
// slots is meant; it is set by the constructors and Devectorize only.
// Whole-number samples (bool, 8-, 16-, 32-bit) travel in the 32-bit member,
// float and double samples in the double member.
//
//   CPixel p = access->Pixel(CPos(3, 4));       // whole-number pixel
//   std::uint32_t grey = p.ChannelDWord(0);
class CPixel {
public:
    // Flag k, all slots zero.
    explicit CPixel(bool isInt = true);
    CPixel(std::int32_t v);
    CPixel(std::uint32_t v);
    CPixel(std::int32_t v0, std::int32_t v1, std::int32_t v2);
    CPixel(std::uint32_t v0, std::uint32_t v1, std::uint32_t v2);
    CPixel(float v);
    CPixel(double v);
    CPixel(float v0, float v1, float v2);
    CPixel(double v0, double v1, double v2);
    CPixel(const CPixel& other);
    virtual ~CPixel();

    bool IsInt() const { return m_bInt; }

    StPixelValue& operator[](int i) { return m_val[i]; }
    const StPixelValue& operator[](int i) const { return m_val[i]; }
    std::uint32_t ChannelDWord(int i) const { return m_val[i].dw; }
    std::uint32_t& ChannelDWord(int i) { return m_val[i].dw; }
    double ChannelDbl(int i) const { return m_val[i].dbl; }
    double& ChannelDbl(int i) { return m_val[i].dbl; }

    void GetDWords(std::uint32_t& v0, std::uint32_t& v1, std::uint32_t& v2) const;
    // Writes the 32-bit members; the upper four bytes of each slot stay.
    void SetDWords(std::uint32_t v0, std::uint32_t v1, std::uint32_t v2);
    void GetDbls(double& v0, double& v1, double& v2) const;
    void SetDbls(double v0, double v1, double v2);
    // Bitwise AND / OR of the 32-bit members; the upper bytes and the flag stay.
    CPixel& And(const CPixel& p);
    CPixel& Or(const CPixel& p);

    // A whole-number pixel assigned to a floating one converts each channel to
    // double; otherwise the slots are copied byte for byte. The flag of this
    // pixel never changes.
    CPixel& operator=(const CPixel& p);
    // Per slot: equal 32-bit members and equal doubles (a NaN is unequal to
    // everything). The flags are not compared.
    bool operator==(const CPixel& p) const;
    bool operator!=(const CPixel& p) const { return !(*this == p); }

    // Writes "(a,b,c)": the 32-bit members of a whole-number pixel, the
    // doubles of a floating one.
    class COstreamOperator {
    public:
        explicit COstreamOperator(const CPixel& p) : m_pixel(p) {}
        const CPixel& m_pixel;
    };
    COstreamOperator ToStream() const { return COstreamOperator(*this); }

    // Three longs (same bits) for a whole-number pixel, three doubles otherwise.
    virtual CValueVector* Vectorize() const;
    // Entry 0 a long: whole-number pixel from three longs (the upper slot bytes
    // stay); otherwise a floating pixel from three doubles.
    virtual void Devectorize(const CValueVector* vector);

private:
    bool m_bInt;
    StPixelValue m_val[3];
};

std::ostream& operator<<(std::ostream& out, const CPixel::COstreamOperator& p);

}  // namespace TELV
