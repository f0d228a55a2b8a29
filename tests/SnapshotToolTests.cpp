#include "KestrinTheme.h"
#include "support/ToolRun.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
KestrinTest::ToolRun runSnapshot (const juce::StringArray& arguments)
{
    return KestrinTest::runTool (KESTRIN_SNAPSHOT_PATH, arguments);
}

struct SnapshotTool : public ::testing::Test
{
    juce::TemporaryFile folder;

    void SetUp() override { ASSERT_TRUE (folder.getFile().createDirectory()); }
    void TearDown() override { folder.getFile().deleteRecursively(); }

    juce::File file (const char* name) const { return folder.getFile().getChildFile (name); }
};

TEST_F (SnapshotTool, DrawsThePanelWithTheSettingsAndLevels)
{
    const auto lit = file ("lit.png");
    const auto run = runSnapshot ({ lit.getFullPathName(), "--type", "tube", "--drive", "60", "--levels", "0.5", "0.5", "0", "0" });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto image = juce::ImageFileFormat::loadFrom (lit);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 700);
    EXPECT_EQ (image.getHeight(), 620);

    // TUBE is active: its face is the darkened panel colour. TAPE is not.
    EXPECT_EQ (image.getPixelAt (267 + 6, 404).getARGB(), Kestrin::Colors::panelDark.darker (0.3f).getARGB());
    EXPECT_EQ (image.getPixelAt (177 + 6, 404).getARGB(), Kestrin::Colors::panelDark.getARGB());

    // The lowest segment of the INPUT meter's left channel is lit, that of the OUTPUT meter not.
    EXPECT_EQ (image.getPixelAt (104 + 15, 437 + 85).getARGB(), juce::Colours::limegreen.getARGB());
    EXPECT_LT (image.getPixelAt (536 + 15, 437 + 85).getBrightness(), 0.1f);

    const auto doubled = file ("doubled.png");
    ASSERT_EQ (runSnapshot ({ doubled.getFullPathName(), "--scale", "2" }).exitCode, 0);
    EXPECT_EQ (juce::ImageFileFormat::loadFrom (doubled).getWidth(), 1400);
}

TEST_F (SnapshotTool, RefusesBadCommandLinesAndWritesNothing)
{
    const auto target = file ("panel.png");

    struct Case
    {
        juce::StringArray arguments;
        const char* message;
    };

    const Case cases[] {
        { {}, "expected OUTPUT.png" },
        { { file ("panel.txt").getFullPathName() }, "must be a .png file" },
        { { target.getFullPathName(), "--bogus", "1" }, "unknown option '--bogus'" },
        { { target.getFullPathName(), "--drive", "300" }, "--drive: 300 is outside 0 to 100 %" },
        { { target.getFullPathName(), "--type", "fuzz" }, "--type: 'fuzz' is not one of tape|tube|transistor|diode" },
        { { target.getFullPathName(), "--levels", "1", "1", "1" }, "--levels needs four values" },
        { { target.getFullPathName(), "--levels", "1", "x", "1", "1" }, "--levels: 'x' is not a level" },
        { { target.getFullPathName(), "--scale", "9" }, "--scale needs a number from 1 to 4" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments.joinIntoString (" "));
        const auto run = runSnapshot (c.arguments);
        EXPECT_EQ (run.exitCode, 2);
        EXPECT_TRUE (run.output.contains (c.message)) << run.output;
        EXPECT_FALSE (target.exists());
    }

    const auto unwritable = runSnapshot ({ file ("missing/panel.png").getFullPathName() });
    EXPECT_EQ (unwritable.exitCode, 1);
    EXPECT_TRUE (unwritable.output.contains ("cannot be written")) << unwritable.output;
}
} // namespace
