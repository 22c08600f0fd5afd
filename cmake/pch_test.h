// What every test program includes, compiled once per build (PCH).
#include <gtest/gtest.h>

#include "pch_std.h"
