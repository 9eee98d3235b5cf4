// A picture holding a 1 x 1 store of its own, whose refusals must leave it alone: the readers
// commit to the picture only once a file is accepted.
#pragma once

#include <gtest/gtest.h>

#include "image/bmp_float.h"
#include "image/color.h"
#include "image/zero_filled_store.h"

struct held_picture {
  bmp_float picture;
  color* store;

  held_picture() {
    store = static_cast<color*>(allocate_pixel_store(sizeof(color)));
    *store = {0.25f, 0.5f, 0.75f};
    picture.pixels = store;
    picture.width = 1;
    picture.height = 1;
  }

  void expect_unchanged() const {
    EXPECT_EQ(picture.pixels, store);
    EXPECT_EQ(picture.width, 1);
    EXPECT_EQ(picture.height, 1);
    EXPECT_EQ(store->green, 0.5f);
  }
};
