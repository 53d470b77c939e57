arbor_test(renderman_tests
  SOURCES
    RibChecker.cpp
    RibFileTest.cpp
    TempFileCollectorTest.cpp
    RendermanBackendTest.cpp
    RendermanRendererTest.cpp
    SceneExportTest.cpp
  LIBS renderman arbor::devil)
