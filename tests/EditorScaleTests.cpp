/*
 * Tests how the editor's panel size is chosen, applied, remembered and restored. The fixture
 * deletes the per-user size file before each test and removes its folder after, so each case
 * starts with no remembered size, and it opens editors from its own processor. Tests set the size
 * through the editor's menu, its constrainer, direct setSize calls, saved states and the size
 * file's content. They then check the editor's size and layout, the processor's per-instance scale
 * and what UserPanelScale::load returns. The last test compares snapshots at several scales to
 * show that larger sizes draw more detail rather than magnified pixels.
 */
#include "gui/PluginEditor.h"
#include "gui/UserPanelScale.h"
#include "plugin/PanelScale.h"
#include "plugin/PluginProcessor.h"

#include "support/ComponentLookup.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
using KestrinTest::findChild;

// Bounds of the DRIVE knob and TUBE button in the 700 x 620 base layout, in editor coordinates.
// The tests multiply them by a scale and expect the scaled editor to place the components there:
// at 1.5, DRIVE should sit at (367.5, 130.5, 315, 345).
const juce::Rectangle<float> driveBounds { 245, 87, 210, 230 }, tubeBounds { 267, 384, 75, 30 };

// Every test starts without a user size, in the test's own config folder (see TestMain).
struct PanelScale : public ::testing::Test
{
    // Only the file is deleted, so load sees no user size, which the tests read as 1.0. The folder
    // may still exist for save to write into.
    void SetUp() override { Kestrin::UserPanelScale::settingsFile().deleteFile(); }
    // Removes the whole folder, so a pipe, link or saved size left by one test cannot reach the
    // next.
    void TearDown() override { Kestrin::UserPanelScale::settingsFile().getParentDirectory().deleteRecursively(); }

    // Wraps createEditor's raw pointer so the editor is destroyed when the pointer goes out of
    // scope; that destruction matters, since it is when the resize test expects the user size to
    // be written. A failed cast is reported as a test failure and the null is returned.
    std::unique_ptr<KestrinAudioProcessorEditor> openEditor (KestrinAudioProcessor& p)
    {
        auto editor = std::unique_ptr<KestrinAudioProcessorEditor> (
            dynamic_cast<KestrinAudioProcessorEditor*> (p.createEditor()));
        EXPECT_NE (editor, nullptr);
        return editor;
    }

    // A fresh instance per test, shared by every editor that test opens; its scale reads 0 until
    // something sets it.
    KestrinAudioProcessor processor;
};

// Maps the child's whole local area into the editor's coordinates through every parent transform,
// so a child inside a scaled parent is measured at its scaled position and size.
juce::Rectangle<float> onEditor (KestrinAudioProcessorEditor& editor, juce::Component& component)
{
    return editor.getLocalArea (&component, component.getLocalBounds().toFloat());
}

// Checks the four values one by one so a failure names the coordinate that is off; the tolerance
// absorbs float rounding in the scale transform.
void expectNear (juce::Rectangle<float> actual, juce::Rectangle<float> expected, float tolerance)
{
    EXPECT_NEAR (actual.getX(), expected.getX(), tolerance);
    EXPECT_NEAR (actual.getY(), expected.getY(), tolerance);
    EXPECT_NEAR (actual.getWidth(), expected.getWidth(), tolerance);
    EXPECT_NEAR (actual.getHeight(), expected.getHeight(), tolerance);
}

// A menu item copied out of the menu, so the test can call its action and read its tick after the
// menu object is gone.
struct MenuEntry
{
    juce::String text;
    bool ticked;
    std::function<void()> action;
};

// Walks only the top-level items, in order, and skips section headers, so index i lines up with
// PanelScale::choices[i] in the first test.
std::vector<MenuEntry> entriesOf (const juce::PopupMenu& menu)
{
    std::vector<MenuEntry> entries;

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (! it.getItem().isSectionHeader)
            entries.push_back ({ it.getItem().text, it.getItem().isTicked, it.getItem().action });

    return entries;
}

