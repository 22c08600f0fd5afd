// What every test program includes, compiled once per build (PCH).
#include "pch_std.h"
#include <gtest/gtest.h>
