#include "telvtest/XeloRawExchange.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

#include "telvtest/XeloPluginRunner.h"

namespace xelotest {

std::string ShellQuoted(const std::string& text) {
    std::string q = "'";
    for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

CRawExchange::CRawExchange() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/xelo-exchange-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("cannot create a temporary folder");
    m_folder = buffer.data();
    m_manifest.open(Path("manifest.txt"));
}

CRawExchange::~CRawExchange() {
    m_manifest.close();
    std::error_code ec;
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
    m_manifest.flush();
    const char* python = std::getenv("TELV_PYTHON");
    std::string command = std::string(python && *python ? python : "/usr/bin/python3") + " " + ShellQuoted(script) + " " +
                          ShellQuoted(Path("manifest.txt"));
    for (const std::string& a : args) command += " " + ShellQuoted(a);
    command += " 2>&1";
    // The script reads /dev/null, never the test's own input.
    command = "exec </dev/null\n" + command;
    StResult result;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return result;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
    const int status = pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace xelotest
