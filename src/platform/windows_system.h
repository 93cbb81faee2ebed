// <windows.h> for the program's few Windows calls: without its rarely used
// parts and without its min and max macros, which clash with the C++ library.
#pragma once

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif
