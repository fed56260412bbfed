// For the test plug-ins: appends "<name>;" to the file that
// TELV_TEST_UNLOAD_LOG names when the library is unloaded, so that tests can
// see the order of unloading. One object per library:
//   const CUnloadMark g_unloadMark("testplugA");
#pragma once

#include <cstdio>
#include <cstdlib>

struct CUnloadMark {
    explicit CUnloadMark(const char* name) : m_name(name) {}
    ~CUnloadMark() {
        const char* log = std::getenv("TELV_TEST_UNLOAD_LOG");
        if (!log) return;
        if (std::FILE* file = std::fopen(log, "a")) {
            std::fputs(m_name, file);
            std::fputc(';', file);
            std::fclose(file);
        }
    }
    const char* m_name;
};
