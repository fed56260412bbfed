// Reading and writing the text of the look-up-table files: whitespace-
// separated decimal integers, read with a check of every number, and a file
// written whole to a temporary file and renamed over the old one.
#pragma once

#include <cstdint>
#include <string>

namespace TELV::Impl {

class CTableText {
public:
    // Reads the whole file; false when it cannot be read or is not a regular
    // file.
    bool Load(const std::string& path);
    // The next integer; false at the end, on other text or on overflow.
    bool Signed(std::int64_t& v);
    bool Unsigned(std::uint64_t& v);
    // Characters not read yet.
    std::uint64_t Remaining() const { return m_text.size() - m_pos; }

private:
    bool SkipSpace();
    std::string m_text;
    std::size_t m_pos = 0;
};

// Writes text to path through a temporary file in the same folder; false when
// anything fails (the old file then stays).
bool WriteTableText(const std::string& path, const std::string& text);

}  // namespace TELV::Impl
