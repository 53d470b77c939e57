# Every external library, found once and exposed as an imported target named arbor::<name>.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

find_package(Boost 1.74 REQUIRED COMPONENTS serialization iostreams filesystem system thread random)
find_package(GTest REQUIRED)
if(ARBOR_BENCH AND NOT ARBOR_SANITIZE)
  find_package(benchmark REQUIRED)
endif()

pkg_check_modules(ICU     REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
pkg_check_modules(ARCHIVE REQUIRED IMPORTED_TARGET libarchive)
pkg_check_modules(XERCES  REQUIRED IMPORTED_TARGET xerces-c)
pkg_check_modules(UUID    REQUIRED IMPORTED_TARGET uuid)
pkg_check_modules(CRYPTOPP REQUIRED IMPORTED_TARGET libcrypto++)
pkg_check_modules(GSOAP   REQUIRED gsoapssl++)
pkg_check_modules(DEVIL   REQUIRED IMPORTED_TARGET IL ILU)
# PNG, JPEG and TIFF texture images are decoded by these libraries directly, the rest by DevIL.
pkg_check_modules(LIBPNG  REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(LIBJPEG REQUIRED IMPORTED_TARGET libjpeg)
# 4.5 brings the per-handle error handlers and the allocation limit of the open options.
pkg_check_modules(LIBTIFF REQUIRED IMPORTED_TARGET libtiff-4>=4.5)

add_library(arbor::icu ALIAS PkgConfig::ICU)
add_library(arbor::archive ALIAS PkgConfig::ARCHIVE)
add_library(arbor::xerces ALIAS PkgConfig::XERCES)
add_library(arbor::uuid ALIAS PkgConfig::UUID)
add_library(arbor::cryptopp ALIAS PkgConfig::CRYPTOPP)
add_library(arbor::devil ALIAS PkgConfig::DEVIL)
add_library(arbor::png ALIAS PkgConfig::LIBPNG)
add_library(arbor::jpeg ALIAS PkgConfig::LIBJPEG)
add_library(arbor::tiff ALIAS PkgConfig::LIBTIFF)

# jbig-kit, which libtiff decodes JBIG strips with, has neither pkg-config nor CMake files; the TIFF
# decoder reads the header of a JBIG strip as it does before libtiff hands it over.
find_path(JBIG_INCLUDE_DIR jbig.h REQUIRED)
find_library(JBIG_LIBRARY jbig REQUIRED)
add_library(arbor_jbig INTERFACE)
target_include_directories(arbor_jbig SYSTEM INTERFACE ${JBIG_INCLUDE_DIR})
target_link_libraries(arbor_jbig INTERFACE ${JBIG_LIBRARY})
add_library(arbor::jbig ALIAS arbor_jbig)

# Loki ships a library and headers without pkg-config or CMake files.
find_path(LOKI_INCLUDE_DIR loki/Singleton.h REQUIRED)
find_library(LOKI_LIBRARY loki REQUIRED)
add_library(arbor_loki INTERFACE)
target_include_directories(arbor_loki SYSTEM INTERFACE ${LOKI_INCLUDE_DIR})
target_link_libraries(arbor_loki INTERFACE ${LOKI_LIBRARY})
add_library(arbor::loki ALIAS arbor_loki)

# gSOAP's runtime is linked from its static archive (Debian builds it position-independent), so
# that inside libarborpack.so it binds to the library's own generated code and namespace table and
# none of its symbols is exported: a host program that defines its own `namespaces` (as every gSOAP
# program does) or loads the shared runtime cannot redirect the library's catalogue client.
find_library(GSOAP_STATIC_LIBRARY NAMES libgsoapssl++.a HINTS ${GSOAP_LIBDIR} REQUIRED NO_CACHE)
set(_gsoap_static_deps ${GSOAP_STATIC_LIBRARIES})
list(REMOVE_ITEM _gsoap_static_deps gsoapssl++)
add_library(arbor_gsoap INTERFACE)
target_compile_options(arbor_gsoap INTERFACE ${GSOAP_CFLAGS_OTHER})
target_include_directories(arbor_gsoap SYSTEM INTERFACE ${GSOAP_INCLUDE_DIRS})
target_link_libraries(arbor_gsoap INTERFACE ${GSOAP_STATIC_LIBRARY} ${_gsoap_static_deps})
add_library(arbor::gsoap ALIAS arbor_gsoap)

find_program(SOAPCPP2 soapcpp2)

if(ARBOR_WITH_GL)
  find_package(OpenGL REQUIRED COMPONENTS OpenGL GLX)
  find_package(GLUT REQUIRED)
  pkg_check_modules(GLEWMX REQUIRED IMPORTED_TARGET glewmx)
  pkg_check_modules(GTK3   REQUIRED IMPORTED_TARGET gtk+-3.0)
  # GLEW's multiple-context mode: every entry point goes through the current GLEWContext.
  add_library(arbor_glewmx INTERFACE)
  target_compile_definitions(arbor_glewmx INTERFACE GLEW_MX)
  target_link_libraries(arbor_glewmx INTERFACE PkgConfig::GLEWMX OpenGL::GL OpenGL::GLU)
  add_library(arbor::glewmx ALIAS arbor_glewmx)
  add_library(arbor::gtk ALIAS PkgConfig::GTK3)
endif()
