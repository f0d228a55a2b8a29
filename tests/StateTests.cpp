/*
 * Checks the processor's saved state block: a four-byte tag, a four-byte little-endian text
 * length, UTF-8 XML with a Parameters root, then a closing zero byte. The root holds one PARAM per
 * parameter plus an A/B slots element. The helpers set known values through the processor's
 * parameter tree, read them back as plain values, and build raw blocks with any tag or declared
 * length, so that malformed and foreign input can be fed to setStateInformation. Most processor
 * tests start away from the defaults, so a block that wrongly changes or resets a value shows as a
 * mismatch. The last two tests drive SavedState's read and write directly, without a processor.
 */
#include "plugin/PluginProcessor.h"
#include "plugin/SavedState.h"

#include <gtest/gtest.h>

namespace
{
// The tests assume this order is the index order shared by changedValues, defaultValues, valuesOf
// and Kestrin::Parameters::table, since the version checks below pair table[i] with expected[i].
constexpr const char* parameterIDs[] = { "drive",  "warmth",        "satType", "mix",     "outputGain", "highCut",
                                         "lowCut", "subProtection", "bypass",  "quality", "autoGain",
                                         "renderQuality" };
constexpr size_t numParameters = std::size (parameterIDs);

// A setting of every parameter away from its default.
constexpr float changedValues[] = { 62.5f, 80.0f, 2.0f, 35.0f, -7.5f, 4200.0f, 120.0f, 0.0f, 1.0f, 2.0f, 1.0f, 1.0f };
// Compared exactly against what a fresh processor saves, one entry per ID in the same order.
constexpr float defaultValues[] = { 0.0f, 25.0f, 0.0f, 100.0f, 0.0f, 20000.0f, 20.0f, 1.0f, 0.0f, 0.0f, 0.0f, 2.0f };

// Reads each parameter's plain value from the tree's atomics, in parameterIDs order, so the result
// lines up with asVector of the tables above.
std::vector<float> valuesOf (KestrinAudioProcessor& processor)
{
    std::vector<float> values;

    for (auto* id : parameterIDs)
        values.push_back (processor.apvts.getRawParameterValue (id)->load());

    return values;
}

// setValueNotifyingHost takes a normalised value, so each plain value goes through the parameter's
// own range first.
void setValues (KestrinAudioProcessor& processor, const float (&values)[numParameters])
{
    for (size_t i = 0; i < numParameters; ++i)
    {
        auto* parameter = processor.apvts.getParameter (parameterIDs[i]);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (values[i]));
    }
}

// Counts PARAM children only, so the A/B slots element and any other tag are left out, which is
// why it comes out one below getNumChildElements.
int countParams (const juce::XmlElement& root)
{
    int count = 0;

    for (auto* child : root.getChildWithTagNameIterator ("PARAM"))
        count += child != nullptr ? 1 : 0;

    return count;
}

std::vector<float> asVector (const float (&values)[numParameters])
{
    return { std::begin (values), std::end (values) };
}

// Lays a block out as the processor does: the tag, the declared length (the real length unless one
// is given), the text and a closing zero, with both integers written little-endian by
// MemoryOutputStream. For 10 bytes of text the block is 4 + 4 + 10 + 1 = 19 bytes. A declared
// length or tag that disagrees with the text makes the foreign and truncated cases below.
juce::MemoryBlock makeRawBlock (const void* text, size_t length, std::optional<juce::uint32> declaredLength = {},
                                juce::uint32 magic = 0x21324356)
{
    juce::MemoryOutputStream out;
    out.writeInt ((int) magic);
    out.writeInt ((int) declaredLength.value_or ((juce::uint32) length));
    out.write (text, length);
    out.writeByte (0);
    return out.getMemoryBlock();
}

// strlen counts UTF-8 bytes, not characters, and stops at the first zero byte.
juce::MemoryBlock makeBlock (const juce::String& xmlText, std::optional<juce::uint32> declaredLength = {},
                             juce::uint32 magic = 0x21324356)
{
    const auto utf8 = xmlText.toUTF8();
    return makeRawBlock (utf8, std::strlen (utf8), declaredLength, magic);
}

