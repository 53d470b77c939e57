// The desktop's file dialogs: GTK 3 file choosers, run modally and destroyed before returning.
#include "Gui/FileDialogs.h"

#include <gtk/gtk.h>

#include <stdexcept>

namespace Orvelin { namespace Viewer {

namespace {

// GTK calls this for each listed file. data is the FileFilter that MakeGtkFilter registered, and
// entries without a local file name are rejected.
gboolean MatchesCustom(const GtkFileFilterInfo* info, gpointer data)
{
    const FileFilter* filter = static_cast<const FileFilter*>(data);
    return info->filename && MatchesFilter(info->filename, *filter);
}

GtkFileFilter* MakeGtkFilter(const FileFilter& filter)
{
    GtkFileFilter* gtkFilter = gtk_file_filter_new();
    // The shown name lists the patterns, for example {"GSPT", {"*.gspt", "*.gsptb"}} gives "GSPT
    // (*.gspt;*.gsptb)".
    std::string name = filter.description + " (";
    for (std::size_t i = 0; i < filter.patterns.size(); ++i)
        name += (i ? ";" : "") + filter.patterns[i];
    gtk_file_filter_set_name(gtkFilter, (name + ")").c_str());
    // The custom function is used instead of GTK patterns so matching ignores case the same way as
    // MatchesFilter. GTK keeps the FileFilter pointer without a destroy function, so the filter
    // must outlive the dialog; const_cast is needed only because gpointer is non-const.
    gtk_file_filter_add_custom(gtkFilter, GTK_FILE_FILTER_FILENAME, &MatchesCustom,
                               const_cast<FileFilter*>(&filter), nullptr);
    return gtkFilter;
}

// Lets GTK finish destroying a dialog before the GLUT loop takes over again.
void Flush()
{
    // Processes queued events, the dialog's destruction among them, until none are left.
    while (gtk_events_pending())
        gtk_main_iteration();
}

std::optional<std::string> Run(GtkWidget* dialog)
{
    std::optional<std::string> result;
    // Escape, closing the window and Cancel all give a response other than ACCEPT, so each of them
    // yields nothing.
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT)
    {
        if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)))
        {
            result = std::string(name);
            // gtk_file_chooser_get_filename returns a newly allocated string, so it is copied and
            // then freed.
            g_free(name);
        }
    }
    // The dialog is destroyed on every response, so no chooser outlives the call.
    gtk_widget_destroy(dialog);
    Flush();
    return result;
}

class GtkFileDialogs : public FileDialogs
{
public:
    GtkFileDialogs()
    {
        // Runs without command-line arguments, so GTK options on the viewer's command line are not
        // read here.
        if (!gtk_init_check(nullptr, nullptr))
            throw std::runtime_error("cannot open display");
    }

    std::optional<std::string> Open(const std::vector<FileFilter>& filters, std::size_t selected) override
    {
        // The open action accepts existing files only.
        GtkWidget* dialog = gtk_file_chooser_dialog_new("Open", nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
                                                        GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
        for (std::size_t i = 0; i < filters.size(); ++i)
        {
            GtkFileFilter* filter = MakeGtkFilter(filters[i]);
            gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), filter);
            // A selected index past the end sets no filter, and GTK's own default applies.
            if (i == selected)
                gtk_file_chooser_set_filter(GTK_FILE_CHOOSER(dialog), filter);
        }
        return Run(dialog);
    }

    std::optional<std::string> Save(const FileFilter& filter, const std::string& defaultExtension) override
    {
        // No overwrite confirmation: an existing file is replaced.
        GtkWidget* dialog = gtk_file_chooser_dialog_new("Save", nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel",
                                                        GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT, nullptr);
        // Only the one filter is offered.
        gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), MakeGtkFilter(filter));
        std::optional<std::string> path = Run(dialog);
        // The extension is added after the dialog closes, so the name shown in the chooser never
        // includes it.
        if (path)
            *path = WithDefaultExtension(*path, defaultExtension);
        return path;
    }
};

} // namespace

std::unique_ptr<FileDialogs> MakeGtkFileDialogs()
{
    return std::make_unique<GtkFileDialogs>();
}

}} // namespace Orvelin::Viewer
