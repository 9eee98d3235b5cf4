// Reader of Portable Float Map pictures: "PF" (red, green, blue) and "Pf" (grey) files of 32-bit
// floats.
#pragma once

#include "image/bmp_float.h"
#include "picture/byte_reader.h"
#include "picture/read_outcome.h"

// Reads a PFM file from its start. The header is "PF" or "Pf", the width, the height and the
// scale, separated by white space of any kind and length, and exactly one white space byte after
// the scale; the rows of floats follow, bottom row first. The scale's sign gives the byte order
// (negative: little-endian); its magnitude is ignored. Every value is kept as the file holds it,
// negative, infinite and NaN included; a grey value goes into all three channels.
//
// Accepted, the picture gets the file's size and pixels (its old store is released) and gamma
// and exposure 1.0, a tone pass that changes nothing. Refused, the picture is not touched. A stop
// request (stop_request.h) between two rows gives interrupted.
read_outcome read_pfm(byte_reader& file, bmp_float& picture);
