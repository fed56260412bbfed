/*
 * Compiles programs against one shared context and keeps the successful ones in a list, searched
 * by name from the front. Both public add methods only choose the shader class and its type; the
 * common Add does the work. Selections are plain pointers into shaders the list owns, so removing
 * an entry has to clear them as well.
 */
#include "wigpak_brickshade/Shader/CCgShaderManager.h"

#include <algorithm>

#include "korlib2core/System/CException.h"

namespace Kalo {

CCgShaderManager::CCgShaderManager() : m_pContext(std::make_unique<CCgContext>()) {}

CCgShaderManager::~CCgShaderManager() {
    // The shaders go before the context, because each was created with a raw pointer to it and may
    // still use it while being destroyed.
    for (StShaderEntry& e : m_entries) delete e.shader;
    m_entries.clear();
    m_pContext.reset();
}

bool CCgShaderManager::Add(std::unique_ptr<CCgShader> shader, EnShaderType type, const std::string& program,
                           int isObject, const std::string& entry, const std::string& name, int profile,
                           const char** options) {
    // On failure the unique_ptr deletes the shader on return, so the list stays as it was.
    if (!shader->Create(program, false, isObject, entry, m_pContext.get(), profile, options)) return false;
    m_entries.push_back(StShaderEntry{type, name, shader.release()});
    return true;
}

bool CCgShaderManager::AddVertexShader(const std::string& program, int isObject, const std::string& entry,
                                       const std::string& name, int profile, const char** options) {
    return Add(std::make_unique<CCgVertexShader>(), SHADER_TYPE_VERTEX, program, isObject, entry, name, profile,
               options);
}

bool CCgShaderManager::AddFragmentShader(const std::string& program, int isObject, const std::string& entry,
                                         const std::string& name, int profile, const char** options) {
    return Add(std::make_unique<CCgFragmentShader>(), SHADER_TYPE_FRAGMENT, program, isObject, entry, name,
               profile, options);
}

void CCgShaderManager::RemoveShader(const std::string& name) {
    // Adding does not check for duplicates: of two entries with the same name, the first goes and
    // a later lookup finds the second.
    const auto it = std::find_if(m_entries.begin(), m_entries.end(),
                                 [&](const StShaderEntry& e) { return e.name == name; });
    if (it == m_entries.end()) return;
    if (m_pSelectedVertexShader == it->shader) m_pSelectedVertexShader = nullptr;
    if (m_pSelectedFragmentShader == it->shader) m_pSelectedFragmentShader = nullptr;
    delete it->shader;
    m_entries.erase(it);
}

CCgShader* CCgShaderManager::GetShader(int type) const {
    if (type == SHADER_TYPE_VERTEX) return m_pSelectedVertexShader;
    if (type == SHADER_TYPE_FRAGMENT) return m_pSelectedFragmentShader;
    throw TELV::CException("CCgShaderManager::GetShader", "Unknown shader type", nullptr);
}

void CCgShaderManager::SelectShader(const std::string& name) {
    const auto it = std::find_if(m_entries.begin(), m_entries.end(),
                                 [&](const StShaderEntry& e) { return e.name == name; });
    // An unknown name leaves the current selection as it is, without an error.
    if (it == m_entries.end()) return;
    if (it->type == SHADER_TYPE_VERTEX)
        m_pSelectedVertexShader = it->shader;
    else if (it->type == SHADER_TYPE_FRAGMENT)
        m_pSelectedFragmentShader = it->shader;
    else
        throw TELV::CException("CCgShaderManager::SelectShader", "Unknown shader type", nullptr);
}

}  // namespace Kalo
