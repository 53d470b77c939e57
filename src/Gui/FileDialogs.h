#pragma once
// The viewer's file dialogs behind a plain interface: a GTK file chooser on the desktop, a
// scripted implementation for tests.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Orvelin { namespace Viewer {

struct FileFilter
{
    std::string description;
    std::vector<std::string> patterns; // shell patterns such as "*.TXF", matched ignoring case
};

class FileDialogs
{
public:
    virtual ~FileDialogs() = default;
    // An existing file, or nothing when the user cancels. selected is the index of the filter
    // shown first.
    virtual std::optional<std::string> Open(const std::vector<FileFilter>& filters, std::size_t selected) = 0;
    // A file name in an existing folder with defaultExtension appended when the name has none,
    // or nothing when the user cancels.
    virtual std::optional<std::string> Save(const FileFilter& filter, const std::string& defaultExtension) = 0;
};

// True when the last path component matches the pattern, ignoring case.
bool MatchesPattern(const std::string& path, const std::string& pattern);
bool MatchesFilter(const std::string& path, const FileFilter& filter);
// path + "." + extension when the last component has no extension.
std::string WithDefaultExtension(const std::string& path, const std::string& extension);

// The model filters of the open dialog and the one to preselect ("All Plants").
const std::vector<FileFilter>& ModelFilters();
const std::size_t kAllPlantsFilter = 6;
const FileFilter& RibFilter();

// GTK 3; std::runtime_error "cannot open display" without one.
std::unique_ptr<FileDialogs> MakeGtkFileDialogs();
// Answers from a text file, one line per dialog shown: "cancel", or the path to return. Past the
// last line every dialog is cancelled.
std::unique_ptr<FileDialogs> MakeScriptedFileDialogs(const std::string& scriptPath);
std::unique_ptr<FileDialogs> MakeScriptedFileDialogs(std::vector<std::string> answers);

// The scripted dialogs when ARBORVIEW_DIALOG_SCRIPT names a script, else GTK's.
std::unique_ptr<FileDialogs> MakeFileDialogs();

}} // namespace Orvelin::Viewer
