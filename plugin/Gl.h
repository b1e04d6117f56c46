// The one place the plug-in's code gets its OpenGL declarations from.
#pragma once

#include <GL/glew.h>
