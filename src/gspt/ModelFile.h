#pragma once
#include <memory>
#include <string>

#include "assets/File.h"
#include "gspt/IModel.h"

namespace Orvelin { namespace Gspt { namespace Data {

// The first item of every GSPT archive: "Greenwarden-GSPT-Model".
extern const std::string ModelFileMagic;

// A GSPT model file is one bzip2 stream holding a binary or text archive: the archive header,
// the magic string and one ModelContainer. The probes read only up to the magic, from the start
// of the file whatever its position, and return false for anything else; they leave the file at
// its end. Binary archives are native archives of this build (64-bit sizes): binary files
// written by builds with other native sizes are not recognised.
bool IsBinaryModelFile(API::Assets::File& file);
bool IsTextModelFile(API::Assets::File& file);
bool IsModelFile(API::Assets::File& file);
// As above; when true, isBinary tells which kind (binary is tested first).
bool IsModelFile(API::Assets::File& file, bool& isBinary);

// Null when the file is neither kind. A file that passes the probe but is damaged later throws
// the archive or compression library's exception, or std::logic_error "old ellipsoids not
// supported". The caller owns the model.
std::unique_ptr<IModel> LoadModel(API::Assets::File& file);
std::unique_ptr<IModel> LoadModel(API::Assets::File& file, bool binary);
// Null when the magic differs; exceptions as above, also for a file that is no archive at all.
std::unique_ptr<IModel> LoadBinaryModel(API::Assets::File& file);
std::unique_ptr<IModel> LoadTextModel(API::Assets::File& file);

// The same on a path resolved by a Loader with default settings (a disk file or a package
// entry): false or null when the Loader finds nothing.
bool IsModelFile(const std::wstring& path);
bool IsModelFile(const std::wstring& path, bool& isBinary);
std::unique_ptr<IModel> LoadModelFile(const std::wstring& path);
std::unique_ptr<IModel> LoadModelFile(const std::wstring& path, bool binary);

// Writes the model to a new or replaced file (a wide path, converted to UTF-8). Writing a Model
// activates all its trees and meshes, as loading does. Throws std::ios_base::failure when the
// file cannot be created or written completely, and the text conversion's exception when the
// path is not valid UTF-32.
void SaveBinaryModel(IModel* model, const std::wstring& path);
void SaveTextModel(IModel* model, const std::wstring& path);
void SaveModel(IModel* model, const std::wstring& path, bool binary);

}}} // namespace Orvelin::Gspt::Data
