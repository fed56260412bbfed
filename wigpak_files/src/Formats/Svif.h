// The svif format (Simple Volume Image Format): an XML header with the root
// "svif", written on one line, followed at once by the raw voxel bytes; the
// whole byte stream may be gzip-compressed (".svif.gz").
//
//   vio::svif_file file("vol.svif", true);          // reads the header
//   std::uint64_t x, y, z;
//   file.hdr().get_xyz("extent", x, y, z, 0, 0, 0);
//   file.read(buffer, bytes);
//
// Header elements are addressed by dotted paths ("extent.x",
// "attributes.spacing.z"); setting a value appends its element at the end of
// its parent (re-setting moves it there).
#pragma once

#include <cstdint>
#include <istream>
#include <ostream>
#include <stdexcept>
#include <string>

#include <rapidxml/rapidxml.hpp>

namespace vio {

// A typed getter met a text that is no number of its kind; the message is
// that text.
class bad_conversation : public std::runtime_error {
public:
    explicit bad_conversation(const std::string& text) : std::runtime_error(text) {}
};

class header {
public:
    // Longest header text read from a stream; a header that does not close
    // within it counts as unreadable (a bare root).
    static constexpr std::size_t c_nMaxHeaderBytes = 1u << 20;

    explicit header(const std::string& rootName);
    header(const header&) = delete;
    header& operator=(const header&) = delete;

    void reset(const std::string& rootName);
    bool has(const std::string& path) const;
    std::uint64_t get(const std::string& path, std::uint64_t def) const;
    float get(const std::string& path, float def) const;
    std::string get(const std::string& path, const std::string& def) const;
    std::string get(const std::string& path, const char* def) const { return get(path, std::string(def)); }
    void get_xyz(const std::string& path, std::uint64_t& x, std::uint64_t& y, std::uint64_t& z, std::uint64_t dx,
                 std::uint64_t dy, std::uint64_t dz) const;
    void get_xyz(const std::string& path, float& x, float& y, float& z, float dx, float dy, float dz) const;
    void set(const std::string& path, std::uint64_t value);
    void set(const std::string& path, const std::string& value);
    void set_xyz(const std::string& path, std::uint64_t x, std::uint64_t y, std::uint64_t z);
    void set_xyz(const std::string& path, float x, float y, float z);
    // "extent.x", "extent.y", "extent.z", "type" and "bpp" exist.
    bool is_valid() const;

    // The number of bytes the last read from a stream took (the header text,
    // up to and with the closing tag).
    std::size_t text_bytes() const { return m_textBytes; }

    friend std::istream& operator>>(std::istream& in, header& h);
    friend std::ostream& operator<<(std::ostream& out, const header& h);

private:
    rapidxml::xml_node<>* find(const std::string& path) const;
    void store(const std::string& path, const std::string& text);

    rapidxml::xml_document<> m_doc;
    std::string m_rootName;
    rapidxml::xml_node<>* m_root = nullptr;
    std::size_t m_textBytes = 0;
};

class svif_file {
public:
    svif_file(const std::string& fileName, bool readHeader);
    bool is_valid() const { return m_header.is_valid(); }
    // Reads the header again and, when it is valid, the voxel block into the
    // destination. Answers the number of bytes read, the rest of the
    // announced block is set to 0. Refuses (answers 0, reads nothing) a block
    // larger than capacity.
    std::uint64_t read(void* destination, std::uint64_t capacity);
    // Whether the last read found its compressed stream whole after the
    // voxel block (see TELV::Files::CompressedStreamEnds); true for a plain
    // file.
    bool read_intact() const { return m_readIntact; }
    // The size in bytes of the voxel block the header announces (0 when it
    // does not fit into 64 bits).
    std::uint64_t block_bytes() const;
    // Creates the file (gzip-compressed when the name ends in ".svif.gz" in
    // any letter case) and writes header and voxel block. Nothing for an
    // invalid header. Answers whether the whole file was written; an existing
    // file is replaced only by a complete write.
    bool write(const void* source);
    // Why the last write failed, when the system said ("" otherwise).
    const std::string& write_error() const { return m_writeError; }
    header& hdr() { return m_header; }
    const header& hdr() const { return m_header; }
    const std::string& name() const { return m_name; }

private:
    std::string m_name;
    header m_header;
    std::string m_writeError;
    bool m_readIntact = true;
};

}  // namespace vio
