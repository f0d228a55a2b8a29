/*
 * Tests the editor's layout, drawing and behaviour, from the panel table down to single pixels of
 * knobs, buttons and meters. Helpers find children by name, set parameters as a host would, and
 * record the gestures and values a host receives. EditorFixture builds one processor and its
 * editor per test. OnScreenEditor puts that editor in a real window and feeds it mouse events
 * through its peer at three scales, so clicks, drags, hovers and keys follow the same paths as a
 * user's. Other tests draw look-and-feel parts on black images, or run the preset bar's file
 * commands in a private data folder.
 */
#include "gui/Components.h"
#include "gui/KestrinLookAndFeel.h"
#include "gui/PanelLayout.h"
#include "gui/PluginEditor.h"
#include "plugin/FactoryPresets.h"
#include "plugin/ParameterText.h"
#include "plugin/UserPresets.h"
#include "plugin/PluginProcessor.h"

#include "support/ComponentLookup.h"
#include "support/MessageLoop.h"
#include "support/XErrors.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <thread>

namespace
{
namespace C = Kestrin::Colors;
namespace ID = Kestrin::Parameters::ID;

//==============================================================================
// Finding the editor's parts: buttons, knobs and meters are named by their text or title.
using KestrinTest::findChild;

// Depth-first over the whole child tree. Returns the first label whose text equals the given text,
// or null when none matches.
juce::Label* findLabel (juce::Component& parent, const juce::String& text)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* label = dynamic_cast<juce::Label*> (child); label != nullptr && label->getText() == text)
            return label;

        if (auto* found = findLabel (*child, text))
            return found;
    }

    return nullptr;
}

// Returns the parameter with the given ID; a missing ID is reported as a test failure naming it.
juce::RangedAudioParameter& parameter (KestrinAudioProcessor& processor, const char* id)
{
    auto* found = processor.apvts.getParameter (id);
    EXPECT_NE (found, nullptr) << id;
    return *found;
}

// Reads the value in the parameter's own units from its atomic, not the 0-1 normalised value. For
// example, 3 for the DIODE type.
float plainValue (KestrinAudioProcessor& processor, const char* id)
{
    return processor.apvts.getRawParameterValue (id)->load();
}

// What a host does when it plays automation: set the value, tell the listeners.
void automate (KestrinAudioProcessor& processor, const char* id, float plain)
{
    // Converts to 0-1 first. setValue changes the value without notifying anyone and the listener
    // call stands in for the host's notice, so listeners run on whichever thread calls this, with
    // no gesture around it.
    auto& p = parameter (processor, id);
    const auto normalised = p.convertTo0to1 (plain);
    p.setValue (normalised);
    p.sendValueChangedMessageToListeners (normalised);
}

// An opaque black image. The dial and button drawing tests paint on it so lit parts show as colour
// against black.
juce::Image blackImage (int width, int height)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    image.clear (image.getBounds(), juce::Colours::black);
    return image;
}

// Records what the host sees of one parameter: gestures and value changes, in order.
struct HostView : private juce::AudioProcessorParameter::Listener
{
    // Registers in the constructor and unregisters in the destructor, so a HostView must not
    // outlive the parameter it watches.
    explicit HostView (juce::AudioProcessorParameter& p) : watched (p) { watched.addListener (this); }
    ~HostView() override { watched.removeListener (this); }

    // Each entry is "begin", "end" or "value " followed by the new normalised value to four
    // decimals, in arrival order.
    std::vector<juce::String> events;

    // Every value change lies inside a begin/end pair, and every begin is ended.
    void expectValuesOnlyInsideGestures() const
    {
        // Counts open gestures. Each value must arrive with exactly one open, the count must stay
        // between 0 and 1, and it must end at 0. "begin, value, end" passes; "value, begin, end"
        // fails on its first event.
        int open = 0;

        for (const auto& event : events)
        {
            if (event == "begin")
                ++open;
            else if (event == "end")
                --open;
            else
                EXPECT_EQ (open, 1) << "value change outside a gesture: " << event;

            EXPECT_GE (open, 0);
            EXPECT_LE (open, 1);
        }

        EXPECT_EQ (open, 0) << "a gesture was left open";
    }

    // Counts only value entries: "begin, value 0.3333, end" gives 1.
    int valueChanges() const
    {
        return (int) std::count_if (events.begin(), events.end(), [] (const auto& e) { return e.startsWith ("value"); });
    }

private:
    void parameterValueChanged (int, float newValue) override { events.push_back ("value " + juce::String (newValue, 4)); }
    void parameterGestureChanged (int, bool starting) override { events.push_back (starting ? "begin" : "end"); }

    juce::AudioProcessorParameter& watched;
};

//==============================================================================
struct EditorFixture : public ::testing::Test
{
    // Declared before editor, so it is built first for makeEditor in editor's initialiser and is
    // destroyed after the editor.
    KestrinAudioProcessor processor;
    std::unique_ptr<KestrinAudioProcessorEditor> editor { makeEditor() };

    // createEditor returns a base-class pointer. If it is not the expected editor it is deleted
    // here and null is returned, so the fixture never holds a foreign editor.
    std::unique_ptr<KestrinAudioProcessorEditor> makeEditor()
    {
        auto* created = processor.createEditor();
        auto* ours = dynamic_cast<KestrinAudioProcessorEditor*> (created);
        EXPECT_NE (ours, nullptr) << "createEditor does not return the Kestrin editor";

        if (ours == nullptr)
            delete created;

        return std::unique_ptr<KestrinAudioProcessorEditor> (ours);
    }

    // Finds a PanelButton anywhere under the editor by its name; a missing one fails the test with
    // its text.
    Kestrin::PanelButton& button (const char* text)
    {
        auto* found = findChild<Kestrin::PanelButton> (*editor, text);
        EXPECT_NE (found, nullptr) << text;
        return *found;
    }

    // Same as button, for the knobs, found by their caption.
    Kestrin::RotaryKnob& knob (const char* caption)
    {
        auto* found = findChild<Kestrin::RotaryKnob> (*editor, caption);
        EXPECT_NE (found, nullptr) << caption;
        return *found;
    }

    // Joins the names of the active saturation-type buttons in table order, such as "TUBE". Two
    // active at once would read like "TAPE,TUBE", which fails every comparison with a single name.
    juce::String activeTypeButtons()
    {
        juce::StringArray active;

        for (const auto& name : saturationTypeNames)
            if (button (name.panelName).isActive())
                active.add (name.panelName);

        return active.joinIntoString (",");
    }
};

TEST_F (EditorFixture, OpensAtItsBaseSizeWithTheTableLayout)
{
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 700);
    EXPECT_EQ (editor->getHeight(), 620);
    EXPECT_TRUE (editor->isResizable());

    struct Placement
    {
        const char* name;
        const char* kind;
        juce::Rectangle<int> bounds;
    };

    // Expected bounds in the 700 x 620 base coordinates. OUTPUT appears twice, as a knob and as a
    // meter, so the kind decides which type findChild searches for.
    const Placement table[] {
        { "WARMTH", "knob", { 60, 104, 175, 195 } },
        { "DRIVE", "knob", { 245, 87, 210, 230 } },
        { "MIX", "knob", { 465, 104, 175, 195 } },
        { "BYPASS", "button", { 72, 384, 75, 30 } },
        { "TAPE", "button", { 177, 384, 75, 30 } },
        { "TUBE", "button", { 267, 384, 75, 30 } },
        { "TRANS", "button", { 357, 384, 75, 30 } },
        { "DIODE", "button", { 447, 384, 75, 30 } },
        { "SUB GUARD", "button", { 552, 368, 75, 26 } },
        { "AUTO GAIN", "button", { 552, 398, 75, 26 } },
        { "INPUT", "meter", { 104, 437, 60, 105 } },
        { "LO CUT", "knob", { 194, 437, 84, 100 } },
        { "OUTPUT", "knob", { 308, 437, 84, 100 } },
        { "HI CUT", "knob", { 422, 437, 84, 100 } },
        { "OUTPUT", "meter", { 536, 437, 60, 105 } },
        // The header band, left and right of the logo.
        { "PRESETS", "bar", { 36, 33, 226, 24 } },
        { "A/B", "bar", { 438, 33, 226, 24 } },
        // The foot, left of the maker's logo.
        { "STANDARD", "button", { 100, 570, 62, 22 } },
        { "HIGH", "button", { 166, 570, 62, 22 } },
        { "BEST", "button", { 232, 570, 62, 22 } },
    };

    for (const auto& item : table)
    {
        SCOPED_TRACE (juce::String (item.name) + " " + item.kind);
        juce::Component* component = nullptr;

        // The kind picks the component type, which tells apart two controls with the same name.
        if (juce::String (item.kind) == "knob")
            component = findChild<Kestrin::RotaryKnob> (*editor, item.name);
        else if (juce::String (item.kind) == "button")
            component = findChild<Kestrin::PanelButton> (*editor, item.name);
        else if (juce::String (item.kind) == "bar")
            component = findChild<juce::Component> (*editor, item.name);
        else
            component = findChild<Kestrin::LevelMeter> (*editor, item.name);

        ASSERT_NE (component, nullptr);
        // Exact integer bounds, so any shift by even one pixel from the table fails.
        EXPECT_EQ (component->getBounds(), item.bounds);
        EXPECT_TRUE (component->isVisible());
    }

    auto* label = findLabel (*editor, "SATURATION TYPE");
    ASSERT_NE (label, nullptr);
    // The type caption and the quality label are plain labels, found by their text rather than
    // their name.
    EXPECT_EQ (label->getBounds(), juce::Rectangle<int> (169, 362, 361, 16));
    auto* qualityLabel = findLabel (*editor, "QUALITY");
    ASSERT_NE (qualityLabel, nullptr);
    EXPECT_EQ (qualityLabel->getBounds(), juce::Rectangle<int> (36, 570, 58, 22));

    // The dials come out square under their caption strips.
    EXPECT_EQ (knob ("DRIVE").getSlider().getBounds(), juce::Rectangle<int> (0, 20, 210, 210));
    EXPECT_EQ (knob ("MIX").getSlider().getBounds(), juce::Rectangle<int> (0, 20, 175, 175));
    EXPECT_EQ (knob ("HI CUT").getSlider().getBounds(), juce::Rectangle<int> (0, 16, 84, 84));
}

