// The compiled programs of one render engine, kept under names, with one
// selected vertex and one selected fragment program.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "wigpak_brickshade/Shader/CCgShader.h"

namespace Kalo {

struct StShaderEntry {
    EnShaderType type;
    std::string name;
    CCgShader* shader;  // owned by the manager
};

class CCgShaderManager {
public:
    CCgShaderManager();
    CCgShaderManager(const CCgShaderManager&) = delete;
    CCgShaderManager& operator=(const CCgShaderManager&) = delete;
    virtual ~CCgShaderManager();

    // Compile the entry function of the source text and append it under
    // name; false (and nothing added) when it does not compile.
    bool AddVertexShader(const std::string& program, int isObject, const std::string& entry, const std::string& name,
                         int profile, const char** options);
    bool AddFragmentShader(const std::string& program, int isObject, const std::string& entry,
                           const std::string& name, int profile, const char** options);
    // Removes the first entry of that name; a selection of it becomes null.
    void RemoveShader(const std::string& name);
    // The selected vertex (0) or fragment (1) program, possibly null;
    // TELV::CException "Unknown shader type" for other values.
    CCgShader* GetShader(int type) const;
    // The first entry of that name becomes the selection of its type.
    void SelectShader(const std::string& name);

    const std::vector<StShaderEntry>& Entries() const { return m_entries; }
    CCgContext* Context() const { return m_pContext.get(); }

private:
    bool Add(std::unique_ptr<CCgShader> shader, EnShaderType type, const std::string& program, int isObject,
             const std::string& entry, const std::string& name, int profile, const char** options);

    std::unique_ptr<CCgContext> m_pContext;
    std::vector<StShaderEntry> m_entries;
    CCgShader* m_pSelectedVertexShader = nullptr;
    CCgShader* m_pSelectedFragmentShader = nullptr;
};

}  // namespace Kalo
