/* libzstd, the page spool's compressor, loaded on first use (see platform/lazy_library.h): the
   functions the page store (platform/page_store.cc) calls. */
#include "platform/lazy_stubs.inc"
ECH35_LAZY_BEGIN(ech35_libzstd)
ECH35_LAZY(ech35_libzstd, ZSTD_compressBound)
ECH35_LAZY(ech35_libzstd, ZSTD_compressCCtx)
ECH35_LAZY(ech35_libzstd, ZSTD_compress_usingCDict)
ECH35_LAZY(ech35_libzstd, ZSTD_createCCtx)
ECH35_LAZY(ech35_libzstd, ZSTD_createCDict)
ECH35_LAZY(ech35_libzstd, ZSTD_createDCtx)
ECH35_LAZY(ech35_libzstd, ZSTD_createDDict)
ECH35_LAZY(ech35_libzstd, ZSTD_decompressDCtx)
ECH35_LAZY(ech35_libzstd, ZSTD_decompress_usingDDict)
ECH35_LAZY(ech35_libzstd, ZSTD_freeCCtx)
ECH35_LAZY(ech35_libzstd, ZSTD_freeCDict)
ECH35_LAZY(ech35_libzstd, ZSTD_freeDCtx)
ECH35_LAZY(ech35_libzstd, ZSTD_freeDDict)
ECH35_LAZY(ech35_libzstd, ZSTD_isError)
ECH35_LAZY_END(ech35_libzstd, ECH35_LIBZSTD_SONAME)
