// The gSOAP runtime inside the library comes from Debian's static archive, whose objects are
// built position-independent for executables: they address the one data object they take from
// the C++ run-time library, std::nothrow, relative to the program counter, which a shared library
// can only satisfy with a definition of its own. The tag carries no state, so the library's own
// copy below serves: the link maps the runtime's std::nothrow onto it (CMakeLists.txt), and the
// version script keeps it local.
#include <new>

extern "C" __attribute__((visibility("hidden"))) const std::nothrow_t arborpack_nothrow_tag{};
