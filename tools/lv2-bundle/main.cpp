// Writes the LV2 bundle's Turtle files beside its library: the plug-in, its ports, its editor
// and the factory presets, all from the tables the plug-in itself is made from.
#include "TurtleWriter.h"

#include <filesystem>
#include <fstream>
#include <iostream>

namespace fs = std::filesystem;

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "Usage: kestrin-lv2-turtle BUNDLE_FOLDER\n";
        return 2;
    }

    const fs::path bundle = argv[1];
    const std::pair<const char*, std::string> files[] { { "manifest.ttl", Kestrin::Lv2::Turtle::manifest() },
                                                        { "dsp.ttl", Kestrin::Lv2::Turtle::plugin() },
                                                        { "ui.ttl", Kestrin::Lv2::Turtle::ui() },
                                                        { "presets.ttl", Kestrin::Lv2::Turtle::presets() } };
    std::error_code error;
    fs::create_directories (bundle, error);

    for (const auto& [name, text] : files)
    {
        std::ofstream stream (bundle / name, std::ios::binary | std::ios::trunc);
        stream << text;

        if (! stream)
        {
            std::cerr << "kestrin-lv2-turtle: " << (bundle / name).string() << ": cannot be written\n";
            return 1;
        }
    }

    return 0;
}
