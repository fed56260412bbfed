// What the plug-ins of the shell library share: the registry services, how a
// message is posted, how a child plug-in is created and embedded, and how a
// failure during a broadcast is rethrown by a container.
#pragma once

#include <exception>
#include <memory>
#include <string>

#include <QString>

#include "korlib2core/Messaging/CMessageIdFactory.h"
#include "korlib2core/Messaging/CMessageThread.h"
#include "korlib2core/PluginSdk/CPluginBase.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CLogger.h"
#include "korlib2core/Value/CValueMap.h"

class QWidget;

namespace TELV::Shell {

// Registry services, each a required entry unwrapped with UnwrapPointer.
CMessageThread* TakeCommThread();
CMessageIdFactory* TakeMessageIdFactory();
CLogger* TakeLogger();

// Writes one line (ended) to the logger.
void Log(CLogger* logger, const std::string& line);

// Posts a message: id from the factory, the payload (owned by the message),
// priority 1, asynchronous mode.
void Post(CMessageThread* thread, CMessageIdFactory* ids, const char* name, CValue* payload);

// Optional "parent" (a QWidget pointer value), or null.
QWidget* ParentWidget(const CValueMap& params);
// A string entry or the fallback (missing or not a string).
std::string Text(const CValueMap& map, const char* key, const std::string& fallback);
// A required string entry ("No entry found for key '%1'." when missing).
std::string RequiredText(const CValueMap& map, const char* key);
bool Flag(const CValueMap& map, const char* key, bool fallback);
long Number(const CValueMap& map, const char* key, long fallback);

// The name a child's setup gives ("PluginName"), "<unnamed>" without one.
std::string ChildName(CPluginBase* child);

// Serves one child (or the container itself, with child null for the name
// "<unnamed>") and rethrows what escapes as the container's failure.
template <class F>
void ServeChild(const char* function, const std::string& containerName, CPluginBase* child, F&& body) {
    try {
        body();
    } catch (const CException& e) {
        const std::string name = child ? ChildName(child) : std::string("<unnamed>");
        std::string inner = e.HasEntry("Function") ? e.Entry("Function")->String().Str() : std::string();
        std::string instance = e.HasEntry("Instance") ? e.Entry("Instance")->String().Str() : std::string();
        const std::string message = e.HasEntry("What") ? e.Entry("What")->String().Str() : std::string(e.what());
        const std::string wrapped = std::string(function) + " -> " + inner;
        const std::string where = containerName + "::" + (instance.empty() ? name : instance);
        throw CException(wrapped.c_str(), message.c_str(), where.c_str());
    } catch (const std::exception& e) {
        const std::string name = child ? ChildName(child) : std::string("<unnamed>");
        throw CException(function, (std::string("STL-EXCEPTION ") + e.what()).c_str(), name.c_str());
    } catch (...) {
        const std::string name = child ? ChildName(child) : std::string("<unnamed>");
        throw CException(function, "UNKNOWN EXCEPTION! Someone has done mischief!", name.c_str());
    }
}

}  // namespace TELV::Shell