// Rebuilds another processor's state with the panelScale root attribute removed and, when name is
// non-empty, set to name=value. An empty name gives a state with no size at all, which the tests
// treat as an old state.
juce::MemoryBlock stateWithRootAttribute (KestrinAudioProcessor& from, const juce::String& name, const juce::String& value)
{
    juce::MemoryBlock block;
    from.getStateInformation (block);
    auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    EXPECT_NE (xml, nullptr);
    // Removed first so the empty-name case truly has no size, whatever the source had saved.
    xml->removeAttribute ("panelScale");

    if (name.isNotEmpty())
        xml->setAttribute (name, value);

    // Emptied before the XML is copied back, so the block holds only the edited state.
    block.reset();
    juce::AudioProcessor::copyXmlToBinary (*xml, block);
    return block;
}
} // namespace

TEST_F (PanelScale, EveryMenuSizeScalesTheWholePanel)
{
    auto editor = openEditor (processor);
    auto* drive = findChild<Kestrin::RotaryKnob> (*editor, "DRIVE");
    auto* tube = findChild<Kestrin::PanelButton> (*editor, "TUBE");
    ASSERT_TRUE (drive != nullptr && tube != nullptr);

    // The menu must offer exactly one entry per PanelScale choice, in the same order, for the
    // index pairing below.
    const auto entries = entriesOf (editor->createScaleMenu());
    ASSERT_EQ (entries.size(), Kestrin::PanelScale::choices.size());

    for (size_t i = 0; i < entries.size(); ++i)
    {
        const auto scale = Kestrin::PanelScale::choices[i];
        SCOPED_TRACE (entries[i].text);
        // Labels are the rounded percentage followed by " %": a choice of 1.25 must read "125 %".
        EXPECT_EQ (entries[i].text, juce::String (juce::roundToInt (scale * 100)) + " %");

        // Runs the item's callback as if the user chose it. In one step it must resize the editor,
        // store the scale on the processor and save it as the user's size.
        entries[i].action();
        // 700 x 620 is the base size; at 0.75 this gives 525 x 465.
        EXPECT_EQ (editor->getWidth(), juce::roundToInt (700 * scale));
        EXPECT_EQ (editor->getHeight(), juce::roundToInt (620 * scale));
        EXPECT_FLOAT_EQ (processor.getPanelScale(), scale) << "kept for this instance";
        EXPECT_FLOAT_EQ (Kestrin::UserPanelScale::load(), scale) << "and for the user's new panels";

        // The layout is the base one, scaled: nothing moves against anything else.
        expectNear (onEditor (*editor, *drive), driveBounds * scale, 0.01f);
        expectNear (onEditor (*editor, *tube), tubeBounds * scale, 0.01f);

        // A menu built after the choice must tick only the entry just picked, with every other
        // entry unticked.
        const auto ticked = entriesOf (editor->createScaleMenu());
        for (size_t j = 0; j < ticked.size(); ++j)
            EXPECT_EQ (ticked[j].ticked, i == j) << ticked[j].text;
    }
}

TEST_F (PanelScale, ResizingKeepsTheProportionsWithinTheLimits)
{
    auto editor = openEditor (processor);

    struct Case
    {
        int width, height;
        float expectedScale;
    };

    // At 1000 x 700 the width sets the scale (1000 / 700, about 1.43). At 875 x 900 the height
    // does (900 / 620, about 1.45). 300 x 200 clamps to the smallest scale, 0.75, and 3000 x 3000
    // to the largest, 2.0.
    for (const auto& c : { Case { 1000, 700, 1000.0f / 700 }, Case { 875, 900, 900.0f / 620 }, Case { 300, 200, 0.75f },
                           Case { 3000, 3000, 2.0f }, Case { 700, 620, 1.0f } })
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height));
        // As the resize corner and the hosts' frames ask: through the editor's constrainer.
        editor->setBoundsConstrained ({ 0, 0, c.width, c.height });

        EXPECT_NEAR (editor->getPanelScale(), c.expectedScale, 0.002f);
        // Whatever is asked, the result keeps the 700 : 620 ratio within 0.003.
        EXPECT_NEAR ((double) editor->getWidth() / editor->getHeight(), 700.0 / 620.0, 0.003);
        // The processor follows the editor's scale at every step, so a state saved mid-drag
        // carries the size shown.
        EXPECT_NEAR (processor.getPanelScale(), editor->getPanelScale(), 1e-6f);
    }

    // A host that sets a size past the limits, without asking the constrainer, gets the nearest
    // size the panel has, and the editor's timer does not fight it.
    editor->setSize (300, 300);
    // 300 x 300 is below the smallest allowed size. The editor reports the nearest scale, 0.75,
    // while keeping the host's size.
    EXPECT_FLOAT_EQ (editor->getPanelScale(), 0.75f);
    EXPECT_FLOAT_EQ (processor.getPanelScale(), 0.75f);
    // A timer tick must leave the host's width alone, or editor and host would keep resizing each
    // other.
    editor->timerCallback();
    EXPECT_EQ (editor->getWidth(), 300);

    // 1050 x 930 is exactly 1.5 times 700 x 620.
    editor->setBoundsConstrained ({ 0, 0, 1050, 930 });
    EXPECT_FLOAT_EQ (Kestrin::UserPanelScale::load(), 1.0f) << "written when the panel closes, not at every step";
    // Destroying the editor writes the user size, so the last size reached becomes the size new
    // panels open at.
    editor.reset();
    EXPECT_FLOAT_EQ (Kestrin::UserPanelScale::load(), 1.5f) << "the size dragged to is the user's next";
}

