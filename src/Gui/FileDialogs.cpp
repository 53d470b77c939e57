/*
 * Provides the file-dialog helpers that need no GUI: case-insensitive pattern matching on the last
 * path component, default-extension handling, the fixed model and RIB filter tables, and a
 * scripted dialog implementation. The scripted dialogs replay one answer per shown dialog, in
 * order, from a list or a text file. MakeFileDialogs picks the scripted dialogs whenever
 * ARBORVIEW_DIALOG_SCRIPT is set, and the GTK dialogs otherwise.
 */
#include "Gui/FileDialogs.h"

#include <fnmatch.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace Orvelin { namespace Viewer {

namespace {

// Everything after the last '/', for example "models/oak.txf" gives "oak.txf"; a path with no
// slash is returned whole, and one ending in '/' gives an empty string.
std::string LastComponent(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

class ScriptedFileDialogs : public FileDialogs
{
public:
    explicit ScriptedFileDialogs(std::vector<std::string> answers) : answers(std::move(answers)) {}

    // The filters and the preselected index are ignored: the next scripted answer is returned
    // whether or not it matches them.
    std::optional<std::string> Open(const std::vector<FileFilter>&, std::size_t) override { return Next(); }

    std::optional<std::string> Save(const FileFilter&, const std::string& defaultExtension) override
    {
        std::optional<std::string> answer = Next();
        if (answer)
            *answer = WithDefaultExtension(*answer, defaultExtension);
        return answer;
    }

private:
    std::optional<std::string> Next()
    {
        // Once the answers run out, every later dialog is cancelled; an empty list cancels from
        // the first dialog.
        if (next >= answers.size())
            return std::nullopt;
        const std::string& answer = answers[next++];
        // Only the exact, case-sensitive line "cancel" cancels, and it still uses up its line; any
        // other line, blank included, is returned as the path.
        if (answer == "cancel")
            return std::nullopt;
        return answer;
    }

    std::vector<std::string> answers;
    std::size_t next = 0;
};

} // namespace

bool MatchesPattern(const std::string& path, const std::string& pattern)
{
    // FNM_CASEFOLD makes "*.TXF" match "oak.txf". Only the file name is tested, so dots or pattern
    // characters in folder names have no effect.
    return fnmatch(pattern.c_str(), LastComponent(path).c_str(), FNM_CASEFOLD) == 0;
}

bool MatchesFilter(const std::string& path, const FileFilter& filter)
{
    // A filter with no patterns matches nothing.
    for (const std::string& pattern : filter.patterns)
        if (MatchesPattern(path, pattern))
            return true;
    return false;
}

std::string WithDefaultExtension(const std::string& path, const std::string& extension)
{
    // Any dot in the file name counts as an extension: "oak" becomes "oak.rib", while "oak.v2" and
    // ".hidden" are kept as they are.
    if (LastComponent(path).find('.') != std::string::npos)
        return path;
    return path + "." + extension;
}

const std::vector<FileFilter>& ModelFilters()
{
    // txfc files come as .txfc and .txfc2: both filters take both.
    static const std::vector<FileFilter> filters = {
        {"Rhino 3dm", {"*.3dm"}},
        {"DAE", {"*.DAE"}},
        {"Verdalis", {"*.verdalis"}},
        {"Txf", {"*.TXF"}},
        {"Txfc", {"*.TXFC", "*.TXFC2"}},
        {"GSPT", {"*.gspt", "*.gsptb"}},
        {"All Plants", {"*.3dm", "*.LIPF", "*.DAE", "*.verdalis", "*.TXF", "*.TXFC", "*.TXFC2", "*.gspt", "*.gsptb"}},
    };
    // Built once and kept for the whole run; the GTK filters hold pointers into these entries. The
    // order is fixed: kAllPlantsFilter (6) must stay the index of "All Plants".
    return filters;
}

const FileFilter& RibFilter()
{
    // Static so the pointer that the GTK Save filter keeps stays valid.
    static const FileFilter filter{"Renderman Files", {"*.rib"}};
    return filter;
}

std::unique_ptr<FileDialogs> MakeScriptedFileDialogs(std::vector<std::string> answers)
{
    return std::make_unique<ScriptedFileDialogs>(std::move(answers));
}

std::unique_ptr<FileDialogs> MakeScriptedFileDialogs(const std::string& scriptPath)
{
    // Each line of the file is one answer; std::getline removes the '\n' but keeps a '\r' from
    // CRLF files, which would then be part of the path.
    std::ifstream script(scriptPath);
    // A script that cannot be opened fails at creation time, not on the first dialog.
    if (!script)
        throw std::runtime_error("cannot open dialog script " + scriptPath);
    std::vector<std::string> answers;
    for (std::string line; std::getline(script, line);)
        answers.push_back(line);
    return MakeScriptedFileDialogs(std::move(answers));
}

std::unique_ptr<FileDialogs> MakeFileDialogs()
{
    // Checks only that the variable is set; its value is then treated as the script path.
    if (const char* script = std::getenv("ARBORVIEW_DIALOG_SCRIPT"))
        return MakeScriptedFileDialogs(std::string(script));
    return MakeGtkFileDialogs();
}

}} // namespace Orvelin::Viewer
