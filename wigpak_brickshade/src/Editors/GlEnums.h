// The OpenGL types and alpha-test names that the editor pages pass on
// (GLenum, GLclampf, GL_LESS, GL_EQUAL, GL_GREATER): declarations only, the
// pages themselves draw with Qt.
#pragma once

#include <QtGui/qopengl.h>