TEST_F (PanelScale, NewPanelsOpenAtTheUsersSizeUnlessTheInstanceHasItsOwn)
{
    // With a user size of 1.5 and no size on the instance, a new editor opens 1050 wide (700 x
    // 1.5).
    ASSERT_TRUE (Kestrin::UserPanelScale::save (1.5f));
    EXPECT_EQ (openEditor (processor)->getWidth(), 1050);
    // 0 is the processor's value for having no size of its own; opening at the user's size must
    // not set it.
    EXPECT_FLOAT_EQ (processor.getPanelScale(), 0.0f) << "opening is no choice for the instance";

    // Once the instance has a size, it wins over the user's: 700 x 1.25 = 875.
    processor.setPanelScale (1.25f);
    EXPECT_EQ (openEditor (processor)->getWidth(), 875);

    // A size set by code (the snapshot tool) is not the user's.
    openEditor (processor)->setPanelScale (0.75f);
    // setPanelScale from code resized that one editor but left the stored user size at 1.5.
    EXPECT_FLOAT_EQ (Kestrin::UserPanelScale::load(), 1.5f);
}

TEST_F (PanelScale, TheUsersSizeIsReadWithCare)
{
    const auto file = Kestrin::UserPanelScale::settingsFile();
    // With no file, load gives the base scale 1.0.
    EXPECT_FLOAT_EQ (Kestrin::UserPanelScale::load(), 1.0f) << "no file yet";

    struct Case
    {
        const char* content;
        float expected;
    };

    // Only the expected root tag holding a number within 0.75 to 2 is taken. Each of these gives
    // 1.0: out-of-range values (7, 0.5, -1), nan, a malformed number, another root tag, an empty
    // file and bytes that are not XML.
    for (const auto& c :
         { Case { "<KestrinPanel panelScale=\"1.25\"/>", 1.25f }, Case { "<KestrinPanel panelScale=\"2\"/>", 2.0f },
           Case { "<KestrinPanel panelScale=\"7\"/>", 1.0f }, Case { "<KestrinPanel panelScale=\"0.5\"/>", 1.0f },
           Case { "<KestrinPanel panelScale=\"-1\"/>", 1.0f }, Case { "<KestrinPanel panelScale=\"nan\"/>", 1.0f },
           Case { "<KestrinPanel panelScale=\"1.5.0\"/>", 1.0f }, Case { "<Other panelScale=\"1.5\"/>", 1.0f }, Case { "", 1.0f },
           Case { "\x01\x02 not xml", 1.0f } })
    {
        SCOPED_TRACE (c.content);
        // The folder may not exist yet in the first round; createDirectory also succeeds when it
        // does.
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (file.replaceWithText (c.content));
        EXPECT_FLOAT_EQ (Kestrin::UserPanelScale::load(), c.expected);
    }

    // A pipe would block the panel's opening, a link to a device would be read without end.
    ASSERT_TRUE (file.deleteFile());
    // A named pipe in place of the file. load must return the default at once instead of waiting
    // for a writer.
    ASSERT_EQ (::mkfifo (file.getFullPathName().toRawUTF8(), 0644), 0);
    EXPECT_FLOAT_EQ (Kestrin::UserPanelScale::load(), 1.0f) << "a pipe";
    ASSERT_TRUE (file.deleteFile());
    // A link to a device with no end. load must not read it through and returns the default.
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (file, false));
    EXPECT_FLOAT_EQ (Kestrin::UserPanelScale::load(), 1.0f) << "a link to a device";

    // Removing the folder checks that save creates it again.
    file.getParentDirectory().deleteRecursively();
    ASSERT_TRUE (Kestrin::UserPanelScale::save (1.25f)) << "creates its folder";
    EXPECT_FLOAT_EQ (Kestrin::UserPanelScale::load(), 1.25f);
    // Exactly one visible entry, the settings file, may remain after save; hidden files are not
    // counted.
    EXPECT_EQ (file.getParentDirectory().getNumberOfChildFiles (
                   juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"),
               1)
        << "no temporary file left beside it";
}

