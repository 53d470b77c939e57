// LoadTextureImage on the image fixtures and on a 4096 x 4096 PNG and JPEG made by ImageMagick,
// with the flags the model readers pass for colour textures (premultiply, gamma-correct, premultiplied
// chain). The time covers decoding, scaling and the whole mipmap chain.
#include "assets/File.h"
#include "assets/Loader.h"
#include "plant/Texture.h"
#include "plant/TextureImage.h"

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

using namespace Orvelin::API;

namespace {

std::vector<unsigned char> ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot open " + path);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Run(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot start " + arguments[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(arguments[0] + " failed");
}

// A 4096 x 4096 plasma picture (deterministic seed) with a soft alpha ramp for the PNG; the JPEG has
// no alpha. Written once per run into the temporary folder.
std::vector<unsigned char> LargeImage(const std::string& kind)
{
    const std::string path = "/tmp/bench_texture_image_" + std::to_string(getpid()) + "." + kind;
    std::vector<std::string> command{"/usr/bin/convert", "-seed", "1", "-size", "4096x4096", "plasma:fractal"};
    if (kind == "png")
        command.insert(command.end(), {"(", "-size", "4096x4096", "gradient:white-gray30", ")", "-alpha", "off",
                                       "-compose", "CopyOpacity", "-composite", "PNG32:" + path});
    else
        command.insert(command.end(), {"-quality", "90", "JPEG:" + path});
    Run(command);
    std::vector<unsigned char> bytes = ReadAll(path);
    std::remove(path.c_str());
    return bytes;
}

void LoadBytes(benchmark::State& state, const std::vector<unsigned char>& bytes)
{
    Assets::Loader loader;
    for (auto _ : state)
    {
        const std::unique_ptr<Assets::File> file(loader.Load(bytes.data(), static_cast<unsigned>(bytes.size())));
        const boost::shared_ptr<Plant::Texture> texture = Plant::Loader::LoadTextureImage(*file, true, true, true);
        benchmark::DoNotOptimize(texture->GetNumMipmapLevels());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes.size()));
}

// Every fixture that decodes to a texture; broken files are left out.
const char* const fixtures[] = {
    "corners.png", "corners-nogama.png", "corners-gamma100.png", "corners.tga", "corners.bmp", "corners.sgi",
    "grey128.png", "grey128-gamma100.png", "grey128.tga", "grey128.jpg", "halves.jpg", "palette.png",
    "grey.png", "grey-alpha.png", "rgba16.png", "640x480.png", "3x1.png", "premultiply.png",
};

} // namespace

int main(int argc, char** argv)
{
    const std::string folder = std::string(ARBOR_FIXTURES) + "/images/";
    for (const char* name : fixtures)
    {
        const std::vector<unsigned char> bytes = ReadAll(folder + name);
        benchmark::RegisterBenchmark((std::string("LoadTextureImage/") + name).c_str(),
                                     [bytes](benchmark::State& state) { LoadBytes(state, bytes); })
            ->Unit(benchmark::kMicrosecond);
    }
    for (const char* kind : {"png", "jpg"})
    {
        const std::vector<unsigned char> bytes = LargeImage(kind);
        benchmark::RegisterBenchmark((std::string("LoadTextureImage/4096x4096.") + kind).c_str(),
                                     [bytes](benchmark::State& state) { LoadBytes(state, bytes); })
            ->Unit(benchmark::kMillisecond)
            ->MinTime(5.0);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
