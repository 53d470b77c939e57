// Error statistics tables written into a folder of their own per test.
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "gspt/ErrorAnalyzer.h"
#include "support/TestTree.h"

namespace Orvelin { namespace Gspt { namespace Data { namespace {

namespace fs = boost::filesystem;

// Each test gets its own folder, named after the test, under ARBOR_TEST_TMP. The statistics object
// is a process-wide instance, so TearDown must switch it off again.
class ErrorStatistics : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = fs::path(ARBOR_TEST_TMP) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Leftover tables from an earlier run are deleted so that Read sees only this test's rows.
        // The folder is not recreated here: the first test expects the statistics to create the
        // "nested" subfolder themselves.
        fs::remove_all(folder);
    }
    // Statistics are process-wide: every test leaves them off.
    void TearDown() override { ErrorAnalyzerImpl::Instance().Clear(); }

    // Reads the whole file into a string so each test can compare a table's exact text, separators
    // and line ends included.
    static std::string Read(const fs::path& file)
    {
        std::ifstream in(file.string());
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path folder;
};

TEST_F(ErrorStatistics, HeaderFromTheFirstRowAndCommaDecimals)
{
    ErrorAnalyzerImpl& statistics = ErrorAnalyzerImpl::Instance();
    statistics.SetDirectory(folder / "nested");
    ASSERT_TRUE(statistics.IsRecording());
    statistics.SetBaseError(1.0f);
    // The header comes from this first row, with the measurement names sorted ("a" before "b")
    // after the three fixed columns. Relative error is (error - base) / base: (2 - 1) / 1 = 1.
    statistics.AddSample("Merge", 2.0f, {{"b", 1.5f}, {"a", 2.0f}});
    statistics.SetBaseError(0.25f);
    // "b" missing: empty cell; "c" unknown to the header: not written.
    statistics.AddSample("Merge", 0.5f, {{"a", 1234.5f}, {"c", 3.0f}});
    // The file is read only after Clear, which ends recording and leaves the table complete on
    // disk.
    statistics.Clear();
    EXPECT_FALSE(statistics.IsRecording());
    EXPECT_EQ(Read(folder / "nested" / "Merge.csv"),
              "error; base error; relative error; a; b\n"
              "2; 1; 1; 2; 1,5\n"
              "0,5; 0,25; 1; 1.234,5; \n");
}

TEST_F(ErrorStatistics, RowsWithoutMeasurementsRepeatTheHeader)
{
    ErrorAnalyzerImpl& statistics = ErrorAnalyzerImpl::Instance();
    statistics.SetDirectory(folder);
    EXPECT_EQ(statistics.GetBaseError(), 0.0f);
    statistics.SetBaseError(2.0f);
    // A row with no measurements writes the header again before itself. Relative errors are (3 -
    // 2) / 2 = 0,5 and (1 - 2) / 2 = -0,5.
    statistics.AddSample("Plain", 3.0f, {});
    statistics.AddSample("Plain", 1.0f, {});
    statistics.Clear();
    EXPECT_EQ(Read(folder / "Plain.csv"),
              "error; base error; relative error\n3; 2; 0,5\n"
              "error; base error; relative error\n1; 2; -0,5\n");
}

TEST_F(ErrorStatistics, NamesGetFilesAndSetDirectoryStartsThemAgain)
{
    ErrorAnalyzerImpl& statistics = ErrorAnalyzerImpl::Instance();
    statistics.SetDirectory(folder);
    statistics.SetBaseError(1.0f);
    statistics.AddSample("One", 1.0f, {{"x", 1.0f}});
    statistics.AddSample("Two", 2.0f, {{"y", 2.0f}});
    // This row goes under the header that "One" already has, even though "Two" was written in
    // between: (3 - 1) / 1 = 2.
    statistics.AddSample("One", 3.0f, {{"x", 4.0f}});
    statistics.SetDirectory(folder); // closes both, base error back to 0
    EXPECT_EQ(statistics.GetBaseError(), 0.0f);
    EXPECT_EQ(Read(folder / "One.csv"), "error; base error; relative error; x\n1; 1; 0; 1\n3; 1; 2; 4\n");
    EXPECT_EQ(Read(folder / "Two.csv"), "error; base error; relative error; y\n2; 1; 1; 2\n");

    statistics.SetBaseError(2.0f);
    // After SetDirectory, "One" starts a new table that overwrites the old file, with a header
    // from this row's names ("z" only). Relative error is (6 - 2) / 2 = 2.
    statistics.AddSample("One", 6.0f, {{"z", 1.0f}});
    statistics.Clear();
    EXPECT_EQ(Read(folder / "One.csv"), "error; base error; relative error; z\n6; 2; 2; 1\n");
}

TEST_F(ErrorStatistics, CandidateErrorsBecomeRowsUnderTheCandidateName)
{
    ErrorAnalyzerImpl::Instance().SetDirectory(folder);
    Testing::EmptyTree tree;
    // No base error is set, so it stays 0 and the relative error is written as "inf". Each
    // SetError call on the candidate adds one row with the candidate's fixed measurements.
    Testing::ProbeCandidate candidate(&tree, "Probe", {{"m", 0.5f}}, 0.0f);
    candidate.SetError(4.0f);
    candidate.SetError(8.0f);
    ErrorAnalyzerImpl::Instance().Clear();
    EXPECT_EQ(Read(folder / "Probe.csv"), "error; base error; relative error; m\n4; 0; inf; 0,5\n8; 0; inf; 0,5\n");
}

TEST_F(ErrorStatistics, FailuresToCreateTablesAreReported)
{
    ErrorAnalyzerImpl& statistics = ErrorAnalyzerImpl::Instance();
    fs::create_directories(folder);
    std::ofstream(fs::path(folder / "file").string()) << "x";

    // The directory exists as a file.
    statistics.SetDirectory(folder / "file");
    // SetDirectory accepted the file path without throwing; the failure surfaces only when the
    // first table is created under it.
    EXPECT_THROW(statistics.AddSample("Merge", 1.0f, {}), fs::filesystem_error);

    // A table whose file cannot be opened (its folder does not exist) is not silently lost.
    statistics.SetDirectory(folder);
    try
    {
        // A name containing slashes becomes a path into folders that do not exist. Opening that
        // table must throw a runtime_error with this message rather than drop the rows.
        statistics.AddSample("no/such/folder", 1.0f, {});
        FAIL() << "no exception";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_NE(std::string(e.what()).find("cannot open error statistics table"), std::string::npos);
    }
}

}}}} // namespace Orvelin::Gspt::Data::<anonymous>
