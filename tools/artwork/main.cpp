// kestrin-artwork: draws the editor's images and writes them as PNG files.
// Usage: kestrin-artwork [OUTPUT_DIR]   (default: the source tree's Resources folder)

#include "files/OutputFiles.h"
#include "Artwork.h"
#include "gui/KestrinTheme.h"

#include <juce_events/juce_events.h>

#include <iostream>

namespace
{
// Read from the resources folder even when another output folder is given.
constexpr auto fontFileName = "OswaldVariableFont_wght.ttf";

// The sizes desktops look for in the hicolor icon theme.
constexpr int iconSizes[] { 16, 22, 24, 32, 48, 64, 128, 256, 512 };

} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceRuntime;

    // Extra arguments, or one that starts with "-", print the usage and exit with 2. So a folder
    // whose name starts with a dash can't be given here.
    if (argc > 2 || (argc == 2 && juce::String (argv[1]).startsWith ("-")))
    {
        std::cerr << "usage: kestrin-artwork [OUTPUT_DIR]\n";
        return 2;
    }

    const juce::File resources (KESTRIN_RESOURCES_DIR);
    // A relative argument is resolved against the working directory.
    const auto outputDir = argc == 2 ? juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]) : resources;

    const auto fontFile = resources.getChildFile (fontFileName);
    juce::MemoryBlock fontData;

    // An empty font file counts as a failure, just like one that can't be read.
    if (! fontFile.loadFileAsData (fontData) || fontData.isEmpty())
    {
        std::cerr << "kestrin-artwork: cannot read the font " << fontFile.getFullPathName() << "\n";
        return 1;
    }

    auto typeface = Kestrin::Fonts::createBoldTypeface (fontData.getData(), fontData.getSize());

    if (typeface == nullptr)
    {
        std::cerr << "kestrin-artwork: " << fontFile.getFullPathName() << " is not a usable font\n";
        return 1;
    }

    if (! outputDir.createDirectory())
    {
        std::cerr << "kestrin-artwork: cannot create " << outputDir.getFullPathName() << "\n";
        return 1;
    }

    const Artwork::Lettering lettering (typeface);

    // Each image is drawn only when its turn comes in the loop below. The lambdas capture
    // lettering by reference, and it lives until main returns.
    std::vector<std::pair<juce::String, std::function<juce::Image()>>> images {
        { "kestrinlogo.png", [&] { return Artwork::drawProductLogo (lettering); } },
        { "background.png", [] { return Artwork::drawBackground(); } },
        { "tarnwick.png", [&] { return Artwork::drawMakerLogo (lettering); } },
        { "bolt.png", [] { return Artwork::drawBolt(); } },
        { "metaldialinner.png", [] { return Artwork::drawMetalInsert(); } },
        { "smalldial.png", [&] { return Artwork::drawSmallKnobCap (lettering); } },
    };

    for (const auto size : iconSizes)
    {
        // KESTRIN_APP_ID is joined to the literal before it at compile time, so it must expand to
        // a string literal.
        const auto name = "icons/hicolor/" + juce::String (size) + "x" + juce::String (size) + "/apps/" KESTRIN_APP_ID ".png";
        images.push_back ({ name, [size] { return Artwork::drawAppIcon (size); } });
    }

    const Kestrin::OutputRules rules (true); // the images are made to be replaced

    for (const auto& [name, draw] : images)
    {
        const auto target = outputDir.getChildFile (name);

        // The icon paths have subfolders, so each file's parent folder is created before it is
        // written.
        if (! target.getParentDirectory().createDirectory())
        {
            std::cerr << "kestrin-artwork: cannot create " << target.getParentDirectory().getFullPathName() << "\n";
            return 1;
        }

        // The first failure ends the run with exit 1, and any files already written stay in place.
        if (const auto problem = Kestrin::writePngFile (rules, draw(), target); problem.isNotEmpty())
        {
            std::cerr << "kestrin-artwork: " << problem << "\n";
            return 1;
        }

        std::cout << target.getFullPathName() << " (" << target.getSize() << " bytes)\n";
    }

    return 0;
}
