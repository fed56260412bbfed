// Saving without ever losing the file that was there: the bytes are written
// to a temporary file beside the target (same folder, so the final rename
// stays on one file system), and only a complete write replaces the target.
// A save that fails leaves the old file as it was and no temporary behind.
//
//   Files::CSafeFile file(path);
//   std::ofstream out(file.TempPath(), std::ios::binary);   // write the whole file
//   ...
//   if (!out) throw ...;                                    // the destructor removes the temporary
//   out.close();
//   file.Commit();                                          // now the target is replaced
//
// The temporary keeps the target's name at its end ("<dir>/.<random>-<name>"),
// so writers that choose the format from the name's ending choose the same.
#pragma once

#include <string>

namespace TELV::Files {

class CSafeFile {
public:
    explicit CSafeFile(const std::string& target);
    ~CSafeFile();
    CSafeFile(const CSafeFile&) = delete;
    CSafeFile& operator=(const CSafeFile&) = delete;

    // Where to write. When no temporary could be made (missing or read-only
    // folder) this is a path inside a folder that does not exist, so that the
    // writer's own open fails with its own message.
    const std::string& TempPath() const { return m_temp; }
    const std::string& Target() const { return m_target; }
    bool Ready() const { return m_bReady; }
    // Replaces the target by the temporary; CExIo "Could not replace file
    // '%1'." when the rename fails (the temporary is then removed).
    void Commit();

private:
    std::string m_target;
    std::string m_temp;
    bool m_bReady = false;
    bool m_bCommitted = false;
};

}  // namespace TELV::Files
