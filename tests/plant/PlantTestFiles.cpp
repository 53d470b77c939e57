#include "PlantTestFiles.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace PlantTest {

namespace {

using Orvelin::API::Assets::FileImpl;

class BytesImpl : public FileImpl
{
public:
    explicit BytesImpl(std::vector<unsigned char> bytes) : bytes(std::move(bytes)) {}
    void Read(unsigned position, unsigned char* buffer, unsigned length) const override
    {
        if (std::size_t(position) + length > bytes.size())
            throw std::out_of_range("file size exceeded");
        std::copy_n(bytes.begin() + position, length, buffer);
    }
    void Read(unsigned char* buffer, unsigned length) override
    {
        Read(position, buffer, length);
        position += length;
    }
    unsigned GetLength() const override { return static_cast<unsigned>(bytes.size()); }
    void Seek(unsigned p) override { position = p; }
    unsigned GetPosition() const override { return position; }

private:
    std::vector<unsigned char> bytes;
    unsigned position = 0;
};

} // namespace

std::unique_ptr<Orvelin::API::Assets::File> BytesFile(std::vector<unsigned char> bytes)
{
    return std::make_unique<Orvelin::API::Assets::File>(new BytesImpl(std::move(bytes)));
}

std::unique_ptr<Orvelin::API::Assets::File> OpenFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("missing fixture " + path);
    return BytesFile(std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {}));
}

} // namespace PlantTest
