// Runs the state fuzz target over files and folders of inputs, without libFuzzer:
// the regression test that `make test` runs over the corpus and every crash ever found.
#include <juce_core/juce_core.h>

#include <cstdint>
#include <iostream>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size);

int main (int argc, char** argv)
{
    int count = 0;

    for (int i = 1; i < argc; ++i)
    {
        const juce::File path (juce::File::getCurrentWorkingDirectory().getChildFile (argv[i]));
        auto files = path.isDirectory() ? path.findChildFiles (juce::File::findFiles, true) : juce::Array<juce::File> { path };
        files.sort();

        for (const auto& file : files)
        {
            juce::MemoryBlock block;

            if (! file.loadFileAsData (block))
            {
                std::cerr << "cannot read " << file.getFullPathName() << "\n";
                return 1;
            }

            LLVMFuzzerTestOneInput (static_cast<const std::uint8_t*> (block.getData()), block.getSize());
            ++count;
        }
    }

    std::cout << "replayed " << count << " inputs\n";
    return count > 0 ? 0 : 1;
}
