// One table of names and classes per plug-in library, from which the
// library's exports are generated, so that the list of names and the creator
// can never disagree.
//
// In ONE .cpp of the plug-in library, at global scope:
//
//   #include "korlib2core/PluginSdk/PluginTable.h"
//   TELV_PLUGIN_TABLE("Adder",                        // created by CreatePluginInstance; "" for none
//       TELV_PLUGIN("Adder", CAdder),
//       TELV_PLUGIN("LoadImage", CImageIO, true),     // constructor arguments follow the class
//       TELV_PLUGIN_ALIAS("Graph", "CPGraph", CPGraph, 0),   // also created under a second name
//       TELV_PLUGIN_UNLISTED("Helper", CHelper),             // created, but not listed
//       TELV_PLUGIN_ENTRY("MoveElement", "CMoveElement", false, CMoveElement))  // name, alias, listed
//
// defines the extern "C" exports
//   IPluginObject* CreatePluginInstanceEx(const char* name)
//       a new object of the entry with that name or alias (whole text,
//       case-sensitive); null for a null, empty or unknown name;
//   IPluginObject* CreatePluginInstance()
//       a new object of the default entry; null when the default name is "";
//   CValueVector* GetPluginList() and CValueVector* ListPlugins()
//       a new vector (caller-owned) of the listed names in table order.
//
// Names must be unique and the default name must be an entry: both are
// checked when the library compiles. A library that must export only some of
// the four functions declares TELV_PLUGIN_ENTRIES(default, entries...) and then
// the TELV_PLUGIN_EXPORT_... macros it needs, each once.
//
// A library whose CreatePluginInstanceEx answers more than the table's names
// gives its creation options instead:
//
//   TELV_PLUGIN_ENTRIES("View", TELV_PLUGIN("View", CView), ...)
//   constexpr TELV::StCreateOptions c_options{.emptyNameIsDefault = true, .require = &RequireOpenGl};
//   TELV_PLUGIN_EXPORT_CREATE_EX_WITH(c_options)
//   TELV_PLUGIN_EXPORT_CREATE() ... (the other exports it needs)
//
// "" then makes the default entry, and RequireOpenGl runs before every
// named creation (it throws to refuse them all); CreatePluginInstance is
// unchanged.
#pragma once

#include <cstddef>
#include <span>

#include "korlib2core/PluginSdk/IPluginObject.h"

namespace TELV {

class CValueVector;

// One row of a plug-in table.
struct StPluginEntry {
    const char* name;                 // the listed name
    const char* alias;                // a second name that creates the same class, or null
    bool listed;                      // whether the lists name it
    IPluginObject* (*create)();       // a new object
};

// How CreatePluginInstanceEx treats what the table's names do not cover.
struct StCreateOptions {
    bool emptyNameIsDefault = false;  // the empty name makes the default entry
    void (*require)() = nullptr;      // run first for every name; throws to refuse them all
};

namespace PluginTable {

// A new object of the entry called `name` (name or alias); null for a null,
// empty or unknown name.
IPluginObject* Create(std::span<const StPluginEntry> table, const char* name);
// A new object of the default entry; null for a null or empty default name.
IPluginObject* CreateDefault(std::span<const StPluginEntry> table, const char* defaultName);
// Create with the options: options.require first (its exception passes on),
// then the default entry for "" when options.emptyNameIsDefault, else Create.
IPluginObject* CreateNamed(std::span<const StPluginEntry> table, const char* name, const char* defaultName,
                           const StCreateOptions& options);
// A new vector of the listed names in table order.
CValueVector* List(std::span<const StPluginEntry> table);

constexpr bool SameText(const char* a, const char* b) {
    if (a == nullptr || b == nullptr) return a == b;
    for (; *a != '\0' && *a == *b; ++a, ++b) {
    }
    return *a == *b;
}

// No name or alias occurs twice, and none is empty.
template <std::size_t N>
constexpr bool NamesAreUnique(const StPluginEntry (&table)[N]) {
    const char* names[2 * N + 1] = {};
    std::size_t count = 0;
    for (const StPluginEntry& e : table) {
        if (e.name == nullptr || *e.name == '\0') return false;
        names[count++] = e.name;
        if (e.alias != nullptr) {
            if (*e.alias == '\0') return false;
            names[count++] = e.alias;
        }
    }
    for (std::size_t i = 0; i < count; ++i)
        for (std::size_t j = i + 1; j < count; ++j)
            if (SameText(names[i], names[j])) return false;
    return true;
}

// The default name is "" or the name of an entry.
template <std::size_t N>
constexpr bool HasDefault(const StPluginEntry (&table)[N], const char* defaultName) {
    if (defaultName == nullptr || *defaultName == '\0') return true;
    for (const StPluginEntry& e : table)
        if (SameText(e.name, defaultName)) return true;
    return false;
}

}  // namespace PluginTable
}  // namespace TELV

