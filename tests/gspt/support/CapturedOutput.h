#pragma once
// Construction steps report on standard output. Tests keep the log readable, or read the report,
// by capturing it while an object of this class lives; the stream is given back also when a step
// throws.
#include <iostream>
#include <sstream>
#include <string>

namespace Orvelin { namespace Gspt { namespace Data { namespace Testing {

class CapturedOutput
{
public:
    CapturedOutput() : previous(std::cout.rdbuf(text.rdbuf())) {}
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;
    ~CapturedOutput() { std::cout.rdbuf(previous); }
    std::string Text() const { return text.str(); }

private:
    std::ostringstream text;
    std::streambuf* previous;
};

}}}} // namespace Orvelin::Gspt::Data::Testing
