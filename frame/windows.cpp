// What the Windows images need besides kernel32 and shlwapi.  They link no
// C runtime, yet the compiler still turns zeroing loops and struct copies
// into calls of these four routines, so the images carry their own.
//
// The loops go byte by byte: the buffers are small.  GCC must not recognise
// such a loop as the very routine it implements (memset would call itself);
// cmake/windows.cmake forbids that with -fno-tree-loop-distribute-patterns.
#include <cstddef>

extern "C" {

void* memset(void* target, int value, size_t count) {
  unsigned char* p = static_cast<unsigned char*>(target);
  while (count-- != 0) *p++ = static_cast<unsigned char>(value);
  return target;
}

void* memcpy(void* __restrict target, const void* __restrict source, size_t count) {
  unsigned char* p = static_cast<unsigned char*>(target);
  const unsigned char* q = static_cast<const unsigned char*>(source);
  while (count-- != 0) *p++ = *q++;
  return target;
}

void* memmove(void* target, const void* source, size_t count) {
  unsigned char* p = static_cast<unsigned char*>(target);
  const unsigned char* q = static_cast<const unsigned char*>(source);
  if (p < q) {
    while (count-- != 0) *p++ = *q++;
  } else {
    while (count-- != 0) p[count] = q[count];
  }
  return target;
}

int memcmp(const void* left, const void* right, size_t count) {
  const unsigned char* p = static_cast<const unsigned char*>(left);
  const unsigned char* q = static_cast<const unsigned char*>(right);
  for (; count != 0; --count, ++p, ++q)
    if (*p != *q) return *p < *q ? -1 : 1;
  return 0;
}

}  // extern "C"
