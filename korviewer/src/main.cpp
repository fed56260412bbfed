// korviewer <parameter file> [installation directory]
#include "korviewer/KorViewer.h"

int main(int argc, char** argv) { return TELV::Viewer::RunViewer(argc, argv); }
