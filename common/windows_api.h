#pragma once

// The Windows API for the few sources that call it, always through here:
// without its min and max macros, which break std::min and std::max in any
// source compiled after it (the unity builds put several in one), and
// without the parts of it nothing here uses.
#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif
