// Logs every kernel call the filter module makes (with its arguments' sizes
// and its result) to stderr, for bench/compare_modules.sh --kernel-calls: a
// change to the decoder must leave the sequence of kernel calls exactly as it
// was. Preloaded in front of libzorbkern; each function forwards to the next
// definition of its name.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>

typedef int32_t (*ReadFn)(int32_t, void *, int32_t);
typedef int32_t (*SeekFn)(int32_t, int32_t, int32_t);
typedef int32_t (*OpenFn)(const char *, int32_t, int32_t);
typedef int32_t (*CloseFn)(int32_t);
typedef void *(*AllocFn)(uint32_t);
typedef void (*FreeFn)(void *);

#define NEXT(type, name) \
  static type next; \
  if (!next) next = (type)dlsym(RTLD_NEXT, name)

int32_t hostRead(int32_t handle, void *buffer, int32_t size) {
  NEXT(ReadFn, "hostRead");
  int32_t result = next(handle, buffer, size);
  fprintf(stderr, "K read %d -> %d\n", size, result);
  return result;
}

int32_t hostSeek(int32_t handle, int32_t offset, int32_t whence) {
  NEXT(SeekFn, "hostSeek");
  int32_t result = next(handle, offset, whence);
  fprintf(stderr, "K seek %d %d -> %d\n", offset, whence, result);
  return result;
}

int32_t hostOpen(const char *name, int32_t access, int32_t mode) {
  NEXT(OpenFn, "hostOpen");
  int32_t result = next(name, access, mode);
  // The handle's value is the kernel's business; whether it opened is not.
  fprintf(stderr, "K open -> %d\n", result >= 0);
  return result;
}

int32_t hostClose(int32_t handle) {
  NEXT(CloseFn, "hostClose");
  int32_t result = next(handle);
  fprintf(stderr, "K close -> %d\n", result);
  return result;
}

void *hostAlloc(uint32_t size) {
  NEXT(AllocFn, "hostAlloc");
  void *block = next(size);
  // Sizes are logged: a block that grows or shrinks is a difference too.
  fprintf(stderr, "K alloc %u -> %d\n", size, block != NULL);
  return block;
}

void hostFree(void *block) {
  NEXT(FreeFn, "hostFree");
  next(block);
  fprintf(stderr, "K free\n");
}
