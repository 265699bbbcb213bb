// The translation unit that GoogleTest's precompiled header is made for; it holds no code.
#include <gtest/gtest.h>