juce::MemoryBlock saveState (KestrinAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

void loadState (KestrinAudioProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation (block.getData(), (int) block.getSize());
}

// A saved state's text starts with this declaration and one space before the root, as
// FreshBlockLayout checks, so blocks built here match real ones up to the root.
const juce::String declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";
} // namespace

TEST (SavedState, FreshBlockLayout)
{
    KestrinAudioProcessor processor;
    // Starts with 29 unrelated bytes: getStateInformation must replace them rather than append,
    // since the length field is checked against the whole block size.
    juce::MemoryBlock block ("previous content that must go", 29);
    processor.getStateInformation (block);

    const auto* bytes = static_cast<const juce::uint8*> (block.getData());
    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (juce::String::fromUTF8 ((const char*) bytes, 4), "VC2!");
    // The declared length is the block size less the 8 header bytes and the closing zero, so a
    // 109-byte block must declare 100.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (juce::uint32) block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    // Reads exactly the declared text, skipping the header and the trailing zero.
    const auto text = juce::String::fromUTF8 ((const char*) bytes + 8, (int) block.getSize() - 9);
    EXPECT_TRUE (text.startsWith (declaration + "<Parameters")) << text;
    // The whole state is written on one line, with no line breaks.
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));

    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "Parameters");
    EXPECT_EQ (countParams (*xml), (int) numParameters);
    EXPECT_EQ (xml->getNumChildElements(), (int) numParameters + 1); // and the A/B slots

    for (size_t i = 0; i < numParameters; ++i)
    {
        auto* param = xml->getChildByAttribute ("id", parameterIDs[i]);
        ASSERT_NE (param, nullptr) << parameterIDs[i];
        EXPECT_EQ (param->getTagName(), "PARAM");
        // The fallback of -1 makes a missing value attribute fail, since no default is -1.
        EXPECT_FLOAT_EQ ((float) param->getDoubleAttribute ("value", -1.0), defaultValues[i]) << parameterIDs[i];
    }
}

TEST (SavedState, RoundTripRestoresEveryValue)
{
    KestrinAudioProcessor source;
    setValues (source, changedValues);
    const auto block = saveState (source);

    KestrinAudioProcessor destination;
    loadState (destination, block);
    // Equality is exact: every changed value must come back bit for bit.
    EXPECT_EQ (valuesOf (destination), asVector (changedValues));

    // And a fresh block brings a changed processor back to the defaults.
    KestrinAudioProcessor fresh;
    // A complete default block overwrites every value in a changed processor, unlike the partial
    // blocks below, which leave omitted parameters alone.
    loadState (destination, saveState (fresh));
    EXPECT_EQ (valuesOf (destination), asVector (defaultValues));
}

