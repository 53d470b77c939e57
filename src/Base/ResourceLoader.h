#pragma once
// Finds and opens the files that come with the installation (shader sources, images) along an
// ordered list of search folders. One ResourceLoaderImpl serves the process (ResourceLoader).

#include <cstdint>
#include <exception>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/core/noncopyable.hpp>
#include <boost/filesystem/path.hpp>
#include <loki/Singleton.h>

namespace Orvelin::Base::Misc {

// A hook through which a host can substitute file names; nothing in the viewer installs one.
class FileReplacementHandler : private boost::noncopyable {
 public:
  virtual ~FileReplacementHandler() = default;

  // The replacement of `name` (empty when there is none).
  std::wstring Replace(const std::wstring& name) {
    bool found = false;
    return DoReplace(name, &found, false);
  }
  // The same, telling the caller through *found whether a replacement exists.
  std::wstring Replace(const std::wstring& name, bool* found) {
    return DoReplace(name, found, true);
  }
  std::wstring Original(const std::wstring& replacement) { return DoOriginal(replacement); }
  void Reset() { DoReset(); }
  bool IsReplaced(const std::wstring& name) { return DoIsReplaced(name); }

 private:
  virtual std::wstring DoReplace(const std::wstring& name, bool* found, bool reportFound) = 0;
  virtual std::wstring DoOriginal(const std::wstring& replacement) = 0;
  virtual void DoReset() = 0;
  virtual bool DoIsReplaced(const std::wstring& name) = 0;
};

// Replaces nothing.
class FileReplacementHandlerTransient : public FileReplacementHandler {
 private:
  std::wstring DoReplace(const std::wstring&, bool* found, bool) override {
    *found = false;
    return std::wstring();
  }
  std::wstring DoOriginal(const std::wstring&) override { return std::wstring(); }
  void DoReset() override {}
  bool DoIsReplaced(const std::wstring&) override { return false; }
};

// An open resource file (binary) and its size; closed when deleted.
struct Resource {
  std::unique_ptr<std::istream> stream;
  std::uint32_t size = 0;
};

class ResourceLoaderImpl {
 public:
  class ExceptionNotFound : public std::exception {
   public:
    const char* what() const noexcept override { return "ExceptionNotFound"; }
  };
  class ExceptionCannotOpen : public std::exception {
   public:
    const char* what() const noexcept override { return "ExceptionCannotOpen"; }
  };

  // Search folders from the RESOURCE_PATH environment variable and the process's start-up
  // folder.
  ResourceLoaderImpl();
  // Search folders in this order: `resourcePath` when given (as it is), `startupFolder`, and
  // its "../share/Ruzaro" and "../../.." when they exist.
  ResourceLoaderImpl(const std::optional<std::string>& resourcePath,
                     const boost::filesystem::path& startupFolder);
  ~ResourceLoaderImpl();
  ResourceLoaderImpl(const ResourceLoaderImpl&) = delete;
  ResourceLoaderImpl& operator=(const ResourceLoaderImpl&) = delete;

  const std::vector<boost::filesystem::path>& GetSearchFolders() const { return folders_; }

  // An absolute name is returned when it exists; a relative one is looked up in each search
  // folder in order. Empty when nothing is found.
  boost::filesystem::path Find(const std::wstring& name) const;
  boost::filesystem::path FindOrThrow(const std::wstring& name) const;
  // Opens a regular file found by Find; ExceptionNotFound, ExceptionCannotOpen, or
  // boost::numeric::positive_overflow for 4 GiB and more.
  std::unique_ptr<Resource> Open(const std::wstring& name) const;

  void AddSearchFolder(const boost::filesystem::path& folder);

  // Installs `handler`, or one that replaces nothing when null; the previous one is deleted.
  void SetFileReplacementHandler(std::unique_ptr<FileReplacementHandler> handler);
  FileReplacementHandler* GetFileReplacementHandler() const { return handler_.get(); }

 private:
  std::vector<boost::filesystem::path> folders_;
  std::unique_ptr<FileReplacementHandler> handler_;
};

// Destroyed at exit after every shorter-lived singleton.
inline unsigned int GetLongevity(ResourceLoaderImpl*) { return 2147483647u; }

// The process-wide loader, created on first use; a request after its destruction at exit throws
// std::logic_error "Dead Reference Detected".
using ResourceLoader = Loki::SingletonHolder<ResourceLoaderImpl, Loki::CreateUsingNew,
                                             Loki::SingletonWithLongevity, Loki::SingleThreaded>;

}  // namespace Orvelin::Base::Misc
