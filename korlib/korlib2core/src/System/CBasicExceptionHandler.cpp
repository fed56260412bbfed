#include "korlib2core/System/CBasicExceptionHandler.h"

#include <atomic>
#include <iostream>

#include "korlib2core/System/CException.h"
#include "korlib2core/System/CLogger.h"
#include "korlib2core/System/CStreamLogger.h"

namespace TELV {

namespace {

std::atomic<CBasicExceptionHandler::FnMessageBox> g_messageBox{nullptr};

}  // namespace

namespace Impl {

// The handler a message thread makes for itself when its parameters name none.
IExceptionHandler* NewConsoleExceptionHandler() { return new CBasicExceptionHandler(true, false, false, nullptr); }

}  // namespace Impl

CBasicExceptionHandler::FnMessageBox CBasicExceptionHandler::SetMessageBoxFunction(FnMessageBox function) {
    return g_messageBox.exchange(function);
}

CBasicExceptionHandler::CBasicExceptionHandler(bool toConsole, bool toLogger, bool toMessageBox, CLogger* logger)
    : m_bConsole(toConsole), m_bLog(toLogger), m_bMessageBox(toMessageBox), m_pLogger(logger) {
    if (m_bLog && !m_pLogger)
        throw CException(TELV_EXLOC0("TELV::CBasicExceptionHandler::CBasicExceptionHandler"),
                         "You must provide a CLogger pointer to use logging output!");
}

CBasicExceptionHandler::~CBasicExceptionHandler() = default;

void CBasicExceptionHandler::Handle(const CException& exception) {
    if (m_bConsole) kor_cout.Log(exception.FormattedWhat(), true);
    if (m_bLog) {
        m_pLogger->LogIncremental("*EXCEPTION*:", false);
        m_pLogger->Log(exception.FormattedWhat(), true);
    }
    if (m_bMessageBox) {
        if (FnMessageBox show = g_messageBox.load()) show("EXCEPTION", exception.FormattedWhat());
        else std::cerr << "EXCEPTION: " << exception.FormattedWhat() << std::endl;
    }
}

}  // namespace TELV
