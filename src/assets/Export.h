#pragma once
// Symbols of the arborpack boundary. Everything else in the library is built with hidden visibility.
#define ARBORPACK_API __attribute__((visibility("default")))