// Whatever rows the panel table gains, each place lands whole inside the panel, clear of the
// others, with a choice's caption and buttons inside its own place.
TEST (PanelLayout, EveryPlaceLiesInsideThePanelClearOfTheOthers)
{
    namespace Panel = Kestrin::Panel;
    // The loop reads Panel::places[i] for bounds[i], so it relies on placeAll returning one
    // rectangle per place in the same order.
    const auto bounds = Kestrin::PanelLayout::placeAll();
    const juce::Rectangle<int> whole (0, 0, Kestrin::PanelLayout::width, Kestrin::PanelLayout::height);

    for (size_t i = 0; i < bounds.size(); ++i)
    {
        const auto& place = Panel::places[i];
        SCOPED_TRACE (place.caption);
        EXPECT_FALSE (bounds[i].isEmpty());
        EXPECT_TRUE (whole.contains (bounds[i])) << bounds[i].toString();

        // Compares each place only with the earlier ones, so each pair is checked once.
        for (size_t j = 0; j < i; ++j)
            EXPECT_FALSE (bounds[i].intersects (bounds[j])) << Panel::places[j].caption;

        if (place.control == Panel::Control::selector || place.control == Panel::Control::choiceButtons)
        {
            // The parameter's spec gives how many choices there are. layOutChoice must return one
            // button per choice and a caption, all inside the place and with no button over the
            // caption.
            const auto& spec = Kestrin::Parameters::table[(size_t) Kestrin::Parameters::indexOf (place.parameterID)];
            const auto parts = Kestrin::PanelLayout::layOutChoice (place.control, bounds[i], spec.choices.count);
            ASSERT_EQ (parts.buttons.size(), spec.choices.count);
            EXPECT_TRUE (bounds[i].contains (parts.caption));

            for (const auto& button : parts.buttons)
                EXPECT_TRUE (bounds[i].contains (button) && ! button.intersects (parts.caption)) << button.toString();
        }
    }
}

TEST_F (EditorFixture, KnobsAreBoundToTheirParametersWithTheRightLook)
{
    struct Binding
    {
        const char* caption;
        const char* parameterID;
        bool small;
    };

    // The three large knobs use the base look; OUTPUT, LO CUT and HI CUT use the small-knob look.
    const Binding bindings[] {
        { "DRIVE", ID::drive, false },      { "WARMTH", ID::warmth, false }, { "MIX", ID::mix, false },
        { "OUTPUT", ID::outputGain, true }, { "LO CUT", ID::lowCut, true },  { "HI CUT", ID::highCut, true },
    };

    for (const auto& binding : bindings)
    {
        SCOPED_TRACE (binding.caption);
        auto& slider = knob (binding.caption).getSlider();
        auto& p = parameter (processor, binding.parameterID);
        const auto& range = p.getNormalisableRange();

        // The slider works in plain units: its range is the parameter's, and it starts at the
        // default converted from 0-1.
        EXPECT_DOUBLE_EQ (slider.getMinimum(), range.start);
        EXPECT_DOUBLE_EQ (slider.getMaximum(), range.end);
        EXPECT_NEAR (slider.getValue(), p.convertFrom0to1 (p.getDefaultValue()), 1e-3);
        // Only the small knobs have the small-knob look, yet every knob must also cast to the base
        // look, so the small look derives from it.
        EXPECT_EQ (dynamic_cast<Kestrin::SmallKnobLookAndFeel*> (&slider.getLookAndFeel()) != nullptr, binding.small);
        EXPECT_NE (dynamic_cast<Kestrin::KestrinLookAndFeel*> (&slider.getLookAndFeel()), nullptr);
        // Either the text box cannot be edited or it has no width; both count as no editable box.
        EXPECT_FALSE (slider.isTextBoxEditable() && slider.getTextBoxWidth() > 0);

        // The framework's default rotary range: 1.2 pi to 2.8 pi.
        EXPECT_FLOAT_EQ (slider.getRotaryParameters().startAngleRadians, 1.2f * juce::MathConstants<float>::pi);
        EXPECT_FLOAT_EQ (slider.getRotaryParameters().endAngleRadians, 2.8f * juce::MathConstants<float>::pi);

        // A value set by the host shows on the knob.
        automate (processor, binding.parameterID, range.convertFrom0to1 (0.25f));
        EXPECT_NEAR (slider.valueToProportionOfLength (slider.getValue()), 0.25, 1e-3);
    }
}

//==============================================================================
// Chosen pixels of the panel under the children.
TEST_F (EditorFixture, MissingBackgroundFallsBackToTheFlatFillAndTheRestStillDraws)
{
    // An empty image is passed, so paintPanel takes its fallback and fills the panel with the flat
    // background colour.
    juce::Image flat (juce::Image::ARGB, 700, 620, true);
    {
        juce::Graphics g (flat);
        editor->paintPanel (g, juce::Image());
    }

    // Points in open panel, away from the frame, logos and bolts; each must be exactly the
    // background colour.
    for (auto [x, y] : { std::pair { 40, 300 }, std::pair { 350, 580 }, std::pair { 660, 330 }, std::pair { 100, 60 } })
        EXPECT_EQ (flat.getPixelAt (x, y).getARGB(), C::background.getARGB()) << x << "," << y;

    // The type frame: a 2-pixel line on the rectangle (169, 354, 361, 68).
    EXPECT_EQ (flat.getPixelAt (169, 388).getARGB(), 0xff222222u);
    EXPECT_EQ (flat.getPixelAt (529, 388).getARGB(), 0xff222222u);
    EXPECT_EQ (flat.getPixelAt (350, 421).getARGB(), 0xff222222u);

    // True as soon as any pixel in the area differs from the background, which shows a drawn item
    // is present without fixing its pixels.
    const auto anyPixelDiffers = [&flat] (juce::Rectangle<int> area)
    {
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (flat.getPixelAt (x, y).getARGB() != C::background.getARGB())
                    return true;

        return false;
    };

    EXPECT_TRUE (anyPixelDiffers ({ 30, 20, 640, 30 })) << "no product logo";
    EXPECT_TRUE (anyPixelDiffers ({ 320, 598, 60, 14 })) << "no maker logo";

    // A 16 x 16 square near each corner, one per bolt.
    for (auto [x, y] : { std::pair { 12, 12 }, std::pair { 672, 12 }, std::pair { 12, 592 }, std::pair { 672, 592 } })
        EXPECT_TRUE (anyPixelDiffers ({ x, y, 16, 16 })) << "no bolt at " << x << "," << y;

    // With its texture the panel is not the flat colour everywhere.
    juce::Image textured (juce::Image::ARGB, 700, 620, true);
    {
        juce::Graphics g (textured);
        // A full paint this time; twenty samples along row 330, every 31 pixels from x 40, are
        // taken, and more than five must differ from the flat fill.
        editor->paint (g);
    }

    int differing = 0;

    for (int x = 40; x < 660; x += 31)
        differing += textured.getPixelAt (x, 330).getARGB() != C::background.getARGB() ? 1 : 0;

    EXPECT_GT (differing, 5);
}

