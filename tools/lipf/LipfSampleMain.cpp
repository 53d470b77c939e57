// Writes the sample LIPF plant and its two textures into a folder:
//     lipf-sample <folder>
// giving <folder>/sample.lipf, <folder>/sample-bark.png and <folder>/sample-leaf.png.
#include "LipfPlantGenerator.h"

#include <IL/il.h>

#include <fstream>
#include <iostream>
#include <string>

namespace {

// Returns false instead of throwing, and deletes the bound image on both outcomes. The upper-left
// origin makes the rows of rgba read top to bottom, as BarkImage and LeafImage lay them out.
bool WritePng(const std::string& path, const std::vector<std::uint8_t>& rgba, int size)
{
    ILuint image = 0;
    ilGenImages(1, &image);
    ilBindImage(image);
    ilOriginFunc(IL_ORIGIN_UPPER_LEFT);
    ilEnable(IL_ORIGIN_SET);
    const bool ok = ilTexImage(size, size, 1, 4, IL_RGBA, IL_UNSIGNED_BYTE,
                               const_cast<std::uint8_t*>(rgba.data())) &&
                    ilSave(IL_PNG, path.c_str());
    ilDeleteImages(1, &image);
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    // Exit code 2 marks a usage error and 1 a failed write.
    if (argc != 2)
    {
        std::cerr << "usage: lipf-sample <folder>\n";
        return 2;
    }
    const std::string folder = argv[1];
    LipfSample::PlantCounts counts;
    const std::string text = LipfSample::WritePlant(LipfSample::PlantShape(), &counts);
    std::ofstream out(folder + "/sample.lipf", std::ios::binary);
    out << text;
    out.close();
    // Testing the stream after close catches a failed open as well as a failed write or flush.
    if (!out)
    {
        std::cerr << "lipf-sample: cannot write " << folder << "/sample.lipf\n";
        return 1;
    }
    ilInit();
    ilEnable(IL_FILE_OVERWRITE);
    // The || stops at the first failure, so the leaf texture is not attempted when the bark one
    // fails.
    if (!WritePng(folder + "/sample-bark.png", LipfSample::BarkImage(64), 64) ||
        !WritePng(folder + "/sample-leaf.png", LipfSample::LeafImage(64), 64))
    {
        std::cerr << "lipf-sample: cannot write the textures\n";
        return 1;
    }
    std::cout << "sample.lipf: " << counts.internodes << " internodes, " << counts.leaves << " leaves\n";
    return 0;
}