TEST (SavedState, BlocksThatAreNotOursChangeNothing)
{
    const auto valid = declaration + "<Parameters><PARAM id=\"drive\" value=\"10\"/></Parameters>";
    auto wrongMagic = makeBlock (valid, {}, 0x21324357);
    auto zeroLength = makeBlock (valid, 0u);
    // Read as an int this declared length is -256, so it must be refused rather than taken as a
    // huge size.
    auto negativeLength = makeBlock (valid, 0xffffff00u);

    struct Case
    {
        const char* what;
        juce::MemoryBlock block;
    };

    // The bytes 0xff and 0xfe never occur in UTF-8; sizeof - 1 below leaves out the array's own
    // terminator because makeRawBlock appends its own zero.
    const char invalidUtf8[] = "<Parameters><PARAM id=\"drive\" value=\"1\xff\xfe\"/></Parameters>";

    // Every case must be rejected as a whole: a header too short, a wrong tag, a declared length
    // of zero or below zero, text that does not parse or has another root, bad UTF-8, and
    // constructs a saved state never contains.
    const Case cases[] = {
        { "empty", {} },
        { "eight bytes", juce::MemoryBlock (makeBlock (valid).getData(), 8) },
        { "other magic", wrongMagic },
        { "length zero", zeroLength },
        { "negative length", negativeLength },
        { "unparsable text", makeBlock ("<Parameters><PARAM id=\"drive\" value=\"10\"") },
        { "plain text", makeBlock ("drive=10") },
        { "foreign root", makeBlock (declaration + "<OtherPlugin><PARAM id=\"drive\" value=\"10\"/></OtherPlugin>") },
        { "invalid UTF-8", makeRawBlock (invalidUtf8, sizeof (invalidUtf8) - 1) },
        // What the XML parser cannot take safely never appears in a state of ours: an instruction
        // inside an element followed by text (an endless loop), comments and document types.
        { "instruction inside an element", makeBlock (declaration
                                                      + "<Parameters><PARAM id=\"drive\" value=\"10\"/>"
                                                        "<?pi?>text</Parameters>") },
        { "comment", makeBlock (declaration + "<Parameters><!-- --><PARAM id=\"drive\" value=\"10\"/></Parameters>") },
        { "document type", makeBlock (declaration
                                      + "<!DOCTYPE Parameters [<!ENTITY d \"10\">]>"
                                        "<Parameters><PARAM id=\"drive\" value=\"&d;\"/></Parameters>") },
    };

    // A fresh processor per case, set away from the defaults, so a reset to defaults would show
    // and no case can pass on another's leftover state.
    for (const auto& c : cases)
    {
        KestrinAudioProcessor processor;
        setValues (processor, changedValues);
        loadState (processor, c.block);
        EXPECT_EQ (valuesOf (processor), asVector (changedValues)) << c.what;
    }

    KestrinAudioProcessor processor;
    setValues (processor, changedValues);
    // A null pointer with a non-zero size must be ignored, not read.
    processor.setStateInformation (nullptr, 100);
    EXPECT_EQ (valuesOf (processor), asVector (changedValues)) << "null data";
}

TEST (SavedState, PartialLowerCaseClampedAndTruncatedBlocks)
{
    struct Case
    {
        const char* what;
        juce::MemoryBlock block;
        std::vector<std::pair<const char*, float>> expectedChanges;
    };

    // mix and satType must apply while the unknown ID is skipped.
    const auto twoParams = declaration
                           + "<Parameters><PARAM id=\"mix\" value=\"40\"/><PARAM id=\"satType\" value=\"3\"/>"
                             "<PARAM id=\"unknown\" value=\"7\"/></Parameters>";
    const auto noValue = declaration + "<Parameters><PARAM id=\"drive\"/><PARAM id=\"mix\" value=\"40\"/></Parameters>";
    const auto lowerCase = declaration + "<parameters><PARAM id=\"warmth\" value=\"55.5\"/></parameters>";
    // The angle brackets sit inside a quoted attribute, so the parser must not take them for tags.
    const auto quotedBrackets = declaration + "<Parameters><PARAM id=\"drive\" note=\"<a><b>\" value=\"10\"/></Parameters>";
    // drive 250 is clamped to 100 and lowCut -3 to 20, while highCut 1234.56 comes back as 1234.6,
    // checked to within 1e-3.
    const auto overRange = declaration
                           + "<Parameters><PARAM id=\"drive\" value=\"250\"/><PARAM id=\"lowCut\" "
                             "value=\"-3\"/><PARAM id=\"highCut\" value=\"1234.56\"/></Parameters>";

    // In the case with a length beyond the data, the header declares 1000000 bytes for far shorter
    // text, and the block must still be read from the text that is there.
    const Case cases[] = {
        { "only some children", makeBlock (twoParams), { { "mix", 40.0f }, { "satType", 3.0f } } },
        { "an entry without a value", makeBlock (noValue), { { "mix", 40.0f } } },
        { "lower-case root", makeBlock (lowerCase), { { "warmth", 55.5f } } },
        { "clamped and snapped", makeBlock (overRange), { { "drive", 100.0f }, { "lowCut", 20.0f }, { "highCut", 1234.6f } } },
        { "length beyond the data", makeBlock (twoParams, 1000000u), { { "mix", 40.0f }, { "satType", 3.0f } } },
        { "quoted brackets", makeBlock (quotedBrackets), { { "drive", 10.0f } } },
    };

    for (const auto& c : cases)
    {
        // Start away from the defaults: parameters the block leaves out must keep these values.
        KestrinAudioProcessor processor;
        setValues (processor, changedValues);
        loadState (processor, c.block);
        // Expected values start as the changed ones, and only the listed IDs change, each found by
        // its position in parameterIDs. A block with no version attribute counts as version 1, so
        // each parameter whose table entry is newer than 1 is expected at its valueBefore (1),
        // whatever the processor held.
        auto expected = asVector (changedValues);

        for (const auto& [id, value] : c.expectedChanges)
            expected[(size_t) (std::find_if (std::begin (parameterIDs), std::end (parameterIDs),
                                             [id = id] (auto* p) { return std::strcmp (p, id) == 0; })
                               - std::begin (parameterIDs))] = value;

        // Blocks without a version are from before the quality, Auto Gain and the render
        // quality: they play as they did then (Standard, no Auto Gain, rendered as played).
        for (std::size_t i = 0; i < expected.size(); ++i)
            if (Kestrin::Parameters::table[i].since > 1)
                expected[i] = Kestrin::Parameters::table[i].valueBefore (1);
        const auto actual = valuesOf (processor);

        // EXPECT_NEAR rather than equality, since clamped and snapped values may not land exactly
        // on the written float.
        for (size_t i = 0; i < numParameters; ++i)
            EXPECT_NEAR (actual[i], expected[i], 1e-3f) << c.what << ": " << parameterIDs[i];
    }
}

