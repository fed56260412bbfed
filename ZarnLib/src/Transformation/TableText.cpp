/*
 * Turns the text of a table into checked integers and writes such text back. Load holds the whole
 * file in memory and puts the read position at its start; the number readers then move that
 * position on, so calls must follow the order of the numbers in the file. A refused number leaves
 * the position where reading stopped, not where it began.
 */
#include "ZarnTransformation/TableText.h"

#include <cctype>
#include <fstream>
#include <limits>
#include <sstream>

#include "korlib2core/FileIo/CAtomicFile.h"
#include "korlib2core/FileIo/RegularFile.h"

namespace TELV::Impl {

bool CTableText::Load(const std::string& path) {
    if (path.empty() || IsNonRegularFile(path.c_str())) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream all;
    all << in.rdbuf();
    if (in.bad()) return false;
    // Stored only after the checks above, so a failed load keeps the earlier text and position.
    m_text = all.str();
    m_pos = 0;
    return true;
}

bool CTableText::SkipSpace() {
    while (m_pos < m_text.size() && (m_text[m_pos] == ' ' || m_text[m_pos] == '\n' || m_text[m_pos] == '\r' ||
                                     m_text[m_pos] == '\t' || m_text[m_pos] == '\v' || m_text[m_pos] == '\f'))
        ++m_pos;
    return m_pos < m_text.size();
}

bool CTableText::Unsigned(std::uint64_t& v) {
    if (!SkipSpace()) return false;
    if (m_text[m_pos] == '+') ++m_pos;
    const std::size_t start = m_pos;
    std::uint64_t r = 0;
    while (m_pos < m_text.size() && m_text[m_pos] >= '0' && m_text[m_pos] <= '9') {
        const std::uint64_t d = static_cast<std::uint64_t>(m_text[m_pos] - '0');
        // Tests r * 10 + d before computing it, since unsigned overflow would wrap unnoticed: with
        // r = 1844674407370955161 a digit 5 still fits, a 6 does not.
        if (r > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return false;
        r = r * 10 + d;
        ++m_pos;
    }
    if (m_pos == start) return false;
    // A number must end at white space or at the end of the text, so "12a" is refused instead of
    // being read as 12.
    if (m_pos < m_text.size() && !std::isspace(static_cast<unsigned char>(m_text[m_pos]))) return false;
    v = r;
    return true;
}

bool CTableText::Signed(std::int64_t& v) {
    if (!SkipSpace()) return false;
    bool negative = false;
    if (m_text[m_pos] == '-') {
        negative = true;
        ++m_pos;
    }
    std::uint64_t u = 0;
    if (m_pos < m_text.size() && (m_text[m_pos] == '-' || m_text[m_pos] == '+')) return false;
    if (!Unsigned(u)) return false;
    if (negative) {
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1) return false;
        // Negating in unsigned arithmetic also covers the lowest value: u = 2^63 stays 2^63 and
        // converts to -2^63.
        v = static_cast<std::int64_t>(0 - u);
    } else {
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
        v = static_cast<std::int64_t>(u);
    }
    return true;
}

bool WriteTableText(const std::string& path, const std::string& text) {
    if (path.empty()) return false;
    try {
        CAtomicFile file(path.c_str());
        file.Write(text.data(), text.size());
        file.Commit();
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace TELV::Impl
