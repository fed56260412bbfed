#include "wigpak_files/Formats/Svif.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include "korlib2image/ImageIO/GzStream.h"
#include "korlib2core/FileIo/CAtomicFile.h"
#include "wigpak_files/Common/VolumeIo.h"

namespace vio {

using Node = rapidxml::xml_node<>;

header::header(const std::string& rootName) { reset(rootName); }

void header::reset(const std::string& rootName) {
    try {
        m_doc.clear();
        m_rootName = rootName;
        m_root = m_doc.allocate_node(rapidxml::node_element, m_doc.allocate_string(rootName.c_str()));
        m_doc.append_node(m_root);
    } catch (...) {
    }
}

Node* header::find(const std::string& path) const {
    Node* node = m_root;
    std::size_t start = 0;
    while (node != nullptr) {
        const std::size_t dot = path.find('.', start);
        const std::string part = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        node = node->first_node(part.c_str(), part.size());
        if (dot == std::string::npos) return node;
        start = dot + 1;
    }
    return nullptr;
}

bool header::has(const std::string& path) const { return find(path) != nullptr; }

namespace {
template <class T>
T Convert(const Node* node, T def) {
    if (node == nullptr || node->value_size() == 0) return def;
    const std::string text(node->value(), node->value_size());
    std::istringstream in(text);
    T value{};
    if constexpr (std::is_unsigned_v<T>) {
        // An unsigned extraction takes "-1" as a huge number: refuse a sign.
        in >> std::ws;
        if (in.peek() == '-') throw bad_conversation(text);
    }
    if (!(in >> value)) throw bad_conversation(text);
    return value;
}
}  // namespace

std::uint64_t header::get(const std::string& path, std::uint64_t def) const { return Convert(find(path), def); }
float header::get(const std::string& path, float def) const { return Convert(find(path), def); }
std::string header::get(const std::string& path, const std::string& def) const {
    const Node* node = find(path);
    if (node == nullptr || node->value_size() == 0) return def;
    return std::string(node->value(), node->value_size());
}

void header::get_xyz(const std::string& path, std::uint64_t& x, std::uint64_t& y, std::uint64_t& z, std::uint64_t dx,
                     std::uint64_t dy, std::uint64_t dz) const {
    x = get(path + ".x", dx);
    y = get(path + ".y", dy);
    z = get(path + ".z", dz);
}

void header::get_xyz(const std::string& path, float& x, float& y, float& z, float dx, float dy, float dz) const {
    x = get(path + ".x", dx);
    y = get(path + ".y", dy);
    z = get(path + ".z", dz);
}

void header::store(const std::string& path, const std::string& text) {
    if (path.empty() || m_root == nullptr) return;
    Node* node = m_root;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = path.find('.', start);
        const std::string part = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (dot == std::string::npos) {
            if (Node* old = node->first_node(part.c_str(), part.size())) node->remove_node(old);
            Node* leaf = m_doc.allocate_node(rapidxml::node_element, m_doc.allocate_string(part.c_str()),
                                             m_doc.allocate_string(text.c_str()), part.size(), text.size());
            node->append_node(leaf);
            return;
        }
        Node* child = node->first_node(part.c_str(), part.size());
        if (child == nullptr) {
            child = m_doc.allocate_node(rapidxml::node_element, m_doc.allocate_string(part.c_str()), nullptr,
                                        part.size(), 0);
            node->append_node(child);
        }
        node = child;
        start = dot + 1;
    }
}

void header::set(const std::string& path, std::uint64_t value) { store(path, std::to_string(value)); }
void header::set(const std::string& path, const std::string& value) { store(path, value); }

void header::set_xyz(const std::string& path, std::uint64_t x, std::uint64_t y, std::uint64_t z) {
    set(path + ".x", x);
    set(path + ".y", y);
    set(path + ".z", z);
}

void header::set_xyz(const std::string& path, float x, float y, float z) {
    // With the digits that read back as the same float.
    for (auto [axis, v] : {std::pair<const char*, float>{".x", x}, {".y", y}, {".z", z}})
        store(path + axis, TELV::Files::DecimalText(v));
}

bool header::is_valid() const {
    return has("extent.x") && has("extent.y") && has("extent.z") && has("type") && has("bpp");
}

std::istream& operator>>(std::istream& in, header& h) {
    const std::string opening = "<" + h.m_rootName;
    const std::string closing = "</" + h.m_rootName + ">";
    std::string text;
    std::streambuf* buf = in.rdbuf();
    // The opening is compared but a mismatch does not stop the read.
    for (std::size_t i = 0; i < opening.size(); ++i) {
        const int c = buf->sbumpc();
        if (c == EOF) {
            in.setstate(std::ios::eofbit);
            break;
        }
        text.push_back(static_cast<char>(c));
    }
    bool closed = false;
    while (!closed && in.good()) {
        if (text.size() >= closing.size() && text.compare(text.size() - closing.size(), closing.size(), closing) == 0) {
            closed = true;
            break;
        }
        if (text.size() >= header::c_nMaxHeaderBytes) break;
        const int c = buf->sbumpc();
        if (c == EOF) {
            in.setstate(std::ios::eofbit);
            break;
        }
        text.push_back(static_cast<char>(c));
    }
    h.reset(h.m_rootName);
    h.m_textBytes = text.size();
    if (!closed) return in;  // never closed: a bare root
    try {
        h.m_doc.clear();
        h.m_root = nullptr;
        char* copy = h.m_doc.allocate_string(text.c_str(), text.size() + 1);
        h.m_doc.parse<0>(copy);
        h.m_root = h.m_doc.first_node();
        if (h.m_root == nullptr) {
            h.m_root = h.m_doc.allocate_node(rapidxml::node_element, h.m_doc.allocate_string(h.m_rootName.c_str()));
            h.m_doc.append_node(h.m_root);
        }
    } catch (const rapidxml::parse_error&) {
        h.reset(h.m_rootName);
    }
    return in;
}