TEST (SavedState, UnknownChildrenSurviveTheNextSave)
{
    KestrinAudioProcessor processor;
    // An ID the processor does not know must be kept and written back at the next save next to all
    // the known ones, hence the count of numParameters + 1.
    loadState (processor, makeBlock (declaration + "<Parameters><PARAM id=\"fromTheFuture\" value=\"7\"/></Parameters>"));
    const auto block = saveState (processor);
    // Skips the 8-byte header and the closing zero, as FreshBlockLayout does.
    const auto xml = juce::parseXML (juce::String::fromUTF8 ((const char*) block.getData() + 8, (int) block.getSize() - 9));
    ASSERT_NE (xml, nullptr);
    EXPECT_NE (xml->getChildByAttribute ("id", "fromTheFuture"), nullptr);
    EXPECT_EQ (countParams (*xml), (int) numParameters + 1);
}

TEST (SavedState, DeepNestingAndMalformedEntriesChangeNothing)
{
    // 200000 unclosed nested elements: the block must be refused whole, so nothing changes, not
    // even the version fallback.
    const auto deep = declaration + "<Parameters>" + juce::String::repeatedString ("<a>", 200000);

    // Entries whose value is not one plain finite number are dropped: their parameters keep their values.
    const juce::String malformed = declaration
                                   + "<Parameters><PARAM id=\"drive\" value=\"nan\"/>"
                                     "<PARAM id=\"mix\" value=\"inf\"/><PARAM id=\"warmth\" value=\"-1e999\"/>"
                                     "<PARAM id=\"lowCut\" value=\"&amp;40\"/><PARAM id=\"highCut\" value=\"9k\"/>"
                                     "<PARAM id=\"outputGain\" value=\"-3\" value=\"6\"/><PARAM id=\"bypass\" value=\"\"/>"
                                     "<PARAM id=\"satType\" value=\" 3 \"/></Parameters>";

    for (const auto& text : { deep, malformed })
    {
        KestrinAudioProcessor processor;
        setValues (processor, changedValues);
        loadState (processor, makeBlock (text));
        auto expected = asVector (changedValues);

        // Only the malformed block is accepted, so only it takes the version 1 fallback.
        if (text == malformed)
        {
            // Index 2 is satType; its value " 3 " is accepted despite the spaces.
            expected[2] = 3.0f; // the one well-formed entry, spaces and all
            // A block without a version, from before the quality and Auto Gain: their defaults.
            for (std::size_t i = 0; i < expected.size(); ++i)
                if (Kestrin::Parameters::table[i].since > 1)
                    expected[i] = Kestrin::Parameters::table[i].valueBefore (1);
        }

        EXPECT_EQ (valuesOf (processor), expected);
    }
}

