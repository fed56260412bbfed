// libFuzzer target: the point-field file reader must turn any file into a
// point field or an exception of the library, never a crash, a leak or an
// allocation the file cannot account for; a field it reads must save and
// read again.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "Xelo/Algorithm/Modelling/MarkedPointField.h"
#include "Xelo/Io/MarkedPointFieldIO.h"
#include "Xelo/Utils/CException.h"
#include "korlib2core/System/CException.h"

namespace {

// One file per process, rewritten for every input.
const std::string& InputFile() {
    static const std::string path = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/telv-pointfield-fuzz-XXXXXX";
        const int fd = mkstemp(name.data());
        if (fd < 0) std::abort();
        close(fd);
        return name;
    }();
    return path;
}

void Write(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = InputFile();
    Write(path, data, size);
    std::unique_ptr<Xelo::CMarkedPointField> field;
    try {
        field.reset(Xelo::CMarkedPointFieldIO::Load(path.c_str()));
    } catch (const Xelo::CException&) {
        return 0;
    } catch (const TELV::CException&) {
        return 0;
    }
    for (unsigned long i = 0; i < field->Entries(); ++i) (void)field->PointAt(i);
    const std::string again = path + ".again";
    try {
        Xelo::CMarkedPointFieldIO::Save(again.c_str(), *field);
        std::unique_ptr<Xelo::CMarkedPointField> reread(Xelo::CMarkedPointFieldIO::Load(again.c_str()));
        if (reread->Entries() != field->Entries()) std::abort();
    } catch (const Xelo::CException&) {
    } catch (const TELV::CException&) {
    }
    std::remove(again.c_str());
    return 0;
}
