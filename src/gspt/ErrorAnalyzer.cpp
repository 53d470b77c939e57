/*
 * Writes error statistics as CSV tables, one file per table name in the current directory, with
 * numbers in German punctuation. SetDirectory closes the open tables and resets the base error.
 * AddSample opens a table's file on first use and passes each row to Table::AddRow, whose first
 * row fixes the measurement columns. Clear closes every table and rethrows the first write failure
 * only after all of them are closed. The destructor runs Clear, so files still open at exit are
 * closed.
 */
#include "gspt/ErrorAnalyzer.h"

#include <locale>
#include <stdexcept>

#include <boost/filesystem/operations.hpp>

#include "gspt/Service.h"

namespace Orvelin { namespace Gspt { namespace Data {

unsigned int GetLongevity(ErrorAnalyzerImpl*) { return ServiceLongevity; }

namespace {
// German number punctuation (decimal comma, dot between groups of three digits). Built here
// because a German locale need not be installed.
class GermanPunctuation : public std::numpunct<char>
{
protected:
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    // One group size repeats for every group, so 1234.5 is written as "1.234,5".
    std::string do_grouping() const override { return "\3"; }
};
} // namespace

ErrorAnalyzerImpl& ErrorAnalyzerImpl::Instance() { return ServiceHolder<ErrorAnalyzerImpl>::Instance(); }

ErrorAnalyzerImpl::~ErrorAnalyzerImpl()
{
    try
    {
        // Clear may throw a write failure, and the exception must not leave a destructor.
        Clear();
    }
    catch (const std::exception&)
    {
        // Nothing can be reported while the service goes away at exit.
    }
}

void ErrorAnalyzerImpl::SetDirectory(const boost::filesystem::path& folder)
{
    Clear();
    baseError = 0.0f;
    directory = folder;
}

void ErrorAnalyzerImpl::Clear()
{
    // Swapping first empties the member map before any Close runs, so a throw still leaves no
    // tables behind.
    std::map<std::string, std::unique_ptr<Table>> closing;
    closing.swap(tables);
    directory.clear();
    std::string failed;
    for (auto& entry : closing)
    {
        try
        {
            entry.second->Close();
        }
        catch (const std::runtime_error& e)
        {
            // Only the first failure's message is kept; the loop goes on so that every remaining
            // table is closed too.
            if (failed.empty())
                failed = e.what();
        }
    }
    if (!failed.empty())
        throw std::runtime_error(failed);
}

void ErrorAnalyzerImpl::AddSample(const std::string& name, float error, const Measurements& measurements)
{
    auto found = tables.find(name);
    if (found == tables.end())
    {
        boost::filesystem::create_directories(directory);
        const boost::filesystem::path file = directory / boost::filesystem::path(name + ".csv");
        auto stream = std::make_unique<std::ofstream>(file.native(), std::ios::out | std::ios::trunc);
        if (!stream->is_open())
            throw std::runtime_error("cannot open error statistics table " + file.string());
        // The locale is the classic one with only the numpunct facet replaced, and it takes
        // ownership of the new facet.
        stream->imbue(std::locale(std::locale::classic(), new GermanPunctuation));
        found = tables.emplace(name, std::make_unique<Table>(std::move(stream))).first;
    }
    found->second->AddRow(error, baseError, measurements);
}

void ErrorAnalyzerImpl::Table::AddRow(float error, float baseError, const Measurements& measurements)
{
    std::ostream& out = *stream;
    if (columns.empty())
    {
        out << "error; base error; relative error";
        for (const auto& entry : measurements)
        {
            columns.push_back(entry.first);
            out << "; " << entry.first;
        }
        out << "\n";
    }
    // For example, error 3 and base error 2 give (3 - 2) / 2, written as "0,5".
    const float relative = (error - baseError) / baseError;
    out << error << "; " << baseError << "; " << relative;
    for (const std::string& column : columns)
    {
        out << "; ";
        // A column missing from this row leaves an empty cell, and a name that is not a column is
        // not written.
        const auto value = measurements.find(column);
        if (value != measurements.end())
            out << value->second;
    }
    out << "\n";
}

void ErrorAnalyzerImpl::Table::Close()
{
    stream->close();
    // The failbit stays set once any earlier write failed, so this also reports lost rows, not
    // only a failed final flush.
    if (stream->fail())
        throw std::runtime_error("error statistics table could not be written");
}

}}} // namespace Orvelin::Gspt::Data