// LV2's wrapper holds the values itself and writes and reads the same block without a processor.
TEST (StateWithoutProcessor, WritesWhatTheProcessorRestoresAndReadsWhatItWrites)
{
    // Holds the changed values in parameterIDs order, as the wrapper keeps them.
    Kestrin::ParameterValues changed {};
    std::copy (std::begin (changedValues), std::end (changedValues), changed.begin());

    // The wrapper's block, with A/B slots and a panel size, restored by a processor.
    KestrinAudioProcessor source;
    setValues (source, changedValues);
    // Copies the active slot into the other, so both A and B carry the changed values into the
    // block.
    source.getPresetManager().copyActiveSlotToOther();
    juce::MemoryBlock processorBlock;
    source.getStateInformation (processorBlock);
    // read takes a fallback set for parameters the block leaves out, and returns no value for a
    // block that is not ours.
    const auto fromProcessor = Kestrin::SavedState::read (processorBlock.getData(), (int) processorBlock.getSize(),
                                                          Kestrin::defaultValues());
    ASSERT_TRUE (fromProcessor.has_value());
    EXPECT_EQ (std::vector<float> (fromProcessor->values.begin(), fromProcessor->values.end()), asVector (changedValues));
    ASSERT_NE (fromProcessor->slots, nullptr);

    juce::MemoryBlock wrapperBlock;
    // Writes the given values, the slots read back from the processor's block and a panel scale of
    // 1.5, with no processor involved.
    Kestrin::SavedState::write (changed, fromProcessor->slots.get(), 1.5f, wrapperBlock);
    KestrinAudioProcessor restored;
    // restoreState reports whether it accepted the block, so a refused wrapper block fails here
    // instead of silently leaving the defaults.
    ASSERT_TRUE (restored.restoreState (wrapperBlock.getData(), (int) wrapperBlock.getSize()));
    EXPECT_EQ (valuesOf (restored), asVector (changedValues));
    EXPECT_FLOAT_EQ (restored.getPanelScale(), 1.5f);
    // Both slots hold the changed values: the slots went through the wrapper as they were.
    restored.getPresetManager().selectSlot (1);
    EXPECT_EQ (valuesOf (restored), asVector (changedValues));
}

TEST (StateWithoutProcessor, ABlockThatIsNotOursGivesNothingAndLeftOutParametersKeepTheirValues)
{
    // A foreign root, plain text and an empty text must each give no value.
    for (const auto* text : { "<Other/>", "plain text, not XML", "" })
    {
        const auto block = makeBlock (text);
        EXPECT_FALSE (Kestrin::SavedState::read (block.getData(), (int) block.getSize(), Kestrin::defaultValues()).has_value())
            << text;
    }

    Kestrin::ParameterValues current {};
    std::copy (std::begin (changedValues), std::end (changedValues), current.begin());
    // Version 2 is declared, and mix's nan entry must be dropped.
    const auto block = makeBlock (
        R"(<Parameters version="2"><PARAM id="drive" value="12.5"/><PARAM id="mix" value="nan"/></Parameters>)");
    // current is the fallback: parameters the block omits or drops keep these values, as mix does.
    const auto read = Kestrin::SavedState::read (block.getData(), (int) block.getSize(), current);
    ASSERT_TRUE (read.has_value());
    auto expected = asVector (changedValues);
    expected[0] = 12.5f;

    // A parameter newer than the block's version takes the sound of that version.
    for (std::size_t i = 0; i < expected.size(); ++i)
        if (Kestrin::Parameters::table[i].since > 2)
            expected[i] = Kestrin::Parameters::table[i].valueBefore (2);

    // Parameters newer than version 2 were set to valueBefore (2) above, overriding their current
    // values.
    EXPECT_EQ (std::vector<float> (read->values.begin(), read->values.end()), expected);
    // The block has no slots element and no panel scale, so slots is null and panelScale is empty.
    EXPECT_EQ (read->slots, nullptr);
    EXPECT_FALSE (read->panelScale.has_value());
}
