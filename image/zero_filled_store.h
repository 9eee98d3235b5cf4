// Zero-filled pixel stores for the image classes: the allocator that every pixel store comes
// from, by byte count or by picture size.
//
// Stores never throw: a failed allocation gives nullptr, and callers leave the
// image empty. Large stores come as fresh pages straight from the kernel, so a
// store that is never written costs no time and no resident memory.
#pragma once

#include <cstddef>
#include <cstdint>

void* allocate_pixel_store(std::size_t bytes);
// A store for width x height pixels of pixel_bytes each, or nullptr when a side is not
// positive, the byte count does not fit a size_t, or the memory is not there.
void* allocate_image_store(std::int32_t width, std::int32_t height, std::size_t pixel_bytes);
void release_pixel_store(void* store);

// A store from allocate_pixel_store, released on every way out unless taken: a reader holds its
// new store in one until the picture is accepted.
struct owned_store {
  void* bytes = nullptr;

  owned_store() = default;
  owned_store(const owned_store&) = delete;
  owned_store& operator=(const owned_store&) = delete;
  ~owned_store() { release_pixel_store(bytes); }
  void* take() {
    void* taken = bytes;
    bytes = nullptr;
    return taken;
  }
};

// Touches the first bytes of a fresh store page by page, on every worker thread, so that the
// kernel zeroes its pages in parallel instead of one page fault at a time in whoever writes the
// store first. The contents stay zero. For a store that is about to be written in full.
void prefault_pixel_store(void* store, std::size_t bytes);
