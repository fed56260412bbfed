// The text the library's exceptions carry, without their location lines, for
// tests that compare messages.
#pragma once

#include <exception>
#include <functional>
#include <string>

#include "Xelo/Utils/CException.h"

namespace xelotest {

// The message of a library exception without its location lines.
inline std::string Message(const std::exception& e) {
    const std::string w = e.what();
    const auto colon = w.find(":\n");
    return colon == std::string::npos ? w : w.substr(colon + 2);
}

// The message (as Message) of the Xelo::CException the call throws, or
// "<nothing thrown>".
inline std::string XeloWhat(const std::function<void()>& f) {
    try {
        f();
    } catch (const Xelo::CException& e) {
        return Message(e);
    }
    return "<nothing thrown>";
}

}  // namespace xelotest
