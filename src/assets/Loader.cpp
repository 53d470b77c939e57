/*
 * Forwards each Loader call to the LoaderImpl it creates and owns, turning name pointers into
 * strings on the way.
 */
#include "assets/Loader.h"

#include "assets/LoaderImpl.h"

#include <stdexcept>
#include <string>

namespace Orvelin { namespace API { namespace Assets {

namespace {

// Serves both narrow and wide names. A null name throws std::runtime_error "invalid name" before
// the LoaderImpl sees it.
template <typename Char>
std::basic_string<Char> NameOf(const Char* name)
{
    if (!name)
        throw std::runtime_error("invalid name");
    return std::basic_string<Char>(name);
}

} // namespace

Loader::Loader() : impl(new LoaderImpl) {}
Loader::~Loader() { delete impl; }

File* Loader::Load(const char* name, const File* parent) const { return impl->Load(NameOf(name), parent); }
File* Loader::Load(const wchar_t* name, const File* parent) const { return impl->Load(NameOf(name), parent); }
// A memory load has no name and no parent: data and length go straight to LoadFromMemory.
File* Loader::Load(const unsigned char* data, unsigned length) const { return impl->LoadFromMemory(data, length); }
bool Loader::Exists(const char* name, const File* parent) const { return impl->Exists(NameOf(name), parent); }
bool Loader::Exists(const wchar_t* name, const File* parent) const { return impl->Exists(NameOf(name), parent); }
void Loader::SetFileFilter(FileFilter filter, void* userData) { impl->SetFileFilter(filter, userData); }
void Loader::SetFileFilter(WideFileFilter filter, void* userData) { impl->SetFileFilter(filter, userData); }

}}} // namespace Orvelin::API::Assets
