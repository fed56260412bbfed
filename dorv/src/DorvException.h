// The one exception type of the surface-rendering library.
#pragma once

#include <exception>
#include <string>

// Thrown only while a cube-corner neighbourhood is set up. The text is read
// through message(); what() keeps the standard class's text.
class DorvException : public std::exception {
public:
    explicit DorvException(const std::string& message) : m_message(message) {}
    explicit DorvException(const char* message) : m_message(message ? message : "") {}
    ~DorvException() override;

    virtual const std::string& message() const { return m_message; }

private:
    std::string m_message;
};
