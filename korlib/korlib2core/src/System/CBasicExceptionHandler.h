// The ready-made exception handler: reports on the console, in a logger and in
// a message box, as its flags choose.
#pragma once

#include "korlib2core/System/IExceptionHandler.h"

namespace TELV {

class CLogger;

class CBasicExceptionHandler : public IExceptionHandler {
public:
    // A shown message: the caption ("EXCEPTION") and the text. The core has no
    // desktop of its own; the GUI installs a function that shows a modal error
    // box. Without one the text goes to the standard error stream.
    using FnMessageBox = void (*)(const char* caption, const char* text);
    static FnMessageBox SetMessageBoxFunction(FnMessageBox function);

    // CException "You must provide a CLogger pointer to use logging output!"
    // when toLogger is true and logger is null.
    explicit CBasicExceptionHandler(bool toConsole = true, bool toLogger = false, bool toMessageBox = false,
                                    CLogger* logger = nullptr);
    CBasicExceptionHandler(const CBasicExceptionHandler& other) = default;
    CBasicExceptionHandler& operator=(const CBasicExceptionHandler& other) = default;
    ~CBasicExceptionHandler() override;

    // In this order, each when its flag is set: the formatted text as one line
    // of kor_cout; "*EXCEPTION*:" and then the formatted text as one line of the
    // logger; the message box.
    void Handle(const CException& exception) override;

private:
    bool m_bConsole;
    bool m_bLog;
    bool m_bMessageBox;
    CLogger* m_pLogger;  // not owned
};

}  // namespace TELV
