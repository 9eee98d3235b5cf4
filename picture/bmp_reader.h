// Reader of uncompressed 8-bit (palette) and 24-bit BMP pictures into a bmp_8.
#pragma once

#include <cstddef>

#include "image/bmp_8.h"
#include "picture/byte_reader.h"
#include "picture/read_outcome.h"

// What bmp_8::read_bmp does, on a file already open and positioned at its start. Any store the
// image held is released first. Returns the number of pixels stored, in file order: whole rows
// from the bottom up, then the start of the next row up. The pixels after them were never written
// and stay zero, as the store came. 0 when no pixels were produced.
//
// A file without the 30-byte header and its BM signature leaves width and height as they were;
// any other refusal (depth, size, memory) sets them from the header and leaves pixels null.
// outcome, when given, receives the reason for a refusal and whether the file is marked
// run-length compressed.
std::size_t read_bmp_from(bmp_8& image, byte_reader& file, read_outcome* outcome = nullptr);