TEST_F (EditorFixture, SnapshotShowsTheActiveTypeDarkerAndWithoutSheen)
{
    // The snapshot includes the children, so the buttons are drawn over the panel.
    const auto snapshot = editor->createComponentSnapshot (editor->getLocalBounds());

    // TAPE is the default type. Row 2 of a button is its sheen, or the bare face when active.
    const auto tapeSheen = snapshot.getPixelAt (177 + 20, 384 + 2);
    const auto tubeSheen = snapshot.getPixelAt (267 + 20, 384 + 2);
    const auto tapeFace = snapshot.getPixelAt (177 + 6, 384 + 20);

    // Active TAPE has its sheen row equal to its face, which is panelDark darkened by 0.3. Idle
    // TUBE's sheen row must be brighter by more than 0.05.
    EXPECT_EQ (tapeSheen, tapeFace);
    EXPECT_EQ (tapeFace.getARGB(), C::panelDark.darker (0.3f).getARGB());
    EXPECT_GT (tubeSheen.getBrightness(), tapeSheen.getBrightness() + 0.05f);
}

TEST_F (EditorFixture, HeaderShowsThePresetAndTheActiveSlotInThePanelsStyle)
{
    const auto snapshot = editor->createComponentSnapshot (editor->getLocalBounds());
    const auto activeFace = C::panelDark.darker (0.3f).getARGB();

    // A is active at the start: its face is the active buttons' colour; B's is not.
    EXPECT_EQ (snapshot.getPixelAt (438 + 4, 33 + 18).getARGB(), activeFace);
    EXPECT_NE (snapshot.getPixelAt (478 + 4, 33 + 18).getARGB(), activeFace);

    // The name box draws as the panel's buttons do: a face of the dark palette colours.
    const auto face = snapshot.getPixelAt (36 + 29 + 6, 33 + 18);
    EXPECT_LT (face.getBrightness(), C::panelHighlight.getBrightness() + 0.05f);
    EXPECT_NE (face.getARGB(), snapshot.getPixelAt (36 + 29 + 6, 33 + 30).getARGB()) << "no box under the name";

    // The logo between them is left as it was.
    juce::Image panelOnly (juce::Image::ARGB, 700, 620, true);
    {
        juce::Graphics g (panelOnly);
        editor->paint (g);
    }

    // Row 40 from x 270 to 425 lies between the preset bar, which ends at 262, and the slot bar,
    // which starts at 438. The full snapshot must match the panel painted alone, so no child draws
    // over the logo.
    for (int x = 270; x < 430; x += 5)
        EXPECT_EQ (snapshot.getPixelAt (x, 40), panelOnly.getPixelAt (x, 40)) << x;
}

//==============================================================================
TEST_F (EditorFixture, AutomatedTypeShowsAtOnceOrFromTheAudioThreadWithTheNextMessages)
{
    EXPECT_EQ (activeTypeButtons(), "TAPE");

    // Type 1 (TUBE) set from another thread. The buttons must still show TAPE until pending
    // messages run, then TUBE.
    std::thread audioThread ([this] { automate (processor, ID::saturationType, 1.0f); });
    audioThread.join();
    EXPECT_EQ (activeTypeButtons(), "TAPE") << "nothing is drawn from the audio thread";
    KestrinTest::runPendingMessages();
    EXPECT_EQ (activeTypeButtons(), "TUBE");

    // Set on the message thread, the change shows at once, with the active button's text in the
    // accent colour and the others dim.
    automate (processor, ID::saturationType, 2.0f);
    EXPECT_EQ (activeTypeButtons(), "TRANS") << "shown without waiting for a timer";
    EXPECT_EQ (button ("TRANS").findColour (juce::TextButton::textColourOffId), C::accent);
    EXPECT_EQ (button ("TAPE").findColour (juce::TextButton::textColourOffId), C::textDim);

    automate (processor, ID::bypass, 1.0f);
    automate (processor, ID::subProtection, 0.0f);
    automate (processor, ID::autoGain, 1.0f);
    // One timer tick is enough for all three switch parameters to show.
    editor->timerCallback();
    EXPECT_TRUE (button ("BYPASS").isActive());
    EXPECT_FALSE (button ("SUB GUARD").isActive());
    EXPECT_TRUE (button ("AUTO GAIN").isActive());
}

TEST (EditorOpening, ShowsALoadedStateAtOnce)
{
    KestrinAudioProcessor source;
    // A state with bypass on, type DIODE (3) and sub protection off, restored into a second
    // processor before any editor exists.
    automate (source, ID::bypass, 1.0f);
    automate (source, ID::saturationType, 3.0f);
    automate (source, ID::subProtection, 0.0f);
    juce::MemoryBlock state;
    source.getStateInformation (state);

    KestrinAudioProcessor processor;
    processor.setStateInformation (state.getData(), (int) state.getSize());
    ASSERT_GT (plainValue (processor, ID::bypass), 0.5f);

    // The editor must show the restored values from its constructor, with no timer tick or message
    // loop run.
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());

    auto* bypass = findChild<Kestrin::PanelButton> (*editor, "BYPASS");
    auto* diode = findChild<Kestrin::PanelButton> (*editor, "DIODE");
    auto* tape = findChild<Kestrin::PanelButton> (*editor, "TAPE");
    auto* subGuard = findChild<Kestrin::PanelButton> (*editor, "SUB GUARD");
    ASSERT_TRUE (bypass != nullptr && diode != nullptr && tape != nullptr && subGuard != nullptr);

    EXPECT_TRUE (bypass->isActive());
    EXPECT_EQ (bypass->findColour (juce::TextButton::textColourOffId), C::accent);
    EXPECT_TRUE (diode->isActive());
    EXPECT_FALSE (tape->isActive());
    EXPECT_FALSE (subGuard->isActive());
}

TEST_F (EditorFixture, TimerFeedsTheEngineLevelsToTheMeters)
{
    auto* input = findChild<Kestrin::LevelMeter> (*editor, "INPUT");
    auto* output = findChild<Kestrin::LevelMeter> (*editor, "OUTPUT");
    ASSERT_TRUE (input != nullptr && output != nullptr);

    // Linear levels written straight into the engine's level fields. The counts beside them match
    // the meter scale tested below.
    processor.engine.inputLevelLeft = 0.1f;   // 7 segments
    processor.engine.inputLevelRight = 0.5f;  // 9
    processor.engine.outputLevelLeft = 1.0f;  // 10
    processor.engine.outputLevelRight = 2.0f; // 12
    editor->timerCallback();

    // Segment i of a 60 x 105 meter: column centre x 15 (left) or 44 (right), rows from y 89 upwards.
    const auto lit = [] (juce::Component& meter, int x)
    {
        const auto image = meter.createComponentSnapshot (meter.getLocalBounds());
        int count = 0;

        for (int i = 0; i < 12; ++i)
            if (image.getPixelAt (x, (int) std::ceil (90.5 - 5.625 * (i + 1)) + 1).getBrightness() > 0.3f)
                ++count;

        return count;
    };

    EXPECT_EQ (lit (*input, 15), 7);
    EXPECT_EQ (lit (*input, 44), 9);
    EXPECT_EQ (lit (*output, 15), 10);
    EXPECT_EQ (lit (*output, 44), 12);
}

//==============================================================================
// The editor in a real window on the X display, fed with mouse events through its peer. The
// window lies off the visible screen and ignores the X pointer, so only these events reach it.
// Each test runs with the panel at 100 %, 75 % and 200 %; positions are given in the panel's base
// coordinates and scaled on their way to the window, as the pointer's would be.
struct OnScreenEditor : public EditorFixture,
                        public ::testing::WithParamInterface<float>
{
    // Set in SetUp once the editor is on the desktop; every mouse event goes through it.
    juce::ComponentPeer* peer = nullptr;
    // Event time in milliseconds, advanced by each send. A 700 ms gap keeps clicks apart, while
    // the 100 ms gap in the double-click test joins two clicks into one double click.
    juce::int64 time = 1000000;

    void SetUp() override
    {
        Kestrin::Testing::ignoreXErrors();
        ASSERT_NE (editor, nullptr);
        // The scale is set before the window exists, so the peer is created at the scaled size.
        editor->setPanelScale (GetParam());
        ASSERT_EQ (editor->getWidth(), juce::roundToInt (700.0f * GetParam()));
        editor->setTopLeftPosition (3000, 3000);
        editor->setVisible (true);
        editor->addToDesktop (juce::ComponentPeer::windowIgnoresMouseClicks);
        peer = editor->getPeer();
        ASSERT_NE (peer, nullptr);
    }

    void TearDown() override
    {
        // Moving to a point near the panel's corner makes any hovered control see the pointer
        // leave.
        moveTo ({ 690, 610 }); // leave every control before the editor goes
        editor->removeFromDesktop();
    }

    void send (juce::Point<int> position, juce::ModifierKeys buttons, int millisecondsLater)
    {
        time += millisecondsLater;
        // Positions are multiplied by the scale on their way in: (20, 330) at 200 % reaches the
        // peer at (40, 660).
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position.toFloat() * GetParam(), buttons,
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time);
    }

    void moveTo (juce::Point<int> position) { send (position, {}, 700); }

    // A move, then the button goes down 20 ms later and up 40 ms after that; the default 700 ms
    // lead keeps one click apart from the next.
    void click (juce::Point<int> position, int millisecondsLater = 700)
    {
        send (position, {}, millisecondsLater);
        send (position, juce::ModifierKeys::leftButtonModifier, 20);
        send (position, {}, 40);
    }

    // Child bounds are in base coordinates, as send expects.
    void clickButton (const char* text) { click (button (text).getBounds().getCentre()); }
};

