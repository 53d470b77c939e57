#pragma once
#include "assets/Source.h"

#include <vector>

namespace Orvelin { namespace API { namespace Assets { namespace Sources {

// An owned copy of bytes, read from memory. Reads and seeks beyond the data throw
// std::out_of_range "file size exceeded" and change nothing.
class Memory : public Source
{
public:
    Memory(const unsigned char* data, unsigned length);
    // Takes the bytes over without a copy; at most 4 GiB - 1 of them.
    explicit Memory(std::vector<unsigned char>&& bytes);

    void Read(unsigned position, unsigned char* buffer, unsigned length) const override;
    void Read(unsigned char* buffer, unsigned length) override;
    unsigned GetLength() const override;
    void Seek(unsigned position) override;
    unsigned GetPosition() const override;

private:
    void CheckRange(unsigned position, unsigned length) const;

    const std::vector<unsigned char> bytes;
    unsigned position = 0; // never beyond bytes.size()
};

}}}} // namespace Orvelin::API::Assets::Sources
