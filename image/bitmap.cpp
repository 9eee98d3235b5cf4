// The lookups that the abstract image answers itself.
#include "image/bitmap.h"

color bitmap::filter(const footprint& area) {
  return *sample(area.u * static_cast<float>(width), area.v * static_cast<float>(height));
}

void bitmap::make_mipmaps() {}

bmp_8* bitmap::as_bmp_8() {
  return nullptr;
}
