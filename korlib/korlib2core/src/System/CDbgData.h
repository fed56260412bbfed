// A record of diagnostic data, and the process-wide debug level.
#pragma once

#include <cstdint>

#include "korlib2core/System/CString.h"
#include "korlib2core/Value/IVectorizable.h"

namespace TELV {

class CBuffer;

// Seven numbers, three texts and the process id.
//
// Byte form (little-endian, no padding): field1, field2, field3, field5,
// field7, process, field6 (4 bytes each), field4 (2 bytes), then text1, text2
// and text3, each followed by a zero byte: 33 bytes plus the text lengths.
//
// Vector form: field1, field2, field3, field4, field5, field7, process (longs),
// text1, text2, text3 (strings), field6 (long).
class CDbgData : public IVectorizable {
public:
    CDbgData();
    // Reads the byte form (as FromBuffer).
    CDbgData(const char* bytes, std::size_t length);
    CDbgData(const CDbgData& other) = default;
    CDbgData& operator=(const CDbgData& other) = default;
    ~CDbgData() override;

    // Sizes the buffer to the byte form and writes it at its start.
    void ToBuffer(CBuffer& buffer) const;
    // Reads the byte form from the start of the buffer's data and sets the
    // process id. Bytes that end before the fixed part or before the third
    // text's zero byte raise CExBadParam "Corrupt debug data!" (nothing is
    // read beyond the bytes given).
    void FromBuffer(const CBuffer& buffer);

    CValueVector* Vectorize() const override;
    void Devectorize(const CValueVector* vector) override;
    using IVectorizable::Devectorize;

    bool operator==(const CDbgData& other) const;

    CString m_strText1;
    std::int32_t m_nField1 = 0;
    std::int32_t m_nField2 = 0;
    std::int32_t m_nField3 = 0;
    std::int16_t m_nField4 = 0;
    std::int32_t m_nField5 = 0;
    std::int32_t m_nField6 = 0;
    std::int32_t m_nField7 = 0;
    CString m_strText2;
    CString m_strText3;

    // The process id; the core's start sets it, reading a record overwrites it.
    static std::uint32_t m_process;

private:
    void ReadBytes(const unsigned char* data, std::size_t length);
};

// The process-wide debug level (0 at load); read and change it through the
// reference.
std::uint32_t& DebugLevel();

}  // namespace TELV
