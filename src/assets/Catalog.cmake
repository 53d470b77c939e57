# Identifiers, the XML platform, the catalogue service client and temporary files.

# The client proxy is generated at build time from our own gSOAP interface header; the same
# run also yields the server skeleton that the tests use as a loopback peer.
set(ARBOR_CATALOG_HEADER ${CMAKE_CURRENT_LIST_DIR}/CatalogService/catalog.h)
set(ARBOR_CATALOG_GEN_DIR ${CMAKE_CURRENT_BINARY_DIR}/CatalogService)
set(ARBOR_CATALOG_GENERATED
  ${ARBOR_CATALOG_GEN_DIR}/soapC.cpp
  ${ARBOR_CATALOG_GEN_DIR}/soapH.h
  ${ARBOR_CATALOG_GEN_DIR}/soapStub.h
  ${ARBOR_CATALOG_GEN_DIR}/soapServiceSoapProxy.cpp
  ${ARBOR_CATALOG_GEN_DIR}/soapServiceSoapProxy.h
  ${ARBOR_CATALOG_GEN_DIR}/soapServiceSoapService.cpp
  ${ARBOR_CATALOG_GEN_DIR}/soapServiceSoapService.h
  ${ARBOR_CATALOG_GEN_DIR}/ServiceSoap.nsmap)
if(NOT SOAPCPP2)
  message(FATAL_ERROR "soapcpp2 (Debian package gsoap) is needed to generate the catalogue client")
endif()
# -2 SOAP 1.2, -j proxy and service classes, -L no sample library code, -x no sample messages,
# -w no service description files.
add_custom_command(
  OUTPUT ${ARBOR_CATALOG_GENERATED}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${ARBOR_CATALOG_GEN_DIR}
  COMMAND ${SOAPCPP2} -2 -j -L -x -w -I/usr/share/gsoap/import -d ${ARBOR_CATALOG_GEN_DIR} ${ARBOR_CATALOG_HEADER}
  DEPENDS ${ARBOR_CATALOG_HEADER}
  COMMENT "Generating the catalogue service proxy with soapcpp2"
  VERBATIM)
add_custom_target(catalog_soap_generated DEPENDS ${ARBOR_CATALOG_GENERATED})

# Generated code must see the same feature flags as the gSOAP runtime variant it links
# (gsoapssl++), or the runtime's structure layout will not match; it is built without our warnings.
set(ARBOR_GSOAP_DEFINITIONS WITH_OPENSSL WITH_GZIP WITH_DOM WITH_IPV6)

# The gSOAP runtime (linked statically, see ArborDependencies) calls a few generated functions
# and the namespace table by their global names, so every program that links assets links these
# objects too, after the runtime's archive has asked for them. They bind at link time: hidden,
# they stay out of libarborpack.so's dynamic symbol table.
add_library(catalog_soap OBJECT
  ${ARBOR_CATALOG_GEN_DIR}/soapC.cpp
  ${ARBOR_CATALOG_GEN_DIR}/soapServiceSoapProxy.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CatalogService/Namespaces.cpp)
add_dependencies(catalog_soap catalog_soap_generated)
target_include_directories(catalog_soap PRIVATE ${ARBOR_CATALOG_GEN_DIR})
target_compile_definitions(catalog_soap PRIVATE ${ARBOR_GSOAP_DEFINITIONS})
target_compile_options(catalog_soap PRIVATE -w)
set_target_properties(catalog_soap PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
target_link_libraries(catalog_soap PRIVATE arbor::gsoap)
add_dependencies(assets catalog_soap)
target_link_libraries(assets INTERFACE "$<TARGET_OBJECTS:catalog_soap>")

target_sources(assets PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Uuid.cpp
  ${CMAKE_CURRENT_LIST_DIR}/XercesImpl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CatalogService/Client.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CatalogService/CatalogFiles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TemporaryFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LoaderCatalog.cpp)
add_dependencies(assets catalog_soap_generated)
target_include_directories(assets PRIVATE ${ARBOR_CATALOG_GEN_DIR})
target_compile_definitions(assets PRIVATE ${ARBOR_GSOAP_DEFINITIONS})
target_link_libraries(assets PUBLIC arbor::icu arbor::xerces arbor::loki
                             PRIVATE arbor::uuid arbor::cryptopp arbor::gsoap)
