// Copies the LV2 bundle that JUCE writes and completes its description: the plug-in's
// class, a symbol for every parameter, and only statements that the LV2 vocabularies
// allow, so that hosts and lv2_validate read it as intended.
#include "PresetNotes.h"
#include "TurtleEdits.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace fs = std::filesystem;

namespace
{
std::string readFile (const fs::path& path)
{
    std::ifstream stream (path, std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

void writeFile (const fs::path& path, const std::string& text)
{
    std::ofstream stream (path, std::ios::binary | std::ios::trunc);
    stream << text;

    if (! stream)
        throw std::runtime_error (path.string() + ": cannot be written");
}

void finishBundle (const fs::path& source, const fs::path& destination, const fs::path& factoryPresets)
{
    for (const auto* name : {"manifest.ttl", "dsp.ttl"})
        if (! fs::is_regular_file (source / name))
            throw std::runtime_error ((source / name).string() + ": missing");

    // A fresh copy each time, so nothing stale survives and every edit starts from JUCE's text.
    fs::remove_all (destination);
    fs::create_directories (destination.parent_path());
    fs::copy (source, destination, fs::copy_options::recursive);

    auto manifest = Kestrin::Lv2::finishManifest (readFile (source / "manifest.ttl"));

    if (! factoryPresets.empty())
        manifest += Kestrin::Lv2::presetNotes (manifest, readFile (factoryPresets));

    writeFile (destination / "manifest.ttl", manifest);
    writeFile (destination / "dsp.ttl", Kestrin::Lv2::finishDsp (readFile (source / "dsp.ttl")));

    if (fs::is_regular_file (source / "ui.ttl"))
        writeFile (destination / "ui.ttl", Kestrin::Lv2::finishUi (readFile (source / "ui.ttl")));
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc != 3 && argc != 4)
    {
        std::cerr << "Usage: kestrin-lv2-finish JUCE_BUNDLE DESTINATION_BUNDLE [FACTORY_PRESETS_XML]\n";
        return 2;
    }

    try
    {
        finishBundle (argv[1], argv[2], argc == 4 ? fs::path (argv[3]) : fs::path());
    }
    catch (const std::exception& error)
    {
        std::cerr << "kestrin-lv2-finish: " << error.what() << "\n";
        return 1;
    }

    return 0;
}