std::string percentName (const ::testing::TestParamInfo<float>& scale)
{
    // Names the instances at100, at75 and at200 from the scale.
    return "at" + std::to_string (juce::roundToInt (scale.param * 100.0f));
}

INSTANTIATE_TEST_SUITE_P (Scales, OnScreenEditor, ::testing::Values (1.0f, 0.75f, 2.0f), percentName);

TEST_P (OnScreenEditor, RightClickOnThePanelOpensTheSizeMenu)
{
    // A left click on open panel at (20, 330) must leave no menu open.
    click ({ 20, 330 });
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus()) << "a left click opens nothing";

    send ({ 20, 330 }, juce::ModifierKeys::rightButtonModifier, 700);
    send ({ 20, 330 }, {}, 40);
    // dismissAllActiveMenus returns true only when a menu was open, so this shows the right click
    // opened one.
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
    // The menu's window is deleted from the message loop.
    KestrinTest::runMessages (200);
}

TEST_P (OnScreenEditor, TypeButtonClickSetsTheTypeInAGestureAndShowsAtOnce)
{
    auto& satType = parameter (processor, ID::saturationType);
    HostView host (satType);

    // Clicking an inactive type: the host sees begin, one value and end, and the button shows
    // active before any timer.
    clickButton ("TUBE");
    EXPECT_FLOAT_EQ (plainValue (processor, ID::saturationType), 1.0f);
    EXPECT_EQ (activeTypeButtons(), "TUBE") << "shown without waiting for the timer";
    ASSERT_GE (host.events.size(), 3u);
    EXPECT_EQ (host.events.front(), "begin");
    EXPECT_EQ (host.events.back(), "end");
    EXPECT_EQ (host.valueChanges(), 1);
    host.expectValuesOnlyInsideGestures();

    // The active type sends its value again, inside a gesture, and nothing changes.
    host.events.clear();
    // Clicking the active type still sends a gesture; only its framing and that its values lie
    // inside it are checked.
    clickButton ("TUBE");
    EXPECT_EQ (activeTypeButtons(), "TUBE");
    EXPECT_EQ (host.events.front(), "begin");
    EXPECT_EQ (host.events.back(), "end");
    host.expectValuesOnlyInsideGestures();

    clickButton ("DIODE");
    EXPECT_FLOAT_EQ (plainValue (processor, ID::saturationType), 3.0f);
    EXPECT_EQ (activeTypeButtons(), "DIODE");
    // The button is marked active, not toggled: its toggle state stays false.
    EXPECT_FALSE (button ("DIODE").getToggleState()) << "the buttons never toggle themselves";
}

TEST_P (OnScreenEditor, QualityButtonClickSetsTheQualityInAGestureAndShowsAtOnce)
{
    auto& quality = parameter (processor, ID::quality);
    HostView host (quality);
    // The active quality buttons joined, in the order of the first numLiveQualities entries of
    // qualityNames.
    const auto activeQualities = [this]
    {
        juce::StringArray active;

        for (int q = 0; q < numLiveQualities; ++q)
            if (const auto* caption = qualityNames[(size_t) q].panelName; button (caption).isActive())
                active.add (caption);

        return active.joinIntoString (",");
    };

    EXPECT_EQ (activeQualities(), "STANDARD");

    // BEST is 2, HIGH 1 and STANDARD 0. Starting from STANDARD, this order makes every click a
    // real change.
    for (auto [caption, value] : { std::pair { "BEST", 2.0f }, std::pair { "HIGH", 1.0f }, std::pair { "STANDARD", 0.0f } })
    {
        host.events.clear();
        clickButton (caption);
        EXPECT_FLOAT_EQ (plainValue (processor, ID::quality), value);
        EXPECT_EQ (activeQualities(), caption) << "shown without waiting for the timer";
        EXPECT_EQ (host.valueChanges(), 1);
        EXPECT_EQ (host.events.front(), "begin");
        EXPECT_EQ (host.events.back(), "end");
        host.expectValuesOnlyInsideGestures();
        EXPECT_FALSE (button (caption).getToggleState());
    }

    // The host's automation shows too.
    quality.setValueNotifyingHost (quality.convertTo0to1 (1.0f));
    EXPECT_EQ (activeQualities(), "HIGH");
}

TEST_P (OnScreenEditor, SwitchClicksToggleInAGestureAndShowAtOnce)
{
    struct Case
    {
        const char* text;
        const char* parameterID;
        bool onAtStart;
    };

    // SUB GUARD starts on and the other two off. Each is clicked twice and must come back to where
    // it started.
    for (const auto& c : { Case { "SUB GUARD", ID::subProtection, true }, Case { "BYPASS", ID::bypass, false },
                           Case { "AUTO GAIN", ID::autoGain, false } })
    {
        SCOPED_TRACE (c.text);
        HostView host (parameter (processor, c.parameterID));
        ASSERT_EQ (button (c.text).isActive(), c.onAtStart);

        clickButton (c.text);
        // A plain value above 0.5 reads as on.
        EXPECT_EQ (plainValue (processor, c.parameterID) > 0.5f, ! c.onAtStart);
        EXPECT_EQ (button (c.text).isActive(), ! c.onAtStart);
        EXPECT_EQ (host.valueChanges(), 1);
        EXPECT_EQ (host.events.front(), "begin");
        host.expectValuesOnlyInsideGestures();

        clickButton (c.text);
        EXPECT_EQ (plainValue (processor, c.parameterID) > 0.5f, c.onAtStart);
        EXPECT_EQ (button (c.text).isActive(), c.onAtStart);
        EXPECT_FALSE (button (c.text).getToggleState());
    }
}

TEST_P (OnScreenEditor, HoveredKnobShowsItsValueAndReturnsToItsCaption)
{
    auto& drive = knob ("DRIVE");
    // The dial's centre in editor coordinates: the knob's position plus the slider's centre inside
    // it.
    const auto dialCentre = drive.getBounds().getPosition() + drive.getSlider().getBounds().getCentre();
    // (105, 10) is the middle of DRIVE's 210-wide, 20-high caption strip.
    const auto captionCentre = drive.getBounds().getPosition() + juce::Point<int> (105, 10);

    automate (processor, ID::drive, 62.5f);
    EXPECT_EQ (drive.getCaptionText(), "DRIVE");

    moveTo (dialCentre);
    // While hovered, the caption shows the value with its unit instead of the name.
    EXPECT_EQ (drive.getCaptionText(), "62.5 %");

    automate (processor, ID::drive, 20.0f);
    EXPECT_EQ (drive.getCaptionText(), "20.0 %") << "follows the value while hovered";

    moveTo (captionCentre);
    // Moving from the dial to the caption strip stays inside the knob, so the value stays shown.
    EXPECT_EQ (drive.getCaptionText(), "20.0 %") << "the caption strip belongs to the knob";

    moveTo ({ 20, 330 });
    EXPECT_EQ (drive.getCaptionText(), "DRIVE");

    auto& highCut = knob ("HI CUT");
    moveTo (highCut.getBounds().getPosition() + highCut.getSlider().getBounds().getCentre());
    // Hovering HI CUT shows its value, and leaving DRIVE for it returns DRIVE to its name.
    EXPECT_EQ (highCut.getCaptionText(), "20.0 kHz");
    EXPECT_EQ (drive.getCaptionText(), "DRIVE");

    auto& output = knob ("OUTPUT");
    automate (processor, ID::outputGain, -3.0f);
    moveTo (output.getBounds().getPosition() + output.getSlider().getBounds().getCentre());
    // Moving on to OUTPUT returns HI CUT to its name; only the hovered knob shows a value.
    EXPECT_EQ (output.getCaptionText(), "-3.0 dB");
    EXPECT_EQ (highCut.getCaptionText(), "HI CUT");
}

