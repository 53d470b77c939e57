/*
 * Compress pushes a string through a bzip2 compressor into a string buffer, and Decompress runs
 * bytes back through a decompressor and returns the plain text.
 */
#pragma once
// bzip2 of whole strings, for tests that build or take apart model files by hand.
#include <sstream>
#include <string>
#include <vector>

#include <boost/iostreams/copy.hpp>
#include <boost/iostreams/filter/bzip2.hpp>
#include <boost/iostreams/filtering_stream.hpp>

namespace Orvelin { namespace Gspt { namespace Data { namespace Testing {

inline std::string Compress(const std::string& data)
{
    std::ostringstream out;
    {
        boost::iostreams::filtering_ostream stream;
        stream.push(boost::iostreams::bzip2_compressor());
        stream.push(out);
        stream << data;
    }
    return out.str();
}

inline std::string Decompress(const std::vector<unsigned char>& data)
{
    std::istringstream in(std::string(data.begin(), data.end()));
    boost::iostreams::filtering_istream stream;
    stream.push(boost::iostreams::bzip2_decompressor());
    stream.push(in);
    std::ostringstream out;
    boost::iostreams::copy(stream, out);
    return out.str();
}

}}}} // namespace Orvelin::Gspt::Data::Testing
