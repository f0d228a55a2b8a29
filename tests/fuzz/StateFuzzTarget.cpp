// Feeds arbitrary bytes to setStateInformation. Nothing may crash or hang; a block that
// is not a "Parameters" state must leave every parameter as it was; whatever loads must
// be finite, in range, and survive a save and load unchanged.
#include "plugin/ParameterTable.h"
#include "plugin/PluginProcessor.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{
// Every parameter away from its default before each input, so that a state that loads shows:
// numbers at 3/8 of their range, choices one along, switches flipped. Sized by the table, so a
// new parameter is covered as soon as it is added.
const auto startValues = []
{
    using namespace Kestrin::Parameters;
    std::array<float, table.size()> values {};

    for (std::size_t i = 0; i < table.size(); ++i)
    {
        const auto& spec = table[i];

        if (spec.kind == Kind::number)
            values[i] = spec.start + 0.375f * (spec.end - spec.start);
        else if (spec.kind == Kind::choice)
            values[i] = (float) (((int) spec.defaultValue + 1) % spec.choices.count);
        else
            values[i] = 1.0f - spec.defaultValue;
    }

    return values;
}();

void check (bool condition, const char* what)
{
    if (! condition)
    {
        std::fprintf (stderr, "state fuzz: %s\n", what);
        std::abort();
    }
}

KestrinAudioProcessor& getProcessor()
{
    // Never destroyed: the fuzzer exits from anywhere, and JUCE must not shut down under it.
    static auto* juce = new juce::ScopedJuceInitialiser_GUI();
    static auto* processor = new KestrinAudioProcessor();
    juce::ignoreUnused (juce);
    return *processor;
}

std::vector<float> currentValues (KestrinAudioProcessor& processor)
{
    std::vector<float> values;

    for (auto* parameter : processor.getParameters())
        values.push_back (dynamic_cast<juce::RangedAudioParameter*> (parameter)->convertFrom0to1 (parameter->getValue()));

    return values;
}

// Read independently of the processor: the container as the framework defines it.
bool isParametersBlock (const std::uint8_t* data, size_t size)
{
    if (size <= 8 || std::memcmp (data, "VC2!", 4) != 0)
        return false;

    const auto declared = (std::int32_t) ((std::uint32_t) data[4] | (std::uint32_t) data[5] << 8 | (std::uint32_t) data[6] << 16
                                          | (std::uint32_t) data[7] << 24);

    if (declared < 1)
        return false;

    const std::string text (reinterpret_cast<const char*> (data) + 8, std::min<size_t> ((size_t) declared, size - 8));
    const auto xml = juce::parseXML (juce::String::fromUTF8 (text.c_str()));
    return xml != nullptr && xml->getTagName().equalsIgnoreCase ("Parameters");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    auto& processor = getProcessor();
    const auto& parameters = processor.getParameters();

    check ((size_t) parameters.size() == startValues.size(), "the processor's parameters are not the table's");

    for (int i = 0; i < parameters.size(); ++i)
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (startValues[(size_t) i]));
    }

    const auto before = currentValues (processor);
    processor.setStateInformation (data, (int) std::min<size_t> (size, INT32_MAX));
    const auto after = currentValues (processor);

    for (int i = 0; i < parameters.size(); ++i)
    {
        const auto& range = dynamic_cast<juce::RangedAudioParameter*> (parameters[i])->getNormalisableRange();
        check (std::isfinite (after[(size_t) i]), "a parameter became non-finite");
        check (after[(size_t) i] >= range.start && after[(size_t) i] <= range.end, "a parameter left its range");
    }

    if (after != before)
    {
        check (isParametersBlock (data, size), "a block that is not a Parameters state changed a parameter");

        juce::MemoryBlock saved;
        processor.getStateInformation (saved);
        processor.setStateInformation (saved.getData(), (int) saved.getSize());
        check (currentValues (processor) == after, "a loaded state did not survive a save and load");
    }

    return 0;
}