TEST_P (OnScreenEditor, DraggedKnobShowsItsValueUntilReleased)
{
    auto& warmth = knob ("WARMTH");
    HostView host (parameter (processor, ID::warmth));
    const auto start = warmth.getBounds().getPosition() + warmth.getSlider().getBounds().getCentre();

    moveTo (start);
    // Press at the centre, then drag 40 and 200 pixels up while holding; the last point lies
    // outside the knob, but the drag goes on.
    send (start, juce::ModifierKeys::leftButtonModifier, 20);
    send (start.translated (0, -40), juce::ModifierKeys::leftButtonModifier, 20);
    send (start.translated (0, -200), juce::ModifierKeys::leftButtonModifier, 20); // far outside the knob

    // An upward drag raises warmth above 25, and while the button is held the caption shows the
    // current value.
    EXPECT_GT (plainValue (processor, ID::warmth), 25.0f);
    EXPECT_EQ (warmth.getCaptionText(), Kestrin::ParameterText::format (plainValue (processor, ID::warmth), "%"));

    // On release the caption returns to the name, and every value the drag sent must lie inside
    // one gesture.
    send (start.translated (0, -200), {}, 20);
    EXPECT_EQ (warmth.getCaptionText(), "WARMTH");
    EXPECT_GT (host.valueChanges(), 0);
    host.expectValuesOnlyInsideGestures();
}

TEST_P (OnScreenEditor, DoubleClickReturnsAKnobToItsDefaultInOneGesture)
{
    struct Case
    {
        const char* caption;
        const char* parameterID;
        float moved, defaultValue;
    };

    // Each knob is moved off its default by automation and then double-clicked. The defaults are
    // DRIVE 0, MIX 100, LO CUT 20 and OUTPUT 0.
    for (const auto& c : { Case { "DRIVE", ID::drive, 62.5f, 0.0f }, Case { "MIX", ID::mix, 40.0f, 100.0f },
                           Case { "LO CUT", ID::lowCut, 180.0f, 20.0f }, Case { "OUTPUT", ID::outputGain, -6.0f, 0.0f } })
    {
        SCOPED_TRACE (c.caption);
        auto& k = knob (c.caption);
        const auto dial = k.getBounds().getPosition() + k.getSlider().getBounds().getCentre();
        automate (processor, c.parameterID, c.moved);

        // Attached after the automation, so only the double click's events are recorded.
        HostView host (parameter (processor, c.parameterID));
        // 1000 ms after the last event, then 100 ms later: two clicks close enough to form a
        // double click.
        click (dial, 1000);
        click (dial, 100);

        EXPECT_NEAR (plainValue (processor, c.parameterID), c.defaultValue, 1e-3);
        EXPECT_EQ (host.valueChanges(), 1);
        host.expectValuesOnlyInsideGestures();
        // The pointer still hovers the dial, so the caption shows the default with the parameter's
        // unit.
        EXPECT_EQ (k.getCaptionText(),
                   Kestrin::ParameterText::format (c.defaultValue, parameter (processor, c.parameterID).getLabel()));
    }
}

//==============================================================================
// Ctrl+Z undoes one step of what was done on the panel; Ctrl+Shift+Z and Ctrl+Y redo it.
TEST_P (OnScreenEditor, UndoAndRedoADragAClickAndAPresetLoadByKeyboard)
{
    const auto ctrl = juce::ModifierKeys::ctrlModifier;
    // keyPressed returns whether the editor handled the key.
    const auto press = [this] (int key, juce::ModifierKeys modifiers)
    { return editor->keyPressed (juce::KeyPress (key, modifiers, 0)); };

    auto& drive = knob ("DRIVE");
    const auto dial = drive.getBounds().getPosition() + drive.getSlider().getBounds().getCentre();
    moveTo (dial);
    // A press and a 60-pixel upward drag, released in place; a single undo must take all of it
    // back.
    send (dial, juce::ModifierKeys::leftButtonModifier, 20);
    send (dial.translated (0, -30), juce::ModifierKeys::leftButtonModifier, 20);
    send (dial.translated (0, -60), juce::ModifierKeys::leftButtonModifier, 20);
    send (dial.translated (0, -60), {}, 20);
    const auto dragged = plainValue (processor, ID::drive);
    ASSERT_GT (dragged, 0.0f);

    clickButton ("DIODE");
    auto* presets = findChild<Kestrin::PresetBar> (*editor, "PRESETS");
    ASSERT_NE (presets, nullptr);
    // step(1) from Default loads the first factory preset, the third undoable action.
    presets->step (1);
    const auto& first = Kestrin::factoryPresets().front().preset;
    EXPECT_EQ (presets->getShownName(), first.name);

    // Undo returns to the settings before the preset: DIODE and the dragged drive.
    EXPECT_TRUE (press ('z', ctrl)); // the preset load
    EXPECT_FLOAT_EQ (plainValue (processor, ID::saturationType), 3.0f);
    EXPECT_FLOAT_EQ (plainValue (processor, ID::drive), dragged);
    EXPECT_EQ (activeTypeButtons(), "DIODE") << "shown at once";
    EXPECT_TRUE (press ('z', ctrl)); // the click
    EXPECT_EQ (activeTypeButtons(), "TAPE");
    EXPECT_FLOAT_EQ (plainValue (processor, ID::drive), dragged);
    EXPECT_TRUE (press ('z', ctrl)); // the whole drag
    EXPECT_FLOAT_EQ (plainValue (processor, ID::drive), 0.0f);

    // Redo works with Ctrl+Shift+Z, Ctrl+Y and Ctrl+Shift with a capital Z, ending on the preset's
    // values.
    EXPECT_TRUE (press ('z', ctrl | juce::ModifierKeys::shiftModifier));
    EXPECT_FLOAT_EQ (plainValue (processor, ID::drive), dragged);
    EXPECT_TRUE (press ('y', ctrl));
    EXPECT_EQ (activeTypeButtons(), "DIODE");
    EXPECT_TRUE (press ('Z', ctrl | juce::ModifierKeys::shiftModifier));
    EXPECT_EQ (Kestrin::captureValues (processor.apvts), first.values);

    EXPECT_FALSE (press ('z', {})) << "a plain Z is not the undo key";
}

TEST_P (OnScreenEditor, PresetBarStepsThroughPresetsAndMarksChangedSettings)
{
    auto* presets = findChild<Kestrin::PresetBar> (*editor, "PRESETS");
    ASSERT_NE (presets, nullptr);
    EXPECT_EQ (presets->getShownName(), "Default");

    const auto& factory = Kestrin::factoryPresets();
    // (13, 12) in the bar's coordinates is the previous arrow. From Default it wraps to the last
    // entry of the library's listing.
    click (presets->getBounds().getPosition() + juce::Point<int> { 13, 12 }); // previous: wraps to the last
    const auto listing = processor.getPresetManager().getLibrary().list();
    EXPECT_EQ (presets->getShownName(), listing.presets.back().name);
    // (213, 12) is the next arrow at the right of the 226-wide bar. From the last entry it wraps
    // to the first factory preset, whose values are then loaded.
    click (presets->getBounds().getPosition() + juce::Point<int> { 213, 12 }); // next: back to the first
    EXPECT_EQ (presets->getShownName(), factory.front().preset.name);
    EXPECT_EQ (Kestrin::captureValues (processor.apvts), factory.front().preset.values);

    // Bypass is the session's, not the preset's; a change of sound marks it at once.
    clickButton ("BYPASS");
    // Bypass does not count as a change to the preset, so the name stays unmarked.
    EXPECT_EQ (presets->getShownName(), factory.front().preset.name);
    clickButton ("DIODE");
    // A changed type differs from the preset, so the name gets " *".
    EXPECT_EQ (presets->getShownName(), factory.front().preset.name + " *");

    // The menu lists every factory category and the file commands.
    const auto menu = presets->buildMenu (listing);
    juce::StringArray entries;

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        entries.add (it.getItem().text);

    for (const auto& entry : factory)
        EXPECT_TRUE (entries.contains (entry.preset.category)) << entry.preset.category;

    for (const auto* command : { "Save", "Save As...", "Rename...", "Delete" })
        EXPECT_TRUE (entries.contains (command)) << command;
}