// An entry: listed name, class, then the constructor's arguments if any.
#define TELV_PLUGIN(name, Class, ...) TELV_PLUGIN_ENTRY(name, nullptr, true, Class, __VA_ARGS__)
// An entry also created under a second name (the alias is not listed).
#define TELV_PLUGIN_ALIAS(name, alias, Class, ...) TELV_PLUGIN_ENTRY(name, alias, true, Class, __VA_ARGS__)
// An entry that is created by name but not listed.
#define TELV_PLUGIN_UNLISTED(name, Class, ...) TELV_PLUGIN_ENTRY(name, nullptr, false, Class, __VA_ARGS__)

// The general entry: name, alias or nullptr, listed or not, class, arguments.
#define TELV_PLUGIN_ENTRY(name, alias, listed, Class, ...)                                       \
    ::TELV::StPluginEntry {                                                                        \
        name, alias, listed, +[]() -> ::TELV::IPluginObject* { return new Class(__VA_ARGS__); } \
    }

// The table alone (at global scope, once per library).
#define TELV_PLUGIN_ENTRIES(defaultName, ...)                                                            \
    namespace {                                                                                          \
    constexpr ::TELV::StPluginEntry c_telvPluginTable[] = {__VA_ARGS__};                                 \
    constexpr const char* c_telvDefaultPlugin = defaultName;                                             \
    static_assert(::TELV::PluginTable::NamesAreUnique(c_telvPluginTable),                                \
                  "plug-in names and aliases must be unique and not empty");                             \
    static_assert(::TELV::PluginTable::HasDefault(c_telvPluginTable, defaultName),                       \
                  "the default plug-in must be an entry of the table");                                  \
    }

#define TELV_PLUGIN_EXPORT_CREATE_EX()                                                                   \
    extern "C" __attribute__((visibility("default"))) ::TELV::IPluginObject* CreatePluginInstanceEx(   \
        const char* className) {                                                                         \
        return ::TELV::PluginTable::Create(c_telvPluginTable, className);                               \
    }
// CreatePluginInstanceEx with creation options (a constexpr StCreateOptions).
#define TELV_PLUGIN_EXPORT_CREATE_EX_WITH(options)                                                       \
    extern "C" __attribute__((visibility("default"))) ::TELV::IPluginObject* CreatePluginInstanceEx(   \
        const char* className) {                                                                         \
        return ::TELV::PluginTable::CreateNamed(c_telvPluginTable, className, c_telvDefaultPlugin, options); \
    }
#define TELV_PLUGIN_EXPORT_CREATE()                                                                      \
    extern "C" __attribute__((visibility("default"))) ::TELV::IPluginObject* CreatePluginInstance() {  \
        return ::TELV::PluginTable::CreateDefault(c_telvPluginTable, c_telvDefaultPlugin);             \
    }
#define TELV_PLUGIN_EXPORT_GET_PLUGIN_LIST()                                                             \
    extern "C" __attribute__((visibility("default"))) ::TELV::CValueVector* GetPluginList() {          \
        return ::TELV::PluginTable::List(c_telvPluginTable);                                             \
    }
#define TELV_PLUGIN_EXPORT_LIST_PLUGINS()                                                                \
    extern "C" __attribute__((visibility("default"))) ::TELV::CValueVector* ListPlugins() {            \
        return ::TELV::PluginTable::List(c_telvPluginTable);                                             \
    }

// The table and all four exports.
#define TELV_PLUGIN_TABLE(defaultName, ...)      \
    TELV_PLUGIN_ENTRIES(defaultName, __VA_ARGS__) \
    TELV_PLUGIN_EXPORT_CREATE_EX()                \
    TELV_PLUGIN_EXPORT_CREATE()                   \
    TELV_PLUGIN_EXPORT_GET_PLUGIN_LIST()          \
    TELV_PLUGIN_EXPORT_LIST_PLUGINS()

