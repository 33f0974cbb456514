/* zlib, loaded on first use (see platform/lazy_library.h): the functions the
   images (page/images.cc) call to pack a picture's pixels. */
#include "platform/lazy_stubs.inc"
ECH35_LAZY_BEGIN(ech35_libz)
ECH35_LAZY(ech35_libz, compress2)
ECH35_LAZY(ech35_libz, compressBound)
ECH35_LAZY_END(ech35_libz, ECH35_LIBZ_SONAME)
