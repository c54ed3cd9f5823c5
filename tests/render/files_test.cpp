/*
 * An empty test that passes without checking anything in the renderer.
 */
#include <gtest/gtest.h>
TEST(Files, Placeholder) {}