namespace {
void Escaped(std::ostream& out, const char* text, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        switch (text[i]) {
            case '&': out << "&amp;"; break;
            case '<': out << "&lt;"; break;
            case '>': out << "&gt;"; break;
            case '"': out << "&quot;"; break;
            case '\'': out << "&apos;"; break;
            default: out.put(text[i]);
        }
    }
}

void Print(std::ostream& out, const Node* node) {
    if (node->type() != rapidxml::node_element) return;
    out << '<';
    out.write(node->name(), static_cast<std::streamsize>(node->name_size()));
    const Node* child = node->first_node();
    bool hasElements = false;
    for (const Node* c = child; c; c = c->next_sibling())
        if (c->type() == rapidxml::node_element) hasElements = true;
    if (!hasElements && node->value_size() == 0) {
        out << "/>";
        return;
    }
    out << '>';
    if (hasElements) {
        for (const Node* c = child; c; c = c->next_sibling()) {
            if (c->type() == rapidxml::node_element) Print(out, c);
            else if (c->type() == rapidxml::node_data) Escaped(out, c->value(), c->value_size());
        }
    } else {
        Escaped(out, node->value(), node->value_size());
    }
    out << "</";
    out.write(node->name(), static_cast<std::streamsize>(node->name_size()));
    out << '>';
}
}  // namespace

std::ostream& operator<<(std::ostream& out, const header& h) {
    for (const Node* n = h.m_doc.first_node(); n; n = n->next_sibling()) Print(out, n);
    return out;
}

// ---------------------------------------------------------------------------
svif_file::svif_file(const std::string& fileName, bool readHeader) : m_name(fileName), m_header("svif") {
    if (!readHeader) return;
    std::unique_ptr<std::istream> in = TELV::Files::OpenInput(m_name, TELV::Files::IsGzipFile(m_name));
    if (in) *in >> m_header;
}

std::uint64_t svif_file::block_bytes() const {
    std::uint64_t x, y, z;
    m_header.get_xyz("extent", x, y, z, 0, 0, 0);
    const std::uint64_t bpp = m_header.get("bpp", std::uint64_t(0));
    std::uint64_t r = 1;
    for (std::uint64_t f : {x, y, z, bpp})
        if (__builtin_mul_overflow(r, f, &r)) return 0;
    return r;
}

std::uint64_t svif_file::read(void* destination, std::uint64_t capacity) {
    m_readIntact = true;
    std::unique_ptr<std::istream> in = TELV::Files::OpenInput(m_name, TELV::Files::IsGzipFile(m_name));
    if (!in) {
        m_header.reset("svif");
        return 0;
    }
    *in >> m_header;
    if (!is_valid()) return 0;
    const std::uint64_t bytes = block_bytes();
    if (bytes > capacity) return 0;
    in->clear(in->rdstate() & ~std::ios::eofbit);
    const std::uint64_t got = TELV::Files::ReadBlock(*in, static_cast<unsigned char*>(destination), bytes);
    m_readIntact = got < bytes || TELV::Files::CompressedStreamEnds(*in);
    return got;
}

bool svif_file::write(const void* source) {
    m_writeError.clear();
    if (!is_valid()) return false;
    std::string lower = m_name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    const bool compressed = lower.size() >= 8 && lower.compare(lower.size() - 8, 8, ".svif.gz") == 0;
    TELV::CAtomicFile file(m_name.c_str(), 0666, TELV::CAtomicFile::c_keepNameAsSuffix | TELV::CAtomicFile::c_deferOpenFailure);
    // The system's reason of a failed stream (a full disk, say), or why the
    // temporary file could not be made (the stream's own open then fails on
    // a name that does not exist, which is not the reason).
    const auto failed = [this, &file] {
        const int error = file.Ready() ? errno : file.Error();
        if (error != 0) m_writeError = std::strerror(error);
        return false;
    };
    errno = 0;
    std::unique_ptr<std::ostream> out;
    // Not truncated again (see CAtomicFile).
    if (compressed) out = std::make_unique<gzofstream>(file.Descriptor(), std::ios::out | std::ios::binary);
    else out = std::make_unique<std::ofstream>(file.TempPath(), std::ios::in | std::ios::out | std::ios::binary);
    if (!*out) return failed();
    *out << m_header;
    out->write(static_cast<const char*>(source), static_cast<std::streamsize>(block_bytes()));
    if (compressed) static_cast<gzofstream&>(*out).close();
    else static_cast<std::ofstream&>(*out).close();
    if (!*out) return failed();
    out.reset();
    try {
        file.Commit();
    } catch (...) {
        // Why the new file could not be flushed or renamed.
        if (file.Error() != 0) m_writeError = std::strerror(file.Error());
        return false;
    }
    return true;
}

}  // namespace vio
