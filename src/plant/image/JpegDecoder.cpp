// JPEG through libjpeg into the bound DevIL image, with libjpeg's default decompression (the
// settings DevIL's own JPEG loader uses): grey as luminance, colour as RGB, CMYK and YCCK as RGB
// as Pillow converts them.
#include "plant/image/ImageDecoding.h"

#include "plant/TextureImage.h"

#include <IL/il.h>

#include <csetjmp>
#include <cstdio> // jpeglib.h needs FILE
#include <cstring>
#include <vector>

#include <jpeglib.h>

namespace Orvelin { namespace API { namespace Plant { namespace Loader {

namespace {

struct JpegErrors
{
    jpeg_error_mgr manager; // first, so that libjpeg's pointer to it points to the whole record
    std::jmp_buf jump;
};

void JumpOnError(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->jump, 1);
}

// Warnings are about damaged data that libjpeg decodes around; they stay quiet.
void Quiet(j_common_ptr, int) {}

// Every scan of a progressive image is a pass over all of its coefficients, and a scan takes a few
// bytes: a small file of thousands of scans keeps libjpeg busy for minutes. Encoders write about
// ten.
const int MaxScans = 100;

void LimitScans(j_common_ptr info)
{
    if (reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > MaxScans)
        JumpOnError(info);
}

// One decompressor, released on every path (also when it was never fully created).
class JpegReader
{
public:
    JpegReader()
    {
        std::memset(&info, 0, sizeof info);
        info.err = jpeg_std_error(&errors.manager);
        errors.manager.error_exit = JumpOnError;
        errors.manager.emit_message = Quiet;
        progress.progress_monitor = LimitScans;
    }
    ~JpegReader() { jpeg_destroy_decompress(&info); }
    JpegReader(const JpegReader&) = delete;
    JpegReader& operator=(const JpegReader&) = delete;

    jpeg_decompress_struct info;
    JpegErrors errors;
    jpeg_progress_mgr progress = {};
    std::vector<JSAMPLE> cmykRow; // here, not in a frame libjpeg may jump out of
};

// Four channels are CMYK, or YCCK that libjpeg turns into CMYK.
bool IsCmyk(j_decompress_ptr info)
{
    return info->jpeg_color_space == JCS_CMYK || info->jpeg_color_space == JCS_YCCK;
}

// Adobe's encoders (and ImageMagick's) store CMYK inverted, 255 for no ink, and Pillow takes every
// CMYK JPEG so: each of red, green and blue is its stored C, M or Y times the stored K / 255,
// rounded; alpha is opaque.
void CmykToRgb(const JSAMPLE* cmyk, ILubyte* rgb, std::size_t pixels)
{
    for (std::size_t i = 0; i < pixels; ++i, cmyk += 4, rgb += 3)
    {
        const unsigned k = cmyk[3];
        for (int c = 0; c < 3; ++c)
            rgb[c] = static_cast<ILubyte>((cmyk[c] * k + 127) / 255);
    }
}

// Everything libjpeg does; its errors jump out of here to DecodeRows.
void ReadImage(JpegReader& reader, const std::uint8_t* bytes, std::size_t size)
{
    const j_decompress_ptr info = &reader.info;
    jpeg_create_decompress(info); // clears everything but the error manager
    info->progress = &reader.progress;
    // At the end of the bytes this source hands libjpeg an end-of-image marker, so that a cut
    // image decodes to its end (the rest grey) instead of waiting for more.
    jpeg_mem_src(info, bytes, static_cast<unsigned long>(size));
    if (jpeg_read_header(info, TRUE) != JPEG_HEADER_OK)
        ThrowUndecodable();
    PowerOfTwoSize(info->image_width, info->image_height); // the budget
    const bool cmyk = IsCmyk(info);
    if (cmyk)
        info->out_color_space = JCS_CMYK;
    jpeg_start_decompress(info);
    const int channels = cmyk ? 3 : info->output_components;
    // Grey or RGB only: libjpeg hands out nothing else that the image could hold.
    if ((channels != 1 && channels != 3) || (cmyk && info->output_components != 4))
        ThrowUndecodable();
    ILubyte* pixels = AllocateBoundImage(info->output_width, info->output_height, static_cast<unsigned>(channels));
    const std::size_t stride = std::size_t(info->output_width) * channels;
    if (cmyk)
        reader.cmykRow.resize(std::size_t(info->output_width) * 4);
    while (info->output_scanline < info->output_height)
    {
        ILubyte* const out = pixels + std::size_t(info->output_scanline) * stride;
        JSAMPROW row = cmyk ? reader.cmykRow.data() : out;
        if (jpeg_read_scanlines(info, &row, 1) != 1)
            ThrowUndecodable();
        if (cmyk)
            CmykToRgb(row, out, info->output_width);
    }
}

// No object with a destructor lives in this frame, so libjpeg may jump back into it.
bool DecodeRows(JpegReader& reader, const std::uint8_t* bytes, std::size_t size)
{
    if (setjmp(reader.errors.jump))
        return false;
    ReadImage(reader, bytes, size);
    return true;
}

} // namespace

void DecodeJpeg(const std::uint8_t* bytes, std::size_t size)
{
    JpegReader reader;
    if (!DecodeRows(reader, bytes, size))
        ThrowUndecodable();
}

}}}} // namespace Orvelin::API::Plant::Loader
