// Zero-filled pixel stores.
//
// Small stores come from calloc. Large ones are mapped straight from the kernel: the pages arrive
// zero-filled, cost nothing until touched, and are aligned to 2 MiB and offered for transparent
// huge pages, so that writing a picture of hundreds of megabytes takes a few hundred page faults
// instead of a hundred thousand. A short header in front of each store says how to release it.
#include "image/zero_filled_store.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

#include "image/checked_byte_count.h"
#include "image/worker_pool.h"

namespace {

constexpr std::size_t huge_page = std::size_t{2} << 20;
constexpr std::size_t mapped_from = std::size_t{1} << 20;
// Keeps the store itself aligned for any pixel type.
constexpr std::size_t header_size = 64;

struct store_header {
  void* base;         // what calloc or mmap returned
  std::size_t total;  // bytes mapped; 0 for a calloc'd store
};

}  // namespace

void* allocate_pixel_store(std::size_t bytes) {
  if (bytes > SIZE_MAX - 2 * huge_page - header_size) return nullptr;

  if (bytes < mapped_from) {
    void* base = std::calloc(1, bytes + header_size);
    if (base == nullptr) return nullptr;
    auto* store = static_cast<unsigned char*>(base) + header_size;
    *reinterpret_cast<store_header*>(store - sizeof(store_header)) = {base, 0};
    return store;
  }

  // Room for the header in front of a 2 MiB boundary, and for the alignment itself.
  std::size_t total = bytes + huge_page + header_size;
  void* base = mmap(nullptr, total, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (base == MAP_FAILED) return nullptr;
  auto address = reinterpret_cast<std::uintptr_t>(base) + header_size;
  address = (address + huge_page - 1) & ~(std::uintptr_t{huge_page} - 1);
  auto* store = reinterpret_cast<unsigned char*>(address);
  madvise(store, bytes, MADV_HUGEPAGE);
  *reinterpret_cast<store_header*>(store - sizeof(store_header)) = {base, total};
  return store;
}

void* allocate_image_store(std::int32_t width, std::int32_t height, std::size_t pixel_bytes) {
  const std::size_t bytes = checked_byte_count(width, height, pixel_bytes);
  return bytes == 0 ? nullptr : allocate_pixel_store(bytes);
}

void release_pixel_store(void* store) {
  if (store == nullptr) return;
  auto* bytes = static_cast<unsigned char*>(store);
  store_header header = *reinterpret_cast<store_header*>(bytes - sizeof(store_header));
  if (header.total == 0) {
    std::free(header.base);
  } else {
    munmap(header.base, header.total);
  }
}

void prefault_pixel_store(void* store, std::size_t bytes) {
  if (store == nullptr || bytes == 0) return;
  // A write, not a read: a read fault would map the shared zero page and leave the work for
  // later. Every 4 KiB page gets one, which also covers stores that got no huge pages.
  constexpr std::size_t page = 4096;
  auto* first = static_cast<volatile unsigned char*>(store);
  const std::size_t pages = (bytes + page - 1) / page;
  // At least a huge page per range: a fault fills a whole huge page where the kernel gives one.
  run_in_parallel(pages, huge_page / page, [first](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) first[i * page] = 0;
  });
}
