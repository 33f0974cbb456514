/* FreeType, loaded on first use (see platform/lazy_library.h): the functions
   the fonts (page/fonts.cc) and the PDF writer (render/pdf_writer.cc) call. */
#include "platform/lazy_stubs.inc"
ECH35_LAZY_BEGIN(ech35_libfreetype)
ECH35_LAZY(ech35_libfreetype, FT_Get_Advance)
ECH35_LAZY(ech35_libfreetype, FT_Get_Char_Index)
ECH35_LAZY(ech35_libfreetype, FT_Get_Postscript_Name)
ECH35_LAZY(ech35_libfreetype, FT_Get_Sfnt_Table)
ECH35_LAZY(ech35_libfreetype, FT_Init_FreeType)
ECH35_LAZY(ech35_libfreetype, FT_New_Face)
ECH35_LAZY(ech35_libfreetype, FT_Select_Charmap)
ECH35_LAZY_END(ech35_libfreetype, ECH35_LIBFREETYPE_SONAME)
