# Identifiers, XML platform, catalogue client and temporary files. The catalogue client talks to
# loopback peers only: a service generated from the client's own interface header and raw canned answers.
set(ARBOR_CATALOG_GEN_DIR ${PROJECT_BINARY_DIR}/src/assets/CatalogService)
set_source_files_properties(${ARBOR_CATALOG_GEN_DIR}/soapServiceSoapService.cpp
  PROPERTIES GENERATED TRUE COMPILE_OPTIONS "-w")
arbor_test(test_catalog
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/catalog/UuidTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/catalog/XercesTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/catalog/TemporaryFileTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/catalog/ClientTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/catalog/CatalogFilesTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/catalog/LoaderCatalogTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/catalog/LoopbackService.cpp
    ${CMAKE_CURRENT_LIST_DIR}/catalog/RawServer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Packages.cpp
    ${ARBOR_CATALOG_GEN_DIR}/soapServiceSoapService.cpp
  LIBS assets arbor::gsoap Threads::Threads)
add_dependencies(test_catalog catalog_soap_generated)
target_include_directories(test_catalog PRIVATE ${ARBOR_CATALOG_GEN_DIR})
# The service skeleton declares its operations pure virtual only when asked to.
target_compile_definitions(test_catalog PRIVATE WITH_OPENSSL WITH_GZIP WITH_DOM WITH_IPV6 WITH_PURE_VIRTUAL)

# The shared library's boundary: its dynamic symbol table, its version functions called through it,
# and its catalogue client in a host that is a gSOAP program of its own (a raw loopback peer).
arbor_test(test_arborpack_exports
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/catalog/ExportsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/catalog/RawServer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Packages.cpp
  LIBS arborpack Boost::filesystem Threads::Threads)
target_compile_definitions(test_arborpack_exports PRIVATE ARBORPACK_LIBRARY="$<TARGET_FILE:arborpack>")

# The example host program (examples/host) built against the installed library, its public headers
# and its package file only, and run on the shipped sample package. Not in the sanitizer builds: an
# uninstrumented host cannot load an instrumented library.
if(NOT ARBOR_SANITIZE AND NOT ARBOR_FUZZ)
  add_test(NAME ArborpackHost.ExampleBuildsAgainstTheInstalledLibrary
    COMMAND ${CMAKE_COMMAND}
      -DBUILD_DIR=${PROJECT_BINARY_DIR}
      -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
      -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/arborpack_host.tmp
      -DCXX_COMPILER=${CMAKE_CXX_COMPILER}
      -P ${CMAKE_CURRENT_LIST_DIR}/catalog/host/InstallAndRun.txt)
  set_tests_properties(ArborpackHost.ExampleBuildsAgainstTheInstalledLibrary PROPERTIES LABELS slow TIMEOUT 600)
endif()