// A host that shows the current program follows a preset loaded from the panel: it hears that
// the program changed, once the new settings are in place.
TEST_P (OnScreenEditor, APresetLoadedFromThePanelTellsTheHostItsProgramChanged)
{
    struct Host : juce::AudioProcessorListener
    {
        // Records the current program as each program-change notice arrives. A notice sent before
        // the new preset is current would record the old index.
        std::vector<int> programsAnnounced; // the current program as each notice arrives

        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor* changed, const ChangeDetails& details) override
        {
            if (details.programChanged)
                programsAnnounced.push_back (changed->getCurrentProgram());
        }
    } host;

    processor.addListener (&host);
    auto* presets = findChild<Kestrin::PresetBar> (*editor, "PRESETS");
    ASSERT_NE (presets, nullptr);
    const auto next = presets->getBounds().getPosition() + juce::Point<int> { 213, 12 };

    click (next);
    click (next);
    processor.removeListener (&host);

    // Two clicks on next from Default: one notice for program 0 and one for program 1.
    EXPECT_EQ (host.programsAnnounced, (std::vector<int> { 0, 1 }));
    EXPECT_EQ (presets->getShownName(), Kestrin::factoryPresets()[1].preset.name);
}

TEST (PresetBarFiles, SaveAsRenameAndDeleteAUserPresetFromThePanel)
{
    // The bar keeps user presets where the user's data goes; here a folder of the test's own.
    juce::TemporaryFile dataHome;
    // XDG_DATA_HOME points the user presets at the temporary path; everything under it is deleted
    // at the end.
    setenv ("XDG_DATA_HOME", dataHome.getFile().getFullPathName().toRawUTF8(), 1);
    // Built after setenv, so it sees the same folder the bar writes to, and is used to check what
    // the bar saved.
    const Kestrin::UserPresets user;

    {
        KestrinAudioProcessor processor;
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        auto* presets = findChild<Kestrin::PresetBar> (*editor, "PRESETS");
        ASSERT_NE (presets, nullptr);
        automate (processor, ID::drive, 33.0f);

        // saveAs returns an empty string on success and an error text otherwise. The second call
        // shows that names clash regardless of letter case.
        EXPECT_EQ (presets->saveAs ("My Glue", false), "");
        EXPECT_EQ (presets->getShownName(), "My Glue");
        EXPECT_EQ (user.find ("My Glue")->values, Kestrin::captureValues (processor.apvts));
        EXPECT_EQ (presets->saveAs ("my glue", false), "a user preset named \"my glue\" already exists");

        // The menu lists it under User and offers the commands that need a user preset.
        juce::StringArray enabled;
        const auto menu = presets->buildMenu (processor.getPresetManager().getLibrary().list());

        // The recursive iterator also reaches items inside submenus such as User; only enabled
        // items are kept.
        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
            if (it.getItem().isEnabled)
                enabled.add (it.getItem().text);

        for (const auto* entry : { "User", "My Glue", "Save", "Rename...", "Delete" })
            EXPECT_TRUE (enabled.contains (entry)) << entry;

        automate (processor, ID::drive, 50.0f);
        // The stored preset moves to the new name with the values saved earlier (33 as its first
        // value), while the live 50 marks the name as changed.
        EXPECT_EQ (presets->renameCurrent ("Drive Glue"), "");
        EXPECT_EQ (presets->getShownName(), "Drive Glue *") << "renaming keeps the changed settings";
        EXPECT_FALSE (user.find ("My Glue").has_value());
        EXPECT_FLOAT_EQ (user.find ("Drive Glue")->values[0], 33.0f);

        // Deleting removes the current user preset; a second delete finds nothing under the name
        // still shown.
        EXPECT_EQ (presets->deleteCurrent(), "");
        EXPECT_TRUE (user.list().presets.empty());
        EXPECT_EQ (presets->deleteCurrent(), "there is no user preset named \"Drive Glue\"");
    }

    // Restored so later tests use the normal data folder.
    unsetenv ("XDG_DATA_HOME");
    dataHome.getFile().deleteRecursively();
}

TEST (PresetBarFiles, APipeOrADeviceAmongUserPresetsIsListedAsSkippedWithoutWaiting)
{
    // Opening the menu reads the folder on the message thread: a pipe there would block it, a
    // link to /dev/zero would be read without end.
    juce::TemporaryFile dataHome;
    setenv ("XDG_DATA_HOME", dataHome.getFile().getFullPathName().toRawUTF8(), 1);
    const Kestrin::UserPresets user;
    // One real preset, then a pipe and a link to /dev/zero with .xml names beside it.
    ASSERT_EQ (user.save ({ "Mine", Kestrin::userCategory, {}, Kestrin::defaultValues() }, false), "");
    ASSERT_EQ (::mkfifo (user.getFolder().getChildFile ("pipe.xml").getFullPathName().toRawUTF8(), 0644), 0);
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (user.getFolder().getChildFile ("zero.xml"), false));

    {
        KestrinAudioProcessor processor;
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        auto* presets = findChild<Kestrin::PresetBar> (*editor, "PRESETS");
        ASSERT_NE (presets, nullptr);

        juce::StringArray items;
        const auto menu = presets->buildMenu (processor.getPresetManager().getLibrary().list());

        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
            items.add (it.getItem().text);

        // The real preset is listed, and each special file appears under skipped files with its
        // reason. Getting here at all shows listing did not block.
        for (const auto* item : { "Mine", "Skipped files", "pipe.xml: is not a regular file (a device, pipe or socket)",
                                  "zero.xml: is not a regular file (a device, pipe or socket)" })
            EXPECT_TRUE (items.contains (item)) << item;
    }

    unsetenv ("XDG_DATA_HOME");
    dataHome.getFile().deleteRecursively();
}

TEST_P (OnScreenEditor, SlotButtonsSwitchAndCopyTheSettings)
{
    auto* slots = findChild<Kestrin::SlotSwitch> (*editor, "A/B");
    ASSERT_NE (slots, nullptr);
    const auto origin = slots->getBounds().getPosition();
    // A and B are found inside the slot switch, so their bounds are relative to it and origin is
    // added for clicks.
    auto* a = findChild<Kestrin::PanelButton> (*slots, "A");
    auto* b = findChild<Kestrin::PanelButton> (*slots, "B");
    ASSERT_TRUE (a != nullptr && b != nullptr);
    EXPECT_TRUE (a->isActive());

    clickButton ("DIODE");
    click (origin + b->getBounds().getCentre());
    EXPECT_EQ (processor.getPresetManager().getActiveSlot(), 1);
    EXPECT_TRUE (b->isActive());
    EXPECT_FALSE (a->isActive());
    // Switching to B shows B's own settings, not A's DIODE.
    EXPECT_EQ (activeTypeButtons(), "TAPE") << "B starts as a fresh setting";

    auto* copy = findChild<Kestrin::PanelButton> (*slots, "COPY B TO A");
    ASSERT_NE (copy, nullptr);
    click (origin + copy->getBounds().getCentre());
    click (origin + a->getBounds().getCentre());
    EXPECT_EQ (processor.getPresetManager().getActiveSlot(), 0);
    // After COPY B TO A, A holds B's TAPE in place of its DIODE.
    EXPECT_EQ (activeTypeButtons(), "TAPE") << "A was replaced by the copy of B";
}

// Undoing an A/B switch switches back: the slot left keeps its own settings, and the one returned
// to plays what it held, as it shows.
TEST_P (OnScreenEditor, UndoingAnABSwitchReturnsToTheOtherSlotWithBothAsTheyWere)
{
    const auto ctrl = juce::ModifierKeys::ctrlModifier;
    const auto press = [this] (int key)
    { return editor->keyPressed (juce::KeyPress (key, juce::ModifierKeys::ctrlModifier, 0)); };
    auto* slots = findChild<Kestrin::SlotSwitch> (*editor, "A/B");
    auto* presets = findChild<Kestrin::PresetBar> (*editor, "PRESETS");
    ASSERT_TRUE (slots != nullptr && presets != nullptr);
    auto* a = findChild<Kestrin::PanelButton> (*slots, "A");
    auto* b = findChild<Kestrin::PanelButton> (*slots, "B");
    ASSERT_TRUE (a != nullptr && b != nullptr);
    const auto clickSlot = [&] (Kestrin::PanelButton* slot)
    { click (slots->getBounds().getPosition() + slot->getBounds().getCentre()); };
    const auto& manager = processor.getPresetManager();

    clickButton ("TUBE"); // in A
    clickSlot (b);
    clickButton ("DIODE"); // in B
    ASSERT_EQ (manager.getActiveSlot(), 1);

    // The first undo takes back the DIODE click in B and leaves B active.
    EXPECT_TRUE (press ('z')); // the click in B
    EXPECT_EQ (activeTypeButtons(), "TAPE");
    EXPECT_EQ (manager.getActiveSlot(), 1);

    EXPECT_TRUE (press ('z')); // the switch
    EXPECT_EQ (manager.getActiveSlot(), 0);
    EXPECT_TRUE (a->isActive());
    EXPECT_FALSE (b->isActive());
    EXPECT_EQ (activeTypeButtons(), "TUBE");
    // A kept the TUBE it had before the switch, which differs from Default, hence the star.
    EXPECT_EQ (presets->getShownName(), "Default *");

    EXPECT_TRUE (press ('y')); // the switch again
    EXPECT_EQ (manager.getActiveSlot(), 1);
    EXPECT_TRUE (b->isActive());
    EXPECT_EQ (activeTypeButtons(), "TAPE");
    // B is back with TAPE, which matches Default, so there is no star.
    EXPECT_EQ (presets->getShownName(), "Default");
    EXPECT_TRUE (editor->keyPressed (juce::KeyPress ('z', ctrl | juce::ModifierKeys::shiftModifier, 0))); // the click again
    EXPECT_EQ (activeTypeButtons(), "DIODE");

    // Each slot kept its own settings throughout.
    clickSlot (a);
    EXPECT_EQ (activeTypeButtons(), "TUBE");
    clickSlot (b);
    EXPECT_EQ (activeTypeButtons(), "DIODE");
}

