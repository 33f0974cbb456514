/* fontconfig, loaded on first use (see platform/lazy_library.h), with the
   libraries it brings (expat, libpng, brotli): the functions the fonts
   (page/fonts.cc) call. --version and a run's start before its fonts do not
   load it; prepare_fonts loads it on the fonts' own thread. */
#include "platform/lazy_stubs.inc"
ECH35_LAZY_BEGIN(ech35_libfontconfig)
ECH35_LAZY(ech35_libfontconfig, FcConfigBuildFonts)
ECH35_LAZY(ech35_libfontconfig, FcConfigCreate)
ECH35_LAZY(ech35_libfontconfig, FcConfigDestroy)
ECH35_LAZY(ech35_libfontconfig, FcConfigParseAndLoad)
ECH35_LAZY(ech35_libfontconfig, FcConfigSetCurrent)
ECH35_LAZY(ech35_libfontconfig, FcConfigSubstitute)
ECH35_LAZY(ech35_libfontconfig, FcDefaultSubstitute)
ECH35_LAZY(ech35_libfontconfig, FcFontMatch)
ECH35_LAZY(ech35_libfontconfig, FcInit)
ECH35_LAZY(ech35_libfontconfig, FcPatternAddInteger)
ECH35_LAZY(ech35_libfontconfig, FcPatternAddString)
ECH35_LAZY(ech35_libfontconfig, FcPatternCreate)
ECH35_LAZY(ech35_libfontconfig, FcPatternDestroy)
ECH35_LAZY(ech35_libfontconfig, FcPatternGetBool)
ECH35_LAZY(ech35_libfontconfig, FcPatternGetInteger)
ECH35_LAZY(ech35_libfontconfig, FcPatternGetString)
ECH35_LAZY(ech35_libfontconfig, FcWeightFromOpenType)
ECH35_LAZY_END(ech35_libfontconfig, ECH35_LIBFONTCONFIG_SONAME)
