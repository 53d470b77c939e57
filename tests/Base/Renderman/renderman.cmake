arbor_test(renderman_tests
  SOURCES
    RibChecker.cpp
    RibFileTest.cpp
    TempFileCollectorTest.cpp
    RendermanBackendTest.cpp
  LIBS renderman arbor::devil)
