// sample-plant <folder> [name]: writes the sample plant (txfc file and PNG textures) into folder.
#include "txfc/SamplePlant.h"

#include <exception>
#include <iostream>

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3)
    {
        std::cerr << "usage: sample-plant <folder> [file name, default sample.txfc]\n";
        return 2;
    }
    try
    {
        ArborTools::WriteSamplePlant(ArborTools::MakeSamplePlant(1), argv[1], argc == 3 ? argv[2] : "sample.txfc");
    }
    catch (const std::exception& e)
    {
        std::cerr << "sample-plant: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
