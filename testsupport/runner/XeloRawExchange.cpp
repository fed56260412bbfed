/*
 * Puts raw images and a manifest into a fresh temporary folder and runs a python script over them.
 * The constructor makes the folder and opens the manifest, Write and Line fill them, and RunScript
 * hands over the manifest's path. The destructor removes the folder, so files in it must be read
 * before then.
 */
#include "telvtest/XeloRawExchange.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>

#include "telvtest/Commands.h"
#include "telvtest/XeloPluginRunner.h"

namespace xelotest {

CRawExchange::CRawExchange() {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/xelo-exchange-XXXXXX";
    // mkdtemp replaces the X's in place, so it needs a writable, zero-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("cannot create a temporary folder");
    m_folder = buffer.data();
    m_manifest.open(Path("manifest.txt"));
}

CRawExchange::~CRawExchange() {
    m_manifest.close();
    std::error_code ec;
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(m_folder, ec);
}

std::string CRawExchange::Write(const std::string& name, const TELV::CImage& image) {
    const std::string path = Path(name);
    const std::string bytes = RawPixels(image);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
    return path;
}

void CRawExchange::Line(const std::string& line) { m_manifest << line << '\n'; }

CRawExchange::StResult CRawExchange::RunScript(const std::string& script, const std::vector<std::string>& args) {
    // The script is another process and sees only flushed lines. The manifest stays open, so more
    // lines and another run may follow.
    m_manifest.flush();
    const char* python = std::getenv("TELV_PYTHON");
    std::vector<std::string> argv{python && *python ? python : "/usr/bin/python3", script, Path("manifest.txt")};
    argv.insert(argv.end(), args.begin(), args.end());
    const telvtest::CommandResult r = telvtest::RunProgram(argv);
    StResult result;
    result.exitCode = r.exitCode;
    result.output = r.output;
    return result;
}

}  // namespace xelotest
