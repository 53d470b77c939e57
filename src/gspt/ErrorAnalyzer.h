#pragma once
// Error statistics of level-of-detail construction: one CSV table per kind of merge, a row per
// recorded merge with its error, the base error, their relative difference and the merge's named
// measurements. Recording is on while a directory is set.
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

namespace Orvelin { namespace Gspt { namespace Data {

class ErrorAnalyzerImpl
{
public:
    using Measurements = std::map<std::string, float>;

    // One open CSV file. The header is written with the first row that has measurements; their
    // names, in ascending order, are the measurement columns from then on.
    class Table
    {
    public:
        explicit Table(std::unique_ptr<std::ofstream> stream) : stream(std::move(stream)) {}
        void AddRow(float error, float baseError, const Measurements& measurements);
        // Closes the file; throws std::runtime_error when it could not be written completely.
        void Close();
        const std::vector<std::string>& GetColumns() const { return columns; }

    private:
        std::unique_ptr<std::ofstream> stream;
        std::vector<std::string> columns;
    };

    ErrorAnalyzerImpl() : baseError(0.0f) {}
    ErrorAnalyzerImpl(const ErrorAnalyzerImpl&) = delete;
    ErrorAnalyzerImpl& operator=(const ErrorAnalyzerImpl&) = delete;
    ~ErrorAnalyzerImpl();

    // Created on first use with recording off; a request after its destruction at exit throws
    // std::logic_error "Dead Reference Detected".
    static ErrorAnalyzerImpl& Instance();

    // Closes every table, then records into `folder` with base error 0.
    void SetDirectory(const boost::filesystem::path& folder);
    // Closes every table and switches recording off. Throws std::runtime_error when a table
    // could not be written completely (every table is closed all the same).
    void Clear();
    bool IsRecording() const { return !directory.empty(); }
    const boost::filesystem::path& GetDirectory() const { return directory; }
    float GetBaseError() const { return baseError; }
    void SetBaseError(float value) { baseError = value; }

    // Appends a row to the table `name` (file name + ".csv" in the directory), creating the
    // directory and the file on first use. Throws when the file cannot be created.
    void AddSample(const std::string& name, float error, const Measurements& measurements);

private:
    float baseError;
    boost::filesystem::path directory;
    std::map<std::string, std::unique_ptr<Table>> tables;
};

}}} // namespace Orvelin::Gspt::Data