TEST (KnobValueText, GivesTheValueWithItsUnit)
{
    struct Case
    {
        double value;
        const char* unit;
        const char* expected;
    };

    // Percent and dB use one decimal. dB adds a + above zero, and -0.04 rounds to 0.0 with no
    // sign. Hz below 1000 rounds to whole hertz, and anything rounding to 1000 or more switches to
    // kHz with three significant figures: 999.6 gives 1.00 kHz, 12500 gives 12.5 kHz. With no
    // unit, only one decimal is shown.
    const Case cases[] {
        { 62.5, "%", "62.5 %" },       { 0.0, "%", "0.0 %" },       { 100.0, "%", "100.0 %" },    { -3.0, "dB", "-3.0 dB" },
        { 6.25, "dB", "+6.3 dB" },     { -0.04, "dB", "0.0 dB" },   { 20.0, "Hz", "20 Hz" },      { 180.4, "Hz", "180 Hz" },
        { 999.4, "Hz", "999 Hz" },     { 999.6, "Hz", "1.00 kHz" }, { 1200.0, "Hz", "1.20 kHz" }, { 12500.0, "Hz", "12.5 kHz" },
        { 20000.0, "Hz", "20.0 kHz" }, { 0.5, "", "0.5" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (Kestrin::ParameterText::format (c.value, c.unit), c.expected) << c.value << " " << c.unit;
}

//==============================================================================
// Knob drawing, at chosen points of the dial on black.
constexpr float startAngle = 1.2f * juce::MathConstants<float>::pi;
// The slider's default rotary range, so each dial is drawn over the same angles as the knobs.
constexpr float endAngle = 2.8f * juce::MathConstants<float>::pi;

juce::Point<int> pointAt (float centre, float angle, float distance)
{
    // The angle is measured clockwise from 12 o'clock. x grows with sin and y shrinks with cos,
    // since y runs down; the result is floored to a pixel.
    return { (int) std::floor (centre + distance * std::sin (angle)), (int) std::floor (centre - distance * std::cos (angle)) };
}

// How orange the neighbourhood of a point gets: red minus blue, at its strongest.
int orangeAround (const juce::Image& image, juce::Point<int> p)
{
    // Red minus blue over the 3 x 3 block round the point, so a mark a pixel off still counts.
    // Orange scores high; grey and black score near 0.
    int strongest = -255;

    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
        {
            const auto pixel = image.getPixelAt (p.x + dx, p.y + dy);
            strongest = juce::jmax (strongest, (int) pixel.getRed() - (int) pixel.getBlue());
        }

    return strongest;
}

juce::Image drawDial (juce::LookAndFeel& lookAndFeel, int size, float sliderPos)
{
    auto image = blackImage (size, size);
    juce::Graphics g (image);
    juce::Slider slider;
    // A default slider is passed because the call needs one; the position and angles come from the
    // arguments.
    lookAndFeel.drawRotarySlider (g, 0, 0, size, size, sliderPos, startAngle, endAngle, slider);
    return image;
}

TEST (LargeKnob, ValueArcTicksAndPointerFollowThePosition)
{
    Kestrin::KestrinLookAndFeel lookAndFeel;
    constexpr float centre = 105.0f, bodyRadius = 80.0f; // a 210-pixel dial
    const auto span = endAngle - startAngle;

    struct Case
    {
        float position;
        bool arc;
        int litTicks;
    };

    // Position 0.01 still draws no arc. The 21 ticks split the span into 20 steps, so 0.5 lights
    // ticks 0 to 10 and 1.0 lights all 21.
    for (const auto& c : { Case { 0.0f, false, 1 }, Case { 0.01f, false, 1 }, Case { 0.5f, true, 11 }, Case { 1.0f, true, 21 } })
    {
        SCOPED_TRACE (c.position);
        const auto dial = drawDial (lookAndFeel, 210, c.position);

        // Just past the arc's start, on the track: orange only when the arc is drawn.
        const auto arcStart = pointAt (centre, startAngle + 0.004f * span, bodyRadius + 8.0f);
        const auto startPixel = dial.getPixelAt (arcStart.x, arcStart.y);
        const auto startOrange = (int) startPixel.getRed() - (int) startPixel.getBlue();

        if (c.arc)
            EXPECT_GT (startOrange, 150);
        else
            EXPECT_LT (startOrange, 30);

        // A quarter of the way round: covered only from position 0.5 on.
        const auto quarter = pointAt (centre, startAngle + 0.25f * span, bodyRadius + 8.0f);
        EXPECT_EQ (dial.getPixelAt (quarter.x, quarter.y).getARGB(), (c.arc ? C::accent : C::panelDark).getARGB());

        for (int i = 0; i < 21; ++i)
        {
            // Every fifth tick is longer, so its middle lies 3 pixels out instead of 1.5.
            const auto tickMiddle = bodyRadius + 20.0f + (i % 5 == 0 ? 3.0f : 1.5f);
            const auto orange = orangeAround (dial, pointAt (centre, startAngle + (float) i / 20.0f * span, tickMiddle));

            if (i < c.litTicks)
                EXPECT_GT (orange, 140) << "tick " << i << " should be lit";
            else
                EXPECT_LT (orange, 110) << "tick " << i << " should be dim"; // the glow alone reaches about 100
        }
    }

    // At the middle, the pointer stands at 12 o'clock on the bright insert: (105, 105 - 0.65 R).
    const auto middle = drawDial (lookAndFeel, 210, 0.5f);
    const auto zero = drawDial (lookAndFeel, 210, 0.0f);
    // 0.65 x 80 = 52 above the centre puts the pointer near (105, 53). At 0.5 the pointer covers
    // these pixels dark; at 0 it has turned away and the insert shows bright.
    EXPECT_LT (middle.getPixelAt (104, 53).getBrightness(), 0.1f);
    EXPECT_LT (middle.getPixelAt (105, 52).getBrightness(), 0.1f);
    EXPECT_GT (zero.getPixelAt (104, 53).getBrightness(), 0.4f);
}

TEST (SmallKnob, LightsTheTicksUpToItsPosition)
{
    Kestrin::SmallKnobLookAndFeel lookAndFeel;
    // 0.48 x 80 = 38.4 pixels; the ticks are sampled at 95 % of it.
    constexpr float centre = 42.0f, radius = 0.48f * 80.0f; // an 84-pixel dial
    const auto span = endAngle - startAngle;

    // 33 ticks split the span into 32 steps: position 0 lights the first, 0.5 lights 0 to 16 (17
    // ticks) and 1.0 lights all 33.
    for (const auto& [position, litTicks] : { std::pair { 0.0f, 1 }, std::pair { 0.5f, 17 }, std::pair { 1.0f, 33 } })
    {
        SCOPED_TRACE (position);
        const auto dial = drawDial (lookAndFeel, 84, position);

        for (int i = 0; i < 33; ++i)
        {
            const auto orange = orangeAround (dial, pointAt (centre, startAngle + (float) i / 32.0f * span, 0.95f * radius));

            if (i < litTicks)
                EXPECT_GT (orange, 150) << "tick " << i << " should be lit";
            else
                EXPECT_LT (orange, 30) << "tick " << i << " should be dim";
        }
    }
}

//==============================================================================
TEST (TypeButtonDrawing, ActiveIsDarkerWithoutSheenWhetherHoveredOrNot)
{
    Kestrin::KestrinLookAndFeel lookAndFeel;
    Kestrin::PanelButton typeButton (saturationTypeNames[(size_t) SaturationType::Tape].panelName);
    juce::TextButton plainButton ("PLAIN");
    typeButton.setSize (75, 30);
    plainButton.setSize (75, 30);
    plainButton.setLookAndFeel (&lookAndFeel);

    const auto draw = [&] (juce::Button& b, bool highlighted, bool down)
    {
        auto image = blackImage (75, 30);
        juce::Graphics g (image);
        lookAndFeel.drawButtonBackground (g, b, C::panelDark, highlighted, down);
        return image;
    };

    // Row 2 lies in the sheen band and row 15 in the middle of the 30-high face.
    constexpr int sheenRow = 2, faceRow = 15;

    typeButton.setActive (true);

    for (auto highlighted : { false, true })
    {
        SCOPED_TRACE (highlighted);
        const auto image = draw (typeButton, highlighted, false);
        // Active, whether hovered or not, the face is panelDark darkened by 0.3 and the sheen row
        // equals it.
        EXPECT_EQ (image.getPixelAt (37, faceRow).getARGB(), C::panelDark.darker (0.3f).getARGB());
        EXPECT_EQ (image.getPixelAt (37, sheenRow), image.getPixelAt (37, faceRow)) << "no sheen";
    }

    typeButton.setActive (false);
    const auto idle = draw (typeButton, false, false);
    const auto hovered = draw (typeButton, true, false);
    const auto pressed = draw (typeButton, false, true);
    EXPECT_EQ (idle.getPixelAt (37, faceRow).getARGB(), C::panelDark.getARGB());
    // An idle hover brightens the face by 0.05, while pressing leaves both rows as idle.
    EXPECT_EQ (hovered.getPixelAt (37, faceRow).getARGB(), C::panelDark.brighter (0.05f).getARGB());
    EXPECT_GT (idle.getPixelAt (37, sheenRow).getBrightness(), idle.getPixelAt (37, faceRow).getBrightness() + 0.05f);
    EXPECT_EQ (pressed.getPixelAt (37, sheenRow), idle.getPixelAt (37, sheenRow)) << "pressing changes nothing";
    EXPECT_EQ (pressed.getPixelAt (37, faceRow), idle.getPixelAt (37, faceRow));

    // A plain text button: the same face and sheen, its text in the dim colour.
    const auto plain = draw (plainButton, false, false);
    EXPECT_EQ (plain.getPixelAt (37, sheenRow), idle.getPixelAt (37, sheenRow));
    EXPECT_EQ (plainButton.findColour (juce::TextButton::buttonColourId), C::panelDark);
    EXPECT_EQ (plainButton.findColour (juce::TextButton::textColourOffId), C::textDim);
    // Cleared so the button holds no pointer to the local look and feel.
    plainButton.setLookAndFeel (nullptr);
}

TEST (TypeButtonState, ActiveSetsTheTextColourAndNeverToggles)
{
    // Built from the table name of the DIODE type; the component name and button text are both
    // that string.
    Kestrin::PanelButton typeButton (saturationTypeNames[(size_t) SaturationType::Diode].panelName);
    EXPECT_FALSE (typeButton.isActive());
    EXPECT_EQ (typeButton.getName(), "DIODE");
    EXPECT_EQ (typeButton.getButtonText(), "DIODE");
    // Clicking must not toggle the button; its active state is set through setActive.
    EXPECT_FALSE (typeButton.getClickingTogglesState());

    typeButton.setActive (true);
    EXPECT_TRUE (typeButton.isActive());
    EXPECT_EQ (typeButton.findColour (juce::TextButton::textColourOffId), C::accent);
    EXPECT_EQ (typeButton.findColour (juce::TextButton::buttonColourId), C::panelDark);

    typeButton.setActive (false);
    EXPECT_EQ (typeButton.findColour (juce::TextButton::textColourOffId), C::textDim);
    EXPECT_EQ (typeButton.findColour (juce::TextButton::buttonColourId), C::panelDark);
}

//==============================================================================
// Lit segments of one channel of a 60 x 105 meter (column centre x 15 left, 44 right).
std::vector<juce::Colour> segmentColours (Kestrin::LevelMeter& meter, int columnX)
{
    const auto image = meter.createComponentSnapshot (meter.getLocalBounds());
    std::vector<juce::Colour> colours;

    for (int i = 0; i < 12; ++i)
    {
        // Segment i spans y 90.5 - 5.625 (i + 1) to 4.125 pixels lower; this row lies wholly inside.
        const auto row = (int) std::ceil (90.5 - 5.625 * (i + 1));
        colours.push_back (image.getPixelAt (columnX, row));
    }

    return colours;
}

int litCount (Kestrin::LevelMeter& meter, int columnX)
{
    const auto colours = segmentColours (meter, columnX);
    // An unlit segment is the 0xff222222 colour under black at alpha 0x66; any other colour counts
    // as lit.
    const auto unlit = juce::Colours::black.withAlpha ((juce::uint8) 0x66);
    const auto dark = juce::Colour (0xff222222).overlaidWith (unlit);
    int lit = 0;

    for (size_t i = 0; i < colours.size(); ++i)
    {
        if (colours[i] == dark)
            continue;

        // Lit segments must run unbroken from the bottom, index 0, so an unlit one below a lit one
        // fails here.
        EXPECT_EQ ((int) i, lit) << "lit segments must run up from the bottom";
        ++lit;
    }

    return lit;
}

TEST (LevelMeterScale, LightsSegmentsForTheLevel)
{
    struct Case
    {
        float level;
        int lit;
    };

    // Levels are linear. 1.0 lights 10 segments, 2.0 and above light all 12, 0.001 lights none and
    // 0.002 lights one.
    const Case cases[] { { 0.0f, 0 }, { 1.0e-7f, 0 }, { 0.001f, 0 }, { 0.002f, 1 }, { 0.1f, 7 },
                         { 0.5f, 9 }, { 1.0f, 10 },   { 1.07f, 11 }, { 2.0f, 12 },  { 8.0f, 12 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.level);
        Kestrin::LevelMeter meter ("INPUT");
        meter.setSize (60, 105);
        meter.setLevels (c.level, 0.0f);
        EXPECT_EQ (litCount (meter, 15), c.lit);
        // The right channel is fed 0, so column 44 stays dark.
        EXPECT_EQ (litCount (meter, 44), 0);
    }
}

TEST (LevelMeterScale, ColoursRunFromGreenToRed)
{
    Kestrin::LevelMeter meter ("OUTPUT");
    meter.setSize (60, 105);
    meter.setLevels (0.0f, 4.0f);
    const auto colours = segmentColours (meter, 44);

    for (int i = 0; i < 12; ++i)
    {
        // From the bottom: six green, three yellow, two orange and one red.
        const auto expected = i < 6    ? juce::Colours::limegreen
                              : i < 9  ? juce::Colours::yellow
                              : i < 11 ? juce::Colours::orange
                                       : juce::Colours::red;
        EXPECT_EQ (colours[(size_t) i].getARGB(), expected.getARGB()) << "segment " << i;
    }
}

TEST (LevelMeterScale, DecaysByAFactorPerFeedAfterAPeak)
{
    struct Case
    {
        int silentFeeds;
        int lit;
    };

    // 0.85^n after a full-scale peak: -1.4 dB per feed; the last segment goes out after 39.
    for (const auto& c : { Case { 0, 10 }, Case { 1, 10 }, Case { 4, 9 }, Case { 38, 1 }, Case { 39, 0 } })
    {
        SCOPED_TRACE (c.silentFeeds);
        Kestrin::LevelMeter meter ("INPUT");
        meter.setSize (60, 105);
        meter.setLevels (1.0f, 1.0f);

        // Each silent feed lowers the shown level by the decay factor instead of dropping it
        // straight to 0.
        for (int i = 0; i < c.silentFeeds; ++i)
            meter.setLevels (0.0f, 0.0f);

        EXPECT_EQ (litCount (meter, 15), c.lit);
        EXPECT_EQ (litCount (meter, 44), c.lit);
    }

    // A new peak shows at once, above the decaying level.
    Kestrin::LevelMeter meter ("INPUT");
    meter.setSize (60, 105);
    meter.setLevels (0.01f, 0.01f);
    // After a small level, a larger one shows in full at once: 2.0 lights all 12 with no rise
    // time.
    meter.setLevels (2.0f, 0.0f);
    EXPECT_EQ (litCount (meter, 15), 12);
}
} // namespace
