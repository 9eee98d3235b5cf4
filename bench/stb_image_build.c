/* The stb_image decoder that the benchmark compares against; compiled here only. */
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
