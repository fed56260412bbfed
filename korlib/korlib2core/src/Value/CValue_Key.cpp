#include "korlib2core/Value/CValue_Key.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstring>
#include <new>
#include <ostream>

#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"

namespace TELV {

namespace {

// A text a key owns carries a use count in front of its bytes: copies of an
// owning key share the text instead of copying it, which keeps a large tree
// (every entry of every map holds a key) from storing each key text anew.
struct StTextHead {
    std::atomic<std::uint32_t> uses;
};

char* DuplicateText(const char* text, std::size_t length) {
    void* block = ::operator new(sizeof(StTextHead) + length + 1);
    StTextHead* head = new (block) StTextHead{1};
    char* copy = reinterpret_cast<char*>(head + 1);
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

StTextHead* HeadOf(char* text) {
    return reinterpret_cast<StTextHead*>(text) - 1;
}

char* ShareText(char* text) {
    HeadOf(text)->uses.fetch_add(1, std::memory_order_relaxed);
    return text;
}

void DropText(char* text) {
    StTextHead* head = HeadOf(text);
    if (head->uses.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        head->~StTextHead();
        ::operator delete(head);
    }
}

// A key's text is set by its constructors and other non-const members, which
// never run while another thread reads the key: their stores and loads need
// no order. The one exception is the digits an integer key makes on first use
// (ToString), which other readers of the key may ask for at the same time.
constexpr std::memory_order kOwn = std::memory_order_relaxed;

}  // namespace

CValue_Key::CValue_Key(char key) : m_nKey(static_cast<signed char>(key)) {}
CValue_Key::CValue_Key(int key) : m_nKey(key) {}
CValue_Key::CValue_Key(long key) : m_nKey(key) {}
CValue_Key::CValue_Key(long long key) : m_nKey(key) {}
CValue_Key::CValue_Key(unsigned char key) : m_nKey(key) {}
CValue_Key::CValue_Key(unsigned int key) : m_nKey(key) {}
CValue_Key::CValue_Key(unsigned long key) : m_nKey(static_cast<std::int64_t>(key)) {}
CValue_Key::CValue_Key(unsigned long long key) : m_nKey(static_cast<std::int64_t>(key)) {}
CValue_Key::CValue_Key(EnFixedKey key) : m_nKey(key) {}

CValue_Key::CValue_Key(const char* text) {
    Init(text, false);
}

CValue_Key::CValue_Key(const char* text, bool copy) {
    Init(text, copy);
}

CValue_Key::CValue_Key(const char* text, bool copy, bool noPath) {
    Init(text, copy);
    if (noPath) m_bPath = false;
}

CValue_Key::CValue_Key(const CString& text) {
    Init(text.c_str(), true);
}

CValue_Key::CValue_Key(const std::string& text) {
    Init(text.c_str(), true);
}

CValue_Key::CValue_Key(const CValueVector* vector) {
    Devectorize(vector);
}

CValue_Key::CValue_Key(const CValue_Key& other) {
    CopyFrom(other);
}

CValue_Key::CValue_Key(CValue_Key&& other) noexcept
    : m_nKey(other.m_nKey),
      m_szKey(other.m_szKey.load(kOwn)),
      m_bNumeric(other.m_bNumeric),
      m_bPath(other.m_bPath),
      m_bOwner(other.m_bOwner) {
    other.m_szKey.store(nullptr, kOwn);
    other.m_bOwner = false;
    // A borrowed text stays borrowed by the new key; the old one keeps its
    // number and kind but no text, so an integer key can make its digits anew.
    if (!other.m_bNumeric) {
        other.m_nKey = INVALID_KEY;
        other.m_bNumeric = true;
        other.m_bPath = false;
    }
}

CValue_Key::~CValue_Key() {
    FreeText();
}

CValue_Key& CValue_Key::operator=(const CValue_Key& other) {
    if (this == &other) return *this;
    FreeText();
    CopyFrom(other);
    return *this;
}

CValue_Key& CValue_Key::operator=(CValue_Key&& other) noexcept {
    if (this == &other) return *this;
    FreeText();
    m_nKey = other.m_nKey;
    m_szKey.store(other.m_szKey.load(kOwn), kOwn);
    m_bNumeric = other.m_bNumeric;
    m_bPath = other.m_bPath;
    m_bOwner = other.m_bOwner;
    other.m_szKey.store(nullptr, kOwn);
    other.m_bOwner = false;
    if (!other.m_bNumeric) {
        other.m_nKey = INVALID_KEY;
        other.m_bNumeric = true;
        other.m_bPath = false;
    }
    return *this;
}

void CValue_Key::FreeText() {
    // An integer key's text is always one it holds a use of.
    char* text = m_szKey.load(kOwn);
    if (text && (m_bOwner || m_bNumeric)) DropText(text);
    m_szKey.store(nullptr, kOwn);
    m_bOwner = false;
}

void CValue_Key::CopyFrom(const CValue_Key& other) {
    m_nKey = other.m_nKey;
    m_bNumeric = other.m_bNumeric;
    m_bPath = other.m_bPath;
    m_szKey.store(nullptr, kOwn);
    m_bOwner = false;
    // A text key's text never changes once the key is made; an integer key's
    // digits are made anew when asked for.
    char* text = m_bNumeric ? nullptr : other.m_szKey.load(kOwn);
    if (text) {
        m_szKey.store(other.m_bOwner ? ShareText(text) : DuplicateText(text, static_cast<std::size_t>(m_nKey)), kOwn);
        m_bOwner = true;
    }
}

void CValue_Key::Init(const char* text, bool copy) {
    m_szKey.store(nullptr, kOwn);
    m_bOwner = false;
    m_bPath = false;
    m_bNumeric = true;
    if (text == nullptr || text[0] == '\0') {
        m_nKey = INVALID_KEY;
        return;
    }
    const std::size_t length = std::strlen(text);
    m_nKey = static_cast<std::int64_t>(length);
    if (text[0] >= '0' && text[0] <= '9') {
        // Read from the last digit back to the first, in 32-bit arithmetic.
        std::uint32_t sum = 0;
        std::uint32_t place = 1;
        bool allDigits = true;
        for (std::size_t i = length; i-- > 0;) {
            const char c = text[i];
            if (c < '0' || c > '9') {
                allDigits = false;
                break;
            }
            sum += static_cast<std::uint32_t>(c - '0') * place;
            place *= 10u;
        }
        if (allDigits) {
            m_nKey = static_cast<std::int32_t>(sum);
            m_bNumeric = true;
            if (copy) m_szKey.store(DuplicateText(text, length), kOwn);
            return;
        }
    }
    m_bNumeric = false;
    m_bPath = std::strchr(text, '/') != nullptr;
    m_szKey.store(copy ? DuplicateText(text, length) : const_cast<char*>(text), kOwn);
    m_bOwner = copy;
}

unsigned long long CValue_Key::ToLong() const {
    if (!m_bNumeric)
        throw CExBadParam(TELV_EXLOC0("TELV::CValue_Key::ToLong"),
                          CString("No numeric representation of key '%1' available!").Arg(ToString()));
    return static_cast<unsigned long long>(m_nKey);
}

const char* CValue_Key::ToString() const {
    char* text = m_szKey.load(std::memory_order_acquire);
    if (text) return text;
    if (!m_bNumeric) return "";
    // Threads showing one tree may ask for the same digits at once: the first
    // text published stays, a later one is dropped.
    char digits[24];
    const char* end = std::to_chars(digits, digits + sizeof(digits), static_cast<unsigned long long>(m_nKey)).ptr;
    char* made = DuplicateText(digits, static_cast<std::size_t>(end - digits));
    if (m_szKey.compare_exchange_strong(text, made, std::memory_order_acq_rel, std::memory_order_acquire)) return made;
    DropText(made);
    return text;
}

unsigned int CValue_Key::Length() const {
    if (!m_bNumeric) return static_cast<unsigned int>(m_nKey);
    return static_cast<unsigned int>(std::strlen(ToString()));
}

bool CValue_Key::operator<(const CValue_Key& other) const {
    if (m_bNumeric != other.m_bNumeric) return m_bNumeric;
    if (m_bNumeric)
        return static_cast<std::uint64_t>(m_nKey) < static_cast<std::uint64_t>(other.m_nKey);
    if (m_nKey != other.m_nKey)
        return static_cast<std::uint64_t>(m_nKey) < static_cast<std::uint64_t>(other.m_nKey);
    const char* mine = m_szKey.load(kOwn);
    const char* theirs = other.m_szKey.load(kOwn);
    if (mine == nullptr || theirs == nullptr) return mine == nullptr && theirs != nullptr;
    return std::memcmp(mine, theirs, static_cast<std::size_t>(m_nKey)) < 0;
}

bool CValue_Key::operator==(const CValue_Key& other) const {
    if (m_bNumeric != other.m_bNumeric || m_nKey != other.m_nKey) return false;
    if (m_bNumeric) return true;
    const char* mine = m_szKey.load(kOwn);
    const char* theirs = other.m_szKey.load(kOwn);
    return mine != nullptr && theirs != nullptr && std::strcmp(mine, theirs) == 0;
}

bool CValue_Key::operator==(const char* text) const {
    return *this == CValue_Key(text);
}

CValueVector* CValue_Key::Vectorize() const {
    CValueVector* vector = new CValueVector();
    try {
        vector->PushBack(new CValueLong(static_cast<std::int32_t>(static_cast<std::uint32_t>(m_nKey))));
        vector->PushBack(new CValueBool(m_bNumeric));
        if (!m_bNumeric) vector->PushBack(new CValueString(ToString()));
    } catch (...) {
        delete vector;
        throw;
    }
    return vector;
}

void CValue_Key::Devectorize(const CValueVector* vector) {
    const std::int64_t number = vector->EntryLong(0);
    const bool numeric = vector->EntryBool(1);
    const CString* text = numeric ? nullptr : &vector->EntryString(2);
    FreeText();
    m_nKey = number;
    m_bNumeric = numeric;
    m_bPath = false;
    if (!numeric) {
        // Never read beyond the stored text: the length is that of the text
        // actually copied.
        const std::size_t wanted = number > 0 ? static_cast<std::size_t>(number) : 0;
        const std::size_t length = std::min(wanted, text->size());
        char* copy = DuplicateText(text->data(), length);
        m_szKey.store(copy, kOwn);
        m_bOwner = true;
        m_nKey = static_cast<std::int64_t>(std::strlen(copy));
        m_bPath = std::strchr(copy, '/') != nullptr;
    }
}

std::ostream& operator<<(std::ostream& out, const CValue_Key& key) {
    return out << key.ToString();
}

}  // namespace TELV
