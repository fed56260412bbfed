/*
 * Holds a debug record of numbers and three texts and turns it into a flat byte block or a vector
 * and back. ToBuffer writes a 30-byte head followed by the zero-terminated texts; ReadBytes, which
 * serves both FromBuffer and the constructor from bytes, checks and reads the same layout.
 * m_process travels with each record but is one static value, so reading a record replaces it for
 * the whole program. DebugLevel is a separate program-wide number.
 */
#include "korlib2core/System/CDbgData.h"

#include <cstring>

#include "korlib2core/System/CBuffer.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"

namespace TELV {

std::uint32_t CDbgData::m_process = 0;

namespace {

// Seven 32-bit values and one 16-bit value: 7 * 4 + 2.
constexpr std::size_t kFixedPart = 30;

// Lowest byte first on any machine: 0x01020304 is stored as 04 03 02 01.
void Put32(unsigned char* at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(v >> (8 * i));
}

std::uint32_t Get32(const unsigned char* at) {
    // Each byte is widened to unsigned before its shift, so a top byte of 0x80 or more does not
    // run into the sign bit of an int.
    return static_cast<std::uint32_t>(at[0]) | (static_cast<std::uint32_t>(at[1]) << 8) |
           (static_cast<std::uint32_t>(at[2]) << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
}

}  // namespace

std::uint32_t& DebugLevel() {
    // Handed out by reference, so callers can assign the level through the call.
    static std::uint32_t level = 0;
    return level;
}

CDbgData::CDbgData() = default;

CDbgData::CDbgData(const char* bytes, std::size_t length) {
    // A null pointer is passed on with length 0 and ends in the CExBadParam of ReadBytes.
    ReadBytes(reinterpret_cast<const unsigned char*>(bytes), bytes ? length : 0);
}

CDbgData::~CDbgData() = default;

void CDbgData::ToBuffer(CBuffer& buffer) const {
    // Each text takes one byte more for its terminator: "ab", "" and "c" give 30 + 3 + 1 + 2 = 36.
    const std::size_t total = kFixedPart + m_strText1.size() + 1 + m_strText2.size() + 1 + m_strText3.size() + 1;
    buffer.Resize(total, 1, 0);
    unsigned char* p = buffer.Ptr();
    Put32(p + 0, static_cast<std::uint32_t>(m_nField1));
    Put32(p + 4, static_cast<std::uint32_t>(m_nField2));
    Put32(p + 8, static_cast<std::uint32_t>(m_nField3));
    Put32(p + 12, static_cast<std::uint32_t>(m_nField5));
    Put32(p + 16, static_cast<std::uint32_t>(m_nField7));
    Put32(p + 20, m_process);
    Put32(p + 24, static_cast<std::uint32_t>(m_nField6));
    const auto f4 = static_cast<std::uint16_t>(m_nField4);
    p[28] = static_cast<unsigned char>(f4 & 0xFF);
    p[29] = static_cast<unsigned char>(f4 >> 8);
    std::size_t at = kFixedPart;
    for (const CString* text : {&m_strText1, &m_strText2, &m_strText3}) {
        std::memcpy(p + at, text->data(), text->size());
        at += text->size();
        p[at++] = 0;
    }
}

void CDbgData::FromBuffer(const CBuffer& buffer) { ReadBytes(buffer.Ptr(), buffer.Ptr() ? buffer.Size() : 0); }

void CDbgData::ReadBytes(const unsigned char* p, std::size_t length) {
    // The shortest record has 33 bytes: the head and three empty texts.
    if (!p || length < kFixedPart + 3)
        throw CExBadParam(TELV_EXLOC0("TELV::CDbgData::FromBuffer"), "Corrupt debug data!");
    // Find the three terminated texts within the bytes given before changing anything.
    const char* texts[3];
    std::size_t lengths[3];
    std::size_t at = kFixedPart;
    for (int i = 0; i < 3; ++i) {
        // When a text ends on the last byte given, at equals length and nothing remains to search;
        // a text still due then counts as corrupt.
        const void* end = at < length ? std::memchr(p + at, 0, length - at) : nullptr;
        if (!end) throw CExBadParam(TELV_EXLOC0("TELV::CDbgData::FromBuffer"), "Corrupt debug data!");
        texts[i] = reinterpret_cast<const char*>(p + at);
        lengths[i] = static_cast<std::size_t>(static_cast<const unsigned char*>(end) - (p + at));
        at += lengths[i] + 1;
    }
    // All three texts are known to be complete from here on. The offsets mirror ToBuffer and must
    // change together with it; bytes after the third text are ignored.
    m_nField1 = static_cast<std::int32_t>(Get32(p + 0));
    m_nField2 = static_cast<std::int32_t>(Get32(p + 4));
    m_nField3 = static_cast<std::int32_t>(Get32(p + 8));
    m_nField5 = static_cast<std::int32_t>(Get32(p + 12));
    m_nField7 = static_cast<std::int32_t>(Get32(p + 16));
    m_process = Get32(p + 20);
    m_nField6 = static_cast<std::int32_t>(Get32(p + 24));
    m_nField4 = static_cast<std::int16_t>(static_cast<std::uint16_t>(p[28] | (p[29] << 8)));
    m_strText1 = CString(texts[0], lengths[0]);
    m_strText2 = CString(texts[1], lengths[1]);
    m_strText3 = CString(texts[2], lengths[2]);
}

CValueVector* CDbgData::Vectorize() const {
    auto* v = new CValueVector();
    // The order differs from the byte block: field 4 stands at index 3 and field 6 comes last,
    // after the texts. Devectorize reads by these positions.
    v->PushBack(new CValueLong(m_nField1));
    v->PushBack(new CValueLong(m_nField2));
    v->PushBack(new CValueLong(m_nField3));
    v->PushBack(new CValueLong(m_nField4));
    v->PushBack(new CValueLong(m_nField5));
    v->PushBack(new CValueLong(m_nField7));
    v->PushBack(new CValueLong(static_cast<std::int32_t>(m_process)));
    v->PushBack(new CValueString(m_strText1));
    v->PushBack(new CValueString(m_strText2));
    v->PushBack(new CValueString(m_strText3));
    v->PushBack(new CValueLong(m_nField6));
    return v;
}

void CDbgData::Devectorize(const CValueVector* vector) {
    if (!vector) throw CExBadParam(TELV_EXLOC0("TELV::CDbgData::Devectorize"), "Parameter 'pVec' is missing!");
    auto num = [vector](int i) { return static_cast<const CValue*>(vector->Entry(i, true))->Long(); };
    auto text = [vector](int i) { return static_cast<const CValue*>(vector->Entry(i, true))->String(); };
    m_nField1 = num(0);
    m_nField2 = num(1);
    m_nField3 = num(2);
    // Only the low 16 bits fit the field: 70000 is stored as 4464.
    m_nField4 = static_cast<std::int16_t>(num(3));
    m_nField5 = num(4);
    m_nField7 = num(5);
    m_process = static_cast<std::uint32_t>(num(6));
    m_strText1 = text(7);
    m_strText2 = text(8);
    m_strText3 = text(9);
    m_nField6 = num(10);
}

bool CDbgData::operator==(const CDbgData& other) const {
    // m_process is left out: being static, it is the same for both sides.
    return m_strText1 == other.m_strText1 && m_nField1 == other.m_nField1 && m_nField2 == other.m_nField2 &&
           m_nField3 == other.m_nField3 && m_nField4 == other.m_nField4 && m_nField5 == other.m_nField5 &&
           m_nField6 == other.m_nField6 && m_nField7 == other.m_nField7 && m_strText2 == other.m_strText2 &&
           m_strText3 == other.m_strText3;
}

}  // namespace TELV
