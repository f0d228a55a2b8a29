#include "gui/EditorFactory.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    Kestrin::installPanel();

    // Editors read and write the user's panel size; tests keep theirs in a folder of their own.
    const auto config = juce::File::createTempFile ("kestrin-test-config");
    config.createDirectory();
    setenv ("XDG_CONFIG_HOME", config.getFullPathName().toRawUTF8(), 1);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }

    config.deleteRecursively();
    return result;
}