TEST_F (PanelScale, TheStateKeepsTheInstancesSizeAndOldStatesLoadAsBefore)
{
    // A separate source instance, so the state passes between two processors the way a host saves
    // and reloads a project.
    KestrinAudioProcessor source;
    source.apvts.getParameter ("drive")->setValueNotifyingHost (0.6f);
    source.setPanelScale (1.5f);
    juce::MemoryBlock saved;
    source.getStateInformation (saved);

    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);
    // The size is written as a root attribute of the state XML, as the plain number.
    EXPECT_EQ (xml->getStringAttribute ("panelScale"), "1.5");

    processor.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_FLOAT_EQ (processor.getPanelScale(), 1.5f);
    EXPECT_NEAR (processor.apvts.getParameter ("drive")->getValue(), 0.6f, 1e-6f);
    // The scale lives on the processor, outside the parameter tree, so it does not travel with the
    // parameter values themselves.
    EXPECT_FALSE (processor.apvts.state.hasProperty ("panelScale")) << "the size stays out of the parameter tree";

    // States without a size, or with one we cannot show, load their parameters and leave the size.
    for (const auto& [name, value] : { std::pair { "", "" }, std::pair { "panelScale", "9" }, std::pair { "panelScale", "abc" },
                                       std::pair { "panelScale", "0.5" }, std::pair { "panelScale", "" } })
    {
        // The cases are a missing attribute, out-of-range values (9, 0.5), a non-number and an
        // empty value. In each, the target's own 1.25 must survive while drive still loads.
        SCOPED_TRACE (juce::String (name) + "=" + value);
        KestrinAudioProcessor target;
        target.setPanelScale (1.25f);
        const auto block = stateWithRootAttribute (source, name, value);
        // restoreState still reports success: only the size is skipped, not the rest of the state.
        ASSERT_TRUE (target.restoreState (block.getData(), (int) block.getSize()));
        EXPECT_FLOAT_EQ (target.getPanelScale(), 1.25f);
        EXPECT_NEAR (target.apvts.getParameter ("drive")->getValue(), 0.6f, 1e-6f);
    }

    // A fresh instance given an old state keeps following the user's size.
    const auto old = stateWithRootAttribute (source, {}, {});
    KestrinAudioProcessor fresh;
    fresh.setStateInformation (old.getData(), (int) old.getSize());
    // The fresh instance stays at 0, so its editors keep opening at the user's size.
    EXPECT_FLOAT_EQ (fresh.getPanelScale(), 0.0f);

    // A state loaded while the panel is open resizes it at the next tick, as hosts load projects.
    auto editor = openEditor (fresh);
    // The state is loaded while the editor is open. The editor picks up the processor's new 1.5 on
    // its next timer tick, giving 1050 wide.
    fresh.setStateInformation (saved.getData(), (int) saved.getSize());
    editor->timerCallback();
    EXPECT_EQ (editor->getWidth(), 1050);
}

