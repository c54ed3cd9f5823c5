/*
 * An empty test that passes without checking any rasterized picture.
 */
#include <gtest/gtest.h>
TEST(Raster, Placeholder) {}
