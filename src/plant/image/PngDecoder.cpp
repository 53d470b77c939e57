// PNG through libpng into the bound DevIL image, with the transformations DevIL's own PNG loader
// asks for, so that the samples come out as before: low-bit grey widened to 8 bits, tRNS turned
// into alpha where the image has no palette, the palette itself expanded (DevIL expands it later,
// with the same colours and tRNS alphas), no gamma applied. 16-bit samples keep their high byte,
// which is what DevIL's conversion to 8 bits keeps.
#include "plant/image/ImageDecoding.h"

#include "plant/TextureImage.h"

#include <IL/il.h>
#include <png.h>

#include <cassert>
#include <csetjmp>
#include <cstring>
#include <new>

namespace Orvelin { namespace API { namespace Plant { namespace Loader {

namespace {

// Running out of bytes is an error: a reader that hands libpng nothing makes it ask again forever.
void ReadFromMemory(png_structp png, png_bytep out, png_size_t count)
{
    MemoryInput& input = *static_cast<MemoryInput*>(png_get_io_ptr(png));
    if (count > input.size - input.position)
        png_error(png, "unexpected end of data");
    std::memcpy(out, input.bytes + input.position, count);
    input.position += count;
}

void JumpOnError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void IgnoreWarning(png_structp, png_const_charp) {}

// The libpng structures of one decode, released on every path.
class PngReader
{
public:
    PngReader()
    {
        png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, JumpOnError, IgnoreWarning);
        if (png != nullptr)
            info = png_create_info_struct(png);
        if (info == nullptr)
        {
            png_destroy_read_struct(&png, nullptr, nullptr);
            throw std::bad_alloc();
        }
    }
    ~PngReader() { png_destroy_read_struct(&png, &info, nullptr); }
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;

    png_structp png = nullptr;
    png_infop info = nullptr;
};

void RequestTransformations(png_structp png, png_infop info)
{
    const png_byte colourType = png_get_color_type(png, info);
    if (colourType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png); // with tRNS as alpha
    if (colourType == PNG_COLOR_TYPE_GRAY && png_get_bit_depth(png, info) < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    // DevIL leaves tRNS alone in an image that also carries a (suggested) palette.
    if (png_get_valid(png, info, PNG_INFO_tRNS) && !png_get_valid(png, info, PNG_INFO_PLTE))
        png_set_tRNS_to_alpha(png);
    png_set_strip_16(png);
}

// Everything after the header; libpng's errors jump out of here to DecodeRows.
void ReadImage(png_structp png, png_infop info)
{
    png_read_info(png, info);
    PowerOfTwoSize(png_get_image_width(png, info), png_get_image_height(png, info)); // the budget
    RequestTransformations(png, info);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);

    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const png_byte channels = png_get_channels(png, info);
    const std::size_t stride = png_get_rowbytes(png, info);
    assert(png_get_bit_depth(png, info) == 8 && channels >= 1 && channels <= 4 && stride == std::size_t(width) * channels);
    ILubyte* pixels = AllocateBoundImage(width, height, channels);
    // Interlaced images pass over every row once per pass; libpng merges each pass into the row.
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < height; ++y)
            png_read_row(png, pixels + y * stride, nullptr);
}

// No object with a destructor lives in this frame, so libpng may jump back into it.
bool DecodeRows(png_structp png, png_infop info)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    ReadImage(png, info);
    return true;
}

} // namespace

void DecodePng(const std::uint8_t* bytes, std::size_t size)
{
    PngReader reader;
    MemoryInput input{bytes, size, 0};
    png_set_read_fn(reader.png, &input, ReadFromMemory);
    // Any size PNG allows reaches the texture budget, which refuses with its own text.
    png_set_user_limits(reader.png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    // libpng allocates (and clears) the declared length of these chunks before reading them, a
    // length past its chunk limit being only a warning: a 2 GB text chunk in a 100-byte file. None
    // of them changes the pixels, so they are skipped unread.
    static const png_byte skipped[] = "tEXt\0zTXt\0iTXt\0iCCP\0sPLT\0eXIf\0pCAL\0sCAL";
    png_set_keep_unknown_chunks(reader.png, PNG_HANDLE_CHUNK_NEVER, skipped, sizeof skipped / 5);
    if (!DecodeRows(reader.png, reader.info))
        ThrowUndecodable();
}

}}}} // namespace Orvelin::API::Plant::Loader