// Larger sizes draw from the full-resolution images at the device's pixels: the same picture as
// 100 %, with detail a magnified 100 % picture does not have.
TEST_F (PanelScale, LargerSizesAreTheSamePictureWithMoreDetail)
{
    auto editor = openEditor (processor);
    // The 100 % picture at scale factor 1, taken before any resize, as the reference.
    const auto atOne = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);

    // Rec. 709 luma weights turn a pixel into one brightness value from 0 to 1.
    const auto luminance = [] (const juce::Image::BitmapData& data, int x, int y)
    {
        const auto c = data.getPixelColour (x, y);
        return 0.2126f * c.getFloatRed() + 0.7152f * c.getFloatGreen() + 0.0722f * c.getFloatBlue();
    };

    // Mean of the discrete Laplacian: the energy in the finest detail an image holds.
    const auto detail = [&] (const juce::Image& image)
    {
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
        double sum = 0.0;

        // Starts and stops one pixel in from each edge, where all four neighbours exist.
        for (int y = 1; y < image.getHeight() - 1; ++y)
            for (int x = 1; x < image.getWidth() - 1; ++x)
                sum += std::abs (4.0f * luminance (data, x, y) - luminance (data, x - 1, y) - luminance (data, x + 1, y)
                                 - luminance (data, x, y - 1) - luminance (data, x, y + 1));

        // Divides by the inner pixel count, so images of different sizes compare on the same
        // footing.
        return sum / ((image.getWidth() - 2) * (image.getHeight() - 2));
    };

    struct Case
    {
        float scale;
        double leastGain; // native detail over magnified detail
    };

    // Smallest ratio of native to magnified detail the test accepts at each scale.
    for (const auto& c : { Case { 1.25f, 1.2 }, Case { 1.5f, 1.4 }, Case { 2.0f, 1.6 } })
    {
        SCOPED_TRACE (c.scale);
        editor->setPanelScale (c.scale);
        // Taken at scale factor 1 of the resized editor, so its pixels are the panel as drawn at
        // the new size.
        const auto native = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        ASSERT_EQ (native.getWidth(), juce::roundToInt (700 * c.scale));

        // The 100 % picture stretched to the same size with high-quality resampling: what plain
        // magnification would give.
        juce::Image magnified (juce::Image::ARGB, native.getWidth(), native.getHeight(), true);
        {
            juce::Graphics g (magnified);
            g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
            g.drawImageTransformed (atOne, juce::AffineTransform::scale (c.scale));
        }

        // A gain above 1 means the native picture holds finer detail. At 1.5 it must carry more
        // than 1.4 times the magnified image's Laplacian energy.
        const auto gain = detail (native) / detail (magnified);
        // Stored in the test report, so the measured gain is visible and not only passed or
        // failed.
        RecordProperty ("detailGainAt" + std::to_string (juce::roundToInt (c.scale * 100)), juce::String (gain, 3).toStdString());
        EXPECT_GT (gain, c.leastGain);
    }

    // Averaged back down by two, 200 % gives the 100 % picture.
    const auto atTwo = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    ASSERT_EQ (atTwo.getWidth(), 1400);
    ASSERT_EQ (atTwo.getHeight(), 1240);
    const juce::Image::BitmapData one (atOne, juce::Image::BitmapData::readOnly), two (atTwo, juce::Image::BitmapData::readOnly);
    double difference = 0.0;

    for (int y = 0; y < 620; ++y)
        for (int x = 0; x < 700; ++x)
        {
            // Pixel (x, y) of the 100 % picture matches the 2 x 2 block from (2x, 2y) to (2x + 1,
            // 2y + 1) of the 200 % picture.
            const auto averaged = (luminance (two, 2 * x, 2 * y) + luminance (two, 2 * x + 1, 2 * y)
                                   + luminance (two, 2 * x, 2 * y + 1) + luminance (two, 2 * x + 1, 2 * y + 1))
                                  / 4.0f;
            difference += std::abs (averaged - luminance (one, x, y));
        }

    RecordProperty ("meanDifferenceTo100", juce::String (difference / (700 * 620), 5).toStdString());
    // The mean is taken over 700 x 620 = 434,000 pixels. Since luminance runs from 0 to 1, a limit
    // of 0.02 allows 2 %.
    EXPECT_LT (difference / (700 * 620), 0.02) << "mean luminance difference";
}
