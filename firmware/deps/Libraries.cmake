# The graphical setup's C libraries built from their Debian sources for the firmware
# target. They are C compiled for the GNU flavour of the Windows target (the calling
# convention and COFF objects are the same; their x86 code paths expect __GNUC__).
set(AM4_C_TARGET --target=x86_64-unknown-windows-gnu -U__MINGW32__ -U__MINGW64__ -UWIN32 -UWIN64 -U__WIN32
    -U__WIN32__ -U__WIN64 -U__WIN64__ -U_WIN32 -U_WIN64 -UWINNT -U__WINNT -U__WINNT__ -U_WIN32_WINNT)

function(am4_third_party name)
  add_library(${name} STATIC ${ARGN})
  target_compile_options(${name} PRIVATE ${AM4_C_TARGET} ${AM4_THIRD_PARTY_FLAGS})
endfunction()

# --- zlib --------------------------------------------------------------------
set(ZLIB ${AM4_FW_SOURCES}/zlib)
am4_third_party(fw_z ${ZLIB}/adler32.c ${ZLIB}/crc32.c ${ZLIB}/deflate.c ${ZLIB}/inffast.c ${ZLIB}/inflate.c
                ${ZLIB}/inftrees.c ${ZLIB}/trees.c ${ZLIB}/zutil.c ${ZLIB}/compress.c ${ZLIB}/uncompr.c)
target_include_directories(fw_z PUBLIC ${ZLIB})

# --- libpng (its prebuilt configuration; there are no files, so its stdio paths fail) -----
set(LIBPNG ${AM4_FW_SOURCES}/libpng)
set(AM4_PNG_CONF ${CMAKE_BINARY_DIR}/deps/png)
file(MAKE_DIRECTORY ${AM4_PNG_CONF})
configure_file(${LIBPNG}/scripts/pnglibconf.h.prebuilt ${AM4_PNG_CONF}/pnglibconf.h COPYONLY)
am4_third_party(fw_png ${LIBPNG}/png.c ${LIBPNG}/pngerror.c ${LIBPNG}/pngget.c ${LIBPNG}/pngmem.c
                ${LIBPNG}/pngpread.c ${LIBPNG}/pngread.c ${LIBPNG}/pngrio.c ${LIBPNG}/pngrtran.c
                ${LIBPNG}/pngrutil.c ${LIBPNG}/pngset.c ${LIBPNG}/pngtrans.c ${LIBPNG}/pngwio.c
                ${LIBPNG}/pngwrite.c ${LIBPNG}/pngwtran.c ${LIBPNG}/pngwutil.c)
target_include_directories(fw_png PUBLIC ${LIBPNG} ${AM4_PNG_CONF})
target_compile_definitions(fw_png PRIVATE PNG_ARM_NEON_OPT=0 PNG_INTEL_SSE_OPT=0)
target_link_libraries(fw_png PUBLIC fw_z)

# --- FreeType -----------------------------------------------------------------
set(FREETYPE ${AM4_FW_SOURCES}/freetype)
am4_third_party(fw_freetype
  ${FREETYPE}/src/base/ftbase.c ${FREETYPE}/src/base/ftinit.c ${FREETYPE}/src/base/ftsystem.c
  ${FREETYPE}/src/base/ftdebug.c ${FREETYPE}/src/base/ftbbox.c ${FREETYPE}/src/base/ftglyph.c
  ${FREETYPE}/src/base/ftbitmap.c ${FREETYPE}/src/base/ftmm.c ${FREETYPE}/src/base/ftsynth.c
  ${FREETYPE}/src/base/ftstroke.c ${FREETYPE}/src/base/fttype1.c ${FREETYPE}/src/base/ftlcdfil.c
  ${FREETYPE}/src/truetype/truetype.c ${FREETYPE}/src/sfnt/sfnt.c ${FREETYPE}/src/smooth/smooth.c
  ${FREETYPE}/src/autofit/autofit.c ${FREETYPE}/src/psnames/psnames.c ${FREETYPE}/src/gzip/ftgzip.c)
target_include_directories(fw_freetype PUBLIC ${FREETYPE}/include)
target_compile_definitions(fw_freetype PRIVATE FT2_BUILD_LIBRARY "FT_CONFIG_MODULES_H=<ftmodule.h>" FT_CONFIG_OPTION_SYSTEM_ZLIB)
target_link_libraries(fw_freetype PUBLIC fw_z)
target_include_directories(fw_freetype PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/deps)

