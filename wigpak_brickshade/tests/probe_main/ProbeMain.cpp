// Runs the OpenGL probe against the real driver the way the main program
// does: a hidden helper widget, shown and hidden once. Prints the probe's
// report and "GLEW OK" when the extension loader initialised.
#include <iostream>

#include <QApplication>

#include "korlib2core/System/CException.h"
#include "wigpak_brickshade/CRenderEngineUtilities.h"
#include "wigpak_brickshade/GlExtHelper.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    try {
        auto* helper = new Kalo::GlExtHelperWin(nullptr, "dummy");
        helper->show();
        QCoreApplication::processEvents();
        helper->hide();
        helper->EnsureInitialized();
        delete helper;
    } catch (const TELV::CException& e) {
        std::cout << "FAILED: " << e.formattedWhat() << std::endl;
        return 1;
    }
    std::cout << "GLEW OK" << std::endl;
    std::cout << "auto-selected: "
              << Kalo::CRenderEngineUtilities::MapEngineEnumToString(Kalo::CRenderEngineUtilities::AutoSelectEngine())
              << std::endl;
    return Kalo::HasRenderEngines() ? 0 : 2;
}
