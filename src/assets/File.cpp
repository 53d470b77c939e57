/*
 * Forwards each File call to the FileImpl it owns. The destructor deletes that FileImpl, so a
 * FileImpl may be handed to only one File.
 */
#include "assets/File.h"

namespace Orvelin { namespace API { namespace Assets {

File::File(FileImpl* impl) : impl(impl) {}
File::~File() { delete impl; }

void File::Read(unsigned char* buffer, unsigned length) { impl->Read(buffer, length); }
void File::Read(unsigned position, unsigned char* buffer, unsigned length) const { impl->Read(position, buffer, length); }
unsigned File::GetLength() const { return impl->GetLength(); }
void File::Seek(unsigned position) { impl->Seek(position); }
unsigned File::GetPosition() const { return impl->GetPosition(); }

}}} // namespace Orvelin::API::Assets