# --- pixman -------------------------------------------------------------------
set(PIXMAN ${AM4_FW_SOURCES}/pixman/pixman)
set(AM4_PIXMAN_SOURCES)
foreach(f access access-accessors bits-image combine-float combine32 conical-gradient edge edge-accessors
          fast-path filter general glyph gradient-walker image implementation linear-gradient matrix noop
          radial-gradient region16 region32 solid-fill timer trap utils x86 sse2 ssse3 arm ppc mips)
  list(APPEND AM4_PIXMAN_SOURCES ${PIXMAN}/pixman-${f}.c)
endforeach()
list(APPEND AM4_PIXMAN_SOURCES ${PIXMAN}/pixman.c)
am4_third_party(fw_pixman ${AM4_PIXMAN_SOURCES})
target_include_directories(fw_pixman PUBLIC ${PIXMAN} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/deps/pixman)
target_compile_definitions(fw_pixman PRIVATE HAVE_CONFIG_H)
set_source_files_properties(${PIXMAN}/pixman-ssse3.c PROPERTIES COMPILE_OPTIONS -mssse3)

# --- Cairo: its core sources (as its own source list names them) and the FreeType fonts --
set(CAIRO ${AM4_FW_SOURCES}/cairo)
execute_process(
  COMMAND awk "/^cairo_sources =/,/^$/" ${CAIRO}/src/Makefile.sources
  OUTPUT_VARIABLE AM4_CAIRO_LIST)
string(REGEX MATCHALL "[a-z0-9_-]+\\.c" AM4_CAIRO_NAMES "${AM4_CAIRO_LIST}")
set(AM4_CAIRO_SOURCES ${CAIRO}/src/cairo-ft-font.c ${CAIRO}/src/cairo-png.c)
foreach(f ${AM4_CAIRO_NAMES})
  list(APPEND AM4_CAIRO_SOURCES ${CAIRO}/src/${f})
endforeach()
am4_third_party(fw_cairo ${AM4_CAIRO_SOURCES})
target_include_directories(fw_cairo PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/deps/cairo ${CAIRO}/src ${CAIRO}
                           PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/deps/cairo)
target_compile_definitions(fw_cairo PRIVATE HAVE_CONFIG_H CAIRO_COMPILATION)
target_link_libraries(fw_cairo PUBLIC fw_pixman fw_freetype fw_png fw_z)

# --- liblzma: the .xz and .lzma decoders ----------------------------------------
set(XZ ${AM4_FW_SOURCES}/xz/src)
set(AM4_LZMA_SOURCES)
foreach(f common/common.c common/alone_decoder.c common/auto_decoder.c common/block_decoder.c
          common/block_header_decoder.c common/block_util.c common/block_buffer_decoder.c
          common/filter_common.c common/filter_decoder.c common/filter_buffer_decoder.c
          common/filter_flags_decoder.c common/index.c common/index_decoder.c common/index_hash.c
          common/stream_decoder.c common/stream_buffer_decoder.c common/stream_flags_common.c
          common/stream_flags_decoder.c common/vli_decoder.c common/vli_size.c common/easy_preset.c
          check/check.c check/crc32_fast.c check/crc32_table.c check/crc64_fast.c check/crc64_table.c check/sha256.c
          lz/lz_decoder.c lzma/lzma_decoder.c lzma/lzma2_decoder.c lzma/lzma_encoder_presets.c
          delta/delta_common.c delta/delta_decoder.c simple/simple_coder.c simple/simple_decoder.c simple/x86.c)
  list(APPEND AM4_LZMA_SOURCES ${XZ}/liblzma/${f})
endforeach()
am4_third_party(fw_lzma ${AM4_LZMA_SOURCES})
target_include_directories(fw_lzma PUBLIC ${XZ}/liblzma/api
  PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/deps/lzma ${XZ}/liblzma/common ${XZ}/liblzma/check ${XZ}/liblzma/lz
          ${XZ}/liblzma/lzma ${XZ}/liblzma/rangecoder ${XZ}/liblzma/delta ${XZ}/liblzma/simple ${XZ}/common)
target_compile_definitions(fw_lzma PRIVATE HAVE_CONFIG_H LZMA_API_STATIC)
target_compile_options(fw_lzma PRIVATE -D_WIN32)  # single-threaded: no signal masks

# --- uthash: header only, as Debian's uthash-dev installs it ------------------------
set(AM4_UTHASH_DIR ${CMAKE_BINARY_DIR}/deps/uthash)
file(MAKE_DIRECTORY ${AM4_UTHASH_DIR})
foreach(h uthash.h utlist.h utarray.h utstring.h)
  if(EXISTS /usr/include/${h})
    configure_file(/usr/include/${h} ${AM4_UTHASH_DIR}/${h} COPYONLY)
  endif()
endforeach()
add_library(fw_uthash INTERFACE)
target_include_directories(fw_uthash INTERFACE ${AM4_UTHASH_DIR})
