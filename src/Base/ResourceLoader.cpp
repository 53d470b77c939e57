/*
 * Builds an ordered list of search folders and resolves relative resource names against it, the
 * first match winning. Find only locates, FindOrThrow turns its empty result into
 * ExceptionNotFound, and Open builds on that to open a regular file as a binary stream and record
 * its size.
 */
#include "Base/ResourceLoader.h"

#include <cstdlib>
#include <fstream>
#include <limits>

#include <boost/filesystem/operations.hpp>
#include <boost/numeric/conversion/converter_policies.hpp>

#include "Base/Misc/WidePath.h"

namespace Orvelin::Base::Misc {
namespace fs = boost::filesystem;
namespace {

// The working folder as the process first saw it, captured before main.
const fs::path& StartupFolder() {
  static const fs::path folder = fs::initial_path();
  return folder;
}
// Forces the lookup during static initialization, so the folder is fixed before main can change
// the working folder.
const bool kStartupFolderCaptured = (StartupFolder(), true);

std::optional<std::string> ResourcePathVariable() {
  const char* value = std::getenv("RESOURCE_PATH");
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace

ResourceLoaderImpl::ResourceLoaderImpl()
    : ResourceLoaderImpl(ResourcePathVariable(), StartupFolder()) {}

ResourceLoaderImpl::ResourceLoaderImpl(const std::optional<std::string>& resourcePath,
                                       const fs::path& startupFolder) {
  // Order decides which copy of a name wins: RESOURCE_PATH, then the start-up folder, then the two
  // relative folders, each kept only when it exists at construction.
  if (resourcePath) folders_.emplace_back(*resourcePath);
  folders_.push_back(startupFolder);
  for (const char* relative : {"../share/Ruzaro", "../../.."}) {
    const fs::path folder = startupFolder / relative;
    if (fs::exists(folder)) folders_.push_back(folder);
  }
}

ResourceLoaderImpl::~ResourceLoaderImpl() = default;

fs::path ResourceLoaderImpl::Find(const std::wstring& name) const {
  const fs::path path = WidePath(name);
  if (path.is_absolute()) {
    boost::system::error_code error;
    // The error_code overload reports an unreadable path as not found instead of throwing.
    return fs::exists(path, error) && !error ? path : fs::path();
  }
  for (const fs::path& folder : folders_) {
    const fs::path candidate = folder / path;
    if (fs::exists(candidate)) return candidate;
  }
  return fs::path();
}

fs::path ResourceLoaderImpl::FindOrThrow(const std::wstring& name) const {
  fs::path path = Find(name);
  if (path.empty()) throw ExceptionNotFound();
  return path;
}

std::unique_ptr<Resource> ResourceLoaderImpl::Open(const std::wstring& name) const {
  const fs::path path = FindOrThrow(name);
  // A folder (or a device) would "open" as a stream too; only regular files are resources.
  boost::system::error_code error;
  if (!fs::is_regular_file(path, error) || error) throw ExceptionCannotOpen();
  auto stream = std::make_unique<std::ifstream>(path.string(), std::ios::in | std::ios::binary);
  if (!stream->is_open()) throw ExceptionCannotOpen();
  auto resource = std::make_unique<Resource>();
  resource->stream = std::move(stream);
  const std::uintmax_t size = fs::file_size(path);
  // The limit is 4,294,967,295 bytes, the largest value the uint32 size field holds.
  if (size > std::numeric_limits<std::uint32_t>::max()) throw boost::numeric::positive_overflow();
  resource->size = static_cast<std::uint32_t>(size);
  return resource;
}

void ResourceLoaderImpl::AddSearchFolder(const fs::path& folder) { folders_.push_back(folder); }

void ResourceLoaderImpl::SetFileReplacementHandler(
    std::unique_ptr<FileReplacementHandler> handler) {
  // After this call handler_ is not null; a null argument installs one that replaces nothing.
  if (!handler) handler = std::make_unique<FileReplacementHandlerTransient>();
  handler_ = std::move(handler);
}

}  // namespace Orvelin::Base::Misc
